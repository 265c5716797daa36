/*
 * Gets one workroom's plan, readings, samples, notes and excursions ready for a view, and answers
 * by signals or callbacks. Each read goes through one channel as a pair of functions: the first
 * runs in a transaction and fills shared objects without touching the session, the second moves
 * the result into the members. The plan comes first, because the machines to ask for are taken
 * from the layout built on it; Prepare and ReadNewestSamples therefore call themselves again once
 * it is found. The loading flags follow the request under way, and Abandon resets them because a
 * request given up brings no answer to do so.
 */
#include "session/floor_session.h"

#include "data/dm.h"
#include "data/query_worker.h"
#include "model/shift_figures.h"
#include "plantdb/plant_db.h"
#include "plantdb/shift_store.h"
#include "support/exception.h"
#include "support/printable_text.h"

#include <QEventLoop>

#include <algorithm>
#include <cmath>

TFloorSession::TFloorSession(TfmDM& DM, QObject* Parent)
    : QObject(Parent), FDM(DM), FLayout(std::make_unique<TWorkRoomMachineLayout>()),
      FCompareLayout(std::make_unique<TWorkRoomMachineLayout>()) {
    // A drawing writes the grids as it paints them: one sweep over them, not two.
    FLayout->DeferGrids = true;
    FCompareLayout->DeferGrids = true;
}

// Defaulted here and not in the header, where TQueryChannel is only declared: unique_ptr needs the
// complete type to delete it.
TFloorSession::~TFloorSession() = default;

TQueryChannel& TFloorSession::Channel() {
    // Once made, the channel stays for the session's life, so an answer may use FChannel directly.
    // Abandon and WatchExcursions can run before the first request and test it for null.
    if (!FChannel)
        FChannel = FDM.Worker().NewChannel();
    return *FChannel;
}

void TFloorSession::PlanSaved(const TRoomPlan& Plan) {
    // FPlan itself is left as it is: the layouts keep the former plan until a later Prepare finds
    // FPlanFor empty and reads again, with the plan kept here as the known one.
    FStoredPlans[Plan.Workroom] = Plan;
    if (Plan.Workroom == FWorkroom)
        FPlanFor.clear();
}

void TFloorSession::FindPlan(const QString& Workroom, std::function<void()> Found,
                             std::function<void(const QString& Error, bool Lost)> Failed) {
    // FWorkroom changes at once, FPlanFor only when the answer comes. In between, and after a
    // failed read, FPlan may still belong to the workroom before, so ask PlanKnownFor before using
    // it.
    FWorkroom = Workroom;
    auto plan = std::make_shared<TRoomPlan>();
    auto source = std::make_shared<TPlanSource>(TPlanSource::None);
    // The known plan is copied for the worker, since PlanSaved may change FStoredPlans while the
    // read is under way. A null pointer means that no stored plan is known.
    const auto known = FStoredPlans.find(Workroom);
    auto knownPlan = known == FStoredPlans.end() ? std::shared_ptr<TRoomPlan>()
                                                 : std::make_shared<TRoomPlan>(known->second);
    Channel().Request(
        [plan, source, knownPlan, Workroom](TSQLTransaction& Transaction) {
            *source = PlanStore::Find(Transaction, Workroom, *plan, knownPlan.get());
        },
        [this, plan, source, Workroom, Found = std::move(Found),
         Failed = std::move(Failed)](const QString& Error, bool Lost) {
            if (!Error.isEmpty()) {
                Failed(QStringLiteral("车间 %1 的平面图读取失败：%2").arg(PrintableText(Workroom), Error),
                       Lost);
                return;
            }
            // Plan, source and FPlanFor are set before Found runs: Prepare's Found calls Prepare
            // again, which would ask for the plan a second time if FPlanFor did not yet name the
            // workroom.
            FPlan = *plan;
            FPlanSource = *source;
            FPlanFor = Workroom;
            // A workroom whose plan is no longer a stored one loses its entry, so that the next
            // find does not offer an outdated plan as known.
            if (*source == TPlanSource::Stored)
                FStoredPlans[Workroom] = *plan;
            else
                FStoredPlans.erase(Workroom);
            Found();
        });
}

void TFloorSession::UsePlan(TWorkRoomMachineLayout& Layout, QSize Size) const {
    if (FPlanSource == TPlanSource::None)
        Layout.SetNoPlan(Size.width(), Size.height());
    else
        Layout.SetPlan(FPlan, Size.width(), Size.height());
}

// The flags are cleared here because the answers that would clear them no longer come. The
// exchange returns whether a history read was waiting and clears that flag in the same step.
bool TFloorSession::Abandon() {
    if (FChannel)
        FChannel->Abandon();
    FBusy = false;
    FSamplesLoading = false;
    return std::exchange(FHistoryLoading, false);
}

void TFloorSession::ReadHistory(
    const QString& Machine, TDateTime From, TDateTime To,
    std::function<void(const TMachineHistory& History, const QString& Error)> Done) {
    FHistoryLoading = true;
    auto history = std::make_shared<TMachineHistory>();
    // The workroom is captured when the request is made, so choosing another one meanwhile does
    // not change whose notes are read.
    Channel().Request(
        [history, Machine, From, To, Shown = FWorkroom](TSQLTransaction& Transaction) {
            *history = PlantDb::MachineHistory(Transaction, Machine, From, To);
            // The notes of its workroom: the plant's list's, else the one the view shows it in.
            history->Notes =
                ShiftStore::MachineNotes(Transaction, history->Workroom.isEmpty() ? Shown : history->Workroom,
                                         history->Machine, From, To);
        },
        [this, history, Done = std::move(Done)](const QString& Error, bool /*Lost*/) {
            FHistoryLoading = false;
            // Done gets the history object after a failure too, and it may be empty or lack its
            // notes; the caller has to look at Error first.
            Done(*history, Error);
        });
}

void TFloorSession::LoadSamples(TDateTime From, TDateTime To, uint64_t At, std::function<void()> Loaded,
                                std::function<void(const QString& Error, bool Lost)> Failed) {
    // Clears the flags of whatever the new request replaces; without it FBusy would stay true for
    // a Prepare that never gets its answer.
    Abandon();
    FSamplesLoading = true;
    auto store = std::make_shared<TSampleStore>();
    auto notes = std::make_shared<std::vector<TFloorNote>>();
    // Machines and workroom are captured by value as they are now, and the answer files the notes
    // under that same workroom even if another has been chosen since.
    Channel().Request(
        [store, notes, machines = FLayout->QuotedMachineList(), Workroom = FWorkroom, From,
         To](TSQLTransaction& Transaction) {
            *store = PlantDb::SamplesOfSpan(Transaction, machines, From, To);
            *notes = ShiftStore::ReadableNotes(Transaction, Workroom, From, To);
        },
        [this, store, notes, Workroom = FWorkroom, At, Loaded = std::move(Loaded),
         Failed = std::move(Failed)](const QString& Error, bool Lost) {
            FSamplesLoading = false;
            // On failure the samples, their notes and FSamplesReadAt stay as last read; they are
            // replaced only once the whole read has succeeded.
            if (!Error.isEmpty()) {
                Failed(WithReadingsHint(Error), Lost);
                return;
            }
            TakeNotes(Workroom, std::move(*notes));
            FSamples = std::move(*store);
            FSamplesReadAt = At;
            Loaded();
        });
}

void TFloorSession::TakeNotes(const QString& Workroom, std::vector<TFloorNote> Notes) {
    // FNotes holds one workroom's notes at a time. FNotesFor must be set before the loop, as
    // NoteStored drops a note of any other workroom.
    if (Workroom != FNotesFor) {
        FNotes.clear();
        FNotesFor = Workroom;
    }
    // The notes read replace those held of the same rows; the others held stay (another span).
    for (const TFloorNote& n : Notes)
        NoteStored(n);
}

void TFloorSession::NoteStored(const TFloorNote& Note) {
    if (Note.Workroom != FNotesFor)
        return;
    // An edit is an erase followed by an append, so an Id occurs once and the edited note moves to
    // the end. With notes 4, 7 and 9 held, storing 7 again leaves 4, 9, 7; storing it as removed
    // leaves 4, 9.
    const auto same =
        std::find_if(FNotes.begin(), FNotes.end(), [&](const TFloorNote& N) { return N.Id == Note.Id; });
    if (same != FNotes.end())
        FNotes.erase(same);
    if (!Note.Removed)
        FNotes.push_back(Note);
}

std::vector<TNoteMark> TFloorSession::NoteMarksAt(TDateTime Time) const {
    // After a change of workroom the notes held are still the former one's until new ones are
    // taken, and none are marked meanwhile. The leading :: calls the free function, which this
    // method's name would otherwise hide.
    return FNotesFor == FWorkroom ? ::NoteMarksAt(FNotes, Time) : std::vector<TNoteMark>();
}

void TFloorSession::ReadNewestSamples(const QString& Workroom, QSize Size,
                                      std::function<void(const QString& Error)> Done) {
    // The machines are the workroom's plan's, found first when it is not yet.
    if (!PlanKnownFor(Workroom)) {
        // FindPlan has made the channel by the time Found runs, so FChannel is not null there.
        // When a drawing is busy or a request waiting, the check ends without calling Done.
        FindPlan(
            Workroom,
            [this, Workroom, Size, Done] {
                // Never in the way of a drawing asked for meanwhile: the next check tries again.
                if (!FBusy && !FChannel->Waiting())
                    ReadNewestSamples(Workroom, Size, Done);
            },
            [Done](const QString& Error, bool /*Lost*/) { Done(Error); });
        return;
    }
    // Before the first drawing of it (a workroom without a plan is said by its drawing, not at
    // every check).
    try {
        // Only a layout without machines takes the plan here. If it still has none afterwards
        // there is nothing to ask for, and Done is not called.
        if (FLayout->MachineCount == 0)
            UsePlan(*FLayout, Size);
    } catch (const std::exception&) {
        return; // a stored plan that cannot be used: its drawing says so, once
    }
    if (FLayout->MachineCount == 0)
        return;
    auto samples = std::make_shared<PlantDb::TNewestSamples>();
    QStringList machines;
    for (const TMachinePos& m : FLayout->Machines)
        machines.append(m.Name);
    Channel().Request(
        [samples, machines](TSQLTransaction& Transaction) {
            *samples = PlantDb::NewestSamples(Transaction, machines);
        },
        [this, samples, Done = std::move(Done)](const QString& Error, bool /*Lost*/) {
            // A failed read keeps the former newest samples, so NewestSampleText goes on answering
            // from the last good check.
            if (Error.isEmpty()) {
                FNewestSamples = std::move(samples->Newest);
                FAheadSamples = samples->Ahead;
            }
            Done(Error);
        });
}

QString TFloorSession::NewestSampleText(const QString& Machine) const {
    // Machines are matched by SameMachineNumber, not by equal strings, and the first match is
    // taken.
    for (const auto& [machine, at] : FNewestSamples)
        if (TWorkRoomMachineLayout::SameMachineNumber(machine, Machine))
            return DateTimeToQDateTime(at).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return QString();
}

QString TFloorSession::WithReadingsHint(const QString& Error) const {
    const QString hint = FDM.ReadingsHint();
    return hint.isEmpty() ? Error : Error + QStringLiteral("\n\n") + hint;
}

void TFloorSession::Fail(const QString& Error, bool Lost, bool Reading) {
    // Cleared before the signal, so that a view may start another Prepare from its handler without
    // finding the session busy.
    FBusy = false;
    // A readings query that failed on a table without its index says what to run.
    Q_EMIT Failed(Reading ? WithReadingsHint(Error) : Error, Lost, Reading);
}

void TFloorSession::Prepare(const QString& Workroom, TDateTime Time, QSize Size, bool FromSamples) {
    // Whatever was waiting is given up first, so FBusy is false on the paths below that end
    // without asking the worker.
    Abandon();
    // A workroom just chosen: its plan first.
    if (!PlanKnownFor(Workroom)) {
        FBusy = true;
        Q_EMIT Waiting(false);
        FindPlan(
            Workroom,
            [this, Workroom, Time, Size, FromSamples] {
                // Prepare runs again from the top with the same arguments; the plan is now known,
                // so this time it goes on to the readings.
                FBusy = false;
                Prepare(Workroom, Time, Size, FromSamples);
            },
            [this](const QString& Error, bool Lost) { Fail(Error, Lost, false); });
        return;
    }
    TWorkRoomMachineLayout& layout = *FLayout;
    const bool compare = FOptions.Compare;
    try {
        UsePlan(layout, Size);
        if (compare)
            UsePlan(*FCompareLayout, Size);
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()), false, false);
        return;
    }
    // Readings averaged in memory serve the slider only: any other drawing reads the server's.
    if (FReadingsFromSamples && !FromSamples)
        layout.LoadedTime = 0;
    // Memory serves only the main layout. With a comparison on, its readings are still asked from
    // the server when the compare layout does not hold them, even while the slider moves.
    if (FromSamples && !layout.ReadingsLoadedFor(Time) && FSamples.Covers(layout.QuotedMachineList(), Time)) {
        try {
            layout.ApplyReadings(Time, FSamples.Readings(Time));
        } catch (const std::exception& e) {
            Fail(QString::fromUtf8(e.what()), false, false);
            return;
        }
        FReadingsFromSamples = true;
    }
    const TDateTime other = compare ? FOptions.CompareTime : 0;
    const bool needA = layout.MachineCount > 0 && !layout.ReadingsLoadedFor(Time);
    const bool needB = compare && layout.MachineCount > 0 && !FCompareLayout->ReadingsLoadedFor(other);
    // A workroom without machines needs neither read and is ready at once, as an empty floor.
    // Ready is then emitted before Prepare returns, which callers must allow for.
    if (!needA && !needB) {
        Q_EMIT Ready(Time);
        return;
    }
    FBusy = true;
    Q_EMIT Waiting(true);
    auto rows = std::make_shared<TReadingRows>();
    auto otherRows = std::make_shared<TReadingRows>();
    auto notes = std::make_shared<std::vector<TFloorNote>>();
    // One transaction reads what is missing, and the notes in any case. TDateTime counts days, so
    // Time - 1 to Time + 1 is a day either side.
    Channel().Request(
        [rows, otherRows, notes, machines = layout.QuotedMachineList(), Workroom, Time, other, needA,
         needB](TSQLTransaction& Transaction) {
            if (needA)
                *rows = PlantDb::ReadingsAverages(Transaction, machines, Time);
            if (needB)
                *otherRows = PlantDb::ReadingsAverages(Transaction, machines, other);
            *notes = ShiftStore::ReadableNotes(Transaction, Workroom, Time - 1, Time + 1);
        },
        [this, rows, otherRows, notes, Workroom, Time, other, needA, needB](const QString& Error, bool Lost) {
            if (!Error.isEmpty()) {
                Fail(Error, Lost, true);
                return;
            }
            TakeNotes(Workroom, std::move(*notes));
            // A null pointer tells ReadingsArrived that this layout already holds its readings and
            // must be left alone.
            ReadingsArrived(Time, needA ? rows.get() : nullptr, other, needB ? otherRows.get() : nullptr);
        });
}

void TFloorSession::PrepareNow(const QString& Workroom, TDateTime Time, QSize Size) {
    QEventLoop loop;
    QString error;
    bool done = false;
    // Connected before Prepare is called, because Ready or Failed may be emitted inside that call.
    // The loop then runs only if done is still false; otherwise it would wait for a signal already
    // past.
    const QMetaObject::Connection ready = connect(this, &TFloorSession::Ready, &loop, [&] {
        done = true;
        loop.quit();
    });
    const QMetaObject::Connection failed =
        connect(this, &TFloorSession::Failed, &loop, [&](const QString& Error, bool, bool) {
            error = Error;
            done = true;
            loop.quit();
        });
    Prepare(Workroom, Time, Size);
    if (!done)
        loop.exec();
    // The handlers refer to local variables, so they are disconnected before the function returns
    // or throws.
    disconnect(ready);
    disconnect(failed);
    if (!error.isEmpty())
        throw Exception(error);
}

void TFloorSession::ReadingsArrived(TDateTime Time, const TReadingRows* Rows, TDateTime Other,
                                    const TReadingRows* OtherRows) {
    try {
        // The mark for readings from memory is dropped only when the main layout gets server rows.
        // If only the comparison was read, the main layout may still show averages from memory.
        if (Rows) {
            FReadingsFromSamples = false;
            FLayout->ApplyReadings(Time, *Rows);
        }
        if (OtherRows)
            FCompareLayout->ApplyReadings(Other, *OtherRows);
    } catch (const std::exception& e) {
        // The query itself succeeded and its rows could not be applied, so Reading is false and no
        // hint about the readings table is added.
        Fail(QString::fromUtf8(e.what()), false, false);
        return;
    }
    FBusy = false;
    Q_EMIT Ready(Time);
}

// ---------------------------------------------------------------- following

namespace {
// One minute as a fraction of a day, the unit of TDateTime.
constexpr double kMinute = 1.0 / 1440;
} // namespace

void TFloorSession::CheckNewest(const QString& Workroom, QSize Size) {
    ReadNewestSamples(Workroom, Size, [this](const QString& Error) {
        if (!Error.isEmpty()) {
            Q_EMIT FeedChecked(0, Error);
            return;
        }
        TDateTime newest = 0;
        for (const auto& sample : FNewestSamples)
            newest = std::max(newest, sample.second);
        // FeedChecked goes out before the newest minute and also when there is no sample at all;
        // NewestMinute follows only when there is one.
        Q_EMIT FeedChecked(newest, QString());
        if (newest == 0)
            return;
        const TDateTime minute = MinuteOf(newest);
        // With the newest sample in minute 10:05, a drawing of 10:05 that worked gives true; a
        // drawing of 10:04, or a failed one of 10:05, gives false.
        Q_EMIT NewestMinute(minute, minute == MinuteOf(FDrawnTime) && FDrawnOk);
    });
}

// ---------------------------------------------------------------- excursions

std::vector<TExcursion> TFloorSession::LastingExcursions(const QString& Workroom) const {
    if (!FWatch || FWatchFor != Workroom)
        return {};
    return FWatch->Lasting();
}

void TFloorSession::StopWatchingExcursions() {
    // FWatchedUntil keeps its value, but WatchedUntil answers 0 without a watch and the next watch
    // sets it anew. Clearing FWatchFor also makes an answer still under way be ignored, and
    // clearing FTold lets a later watch tell lasting excursions again.
    FWatch.reset();
    FWatchFor.clear();
    FTold.clear();
}

void TFloorSession::WatchExcursions(TDateTime Minute) {
    // Never in the way of a drawing or another read: the next check tries again.
    if (FLayout->MachineCount == 0 || FBusy || (FChannel && FChannel->Waiting()))
        return;
    const QString workroom = FWorkroom;
    // Half a minute of tolerance keeps the rounding of fractions of a day from passing for a time
    // gone back.
    const bool first = !FWatch || FWatchFor != workroom || Minute < FWatchedUntil - kMinute / 2;
    if (first) {
        // A restart in the same workroom keeps FTold, so excursions already told are not told
        // again just because the time went back.
        if (FWatchFor != workroom)
            FTold.clear();
        FWatch = std::make_unique<TExcursionWatch>(TExcursionRules::FromSettings());
        FWatchFor = workroom;
        // One minute more than the look-back, because reading starts at the minute after
        // FWatchedUntil; the first minute read is then exactly the look-back before Minute.
        FWatchedUntil = Minute - (kExcursionLookBackMinutes + 1) * kMinute;
    }
    // This minute has been judged already: nothing is read and no Excursions signal follows.
    if (Minute < FWatchedUntil + kMinute / 2)
        return;
    // If 10:00 was the last minute judged and Minute is 10:03, the read runs from 10:01 to 10:03,
    // so no minute is judged twice or left out.
    const TDateTime from = FWatchedUntil + kMinute;
    auto samples = std::make_shared<TSampleStore>();
    Channel().Request(
        [samples, machines = FLayout->QuotedMachineList(), from, Minute](TSQLTransaction& Transaction) {
            *samples = PlantDb::SamplesOfSpan(Transaction, machines, from, Minute);
        },
        [this, samples, from, Minute, workroom](const QString& Error, bool /*Lost*/) {
            // A failed read is tried again at the next check; another workroom starts anew.
            if (Error.isEmpty() && workroom == FWatchFor)
                ExcursionSamplesArrived(*samples, from, Minute);
        });
}

void TFloorSession::ExcursionSamplesArrived(const TSampleStore& Samples, TDateTime From, TDateTime To) {
    if (!FWatch)
        return;
    // Each minute as the window draws it: the averages of the twenty minutes around it that the
    // server had.
    QStringList machines;
    for (const TMachinePos& m : FLayout->Machines)
        machines.append(m.Name);
    TMinuteReader reader(machines);
    // Both ends count: from 10:01 to 10:03 the difference rounds to 2, giving 3 minutes. Rounding
    // matters, as truncation could lose a minute to floating-point error.
    const int minutes = static_cast<int>(std::lround((To - From) / kMinute)) + 1;
    for (int k = 0; k < minutes; ++k) {
        // Each minute from the first, not a sum of steps: the last is To exactly.
        const TDateTime t = k + 1 == minutes ? To : From + k * kMinute;
        FWatch->Add(reader, t, Samples.Readings(t));
        FWatchedUntil = t;
    }
    // What became an excursion and still lasts is told, once: a machine's quantity is told
    // again only after its excursion has ended (the look-back's ended ones are past).
    FWatch->TakeNew();
    const std::vector<TExcursion> lasting = FWatch->Lasting();
    const auto key = [](const TExcursion& E) {
        return QStringLiteral("%1/%2").arg(E.Machine).arg(static_cast<int>(E.Quantity));
    };
    // Compares what lasts now with what was told before. If A/1 was told and A/1 and B/1 last now,
    // only B/1 is news.
    QSet<QString> now;
    std::vector<TExcursion> news;
    for (const TExcursion& e : lasting) {
        now.insert(key(e));
        if (!FTold.contains(key(e)))
            news.push_back(e);
    }
    // Replaced, not added to: an excursion that has ended drops out, so a new one of the same
    // machine and quantity is told again. The signal follows even when there is no news.
    FTold = now;
    Q_EMIT Excursions(FWatchFor, news);
}

#include "session/floor_session.h"

#include "data/dm.h"
#include "data/query_worker.h"
#include "plantdb/plant_db.h"
#include "support/exception.h"
#include "support/printable_text.h"

#include <QEventLoop>

TFloorSession::TFloorSession(TfmDM& DM, QObject* Parent)
    : QObject(Parent), FDM(DM), FLayout(std::make_unique<TWorkRoomMachineLayout>()),
      FCompareLayout(std::make_unique<TWorkRoomMachineLayout>()) {
    // A drawing writes the grids as it paints them: one sweep over them, not two.
    FLayout->DeferGrids = true;
    FCompareLayout->DeferGrids = true;
}

TFloorSession::~TFloorSession() = default;

TQueryChannel& TFloorSession::Channel() {
    if (!FChannel)
        FChannel = FDM.Worker().NewChannel();
    return *FChannel;
}

void TFloorSession::PlanSaved(const TRoomPlan& Plan) {
    FStoredPlans[Plan.Workroom] = Plan;
    if (Plan.Workroom == FWorkroom)
        FPlanFor.clear();
}

void TFloorSession::FindPlan(const QString& Workroom, std::function<void()> Found,
                             std::function<void(const QString& Error, bool Lost)> Failed) {
    FWorkroom = Workroom;
    auto plan = std::make_shared<TRoomPlan>();
    auto source = std::make_shared<TPlanSource>(TPlanSource::None);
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
            FPlan = *plan;
            FPlanSource = *source;
            FPlanFor = Workroom;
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

void TFloorSession::Abandon() {
    if (FChannel)
        FChannel->Abandon();
    FBusy = false;
}

void TFloorSession::Fail(const QString& Error, bool Lost, bool Reading) {
    FBusy = false;
    Q_EMIT Failed(Error, Lost, Reading);
}

void TFloorSession::Prepare(const QString& Workroom, TDateTime Time, QSize Size, bool FromSamples) {
    Abandon();
    // A workroom just chosen: its plan first.
    if (!PlanKnownFor(Workroom)) {
        FBusy = true;
        Q_EMIT Waiting(false);
        FindPlan(
            Workroom,
            [this, Workroom, Time, Size, FromSamples] {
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
    if (!needA && !needB) {
        Q_EMIT Ready(Time);
        return;
    }
    FBusy = true;
    Q_EMIT Waiting(true);
    auto rows = std::make_shared<TReadingRows>();
    auto otherRows = std::make_shared<TReadingRows>();
    Channel().Request(
        [rows, otherRows, machines = layout.QuotedMachineList(), Time, other, needA,
         needB](TSQLTransaction& Transaction) {
            if (needA)
                *rows = PlantDb::ReadingsAverages(Transaction, machines, Time);
            if (needB)
                *otherRows = PlantDb::ReadingsAverages(Transaction, machines, other);
        },
        [this, rows, otherRows, Time, other, needA, needB](const QString& Error, bool Lost) {
            if (!Error.isEmpty())
                Fail(Error, Lost, true);
            else
                ReadingsArrived(Time, needA ? rows.get() : nullptr, other, needB ? otherRows.get() : nullptr);
        });
}

void TFloorSession::PrepareNow(const QString& Workroom, TDateTime Time, QSize Size,
                               const QString& ReadingsHint) {
    QEventLoop loop;
    QString error;
    bool done = false;
    const QMetaObject::Connection ready = connect(this, &TFloorSession::Ready, &loop, [&] {
        done = true;
        loop.quit();
    });
    const QMetaObject::Connection failed =
        connect(this, &TFloorSession::Failed, &loop, [&](const QString& Error, bool, bool Reading) {
            error =
                Reading && !ReadingsHint.isEmpty() ? Error + QStringLiteral("\n\n") + ReadingsHint : Error;
            done = true;
            loop.quit();
        });
    Prepare(Workroom, Time, Size);
    if (!done)
        loop.exec();
    disconnect(ready);
    disconnect(failed);
    if (!error.isEmpty())
        throw Exception(error);
}

void TFloorSession::ReadingsArrived(TDateTime Time, const TReadingRows* Rows, TDateTime Other,
                                    const TReadingRows* OtherRows) {
    try {
        if (Rows) {
            FReadingsFromSamples = false;
            FLayout->ApplyReadings(Time, *Rows);
        }
        if (OtherRows)
            FCompareLayout->ApplyReadings(Other, *OtherRows);
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()), false, false);
        return;
    }
    FBusy = false;
    Q_EMIT Ready(Time);
}

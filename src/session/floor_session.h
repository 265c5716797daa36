#pragma once
// One view's floor: the workroom it shows, that workroom's plan (the one stored for every PC,
// else the one built in), the layouts built from it, their readings, the samples held in memory
// for the slider, the newest sample of each machine, the excursion watch and following's check,
// a machine's history, the drawing's time and outcome, and the options every drawing of the
// view takes (extremes, humidity kind, marking of the allowed region, hatching of silent
// machines, comparison). A window, a command-line render and the views that come next each
// hold one; they ask it for a time and paint what it has ready. It reads through a channel of
// its own on the data module's worker, so sessions side by side never replace each other's
// requests, and tells its view by signals.

#include "alarm/shift_log.h"
#include "model/excursions.h"
#include "model/machine_history.h"
#include "model/note_mark.h"
#include "model/room_plan.h"
#include "model/sample_store.h"
#include "model/work_room_layout.h"
#include "plantdb/plan_store.h"
#include "support/date_time.h"

#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TQueryChannel;
class TfmDM;

class TFloorSession : public QObject {
    Q_OBJECT
public:
    // What every drawing of the view takes, asked for or automatic (a resize, a new minute).
    struct TOptions {
        bool ShowExtremes = true; // the extremes' boxes drawn
        bool Relative = true;     // relative humidity, else absolute
        bool MarkAllowed = false; // the allowed region marked
        bool HatchSilent = false; // the silent machines' bands hatched
        bool Compare = false;     // a comparison with CompareTime
        TDateTime CompareTime = 0;
    };

    // Reads through a channel of DM's worker, made at the first request (the worker takes the
    // connection's settings when it is made).
    explicit TFloorSession(TfmDM& DM, QObject* Parent = nullptr);
    ~TFloorSession() override;

    // The workroom shown: the one whose plan was last asked for (Prepare, FindPlan).
    const QString& Workroom() const { return FWorkroom; }
    // Workroom's plan is known: found since it was last chosen.
    bool PlanKnownFor(const QString& Workroom) const { return !Workroom.isEmpty() && FPlanFor == Workroom; }
    const TRoomPlan& Plan() const { return FPlan; }
    TPlanSource PlanSource() const { return FPlanSource; }
    // The plan is found again at the next drawing (a new choice of the workroom: one saved from
    // another PC meanwhile is drawn).
    void ForgetPlan() { FPlanFor.clear(); }
    // A plan saved from this PC: kept for its workroom, and the shown workroom's found again.
    void PlanSaved(const TRoomPlan& Plan);
    // Finds Workroom's plan on the worker (the one stored, else the one built in; a stored
    // revision already known reads no machine row); Found or Failed follows, unless a newer
    // request of the channel comes first.
    void FindPlan(const QString& Workroom, std::function<void()> Found,
                  std::function<void(const QString& Error, bool Lost)> Failed);
    // Layout takes the plan (or the empty floor of a workroom without one) at grid Size; a plan
    // the field computation cannot use raises.
    void UsePlan(TWorkRoomMachineLayout& Layout, QSize Size) const;

    TOptions& Options() { return FOptions; }
    const TOptions& Options() const { return FOptions; }

    // The layouts of the plan at the size last prepared: the drawn time's and the comparison's.
    TWorkRoomMachineLayout& Layout() { return *FLayout; }
    TWorkRoomMachineLayout& CompareLayout() { return *FCompareLayout; }
    // The samples held for the slider's span (empty until the view loads them).
    TSampleStore& Samples() { return FSamples; }
    // Reads the samples of the layout's machines from From to To into Samples (a Prepare
    // waiting is given up for it); Loaded or Failed follows unless a newer request of the
    // channel comes first. At is the view's clock, kept as SamplesReadAt.
    void LoadSamples(TDateTime From, TDateTime To, uint64_t At, std::function<void()> Loaded,
                     std::function<void(const QString& Error, bool Lost)> Failed);
    // True while LoadSamples waits for the worker.
    bool SamplesLoading() const { return FSamplesLoading; }
    uint64_t SamplesReadAt() const { return FSamplesReadAt; }

    // The newest sample of each machine of Workroom's plan (the plan found first when it is not
    // known; a layout without machines yet takes the plan at grid Size): Done with the error,
    // empty on success, unless a newer request of the channel comes first. Nothing is asked for
    // a workroom without machines, or whose stored plan cannot be used (its drawing says so).
    void ReadNewestSamples(const QString& Workroom, QSize Size,
                           std::function<void(const QString& Error)> Done);
    // A machine's history from From to To (PlantDb::MachineHistory); Done with it, or with the
    // error, unless a newer request of the channel or Abandon comes first.
    void ReadHistory(const QString& Machine, TDateTime From, TDateTime To,
                     std::function<void(const TMachineHistory& History, const QString& Error)> Done);
    // True while ReadHistory waits for the worker.
    bool HistoryLoading() const { return FHistoryLoading; }

    // What the last ReadNewestSamples found: each machine with a sample, and its newest time.
    const std::vector<std::pair<QString, TDateTime>>& NewestSamples() const { return FNewestSamples; }
    // The samples it left out as later than the server's clock (PlantDb::kAheadMarginMinutes).
    qint64 AheadSamples() const { return FAheadSamples; }
    // "yyyy-MM-dd HH:mm" of Machine's newest sample, or empty.
    QString NewestSampleText(const QString& Machine) const;
    // The readings shown came from the samples in memory, not from the server's averages.
    bool ReadingsFromSamples() const { return FReadingsFromSamples; }

    // Makes ready what a drawing of Workroom at Time at grid Size needs: the plan (once per
    // choice of the workroom), then the readings of Time, and of the comparison's time when one is on, that
    // are not held. FromSamples: averages of the samples in memory serve when they cover Time
    // (the slider); any other drawing reads the server's averages. Ready when all is there
    // (at once when nothing needs reading), Failed when the plan or the readings could not be
    // read or used; Waiting first whenever the worker is asked. A new Prepare replaces one
    // under way.
    void Prepare(const QString& Workroom, TDateTime Time, QSize Size, bool FromSamples = false);
    // Prepare for a client without a window of its own (the command line): runs the event loop
    // until the session is ready, and raises Exception with the failure's words otherwise.
    void PrepareNow(const QString& Workroom, TDateTime Time, QSize Size);
    // The Prepare under way is given up: neither Ready nor Failed follows (nor the answer to a
    // samples or history read). True when a history read was given up: the view asks again
    // once the worker is free.
    bool Abandon();
    // True while a Prepare waits for the worker.
    bool Busy() const { return FBusy; }

    // The view's drawing: its time (0: none yet) and whether it was drawn; the view says when a
    // drawing starts and how it ended.
    void DrawingStarted(TDateTime Time) {
        FDrawnTime = Time;
        FDrawnOk = false;
    }
    void DrawingEnded(bool Ok) { FDrawnOk = Ok; }
    TDateTime DrawnTime() const { return FDrawnTime; }
    bool DrawnOk() const { return FDrawnOk; }

    // One check of the newest readings of Workroom (while the view follows them, and for the
    // silent machines' last samples): the newest sample of each machine is read
    // (ReadNewestSamples), FeedChecked tells the answer, and NewestMinute the minute of the
    // newest sample.
    void CheckNewest(const QString& Workroom, QSize Size);

    // The excursion watch while the view follows the newest readings: the samples since the
    // last minute watched up to Minute are read (an hour back at the start, so that an
    // excursion under way is known with its start) and every machine's averages judged minute
    // by minute. Another workroom, or a time gone back, starts the watch again. Excursions
    // follows each check; a request of the channel waiting is not replaced (the next check
    // tries again).
    void WatchExcursions(TDateTime Minute);
    void StopWatchingExcursions();
    // The excursions under way in Workroom's watch (none when another workroom is watched).
    std::vector<TExcursion> LastingExcursions(const QString& Workroom) const;
    // The last minute judged (0: no watch).
    TDateTime WatchedUntil() const { return FWatch ? FWatchedUntil : 0; }
    const QString& WatchedWorkroom() const { return FWatchFor; }

    // The notes of the workroom shown that cover Time, as its pictures pin them: those read with
    // the last readings from the server (a day either side of their time) or with the samples
    // held (their span), and those this view added since.
    std::vector<TNoteMark> NoteMarksAt(TDateTime Time) const;
    // A note stored from this view (added or edited), shown from now on; a removed one goes.
    void NoteStored(const TFloorNote& Note);
    // Every note held of the workroom shown.
    const std::vector<TFloorNote>& Notes() const { return FNotes; }

    // The session's channel, for the view's other reads (its history, its samples): requests
    // there replace a Prepare waiting, newest first.
    TQueryChannel& Channel();

Q_SIGNALS:
    // The worker is asked for the plan (Reading false) or for readings (true).
    void Waiting(bool Reading);
    void Ready(TDateTime Time);
    // Error says what failed (with the readings table's missing index, when known, for a failed
    // readings query); Lost when the connection was gone; Reading when it was the readings, not
    // the plan.
    void Failed(const QString& Error, bool Lost, bool Reading);
    // A check of the newest readings: the newest sample's time (0: none at all), or the error
    // that kept the server from answering.
    void FeedChecked(TDateTime Newest, const QString& Error);
    // The newest sample's minute. Drawn: the view's drawing is of that minute and worked (its
    // machines are judged next); otherwise a newer minute has come, or the server answers again
    // after a failed drawing, and a following view draws it.
    void NewestMinute(TDateTime Minute, bool Drawn);
    // A check of the watch is done: News are the excursions that started or were first seen
    // and still last, each told once until it has ended.
    void Excursions(const QString& Workroom, const std::vector<TExcursion>& News);

private:
    void ExcursionSamplesArrived(const TSampleStore& Samples, TDateTime From, TDateTime To);
    void ReadingsArrived(TDateTime Time, const TReadingRows* Rows, TDateTime Other,
                         const TReadingRows* OtherRows);
    void Fail(const QString& Error, bool Lost, bool Reading);
    // Error with what to do about a readings table without its index, when that is known.
    QString WithReadingsHint(const QString& Error) const;

    TfmDM& FDM;
    std::unique_ptr<TQueryChannel> FChannel;
    QString FWorkroom;
    QString FPlanFor; // the workroom FPlan was found for (empty: none)
    TRoomPlan FPlan;
    TPlanSource FPlanSource = TPlanSource::None;
    // The plans stored for the workrooms shown before: the next choice of one reads no machine
    // row while its stored revision is unchanged.
    std::map<QString, TRoomPlan> FStoredPlans;
    std::unique_ptr<TWorkRoomMachineLayout> FLayout, FCompareLayout;
    TSampleStore FSamples;
    bool FSamplesLoading = false;
    bool FHistoryLoading = false;
    uint64_t FSamplesReadAt = 0;
    std::vector<std::pair<QString, TDateTime>> FNewestSamples;
    std::vector<TFloorNote> FNotes; // of FNotesFor
    QString FNotesFor;
    void TakeNotes(const QString& Workroom, std::vector<TFloorNote> Notes);
    qint64 FAheadSamples = 0;
    bool FReadingsFromSamples = false;
    TOptions FOptions;
    bool FBusy = false;
    TDateTime FDrawnTime = 0;
    bool FDrawnOk = false;
    std::unique_ptr<TExcursionWatch> FWatch;
    QString FWatchFor;
    TDateTime FWatchedUntil = 0;
    // The excursions told and still lasting, by machine and quantity.
    QSet<QString> FTold;
};

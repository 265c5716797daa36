#pragma once
// The program's main window: workroom and time pickers, the three colour bars, the
// temperature field on the left and the humidity field on the right. It owns the one
// workroom layout model of the program.

#include "app/drawing_outcome.h"
#include "app/panel.h"
#include "model/excursions.h"
#include "model/floor_state.h"
#include "model/machine_history.h"
#include "plantdb/plan_store.h"
#include "view/color_scale.h"
#include "view/compare_renderer.h"
#include "view/machine_table.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "support/date_time.h"

class QAction;
class QDialog;
class QCheckBox;
class QComboBox;
class TAnimationPlayer;
class TAnimationRecorder;
class QLabel;
class QRadioButton;
class QSlider;
class QSystemTrayIcon;
class QTableWidget;
class TSampleStore;
class QToolButton;
class TDateTimePicker;
class TImage;
class TWorkRoomMachineLayout;
class TfmDM;
class TQueryChannel;
class TFloorSession;
class TAlarmBoard;
class TfmAlarms;
struct TAlarm;
class TUpdater;
struct TReadingRow;

class TfmMain : public TPanel, public TColorScales {
    Q_OBJECT
public:
    // DM: the program's data module; the window runs its queries on DM's worker.
    explicit TfmMain(TfmDM& DM, QWidget* Parent = nullptr);
    ~TfmMain() override;

    // Controls, named as the window's design names them.
    TPanel* Panel1;
    // The state of the floor under the top panel: its share inside the allowed region and the
    // machines outside it.
    TPanel* pnFloorState;
    QLabel* lbFloorState;
    QLabel* Label1;
    QComboBox* cbxWorkrooms;
    QToolButton* sbtNow;
    QLabel* Label2;
    TDateTimePicker* dtpFrom;
    QLabel* Label3;
    TDateTimePicker* dtpTo;
    QToolButton* sbtStartAnimation;
    QLabel* lbMaxDuration;
    QToolButton* sbtUpload;
    QLabel* lbDateTime;
    QLabel *lbT0, *lbT1;
    TImage* imgTempColorBar;
    QLabel *lbRH0, *lbRH1;
    TImage* imgRHColorBar;
    QLabel *lbAbsRH0, *lbAbsRH1;
    TImage* imgAbsRHColorBar;
    QLabel *lbTempIndicator, *lbRHIndicator, *lbAbsRHIndicator;
    QLabel* Label4;
    QToolButton* sbtMarkSuitable;
    TPanel* pnTemp;
    TPanel* Panel4;
    QLabel* Label5;
    QLabel* lbSilent;
    QCheckBox* chkFollow;
    QLabel* lbFeed;
    // The field images' menu: hatch the rows around pairs without any reading.
    QAction* actHatchSilent;
    TImage* imgTemp;
    TPanel* pnRH;
    TPanel* Panel5;
    QRadioButton* rbRalitviveRH;
    QRadioButton* rbAbsRH;
    QLabel* Label6;
    TImage* imgRH;
    // Under the fields: the time slider over the day of the drawn time (or the animation's
    // range) and the time it stands at.
    TPanel* pnTimeline;
    QLabel* lbSliderTime;
    QSlider* sldTime;
    // Comparison with another time: on or off, that time, and how (the difference, or the
    // temperature or the humidity of both side by side).
    QCheckBox* chkCompare;
    TDateTimePicker* dtpCompare;
    QComboBox* cbxCompareMode;
    // Opens and closes the side panel.
    QToolButton* sbtMachines;
    // Beside the fields, once opened: the chosen machine's history and the table of the machines.
    TPanel* pnSide;
    TPanel* pnHistoryHead;
    QLabel* lbHistory;
    QComboBox* cbxHistorySpan;
    QToolButton* sbtCloseSide;
    TImage* imgHistory;
    TPanel* pnTableHead;
    QLabel* lbMachines;
    QToolButton* sbtCopyMachines;
    QToolButton* sbtSaveMachines;
    QTableWidget* tblMachines;

    // With --admin: the floor plans (import, preview, save, export).
    QToolButton* sbtPlan;

    // The shift report ("班报…", right of the floor's line).
    QToolButton* sbtReport;
    void sbtReportClick();
    // The plant's alarm list ("报警…"), the service's state beside it, and the banner that stays
    // while a high alarm is unacknowledged.
    QToolButton* sbtAlarms;
    QLabel* lbAlarmService;
    QLabel* lbAlarmBanner;
    void sbtAlarmsClick();
    // Starts reading the plant's alarm list (at connect; tests that open the connections
    // themselves call it).
    void StartAlarmBoard();
    TfmAlarms* AlarmForm() const;
    TAlarmBoard* AlarmBoard() { return FAlarmBoard.get(); }
    // How often the alarm list's change mark is asked (ms).
    int AlarmPollMs = 3000;
    // A short notice over the top right of the fields where the desktop has no tray.
    QLabel* lbNotice;
    // What the desktop was told while following (title and text of each notification).
    const QStringList& Notifications() const { return FNotifications; }
    // The excursions lasting at the newest minute watched while following, and that minute.
    std::vector<TExcursion> LastingExcursions() const;
    TDateTime WatchedUntil() const;

    TWorkRoomMachineLayout* Layout() const { return FLayout; }
    // The plan the chosen workroom is drawn with and where it came from, once its first drawing
    // has found it.
    const TRoomPlan& CurrentPlan() const;
    TPlanSource CurrentPlanSource() const;
    // True when the program was started with --admin.
    bool Admin() const;
    // What the panes say when they hold no fields (empty while they show fields).
    QString PanesText() const { return FPanesText; }
    bool FieldsShown = false;
    QPoint LastMousePos{-1, -1}; // in picture pixels

    // Colour bars: paints one bar with its end labels and stores its ends in the two members.
    void PaintColorBar(TImage* Bar, QLabel* LowLabel, QLabel* HighLabel, const TColorScaleDef& Scale,
                       double& Low, double& High);
    // Draws both field images for Time (see the drawing steps in the source). When Time's
    // readings are not loaded yet they are asked of the data module's worker, and the drawing
    // ends when they arrive: meanwhile the panes keep their picture and say that they wait.
    // Failures are reported (ReportError), never raised.
    virtual void DrawFields(TDateTime Time, bool ShowExtremes, bool MarkAllowed);
    // True while a drawing waits for its readings.
    bool WaitingForReadings() const { return FWaitingForReadings; }
    // Stops waiting for readings: the panes keep what they show and say so.
    void AbandonDrawing();
    // How a drawing ended: with readings or not, or failed (Lost: the connection was lost).
    using TDrawingOutcome = ::TDrawingOutcome;
    // Draws, or erases when already drawn, the crosshair at P on every field image holding P.
    void ToggleCrosshair(QPoint P);
    // The current view as a picture: the whole window as drawn (fields, colour bars, time label,
    // machines and extreme markers), without the pointer's read-out (crosshair, value markers)
    // and without the drawing-time label, which differs from drawing to drawing. The headless
    // render writes the same picture.
    QImage ViewPicture();
    // The header of the view as drawn now: workroom, time, readings or not, humidity mode.
    struct TViewCaption ViewCaption() const;
    // Asks for a PNG file and writes ViewPicture() to it (the images' context menu).
    void SaveViewAs();
    // Ctrl+P: ViewPicture() on an A4 page (a PDF among the program's work files in the
    // temporary folder), opened in the system's viewer to be printed. Returns the file.
    QString PrintView();
    // How PrintView opens the page (tests replace it); false when nothing could open it.
    std::function<bool(const QString& FileName)> OpenPrintPage;
    void SaveView(const QString& FileName);
    // What a saved file is first called: the workroom, the drawn time and Ending.
    QString DefaultFileName(const QString& Ending) const;
    // The frames of the last animation as the window showed them, each with the time it stayed
    // on screen, kept as an animated GIF in memory (none before the first animation).
    TAnimationRecorder* LastAnimation() const { return FRecorder.get(); }
    // Writes the last animation as an animated GIF, showing the progress; asks for the file
    // (the images' context menu).
    void SaveAnimation(const QString& FileName);
    void SaveAnimationAs();
    // True while an animation plays.
    bool AnimationRunning() const;

    // Resizes the window so that each field image is exactly Size (the render's --size);
    // false when the layout cannot reach it.
    bool SetFieldImageSize(QSize Size);

    // Fills the workroom list from the application database and restores the saved choice.
    void LoadWorkrooms();
    // Draws the chosen workroom for the start picker's time (with extremes, no marking).
    void Redraw(bool MarkAllowed = false);
    // Clears both field images and writes Text in their middle: what is missing.
    void ShowEmptyPanes(const QString& Text);
    // Writes Text in the middle of both field images as they are.
    void WritePanes(const QString& Text);
    static QFont PictureFont(const TImage* Image);
    // How the field images are drawn now (the humidity mode of the radio buttons).
    struct TFieldOptions FieldOptions(bool ShowExtremes, bool MarkAllowed) const;

    // When set (the program, not a test or the headless render), the first show starts the
    // start-up sequence: connecting, the workroom list, the first drawing.
    bool StartConnectOnShow = false;
    // What the program returns when its loop ends: 1 after a failed start.
    int ExitCode = 0;
    void FormShow();
    void WMStartConnect();
    void WMDbConnecting();
    void WMDbConnected();
    void WMDbConnectFailed();
    // The first lines of the box of a failed start: what happened and what to do.
    // The box for a login the server refused: which settings to mend, where.
    static QString LoginRefusedText(const QString& Connection);
    static QString ConnectFailedText();
    // The first line of the box of a failed drawing: what happened and what to do.
    // What a failed drawing's box says; Again: it failed with the connection and is made again
    // once the server answers.
    static QString DrawingFailedText(bool Again);
    // Shows the state of the connections (empty: all well) in the title and the time's hint.
    void ShowConnectionStatus(const QString& Status);
    void ServerAnswered();
    // The title: the workroom and, while a connection is away, that state; the program's name
    // is added once by the platform.
    void UpdateTitle();
    TfmDM& DM() const { return FDM; }
    // Self-update and publishing, on the window's data module.
    TUpdater& Updater() const { return *FUpdater; }

    // The animation's clock: a monotonic millisecond count, and the wait between frames (runs
    // Step after Milliseconds while the window goes on). Tests replace both.
    std::function<uint64_t()> TickCount;
    std::function<void(int Milliseconds, std::function<void()> Step)> After;

    // Event handlers, named after control and event.
    void FormCreate();
    void FormResize();
    void FormDestroy();
    // The workroom of the list's entry Index (its name as the tables hold it; the list shows it
    // on one line), and of the entry chosen (empty for none).
    QString WorkroomOf(int Index) const;
    QString CurrentWorkroom() const;
    // Opens the shift of the workroom shown ("交接班…") over Parent; null, with the reason said,
    // while the workroom has no plan.
    class TfmShift* ShowShift(QWidget* Parent);
    void cbxWorkroomsChange();
    void dtpFromEditingDone();
    void sbtStartAnimationClick();
    void sbtUploadClick();
    // Draws the current time: the "现在" button, F5 and Ctrl+R.
    void sbtNowClick();
    // "跟随最新": the view follows the newest readings while it is on.
    void chkFollowClick();
    // How often a following view asks for the newest sample time (tests shorten it).
    int FollowCheckMs = 15000;
    // The plant's alarms read again, News those to tell.
    void AlarmsChanged(const std::vector<TAlarm>& News);
    void ShowAlarmService(bool Running);
    // Minutes without a new sample after which the feed is shown as stopped (a setting).
    static int StaleMinutes();
    void sbtMarkSuitableClick();
    void rbRalitviveRHClick();
    // The slider moved (dragged, clicked or keyed): the newest position is drawn as soon as
    // the window is free, from the samples of the slider's span held in memory (read once
    // when the slider is first moved over a span); positions passed meanwhile are never drawn.
    void sldTimeChange(int Value);
    // The time of a slider position, and the span the slider covers.
    TDateTime SliderTime(int Value) const;
    TDateTime SliderFrom() const { return FSliderFrom; }
    TDateTime SliderTo() const;
    // The samples the slider draws from (empty until it is first moved).
    const TSampleStore& Samples() const { return *FSamples; }
    // True while the samples of the slider's span are being read.
    bool LoadingSamples() const;

    // The comparison: on when the switch is, of the drawn time with the picked one.
    bool CompareOn() const;
    TCompareMode CompareMode() const;
    TWorkRoomMachineLayout* CompareLayout() const { return FCompareLayout; }
    // The half ranges of the difference's scales as last drawn.
    const TDifferenceScales& DifferenceScales() const { return FDifferenceScales; }
    void chkCompareClick();

    // The side panel: opened by the machine list button or by choosing a machine.
    void ShowSidePanel(bool Show);
    bool SidePanelShown() const;
    // Chooses a machine (empty: none): marked in the fields, selected in the table, its history
    // charted beside them.
    void SelectMachine(const QString& Name);
    QString SelectedMachine() const { return FSelectedMachine; }
    // The chosen machine's history as charted (nullptr: none yet), and whether it is being read.
    const TMachineHistory* History() const { return FHistory.get(); }
    bool LoadingHistory() const;
    // The history's length in days (the span choice).
    double HistoryDays() const;
    // The machines as the table shows them, in its order (its sorting).
    std::vector<TMachineRow> ShownMachineRows() const;
    void CopyMachines();
    void SaveMachines(const QString& FileName);
    void SaveMachinesAs();
    // A click on a field image: the machine under it (its dot or its name) is chosen.
    void imgFieldClick(TImage* Sender, QPoint Pos);
    // The history chart: the minute under the pointer read out; a click draws the fields then.
    void imgHistoryMouseMove(QPoint Pos);
    void imgHistoryClick(QPoint Pos);
    void imgTempColorBarResize();
    void imgRHColorBarResize();
    void imgAbsRHColorBarResize();
    // Pointer handlers shared by both field images; Sender is the image under the pointer.
    void imgTempMouseEnter(TImage* Sender);
    void imgTempMouseLeave(TImage* Sender);
    void imgTempMouseMove(TImage* Sender, QPoint Pos);

Q_SIGNALS:
    // A drawing has ended (painted, or failed and reported).
    void DrawingEnded(const TfmMain::TDrawingOutcome& Outcome);
    // The workroom list has been filled from the database (or its reading failed and was
    // reported).
    void WorkroomsLoaded();

protected:
    // The end of every drawing: the animation's frame goes on, and DrawingEnded is emitted.
    void EndDrawing(const TDrawingOutcome& Outcome);
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void CreateControls();
    void CreateTopPanel();
    void CreateColorBars();
    void CreateFloorStateLine();
    void CreateTemperatureSide();
    void CreateHumiditySide();
    void CreateTimeline();
    void ConnectEvents();
    // Paints the fields of the layout as loaded, for Time, with the session's options.
    void PaintFields(TDateTime Time);
    void DrawingFailed(const QString& Error, bool Lost);
    // The count of machines without a reading over the temperature field, naming them.
    void ShowSilentMachines(const QStringList& Names);
    // Asks the worker for each machine's newest sample time (when nothing else waits).
    void RequestLastSamples();
    // The session's answers while following: the newest sample's time (the stamp), and its
    // minute (drawn, or judged when already drawn).
    void FeedChecked(TDateTime Newest, const QString& Error);
    void NewestMinute(TDateTime Minute, bool Drawn);
    // The stamp beside "跟随最新": Text, amber for a Warning, Tip as its tooltip.
    void ShowFeedStamp(const QString& Text, bool Warning, const QString& Tip = QString());
    // Draws the last drawing's time again (a new size, a changed drawing option), when that
    // drawing worked.
    void RedrawAsDrawn();
    // The duration label, sized by its text.
    void ShowDuration(const QString& Text);
    // A picked time of the user's own: following ends.
    void LeaveFollowing();
    // A machine's newest sample time as last asked for; empty when unknown.
    void CreateSidePanel();
    void SideResize();
    void FillMachineTable();
    void MachineRowChosen();
    // Reads the chosen machine's history when it is due and the worker is free.
    void RequestHistory();
    void PaintHistory();
    // The chosen machine ringed on both field pictures.
    void MarkSelectedMachine();
    // After a drawing: the history's mark moves, or its span is read anew.
    void FollowHistory();
    // The comparison's other time as drawn, its readings, and the scales of its difference.
    TWorkRoomMachineLayout* FCompareLayout = nullptr; // the session's
    TDifferenceScales FDifferenceScales;
    // The comparison's controls on the slider's bar, from Left (design pixels) on.
    void CreateCompareControls(int Left);
    // The colour bars as the drawing needs them: the three scales, or the difference's.
    void PaintBars();
    bool FBarsShowDifference = false;
    QString FSelectedMachine;
    std::unique_ptr<TMachineHistory> FHistory;
    bool FHistoryStale = false;
    QTimer FHistoryRetry;
    int FHistoryHover = -1;
    std::vector<TMachineRow> FMachineRows;
    // The slider over From .. To, minute by minute, standing at Time.
    void SetSliderSpan(TDateTime From, TDateTime To);
    // Puts the slider at a time just drawn: its day becomes the span when it lies outside.
    void ShowOnSlider(TDateTime Time);
    void DrawSliderTarget();
    void LoadSliderSamples();
    TDateTime FSliderFrom = 0;
    TDateTime FSliderTarget = 0;
    bool FSliderPosted = false;
    // The drawing under way is the slider's: its readings may come from the samples.
    bool FFromSamples = false;
    TSampleStore* FSamples = nullptr; // the session's
    QTimer FFollowTimer;
    bool FConnectionLost = false;
    // The workrooms whose samples later than the server's clock the log has been told of.
    QSet<QString> FAheadTold;
    // A drawing failed with the connection: it is made again when the server answers.
    bool FRedrawWhenAnswered = false;
    // The drawing under way is that one, made again by itself.
    bool FRedrawnByItself = false;
    bool FFirstDrawingLogged = false;
    // The start time and the comparison's time the window opened with (the PC's clock).
    TDateTime FOpenedAt = 0;
    TDateTime FCompareOpenedAt = 0;
    // Excursions while following are watched by the session; a new one is told to the desktop
    // once.
    QStringList FNotifications;
    QSystemTrayIcon* FTray = nullptr;
    QTimer FNoticeTimer;
    // The session's watch checks up to Minute (the newest drawn) when the window is not waiting
    // for a drawing; each check's news are told here.
    void WatchExcursions(TDateTime Minute);
    void ExcursionsChecked(const QString& Workroom, const std::vector<TExcursion>& News);
    void StopWatchingExcursions();
    void Notify(const QString& Title, const QString& Text);
    void FillWorkrooms(const QStringList& Names);
    TfmDM& FDM;
    // The window's own requests to the data module's worker; the plan and report windows have
    // theirs.
    TQueryChannel& Channel();
    std::unique_ptr<TUpdater> FUpdater;
    bool FWaitingForReadings = false;
    // The workroom just chosen, stored as the user's choice once its drawing has ended well.
    QString FWorkroomToRemember;
    uint64_t FDrawingStart = 0;
    // The animation's frame waiting for its drawing to end.
    std::function<void(const TDrawingOutcome&)> FFrameDone;
    // The animation: the controls that would change the drawing are off while it plays, and
    // the start button reads "停止".
    void AnimationStarted();
    void AnimationEnded(uint64_t Fastest, uint64_t Slowest, uint64_t Average, uint64_t Count);
    void SetDrawingControlsEnabled(bool Enabled);
    std::vector<std::pair<QObject*, bool>> FControlsBeforeAnimation;
    // The time of the animation's frame on screen (0: none yet).
    TDateTime FShownFrame = 0;
    // The field image under the pointer and where (nullptr: none): the read-out is shown again
    // there after every drawing.
    TImage* FPointerImage = nullptr;
    QPoint FPointerPos;
    // Nothing the worker was asked for is handed back any more; what was waited for is not
    // waited for (a history is asked for again later).
    void AbandonWorker();
    // A drawing now waits for the worker: the panes say Note (on empty panes at a new size), and
    // Esc abandons it.
    void WaitForWorker(const QString& Note);
    // The crosshair, the value markers and the hint taken away.
    void HideReadout(TImage* Sender);
    TAnimationPlayer* FPlayer = nullptr;
    std::unique_ptr<TAnimationRecorder> FRecorder;
    // Ends the connecting state once: false when it had already ended (a cancel that crossed
    // the thread's own report).
    bool EndConnecting();
    bool FConnecting = false;
    // Draws the fields again for a new size once the resizing has paused.
    void ResizePaused();
    QTimer FResizeRedraw;
    // The plan or report window while it is open: it has the worker to itself.
    // The drawing under way is of the time shown (a new size or option).
    bool FRepeatDrawing = false;
    // The duration label shows the last animation's statistics.
    bool FStatisticsShown = false;
    bool FShownOnce = false;
    QColor lbDateTimeText; // the normal text colour of the time label
    // The view's floor: workroom, plan, layouts, readings, samples and the drawing's options.
    std::unique_ptr<TFloorSession> FSession;
    std::unique_ptr<TAlarmBoard> FAlarmBoard;
    QPointer<TfmAlarms> FAlarmForm;
    TWorkRoomMachineLayout* FLayout = nullptr; // the session's
    // The floor of the last drawing, measured on the floor grid (the header's line).
    std::unique_ptr<TFloorMeter> FFloorMeter;
    TFloorState FFloorState;
    // The floor's line: the excursions lasting while following, then the floor's state.
    struct TFloorLine {
        QString Text, Tip;
        bool Alarm = false; // a machine outside, or an excursion under way
    };
    TFloorLine FloorLine() const;
    // "BF3070 温度 自 14:02"
    static QString LastingText(const TExcursion& E);
    void ShowFloorState();

    QString FPanesText;
    // The session's answers to a drawing: its plan or readings asked for, ready, or failed.
    void SessionWaiting(bool Reading);
    void SessionReady(TDateTime Time);
    void SessionFailed(const QString& Error, bool Lost);
    // What the panes say for a workroom without a plan (with the way to import one, for an
    // administrator).
    QString NoPlanPaneText() const;
    void sbtPlanClick();
    // A plan saved by the plan window: the workroom's plan is found again and drawn.
    void PlanSaved(const TRoomPlan& Plan);
};

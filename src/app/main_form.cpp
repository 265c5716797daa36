#include "app/main_form.h"

#include "app/alarm_form.h"
#include "app/animation_player.h"
#include "app/animation_recorder.h"
#include "app/application.h"
#include "app/date_time_picker.h"
#include "app/form_controls.h"
#include "app/image_control.h"
#include "app/shift_form.h"
#include "data/connecting_thread.h"
#include "data/dm.h"
#include "data/query_worker.h"
#include "headless/gif_writer.h"
#include "model/sample_store.h"
#include "model/work_room_layout.h"
#include "model/workroom_names.h"
#include "plantdb/plant_db.h"
#include "session/alarm_board.h"
#include "session/floor_session.h"
#include "support/app_busy_ani.h"
#include "support/app_cfg.h"
#include "support/app_identity.h"
#include "support/command_line.h"
#include "support/exception.h"
#include "support/message_box.h"
#include "support/plain_text.h"
#include "support/plant_clock.h"
#include "support/printable_text.h"
#include "support/run_log.h"
#include "support/window_state.h"
#include "update/updater.h"
#include "view/field_renderer.h"
#include "view/view_renderer.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <cmath>
#include <limits>

namespace {

// The comparison's controls on the slider's bar, right of the slider.
constexpr int kCompareWidth = 330;

// Design size of the window's client area.
constexpr int kDesignWidth = 884;
constexpr int kDesignHeight = 608;

// The height of the floor's line under the top panel.
constexpr int kFloorStateHeight = 22;

// The settings key of the last chosen workroom.
const QString kWorkroomKey = QStringLiteral("查看温湿度场.车间");

} // namespace

TfmMain::TfmMain(TfmDM& DM, QWidget* Parent)
    : TPanel(Parent, kDesignWidth), FDM(DM), FUpdater(std::make_unique<TUpdater>(DM)),
      FSession(std::make_unique<TFloorSession>(DM)) {
    // The layouts run no query themselves: the session reads their readings on the worker.
    FLayout = &FSession->Layout();
    FCompareLayout = &FSession->CompareLayout();
    FSamples = &FSession->Samples();
    // The data module's view of its connections and of the server's clock.
    connect(&FDM, &TfmDM::ConnectionStatusChanged, this, &TfmMain::ShowConnectionStatus);
    connect(&FDM, &TfmDM::ServerAnswered, this, &TfmMain::ServerAnswered);
    connect(&FDM, &TfmDM::ClockOffsetTold, this,
            [this](const QString& Text) { Notify(QStringLiteral("本机时钟不准"), Text); });
    connect(FSession.get(), &TFloorSession::Waiting, this, [this](bool Reading) { SessionWaiting(Reading); });
    connect(FSession.get(), &TFloorSession::Ready, this,
            [this](TDateTime Time) { RunReporting([&] { SessionReady(Time); }); });
    connect(FSession.get(), &TFloorSession::FeedChecked, this,
            [this](TDateTime Newest, const QString& Error) {
                RunReporting([&] { FeedChecked(Newest, Error); });
            });
    connect(FSession.get(), &TFloorSession::NewestMinute, this,
            [this](TDateTime Minute, bool Drawn) { RunReporting([&] { NewestMinute(Minute, Drawn); }); });
    connect(FSession.get(), &TFloorSession::Excursions, this,
            [this](const QString& Workroom, const std::vector<TExcursion>& News) {
                RunReporting([&] { ExcursionsChecked(Workroom, News); });
            });
    connect(FSession.get(), &TFloorSession::Failed, this,
            [this](const QString& Error, bool Lost, bool /*Reading*/) { SessionFailed(Error, Lost); });
    setObjectName(QStringLiteral("fmMain"));
    setFrameStyle(QFrame::NoFrame);
    setFont(ViewFont(16));
    resize(kDesignWidth, kDesignHeight);
    CreateControls();
    FResizeRedraw.setSingleShot(true);
    FResizeRedraw.setInterval(300);
    connect(&FResizeRedraw, &QTimer::timeout, this, [this] { RunReporting([this] { ResizePaused(); }); });
    connect(this, &TPanel::resized, this, &TfmMain::FormResize);
    FormResize();
    FormCreate();
}

TfmMain::~TfmMain() {
    TApplication::SetEscapeHandler(nullptr);
    // Nothing reaches the window any more: no awaited readings, and no handler run by a
    // control that loses its focus while the window is taken down.
    FSession->Abandon();
    for (QObject* control : findChildren<QObject*>())
        control->blockSignals(true);
    FormDestroy();
}

void TfmMain::CreateControls() {
    CreateTopPanel();
    CreateColorBars();
    CreateFloorStateLine();
    CreateTemperatureSide();
    CreateHumiditySide();
    CreateTimeline();
    CreateCompareControls(kDesignWidth - 96 - kCompareWidth);
    CreateSidePanel();

    // The bar labels on the right reach under the upload button: the button stays on top,
    // where the pointer reaches it.
    sbtUpload->raise();
    sbtPlan->raise();

    ConnectEvents();
}

// The top panel: the workroom, the times, the animation, the administrator's buttons, the
// time label and the marking button.
void TfmMain::CreateTopPanel() {
    Panel1 = Named(new TPanel(this, kDesignWidth), "Panel1");
    Panel1->resize(kDesignWidth, 116);
    AlignChild(Panel1, TAlign::Top);

    Label1 = NewLabel(Panel1, "Label1", QStringLiteral("选择车间"));
    Panel1->AnchorChild(Label1, QRect(QPoint(8, 7), Label1->size()), true, false);
    cbxWorkrooms = Named(new QComboBox(Panel1), "cbxWorkrooms");
    cbxWorkrooms->setEditable(false);
    Panel1->AnchorChild(cbxWorkrooms, QRect(80, 3, 120, 29), true, false);
    // The current time in one click (or F5, Ctrl+R).
    sbtNow = NewSpeedButton(Panel1, "sbtNow", QStringLiteral("现在"));
    sbtNow->setToolTip(QStringLiteral("显示当前时间的温湿度场（F5 或 Ctrl+R）"));
    Panel1->AnchorChild(sbtNow, QRect(204, 3, 48, 29), true, false);
    Label2 = NewLabel(Panel1, "Label2", QStringLiteral("时间"));
    Panel1->AnchorChild(Label2, QRect(QPoint(276, 7), Label2->size()), true, false);
    dtpFrom = Named(new TDateTimePicker(Panel1), "dtpFrom");
    Panel1->AnchorChild(dtpFrom, QRect(316, 3, 169, 29), true, false);
    Label3 = NewLabel(Panel1, "Label3", QStringLiteral("～"));
    Panel1->AnchorChild(Label3, QRect(QPoint(488, 7), Label3->size()), true, false);
    dtpTo = Named(new TDateTimePicker(Panel1), "dtpTo");
    Panel1->AnchorChild(dtpTo, QRect(507, 3, 169, 29), true, false);
    sbtStartAnimation = NewSpeedButton(Panel1, "sbtStartAnimation", QStringLiteral("动态显示"));
    Panel1->AnchorChild(sbtStartAnimation, QRect(680, 3, 83, 29), true, false);
    lbMaxDuration = NewLabel(Panel1, "lbMaxDuration", QString());
    SetColors(lbMaxDuration, QColor(128, 128, 128), QColor());
    Panel1->AnchorChild(lbMaxDuration, QRect(768, 8, 200, 21), true, false);
    lbMaxDuration->hide();

    sbtUpload = NewSpeedButton(Panel1, "sbtUpload", QString());
    sbtUpload->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    sbtUpload->setIconSize(QSize(32, 32));
    sbtUpload->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The administrator's buttons on the right, one above the other.
    Panel1->AnchorChild(sbtUpload, QRect(kDesignWidth - 55, 0, 55, 58), false, true);
    sbtUpload->hide();
    sbtPlan = NewSpeedButton(Panel1, "sbtPlan", QStringLiteral("平面图"));
    sbtPlan->setToolTip(QStringLiteral("导入、预览、保存和导出车间的平面图"));
    Panel1->AnchorChild(sbtPlan, QRect(kDesignWidth - 55, 58, 55, 58), false, true);
    sbtPlan->hide();

    lbDateTime = NewLabel(Panel1, "lbDateTime", QStringLiteral("时间"));
    lbDateTime->setFont(PixelFont(this, 19));
    lbDateTime->setAlignment(Qt::AlignCenter);
    SetColors(lbDateTime, palette().color(QPalette::WindowText), kInfoBackground);
    Panel1->AnchorChild(lbDateTime, QRect(8, 40, 240, 23), true, false);
}

// The colour bars with their end labels, and the value markers over them.
void TfmMain::CreateColorBars() {
    // Colour bars: end labels left and right, the bar stretching with the window.
    struct BarRow {
        QLabel** Low;
        const char* LowName;
        TImage** Bar;
        const char* BarName;
        QLabel** High;
        const char* HighName;
        int Y;
        int LabelPixels;
    };
    const BarRow rows[] = {
        {&lbT0, "lbT0", &imgTempColorBar, "imgTempColorBar", &lbT1, "lbT1", 40, 16},
        {&lbRH0, "lbRH0", &imgRHColorBar, "imgRHColorBar", &lbRH1, "lbRH1", 64, 16},
        {&lbAbsRH0, "lbAbsRH0", &imgAbsRHColorBar, "imgAbsRHColorBar", &lbAbsRH1, "lbAbsRH1", 88, 12},
    };
    for (const BarRow& r : rows) {
        *r.Low = NewLabel(Panel1, r.LowName, QString());
        (*r.Low)->setFont(PixelFont(this, r.LabelPixels));
        (*r.Low)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Panel1->AnchorChild(*r.Low, QRect(256, r.Y, 312 - 256, 21), true, false);
        *r.Bar = Named(new TImage(Panel1), r.BarName);
        Panel1->AnchorChild(*r.Bar, QRect(316, r.Y, kDesignWidth - 132 - 316, 21), true, true);
        *r.High = NewLabel(Panel1, r.HighName, QString());
        (*r.High)->setFont(PixelFont(this, r.LabelPixels));
        (*r.High)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        Panel1->AnchorChild(*r.High, QRect(760, r.Y, 120, 21), false, true);
    }

    // Value markers over the bars, placed by the hover read-out.
    QFont indicatorFont(QStringLiteral("Times New Roman"));
    indicatorFont.setPixelSize(11);
    const struct {
        QLabel** Label;
        const char* Name;
        int Y;
    } indicators[] = {{&lbTempIndicator, "lbTempIndicator", 40},
                      {&lbRHIndicator, "lbRHIndicator", 64},
                      {&lbAbsRHIndicator, "lbAbsRHIndicator", 89}};
    for (const auto& i : indicators) {
        *i.Label = NewLabel(Panel1, i.Name, QString());
        (*i.Label)->setFont(indicatorFont);
        (*i.Label)->setAlignment(Qt::AlignCenter);
        (*i.Label)->move(316, i.Y);
        (*i.Label)->hide();
    }

    Label4 = NewLabel(Panel1, "Label4", QStringLiteral("最佳环境：30℃ 65%(19.7g/ml)"));
    Label4->setFont(PixelFont(this, 12));
    Label4->setAlignment(Qt::AlignCenter);
    SetColors(Label4, QColor(255, 255, 0), QColor(0, 128, 0));
    Panel1->AnchorChild(Label4, QRect(8, 64, 240, 23), true, false);
    sbtMarkSuitable = NewSpeedButton(Panel1, "sbtMarkSuitable", QStringLiteral("标记容许环境的区域"));
    sbtMarkSuitable->setFont(PixelFont(this, 12));
    Panel1->AnchorChild(sbtMarkSuitable, QRect(8, 88, 240, 23), true, false);
}

// The line of the floor's state under the top panel, with the report button, and the notice
// over the fields.
void TfmMain::CreateFloorStateLine() {
    pnFloorState = Named(new TPanel(this, kDesignWidth), "pnFloorState");
    pnFloorState->resize(kDesignWidth, kFloorStateHeight);
    AlignChild(pnFloorState, TAlign::Top);
    sbtReport = NewSpeedButton(pnFloorState, "sbtReport", QStringLiteral("班报…"));
    sbtReport->setToolTip(QStringLiteral("为一个班次写出温湿度班报（PDF 或 CSV）"));
    sbtReport->resize(64, kFloorStateHeight);
    pnFloorState->AlignChild(sbtReport, TAlign::Right);
    sbtAlarms = NewSpeedButton(pnFloorState, "sbtAlarms", QStringLiteral("报警…"));
    sbtAlarms->setToolTip(QStringLiteral("全厂报警列表：确认、搁置、备注，停用或恢复机台"));
    sbtAlarms->resize(64, kFloorStateHeight);
    pnFloorState->AlignChild(sbtAlarms, TAlign::Right);
    lbAlarmService = NewLabel(pnFloorState, "lbAlarmService", QString());
    lbAlarmService->setFont(PixelFont(this, 12));
    lbAlarmService->setIndent(6);
    SetColors(lbAlarmService, palette().color(QPalette::WindowText), kInfoBackground);
    lbAlarmService->resize(220, kFloorStateHeight);
    pnFloorState->AlignChild(lbAlarmService, TAlign::Right);
    lbFloorState = NewLabel(pnFloorState, "lbFloorState", QString());
    lbFloorState->setFont(PixelFont(this, 14));
    lbFloorState->setIndent(8);
    SetColors(lbFloorState, palette().color(QPalette::WindowText), kInfoBackground);
    pnFloorState->AlignChild(lbFloorState, TAlign::Client);

    // Under the floor's line while a high alarm waits for its acknowledgement: it does not fade.
    lbAlarmBanner = NewLabel(this, "lbAlarmBanner", QString());
    lbAlarmBanner->setFont(PixelFont(this, 14));
    lbAlarmBanner->setIndent(8);
    lbAlarmBanner->setTextFormat(Qt::RichText);
    SetColors(lbAlarmBanner, Qt::white, QColor(200, 0, 0));
    lbAlarmBanner->resize(kDesignWidth, kFloorStateHeight + 2);
    AlignChild(lbAlarmBanner, TAlign::Top);
    lbAlarmBanner->hide();
    connect(lbAlarmBanner, &QLabel::linkActivated, this, [this] { sbtAlarmsClick(); });

    lbNotice = NewLabel(this, "lbNotice", QString());
    lbNotice->setFont(PixelFont(this, 14));
    lbNotice->setTextFormat(Qt::RichText);
    lbNotice->setFrameStyle(QFrame::Box);
    lbNotice->setMargin(8);
    SetColors(lbNotice, QColor(215, 0, 0), kInfoBackground);
    lbNotice->hide();
    FNoticeTimer.setSingleShot(true);
    connect(&FNoticeTimer, &QTimer::timeout, lbNotice, &QLabel::hide);
}

// The temperature side: its caption, following and the feed's stamp, and its field.
void TfmMain::CreateTemperatureSide() {
    pnTemp = Named(new TPanel(this), "pnTemp");
    pnTemp->resize(kDesignWidth / 2, kDesignHeight - 116 - kFloorStateHeight);
    AlignChild(pnTemp, TAlign::Left);
    Panel4 = Named(new TPanel(pnTemp), "Panel4");
    Panel4->SetCaption(QStringLiteral("温度场"));
    Panel4->resize(pnTemp->width(), 23);
    pnTemp->AlignChild(Panel4, TAlign::Top);
    Label5 = NewLabel(Panel4, "Label5", QStringLiteral("容许范围：25℃~35℃"));
    Label5->setFont(PixelFont(this, 14));
    Label5->adjustSize();
    SetColors(Label5, palette().color(QPalette::WindowText), kInfoBackground);
    Panel4->AlignChild(Label5, TAlign::Right);
    // Following the newest readings, and how far they go.
    chkFollow = Named(new QCheckBox(QStringLiteral("跟随最新"), Panel4), "chkFollow");
    chkFollow->setFont(PixelFont(this, 12));
    chkFollow->setToolTip(QStringLiteral("新的一分钟数据到达时自动重画"));
    chkFollow->adjustSize();
    Panel4->AnchorChild(chkFollow, QRect(QPoint(5, 1), chkFollow->size()), true, false);
    lbFeed = NewLabel(Panel4, "lbFeed", QString());
    lbFeed->setFont(PixelFont(this, 12));
    Panel4->AnchorChild(lbFeed, QRect(chkFollow->width() + 9, 3, 100, 17), true, false);
    lbFeed->hide();
    imgTemp = Named(new TImage(pnTemp), "imgTemp");
    imgTemp->SetDevicePixels(true);
    pnTemp->AlignChild(imgTemp, TAlign::Client);
}

// The humidity side: its caption, the kind of humidity, the silent machines, and its field.
void TfmMain::CreateHumiditySide() {
    pnRH = Named(new TPanel(this), "pnRH");
    AlignChild(pnRH, TAlign::Client);
    Panel5 = Named(new TPanel(pnRH, kDesignWidth - kDesignWidth / 2), "Panel5");
    Panel5->SetCaption(QStringLiteral("湿度场"));
    Panel5->resize(pnRH->width(), 23);
    pnRH->AlignChild(Panel5, TAlign::Top);
    rbRalitviveRH = Named(new QRadioButton(QStringLiteral("相对湿度"), Panel5), "rbRalitviveRH");
    rbRalitviveRH->setFont(PixelFont(this, 12));
    rbRalitviveRH->setChecked(true);
    rbRalitviveRH->adjustSize();
    Panel5->AnchorChild(rbRalitviveRH, QRect(QPoint(5, 1), rbRalitviveRH->size()), true, false);
    rbAbsRH = Named(new QRadioButton(QStringLiteral("绝对湿度"), Panel5), "rbAbsRH");
    rbAbsRH->setFont(PixelFont(this, 12));
    rbAbsRH->adjustSize();
    Panel5->AnchorChild(rbAbsRH, QRect(QPoint(88, 0), rbAbsRH->size()), true, false);
    Label6 = NewLabel(Panel5, "Label6", QStringLiteral("容许范围：16.1g/ml~21.7g/ml"));
    Label6->setFont(PixelFont(this, 14));
    Label6->adjustSize();
    SetColors(Label6, palette().color(QPalette::WindowText), kInfoBackground);
    Panel5->AlignChild(Label6, TAlign::Right);
    // How many machines have no reading; the pointer over it names them with their last samples.
    lbSilent = NewLabel(Panel5, "lbSilent", QString());
    lbSilent->setFont(PixelFont(this, 13));
    SetColors(lbSilent, QColor(215, 0, 0), QColor());
    Panel5->AnchorChild(lbSilent, QRect(170, 2, 120, 19), true, false);
    lbSilent->hide();
    imgRH = Named(new TImage(pnRH), "imgRH");
    imgRH->SetDevicePixels(true);
    pnRH->AlignChild(imgRH, TAlign::Client);
}

// The time slider under both fields, and the machine panel's button.
void TfmMain::CreateTimeline() {
    pnTimeline = Named(new TPanel(this, kDesignWidth), "pnTimeline");
    pnTimeline->resize(kDesignWidth, 30);
    AlignChild(pnTimeline, TAlign::Bottom);
    lbSliderTime = NewLabel(pnTimeline, "lbSliderTime", QString());
    lbSliderTime->setFont(PixelFont(this, 14));
    lbSliderTime->setAlignment(Qt::AlignCenter);
    SetColors(lbSliderTime, palette().color(QPalette::WindowText), kInfoBackground);
    pnTimeline->AnchorChild(lbSliderTime, QRect(8, 4, 110, 22), true, false);
    sldTime = Named(new QSlider(Qt::Horizontal, pnTimeline), "sldTime");
    sldTime->setToolTip(QStringLiteral("拖动以查看当天任意时刻（←/→ 一分钟，PgUp/PgDn 一小时）"));
    sldTime->setTickPosition(QSlider::TicksBelow);
    sldTime->setSingleStep(1);
    sldTime->setPageStep(60);
    sldTime->setEnabled(false);
    pnTimeline->AnchorChild(sldTime, QRect(124, 3, kDesignWidth - 124 - 96 - kCompareWidth, 24), true, true);
    sbtMachines = NewSpeedButton(pnTimeline, "sbtMachines", QStringLiteral("机台列表"));
    sbtMachines->setCheckable(true);
    sbtMachines->setToolTip(QStringLiteral("在右侧显示各机台的读数和所选机台的历史曲线"));
    pnTimeline->AnchorChild(sbtMachines, QRect(kDesignWidth - 88, 3, 80, 24), false, true);
}

// The controls' events, shortcuts and the fields' menus.
void TfmMain::ConnectEvents() {
    // No exception leaves a handler: each reports its failure in one box.
    const auto reporting = [this](void (TfmMain::*Handler)()) {
        return [this, Handler] { RunReporting([this, Handler] { (this->*Handler)(); }); };
    };
    connect(cbxWorkrooms, &QComboBox::currentIndexChanged, this, reporting(&TfmMain::cbxWorkroomsChange));
    lbDateTimeText = palette().color(QPalette::WindowText);
    connect(dtpFrom, &TDateTimePicker::editingDone, this, reporting(&TfmMain::dtpFromEditingDone));
    connect(sbtStartAnimation, &QToolButton::clicked, this, reporting(&TfmMain::sbtStartAnimationClick));
    connect(sbtUpload, &QToolButton::clicked, this, reporting(&TfmMain::sbtUploadClick));
    connect(sbtPlan, &QToolButton::clicked, this, reporting(&TfmMain::sbtPlanClick));
    connect(sbtReport, &QToolButton::clicked, this, reporting(&TfmMain::sbtReportClick));
    connect(sbtAlarms, &QToolButton::clicked, this, reporting(&TfmMain::sbtAlarmsClick));
    connect(sbtNow, &QToolButton::clicked, this, reporting(&TfmMain::sbtNowClick));
    connect(chkFollow, &QCheckBox::clicked, this, reporting(&TfmMain::chkFollowClick));
    connect(&FFollowTimer, &QTimer::timeout, this, reporting(&TfmMain::RequestLastSamples));
    for (const QKeySequence& key : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto* now = new QAction(this);
        now->setShortcut(key);
        now->setShortcutContext(Qt::WindowShortcut);
        connect(now, &QAction::triggered, this, reporting(&TfmMain::sbtNowClick));
        addAction(now);
    }
    auto* print = new QAction(this);
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    print->setShortcutContext(Qt::WindowShortcut);
    connect(print, &QAction::triggered, this, [this] { RunReporting([this] { PrintView(); }); });
    addAction(print);
    connect(sbtMarkSuitable, &QToolButton::clicked, this, reporting(&TfmMain::sbtMarkSuitableClick));
    connect(sldTime, &QSlider::valueChanged, this,
            [this](int Value) { RunReporting([&] { sldTimeChange(Value); }); });
    connect(rbRalitviveRH, &QRadioButton::clicked, this, reporting(&TfmMain::rbRalitviveRHClick));
    connect(rbAbsRH, &QRadioButton::clicked, this, reporting(&TfmMain::rbRalitviveRHClick));
    connect(imgTempColorBar, &TImage::resized, this, reporting(&TfmMain::imgTempColorBarResize));
    connect(imgRHColorBar, &TImage::resized, this, reporting(&TfmMain::imgRHColorBarResize));
    connect(imgAbsRHColorBar, &TImage::resized, this, reporting(&TfmMain::imgAbsRHColorBarResize));
    // Off by default: the picture stays as it is unless asked.
    actHatchSilent = new QAction(QStringLiteral("标出无读数的机台对所在的区域"), this);
    actHatchSilent->setObjectName(QStringLiteral("actHatchSilent"));
    actHatchSilent->setCheckable(true);
    connect(actHatchSilent, &QAction::toggled, this, [this] { RunReporting([this] { RedrawAsDrawn(); }); });
    for (TImage* img : {imgTemp, imgRH}) {
        img->setContextMenuPolicy(Qt::ActionsContextMenu);
        img->addAction(actHatchSilent);
        // A note at the machine chosen by a click (or the first of the plan).
        auto* note = new QAction(QStringLiteral("在选中的机台加备注…"), img);
        note->setObjectName(QStringLiteral("actNote"));
        connect(note, &QAction::triggered, this, [this] {
            RunReporting([this] {
                if (TfmShift* shift = ShowShift(this))
                    shift->NoteAt(FSelectedMachine);
            });
        });
        img->addAction(note);
        auto* save = new QAction(QStringLiteral("保存图片…"), img);
        connect(save, &QAction::triggered, this, reporting(&TfmMain::SaveViewAs));
        img->addAction(save);
        auto* printView = new QAction(QStringLiteral("打印…\tCtrl+P"), img);
        connect(printView, &QAction::triggered, this, [this] { RunReporting([this] { PrintView(); }); });
        img->addAction(printView);
        auto* saveAnimation = new QAction(QStringLiteral("保存动画…"), img);
        connect(saveAnimation, &QAction::triggered, this, reporting(&TfmMain::SaveAnimationAs));
        // Offered once there is an animation to save.
        saveAnimation->setEnabled(false);
        saveAnimation->setObjectName(QStringLiteral("actSaveAnimation"));
        img->addAction(saveAnimation);
        connect(img, &TImage::mouseEntered, this, [this, img] { imgTempMouseEnter(img); });
        connect(img, &TImage::mouseLeft, this, [this, img] { imgTempMouseLeave(img); });
        connect(img, &TImage::mouseMoved, this,
                [this, img](QPoint p) { RunReporting([&] { imgTempMouseMove(img, p); }); });
    }
}

void TfmMain::FormCreate() {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    TickCount = [] { return static_cast<uint64_t>(clock.elapsed()); };
    After = [this](int Milliseconds, std::function<void()> Step) {
        QTimer::singleShot(Milliseconds, Qt::PreciseTimer, this, std::move(Step));
    };
    QApplication::setApplicationDisplayName(GetApplicationName());
    setWindowTitle(GetApplicationName());
    FieldsShown = false;
    LastMousePos = QPoint(-1, -1);
    FFloorMeter = std::make_unique<TFloorMeter>();
    dtpFrom->SetDateTime(PlantNow());
    FOpenedAt = dtpFrom->DateTime();
    dtpTo->SetDateTime(dtpFrom->dateTime());
}

void TfmMain::FormResize() {
    // The side panel, when open, takes about 30 % of the width; the fields split the rest, the
    // humidity side equal or one pixel wider.
    int fields = width();
    if (SidePanelShown()) {
        const int side = std::clamp(width() * 3 / 10, std::min(320, width() / 2), 620);
        pnSide->resize(side, pnSide->height());
        fields -= side;
    }
    pnTemp->resize(fields / 2, pnTemp->height());
    Realign();
    // Once the resizing pauses, the fields are drawn again for the new size.
    if (FSession->DrawnTime() != 0)
        FResizeRedraw.start();
}

void TfmMain::RedrawAsDrawn() {
    // Only a drawing that worked is repeated: a failed one waits for the user. A running
    // animation draws its next frame with the new size or option anyway.
    if (AnimationRunning() || FWaitingForReadings || !FSession->DrawnOk() || cbxWorkrooms->currentIndex() < 0)
        return;
    // The same readings again: a slider's drawing stays one; the marking stays as drawn.
    FFromSamples = FSession->ReadingsFromSamples();
    DrawFields(FSession->DrawnTime(), true, FSession->Options().MarkAllowed);
}

void TfmMain::ServerAnswered() {
    // A drawing that failed while the server was away is made again now that it answers,
    // following or not; one that failed for another cause waits for the user.
    if (!FRedrawWhenAnswered)
        return;
    if (AnimationRunning() || FWaitingForReadings || FSession->DrawnOk() ||
        cbxWorkrooms->currentIndex() < 0 || FSession->DrawnTime() == 0)
        return;
    FRedrawWhenAnswered = false;
    // Made again once: should it fail too (a query that the server cannot answer in time), the
    // user's F5 is the next try, not every keep-alive's answer.
    FRedrawnByItself = true;
    LogInfo(
        QStringLiteral("数据库已恢复，重画 %1 的温湿度场")
            .arg(DateTimeToQDateTime(FSession->DrawnTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    FFromSamples = FSession->ReadingsFromSamples();
    DrawFields(FSession->DrawnTime(), true, FSession->Options().MarkAllowed);
}

void TfmMain::ShowDuration(const QString& Text) {
    lbMaxDuration->setText(Text);
    // The caption's own width, kept when the window is resized.
    Panel1->ResizeAnchored(lbMaxDuration, lbMaxDuration->sizeHint());
    lbMaxDuration->show();
}

void TfmMain::ResizePaused() {
    // Only when the pictures' size changed.
    if (imgTemp->Picture().size() == imgTemp->WantedPictureSize() &&
        imgRH->Picture().size() == imgRH->WantedPictureSize())
        return;
    RedrawAsDrawn();
}

void TfmMain::FormDestroy() {
    // The floor goes with the window: nothing it still reads is handed back.
    FLayout = FCompareLayout = nullptr;
    FSamples = nullptr;
    FSession.reset();
    FAlarmBoard.reset();
}

void TfmMain::sbtNowClick() {
    // Nothing while the start time is not the user's to set (an animation, a start-up).
    if (!dtpFrom->isEnabled() || AnimationRunning())
        return;
    dtpFrom->SetDateTime(PlantNow());
    Redraw();
}

void TfmMain::sbtUploadClick() {
    FUpdater->PublishBuild();
}

// ---------------------------------------------------------------- colour bars

void TfmMain::PaintColorBar(TImage* Bar, QLabel* LowLabel, QLabel* HighLabel, const TColorScaleDef& Scale,
                            double& Low, double& High) {
    LowLabel->setText(QString::asprintf(Scale.LabelFormat, Scale.Low));
    HighLabel->setText(QString::asprintf(Scale.LabelFormat, Scale.High));
    const int w = std::max(1, Bar->width()), h = std::max(1, Bar->height());
    QImage& picture = Bar->Picture();
    picture = QImage(w, h, QImage::Format_RGB32);
    ::PaintColorBar(picture, Scale);
    Low = Scale.Low;
    High = Scale.High;
    Bar->update();
}

// A resize paints the scales' bars; a difference drawn afterwards paints its own again.
void TfmMain::imgTempColorBarResize() {
    FBarsShowDifference = false;
    PaintColorBar(imgTempColorBar, lbT0, lbT1, kTempScale, TempLow, TempHigh);
}
void TfmMain::imgRHColorBarResize() {
    FBarsShowDifference = false;
    PaintColorBar(imgRHColorBar, lbRH0, lbRH1, kRHScale, RHLow, RHHigh);
}
void TfmMain::imgAbsRHColorBarResize() {
    FBarsShowDifference = false;
    PaintColorBar(imgAbsRHColorBar, lbAbsRH0, lbAbsRH1, kAbsRHScale, AbsRHLow, AbsRHHigh);
}

// ---------------------------------------------------------------- drawing

void TfmMain::DrawFields(TDateTime Time, bool ShowExtremes, bool MarkAllowed) {
    // A drawing asked for while another waits replaces it (and a reading of the slider's
    // samples or of a history with it).
    AbandonWorker();
    // The same time again (a new size, an option, the same minute while following).
    FRepeatDrawing = Time == FSession->DrawnTime();
    const bool fromSamples = std::exchange(FFromSamples, false);
    FDrawingStart = TickCount();
    lbDateTime->setText(DateTimeToQDateTime(Time).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    FSession->DrawingStarted(Time);
    // The pointer's read-out waits for the fields of this time.
    if (FieldsShown && LastMousePos != QPoint(-1, -1))
        ToggleCrosshair(LastMousePos);
    FieldsShown = false;
    LastMousePos = QPoint(-1, -1);
    // What the drawing takes is the session's state, so that every redraw draws the same.
    TFloorSession::TOptions& options = FSession->Options();
    options.ShowExtremes = ShowExtremes;
    options.Relative = rbRalitviveRH->isChecked();
    options.HatchSilent = actHatchSilent->isChecked();
    options.MarkAllowed = MarkAllowed;
    options.Compare = CompareOn();
    options.CompareTime = options.Compare ? dtpCompare->DateTime() : 0;
    // The grids have a cell per picture pixel: per device pixel on a scaled screen.
    FSession->Prepare(CurrentWorkroom(), Time, imgTemp->WantedPictureSize(), fromSamples);
}

void TfmMain::SessionWaiting(bool Reading) {
    WaitForWorker(
        Reading
            ? QStringLiteral("正在读取 %1 的温湿度数据…（按 Esc 取消）")
                  .arg(
                      DateTimeToQDateTime(FSession->DrawnTime()).toString(QStringLiteral("yyyy-MM-dd hh:mm")))
            : QStringLiteral("正在读取车间 %1 的平面图…（按 Esc 取消）")
                  .arg(PrintableText(FSession->Workroom())));
}

void TfmMain::SessionReady(TDateTime Time) {
    if (std::exchange(FWaitingForReadings, false) && !AnimationRunning())
        TApplication::SetEscapeHandler(nullptr);
    PaintFields(Time);
}

void TfmMain::SessionFailed(const QString& Error, bool Lost) {
    FWaitingForReadings = false;
    DrawingFailed(Error, Lost);
}

bool TfmMain::LoadingHistory() const {
    return FSession->HistoryLoading();
}

bool TfmMain::LoadingSamples() const {
    return FSession->SamplesLoading();
}

TDateTime TfmMain::WatchedUntil() const {
    return FSession->WatchedUntil();
}

const TRoomPlan& TfmMain::CurrentPlan() const {
    return FSession->Plan();
}

TPlanSource TfmMain::CurrentPlanSource() const {
    return FSession->PlanSource();
}

void TfmMain::WaitForWorker(const QString& Note) {
    // The panes keep their picture meanwhile and say why; Esc gives up.
    FWaitingForReadings = true;
    // Before the first picture (or at another size) the note goes on empty panes.
    if (imgTemp->Picture().size() != imgTemp->WantedPictureSize() ||
        imgRH->Picture().size() != imgRH->WantedPictureSize()) {
        imgTemp->NewPicture();
        imgRH->NewPicture();
    }
    WritePanes(Note);
    if (!AnimationRunning())
        TApplication::SetEscapeHandler([this] { AbandonDrawing(); });
}

TQueryChannel& TfmMain::Channel() {
    return FSession->Channel();
}

void TfmMain::AbandonWorker() {
    // A history no longer coming is asked for again once the worker is free.
    if (FSession->Abandon())
        FHistoryStale = true;
    FWaitingForReadings = false;
}

void TfmMain::AbandonDrawing() {
    if (!FWaitingForReadings)
        return;
    AbandonWorker();
    if (!AnimationRunning())
        TApplication::SetEscapeHandler(nullptr);
    LogInfo(QStringLiteral("用户取消了读取温湿度数据"));
    WritePanes(QStringLiteral("已取消读取温湿度数据"));
    EndDrawing({false, QStringLiteral("已取消读取温湿度数据"), false});
}

TfmMain::TFloorLine TfmMain::FloorLine() const {
    TFloorLine line;
    line.Text = FloorStateText(FFloorState);
    QStringList tip;
    // While following, the excursions under way, until they end: the newest three on the line
    // (a new one is never hidden behind the old ones), so that the floor's share stays in sight,
    // and all of them in the tooltip, newest first.
    std::vector<TExcursion> lasting = LastingExcursions();
    std::stable_sort(lasting.begin(), lasting.end(),
                     [](const TExcursion& A, const TExcursion& B) { return A.Start > B.Start; });
    if (!lasting.empty()) {
        constexpr size_t kNamed = 3;
        QStringList names;
        tip.append(QStringLiteral("超限中："));
        for (size_t i = 0; i < lasting.size(); ++i) {
            tip.append(LastingText(lasting[i]));
            if (i < kNamed)
                names.append(tip.last());
        }
        if (lasting.size() > kNamed)
            names.last() += QStringLiteral(" 等 %1 处").arg(lasting.size());
        line.Text = QStringLiteral("超限中：%1　%2").arg(names.join(QStringLiteral("，")), line.Text);
    }
    if (!FFloorState.Outside.empty())
        tip.append(QStringLiteral("超出容许范围的机台："));
    for (const TOutsideMachine& m : FFloorState.Outside)
        tip.append(OutsideMachineText(m));
    line.Tip = tip.join(QLatin1Char('\n'));
    line.Alarm = !FFloorState.Outside.empty() || !lasting.empty();
    return line;
}

QString TfmMain::LastingText(const TExcursion& E) {
    return QStringLiteral("%1 %2 自 %3")
        .arg(E.Machine, QuantityName(E.Quantity),
             DateTimeToQDateTime(E.Start).toString(QStringLiteral("HH:mm")));
}

void TfmMain::ShowFloorState() {
    const TFloorLine line = FloorLine();
    SetPlainText(lbFloorState, line.Text, true);
    SetPlainToolTip(lbFloorState, line.Tip);
    SetColors(lbFloorState, line.Alarm ? QColor(215, 0, 0) : lbDateTimeText, kInfoBackground);
}

void TfmMain::ShowSilentMachines(const QStringList& Names) {
    lbSilent->setText(SilentText(static_cast<int>(Names.size())));
    QStringList lines;
    for (const QString& name : Names) {
        const QString last = FSession->NewestSampleText(name);
        lines.append(last.isEmpty() ? name : QStringLiteral("%1　最后读数 %2").arg(name, last));
    }
    SetPlainToolTip(lbSilent, Names.isEmpty()
                                  ? QString()
                                  : QStringLiteral("无读数的机台：\n") + lines.join(QLatin1Char('\n')));
    Panel5->ResizeAnchored(lbSilent, lbSilent->sizeHint());
    lbSilent->setVisible(!Names.isEmpty());
}

QString TfmMain::DrawingFailedText(bool Again) {
    return Again ? QStringLiteral("温湿度数据读取失败，画面没有更新。数据库恢复响应后会自动重画；"
                                  "长时间没有恢复请联系系统管理员。")
                 : QStringLiteral(
                       "温湿度数据读取失败，画面没有更新。请稍后按 F5 重画；仍然失败请联系系统管理员。");
}

void TfmMain::DrawingFailed(const QString& Error, bool Lost) {
    if (!AnimationRunning())
        TApplication::SetEscapeHandler(nullptr);
    // No fields of another time stay under this time label: the panes are cleared and say why.
    ShowEmptyPanes(QStringLiteral("读取温湿度数据失败"));
    ShowSilentMachines({});
    FSession->DrawingEnded(false);
    // A frame of the animation: the animation decides (it ends, or tries once more), and its
    // end reports the error. Otherwise the error gets its one box here.
    const bool frame = static_cast<bool>(FFrameDone);
    // Lost with the connection: drawn again by itself once the server answers.
    FRedrawWhenAnswered = Lost && !frame && !FRedrawnByItself;
    EndDrawing({false, Error, Lost});
    if (!frame)
        ReportError(Error, ShiftMessage(DrawingFailedText(FRedrawWhenAnswered), Error));
}

void TfmMain::EndDrawing(const TDrawingOutcome& Outcome) {
    FRedrawnByItself = false;
    // The log says once per run that (and when) the window first showed the plant's climate.
    if (!FFirstDrawingLogged && Outcome.Error.isEmpty() && FieldsShown) {
        FFirstDrawingLogged = true;
        LogInfo(QStringLiteral("本次运行首次画出温湿度场：%1 %2")
                    .arg(CurrentWorkroom(), DateTimeToQDateTime(FSession->DrawnTime())
                                                .toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    }
    if (!FWorkroomToRemember.isEmpty() && Outcome.Error.isEmpty() && AppConfig() &&
        FWorkroomToRemember == CurrentWorkroom())
        AppConfig()->SetValue(kWorkroomKey, FWorkroomToRemember);
    FWorkroomToRemember.clear();
    if (FFrameDone) {
        const auto done = std::move(FFrameDone);
        FFrameDone = nullptr;
        done(Outcome);
    }
    Q_EMIT DrawingEnded(Outcome);
}

void TfmMain::PaintFields(TDateTime Time) {
    // The extremes and the marking as the session's drawing takes them.
    const bool showExtremes = FSession->Options().ShowExtremes, markAllowed = FSession->Options().MarkAllowed;
    TWorkRoomMachineLayout& layout = *FLayout;
    QStringList silent;
    try {
        TWaitCursor wait;
        // Unfilled: the renderer writes every pixel once.
        imgTemp->NewPicture(false);
        imgRH->NewPicture(false);
        FPanesText.clear();
        const bool compare = CompareOn();
        FieldsShown = layout.MachineCount > 0 && layout.ReadingsLoadedFor(Time) &&
                      (!compare || FCompareLayout->HasData());
        silent = FieldsShown ? layout.SilentMachines() : QStringList();
        ShowSilentMachines(silent);
        QPalette p = lbDateTime->palette();
        p.setColor(QPalette::Window, FieldsShown ? kInfoBackground : QColor(Qt::black));
        p.setColor(QPalette::WindowText, FieldsShown ? lbDateTimeText : QColor(128, 128, 128));
        lbDateTime->setPalette(p);
        // The notes of the drawn time are pinned over the fields.
        TFieldOptions options = FieldOptions(showExtremes, markAllowed);
        options.Notes = FSession->NoteMarksAt(Time);
        // An empty pane says what is missing.
        if (layout.MachineCount == 0)
            ShowEmptyPanes(NoPlanPaneText());
        else if (compare)
            FPanesText = DrawCompare(layout, *FCompareLayout, *this, options, CompareMode(),
                                     imgTemp->Picture(), imgRH->Picture(), CurrentWorkroom(), Time,
                                     FSession->Options().CompareTime, FDifferenceScales);
        else
            FPanesText = DrawView(layout, *this, options, imgTemp->Picture(), imgRH->Picture(),
                                  CurrentWorkroom(), Time);
        FFloorState = FieldsShown ? FFloorMeter->Measure(layout) : TFloorState();
        ShowFloorState();
        PaintBars();
        MarkSelectedMachine();
        imgTemp->update();
        imgRH->update();
    } catch (const std::exception& e) {
        DrawingFailed(QString::fromUtf8(e.what()), false);
        return;
    }
    FSession->DrawingEnded(true);
    ShowOnSlider(Time);
    FillMachineTable();
    FollowHistory();
    // The read-out follows the drawing (an animation's frames, the slider) where the pointer
    // rests.
    if (FPointerImage && FieldsShown)
        imgTempMouseMove(FPointerImage, FPointerPos);
    // The silent machines' last samples for the count's tooltip, once the drawing is done.
    if (!silent.isEmpty() && !AnimationRunning())
        QMetaObject::invokeMethod(
            this, [this] { RunReporting([this] { RequestLastSamples(); }); }, Qt::QueuedConnection);
    // A drawing of the time shown (a new size or option) leaves an animation's statistics in
    // place: they describe the run, which the repeat does not change.
    if (!(FRepeatDrawing && FStatisticsShown)) {
        ShowDuration(QString::asprintf("刷新时间：%dms", static_cast<int>(TickCount() - FDrawingStart)));
        FStatisticsShown = false;
    }
    EndDrawing({FieldsShown, QString(), false});
}

// The control's font at the picture's resolution: the same size on screen.
QFont TfmMain::PictureFont(const TImage* Image) {
    QFont font = Image->font();
    if (Image->PictureRatio() != 1) {
        if (font.pixelSize() > 0)
            font.setPixelSize(qRound(font.pixelSize() * Image->PictureRatio()));
        else
            font.setPointSizeF(font.pointSizeF() * Image->PictureRatio());
    }
    return font;
}

TFieldOptions TfmMain::FieldOptions(bool ShowExtremes, bool MarkAllowed) const {
    // The kind of humidity and the hatching as the session's drawing takes them.
    const TFloorSession::TOptions& chosen = FSession->Options();
    TFieldOptions o;
    o.Relative = chosen.Relative;
    o.MarkAllowed = MarkAllowed;
    o.ShowExtremes = ShowExtremes;
    o.HatchSilent = chosen.HatchSilent;
    o.Background = imgTemp->palette().color(QPalette::Window);
    o.Font = PictureFont(imgTemp);
    return o;
}

void TfmMain::ShowEmptyPanes(const QString& Text) {
    FieldsShown = false;
    FFloorState = TFloorState();
    ShowFloorState();
    LastMousePos = QPoint(-1, -1);
    imgTemp->NewPicture();
    imgRH->NewPicture();
    WritePanes(Text);
}

void TfmMain::WritePanes(const QString& Text) {
    FPanesText = Text;
    for (TImage* img : {imgTemp, imgRH}) {
        WritePaneNote(img->Picture(), PictureFont(img), palette().color(QPalette::WindowText), Text);
        img->update();
    }
}

void TfmMain::Redraw(bool MarkAllowed) {
    // Nothing is chosen yet: there is nothing to draw (and no floor plan to ask for).
    if (cbxWorkrooms->currentIndex() < 0)
        return;
    DrawFields(dtpFrom->DateTime(), true, MarkAllowed);
}

bool TfmMain::SetFieldImageSize(QSize Size) {
    // The sides split the width, and the top panels take a fixed height: two or three passes
    // of "grow by what is missing" settle it. The panels are laid out at once for each size
    // tried, so nothing waits for the window system's events.
    for (int i = 0; i < 5; ++i) {
        FormResize();
        const QSize img = imgTemp->size();
        if (img == Size)
            return true;
        resize(width() + 2 * (Size.width() - img.width()), height() + Size.height() - img.height());
    }
    FormResize();
    return imgTemp->size() == Size;
}

// ---------------------------------------------------------------- workroom list

void TfmMain::LoadWorkrooms() {
    auto names = std::make_shared<QStringList>();
    auto indexed = std::make_shared<bool>(true);
    Channel().Request(
        [names, indexed](TSQLTransaction& Transaction) {
            // At connect: a readings table without its index is said once, not left a mystery.
            // A server that does not let this login read the index list leaves it untold.
            try {
                *indexed = TfmDM::HasReadingsIndex(Transaction);
            } catch (const std::exception& e) {
                LogWarning(QStringLiteral("无法检查温湿度记录表的索引：%1").arg(QString::fromUtf8(e.what())));
            }
            *names = PlantDb::WorkroomNames(Transaction);
        },
        [this, names, indexed](const QString& Error, bool /*Lost*/) {
            if (Error.isEmpty()) {
                FDM.NoteReadingsIndex(*indexed);
                if (!*indexed && sbtUpload->isVisibleTo(this))
                    ShowMessage(TfmDM::MissingReadingsIndexText());
            }
            FillWorkrooms(*names);
            if (!Error.isEmpty())
                ReportError(
                    Error,
                    ShiftMessage(QStringLiteral("车间列表读取失败，无法选择车间。请检查网络后重新启动程序；"
                                                "仍然失败请联系系统管理员。"),
                                 Error));
            Q_EMIT WorkroomsLoaded();
        });
}

void TfmMain::FillWorkrooms(const QStringList& Names) {
    // Filling and restoring the list is not a choice of the user: no redraw, nothing stored.
    const QSignalBlocker block(cbxWorkrooms);
    cbxWorkrooms->clear();
    FSession->ForgetPlan();
    for (const QString& position : Names) {
        // A workroom without a name cannot be chosen (nor drawn).
        const QString name = WorkroomDisplayName(position);
        // The list shows the name on one line; the name itself goes with the entry.
        if (!name.trimmed().isEmpty())
            cbxWorkrooms->addItem(PlainLine(name), name);
    }
    const QString saved = AppConfig() ? AppConfig()->GetValue(kWorkroomKey) : QString();
    int index = -1;
    for (int i = 0; i < cbxWorkrooms->count() && index < 0 && !saved.isEmpty(); ++i)
        if (SameTextAsciiCase(WorkroomOf(i), saved))
            index = i;
    cbxWorkrooms->setCurrentIndex(index);
    UpdateTitle();
}

QString TfmMain::WorkroomOf(int Index) const {
    const QVariant name = cbxWorkrooms->itemData(Index);
    return name.isValid() ? name.toString() : cbxWorkrooms->itemText(Index);
}

QString TfmMain::CurrentWorkroom() const {
    return cbxWorkrooms->currentIndex() < 0 ? QString() : WorkroomOf(cbxWorkrooms->currentIndex());
}

void TfmMain::cbxWorkroomsChange() {
    // Only a workroom that draws is remembered, once its drawing has ended well: one that fails
    // would fail again at every start.
    FWorkroomToRemember = cbxWorkrooms->currentIndex() >= 0 ? CurrentWorkroom() : QString();
    // Each choice finds the plan again: one saved from another PC meanwhile is drawn.
    FSession->ForgetPlan();
    UpdateTitle();
    // Another workroom's machines: nothing stays chosen.
    SelectMachine(QString());
    Redraw();
}

void TfmMain::dtpFromEditingDone() {
    LeaveFollowing();
    Redraw();
}
void TfmMain::rbRalitviveRHClick() {
    Redraw();
}
void TfmMain::sbtMarkSuitableClick() {
    Redraw(true);
}

#include "app/main_form.h"

#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "model/work_room_layout.h"
#include "support/app_identity.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

namespace {

// Design size of the window's client area.
constexpr int kDesignWidth = 884;
constexpr int kDesignHeight = 608;

// Background of information labels (the system's tooltip colour on Windows).
const QColor kInfoBk(255, 255, 225);

QFont PixelFont(const QWidget* Like, int PixelSize) {
    QFont f = Like->font();
    f.setPixelSize(PixelSize);
    return f;
}

template <typename T>
T* Named(T* Control, const char* Name) {
    Control->setObjectName(QLatin1String(Name));
    return Control;
}

QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* l = Named(new QLabel(Caption, Parent), Name);
    l->adjustSize();
    return l;
}

void SetColors(QLabel* Label, const QColor& Text, const QColor& Background) {
    QPalette p = Label->palette();
    p.setColor(QPalette::WindowText, Text);
    if (Background.isValid()) {
        p.setColor(QPalette::Window, Background);
        Label->setAutoFillBackground(true);
    }
    Label->setPalette(p);
}

QToolButton* NewSpeedButton(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* b = Named(new QToolButton(Parent), Name);
    b->setText(Caption);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

TfmMain::TfmMain(QWidget* Parent) : TPanel(Parent, kDesignWidth) {
    setObjectName(QStringLiteral("fmMain"));
    setFrameStyle(QFrame::NoFrame);
    QFont font(QStringLiteral("微软雅黑"));
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(16);
    setFont(font);
    resize(kDesignWidth, kDesignHeight);
    CreateControls();
    connect(this, &TPanel::resized, this, &TfmMain::FormResize);
    FormResize();
    FormCreate();
}

TfmMain::~TfmMain() { FormDestroy(); }

void TfmMain::CreateControls() {
    // ---- top panel ----
    Panel1 = Named(new TPanel(this, kDesignWidth), "Panel1");
    Panel1->resize(kDesignWidth, 116);
    AlignChild(Panel1, TAlign::Top);

    Label1 = NewLabel(Panel1, "Label1", QStringLiteral("选择车间"));
    Panel1->AnchorChild(Label1, QRect(QPoint(8, 7), Label1->size()), true, false);
    cbxWorkrooms = Named(new QComboBox(Panel1), "cbxWorkrooms");
    cbxWorkrooms->setEditable(false);
    Panel1->AnchorChild(cbxWorkrooms, QRect(80, 3, 168, 29), true, false);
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
    sbtUpload->resize(55, Panel1->height());
    Panel1->AlignChild(sbtUpload, TAlign::Right);
    sbtUpload->hide();

    lbDateTime = NewLabel(Panel1, "lbDateTime", QStringLiteral("时间"));
    lbDateTime->setFont(PixelFont(this, 19));
    lbDateTime->setAlignment(Qt::AlignCenter);
    SetColors(lbDateTime, palette().color(QPalette::WindowText), kInfoBk);
    Panel1->AnchorChild(lbDateTime, QRect(8, 40, 240, 23), true, false);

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

    // ---- temperature side ----
    pnTemp = Named(new TPanel(this), "pnTemp");
    pnTemp->resize(kDesignWidth / 2, kDesignHeight - 116);
    AlignChild(pnTemp, TAlign::Left);
    Panel4 = Named(new TPanel(pnTemp), "Panel4");
    Panel4->SetCaption(QStringLiteral("温度场"));
    Panel4->resize(pnTemp->width(), 23);
    pnTemp->AlignChild(Panel4, TAlign::Top);
    Label5 = NewLabel(Panel4, "Label5", QStringLiteral("容许范围：25℃~35℃"));
    Label5->setFont(PixelFont(this, 14));
    Label5->adjustSize();
    SetColors(Label5, palette().color(QPalette::WindowText), kInfoBk);
    Panel4->AlignChild(Label5, TAlign::Right);
    imgTemp = Named(new TImage(pnTemp), "imgTemp");
    pnTemp->AlignChild(imgTemp, TAlign::Client);

    // ---- humidity side ----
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
    SetColors(Label6, palette().color(QPalette::WindowText), kInfoBk);
    Panel5->AlignChild(Label6, TAlign::Right);
    imgRH = Named(new TImage(pnRH), "imgRH");
    pnRH->AlignChild(imgRH, TAlign::Client);

    // ---- events ----
    connect(cbxWorkrooms, &QComboBox::currentIndexChanged, this, [this] { cbxWorkroomsChange(); });
    connect(dtpFrom, &TDateTimePicker::editingDone, this, &TfmMain::dtpFromEditingDone);
    connect(sbtStartAnimation, &QToolButton::clicked, this, &TfmMain::sbtStartAnimationClick);
    connect(sbtUpload, &QToolButton::clicked, this, &TfmMain::sbtUploadClick);
    connect(sbtMarkSuitable, &QToolButton::clicked, this, &TfmMain::sbtMarkSuitableClick);
    connect(rbRalitviveRH, &QRadioButton::clicked, this, &TfmMain::rbRalitviveRHClick);
    connect(rbAbsRH, &QRadioButton::clicked, this, &TfmMain::rbRalitviveRHClick);
    connect(imgTempColorBar, &TImage::resized, this, &TfmMain::imgTempColorBarResize);
    connect(imgRHColorBar, &TImage::resized, this, &TfmMain::imgRHColorBarResize);
    connect(imgAbsRHColorBar, &TImage::resized, this, &TfmMain::imgAbsRHColorBarResize);
    for (TImage* img : {imgTemp, imgRH}) {
        connect(img, &TImage::mouseEntered, this, &TfmMain::imgTempMouseEnter);
        connect(img, &TImage::mouseLeft, this, &TfmMain::imgTempMouseLeave);
        connect(img, &TImage::mouseMoved, this, &TfmMain::imgTempMouseMove);
    }
}

void TfmMain::FormCreate() {
    QApplication::setApplicationDisplayName(GetApplicationName());
    setWindowTitle(GetApplicationName());
    FieldsShown = false;
    LastMousePos = QPoint(-1, -1);
    FLayout = std::make_unique<TWorkRoomMachineLayout>();
    dtpFrom->setDateTime(QDateTime::currentDateTime());
    dtpTo->setDateTime(dtpFrom->dateTime());
}

void TfmMain::FormResize() {
    // The humidity side takes the rest: equal, or one pixel wider.
    pnTemp->resize(pnTemp->parentWidget()->width() / 2, pnTemp->height());
    Realign();
}

void TfmMain::FormDestroy() { FLayout.reset(); }

// Filled in as the window's features arrive.
void TfmMain::cbxWorkroomsChange() {}
void TfmMain::dtpFromEditingDone() {}
void TfmMain::sbtStartAnimationClick() {}
void TfmMain::sbtUploadClick() {}
void TfmMain::sbtMarkSuitableClick() {}
void TfmMain::rbRalitviveRHClick() {}
void TfmMain::imgTempColorBarResize() {}
void TfmMain::imgRHColorBarResize() {}
void TfmMain::imgAbsRHColorBarResize() {}
void TfmMain::imgTempMouseEnter() {}
void TfmMain::imgTempMouseLeave() {}
void TfmMain::imgTempMouseMove(QPoint /*Pos*/) {}

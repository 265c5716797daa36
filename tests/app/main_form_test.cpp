#include "app/main_form.h"

#include "data/dm.h"

#include "app/application.h"
#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "model/work_room_layout.h"
#include "support/exception.h"
#include "support/message_box.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "common/qt_print.h"
#include "common/seams.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

QString TextOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* p = qobject_cast<TPanel*>(w))
        return p->Caption();
    return QStringLiteral("<no text>");
}

} // namespace

TEST(MainForm, ControlsWithTheirCaptions) {
    TfmDM dm;
    TfmMain form(dm);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("zudazu"));
    const struct {
        const char* name;
        const char* caption;
        bool visible;
    } controls[] = {
        {"Label1", "选择车间", true},
        {"Label2", "时间", true},
        {"Label3", "～", true},
        {"sbtStartAnimation", "动态显示", true},
        {"lbDateTime", "时间", true},
        {"Label4", "最佳环境：30℃ 65%(19.7g/ml)", true},
        {"sbtMarkSuitable", "标记容许环境的区域", true},
        {"Panel4", "温度场", true},
        {"Label5", "容许范围：25℃~35℃", true},
        {"Panel5", "湿度场", true},
        {"rbRalitviveRH", "相对湿度", true},
        {"rbAbsRH", "绝对湿度", true},
        {"Label6", "容许范围：16.1g/ml~21.7g/ml", true},
        {"sbtNow", "现在", true},
        {"lbMaxDuration", "", false},
        {"sbtUpload", "", false},
        {"lbTempIndicator", "", false},
        {"lbRHIndicator", "", false},
        {"lbAbsRHIndicator", "", false},
    };
    form.show();
    for (const auto& c : controls) {
        auto* w = form.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(TextOf(w), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(w->isVisible(), c.visible) << c.name;
    }
    EXPECT_TRUE(form.rbRalitviveRH->isChecked());
    EXPECT_FALSE(form.cbxWorkrooms->isEditable());
    for (const char* name : {"cbxWorkrooms", "dtpFrom", "dtpTo", "imgTempColorBar", "imgRHColorBar",
                             "imgAbsRHColorBar", "imgTemp", "imgRH", "pnTemp", "pnRH", "Panel1"})
        EXPECT_NE(form.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_FALSE(form.FieldsShown);
    EXPECT_EQ(form.LastMousePos, QPoint(-1, -1));
    ASSERT_NE(form.Layout(), nullptr);
    EXPECT_EQ(form.Layout()->Kind, -1);
}

// The title names the workroom and, while a connection is away, that state in plain words; the
// program's name is left to the platform (which adds it once), the connections' names to the
// time label's tooltip.
TEST(MainForm, TheTitleNamesTheWorkroomAndTheState) {
    TfmDM dm;
    TfmMain form(dm);
    form.cbxWorkrooms->addItem(QStringLiteral("三车间"));
    form.cbxWorkrooms->setCurrentIndex(0);
    form.UpdateTitle();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("三车间"));
    form.ShowConnectionStatus(QStringLiteral("数据库 zaveru 连接中断，程序会自动重连"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("三车间 — 连接中断，正在自动重连"));
    EXPECT_EQ(form.lbDateTime->toolTip(), QStringLiteral("数据库 zaveru 连接中断，程序会自动重连"));
    form.ShowConnectionStatus(QString());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("三车间"));
}

TEST(MainForm, ResizeSplitsTheSides) {
    TfmDM dm;
    TfmMain form(dm);
    form.show();
    const struct {
        int width;
        int temp, rh;
    } cases[] = {{1001, 500, 501}, {1000, 500, 500}, {884, 442, 442}, {1921, 960, 961}};
    for (const auto& c : cases) {
        form.resize(c.width, 700);
        QCoreApplication::processEvents();
        EXPECT_EQ(form.pnTemp->width(), c.temp) << c.width;
        EXPECT_EQ(form.pnRH->width(), c.rh) << c.width;
        EXPECT_EQ(form.pnRH->x(), c.temp) << c.width;
        // The floor's line runs under the top panel; the time slider's 30 px under both sides.
        EXPECT_EQ(form.pnFloorState->geometry(), QRect(0, 116, c.width, 22)) << c.width;
        EXPECT_EQ(form.pnTemp->height(), 700 - 116 - 22 - 30) << c.width;
        EXPECT_EQ(form.pnTimeline->geometry(), QRect(0, 700 - 30, c.width, 30)) << c.width;
        EXPECT_EQ(form.sldTime->width(), c.width - 124 - 96 - 330) << c.width;
        // The bars keep 316 px on the left and 132 px on the right.
        EXPECT_EQ(form.imgTempColorBar->width(), c.width - 316 - 132) << c.width;
        EXPECT_EQ(form.lbT1->x(), 760 + c.width - 884) << c.width;
        // The field images fill their sides below the 23 px caption panels.
        EXPECT_EQ(form.imgTemp->width(), form.pnTemp->contentsRect().width()) << c.width;
        EXPECT_EQ(form.imgTemp->y(), form.Panel4->y() + 23) << c.width;
    }
    form.resize(884, 608);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.imgTempColorBar->width(), 436);
}

// The machine panel, once open, takes about 30 % of the width on the right; the fields split the
// rest and keep the slider's bar under all three.
TEST(MainForm, TheMachinePanelTakesItsShareOfTheWidth) {
    TfmDM dm;
    TfmMain form(dm);
    form.show();
    form.ShowSidePanel(true);
    for (const int width : {1366, 1920, 1000}) {
        form.resize(width, 700);
        QCoreApplication::processEvents();
        const int side = std::clamp(width * 3 / 10, 320, 620);
        EXPECT_EQ(form.pnSide->geometry(), QRect(width - side, 116 + 22, side, 700 - 116 - 22 - 30)) << width;
        EXPECT_EQ(form.pnTemp->width(), (width - side) / 2) << width;
        EXPECT_EQ(form.pnRH->geometry().right(), width - side - 1) << width;
        EXPECT_EQ(form.pnTimeline->width(), width) << width;
    }
    form.ShowSidePanel(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.pnTemp->width(), 1000 / 2);
}

TEST(MainForm, PickersStartAtTheSameTime) {
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    TfmDM dm;
    TfmMain form(dm);
    EXPECT_EQ(form.dtpFrom->dateTime(), form.dtpTo->dateTime());
    EXPECT_GE(form.dtpFrom->dateTime(), before);
    EXPECT_LE(form.dtpFrom->dateTime(), QDateTime::currentDateTime());
    for (TDateTimePicker* p : {form.dtpFrom, form.dtpTo}) {
        EXPECT_EQ(p->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm"));
        EXPECT_TRUE(p->calendarPopup());
        EXPECT_EQ(p->minimumDateTime(), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
        EXPECT_EQ(p->maximumDateTime(), QDateTime(QDate(9998, 12, 31), QTime(23, 59)));
        // Times whose twenty-minute window the database cannot hold are never taken.
        p->setDateTime(QDateTime(QDate(1752, 9, 14), QTime(0, 5)));
        EXPECT_EQ(p->dateTime(), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
        p->setDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 55)));
        EXPECT_EQ(p->dateTime(), QDateTime(QDate(9998, 12, 31), QTime(23, 59)));
    }
    form.dtpFrom->setDateTime(QDateTime(QDate(2024, 5, 1), QTime(8, 30, 45)));
    EXPECT_EQ(form.dtpFrom->text(), QStringLiteral("2024-05-01 08:30"));
}

TEST(MainForm, TwoDigitYears) {
    const struct { int typed, year; } cases[] = {{41, 1941}, {99, 1999}, {0, 2000}, {24, 2024}, {40, 2040}};
    for (const auto& c : cases)
        EXPECT_EQ(TDateTimePicker::ExpandTwoDigitYear(c.typed), c.year) << c.typed;

    // The user selects the year of 2026-12-14 06:00, types it and confirms with Enter.
    const struct {
        const char* typed;
        int year;
    } typing[] = {{"24", 2024}, {"99", 1999}, {"2024", 2024}, {"1999", 1999}, {"40", 2040}, {"41", 1941}};
    for (const auto& t : typing) {
        TDateTimePicker picker(nullptr);
        picker.setDateTime(QDateTime(QDate(2026, 12, 14), QTime(6, 0)));
        picker.show();
        picker.setFocus();
        picker.setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(&picker, QString::fromLatin1(t.typed));
        QTest::keyClick(&picker, Qt::Key_Return);
        EXPECT_EQ(picker.dateTime(), QDateTime(QDate(t.year, 12, 14), QTime(6, 0))) << t.typed;
    }
}

namespace {
// An object whose event handler fails, as any handler of the program may.
class Failing : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw Exception("处理失败");
        return QObject::event(e);
    }
};
} // namespace

TEST(Application, HandlerErrorsEndInAMessageBox) {
    QStringList shown;
    const TMessageBoxSeam boxes([&](const QString& text) { shown.append(text); });
    Failing target;
    QEvent direct(QEvent::User);
    QCoreApplication::sendEvent(&target, &direct);
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("处理失败"), QStringLiteral("处理失败")}));
}

// A new picture draws over the last one's memory only when nothing else holds it any more: an
// animation's recorder may still be encoding the frame it was handed.
TEST(ImageControl, NewPictureNeverDrawsOverAPictureStillHeld) {
    // Small, and large enough (over 2 MiB) for memory of its own on Linux.
    for (const QSize size : {QSize(300, 200), QSize(1001, 700)}) {
        SCOPED_TRACE(size.width());
        TImage image(nullptr);
        image.resize(size);
        image.NewPicture(false);
        image.Picture().fill(Qt::red);
        const QImage held = image.Picture(); // as the recorder holds a frame
        const uchar* heldBits = held.constBits();
        image.NewPicture(false);
        image.Picture().fill(Qt::blue);
        image.NewPicture(false); // the held picture is the spare now: still shared
        image.Picture().fill(Qt::green);
        EXPECT_NE(image.Picture().constBits(), heldBits);
        EXPECT_EQ(held.pixel(10, 10), QColor(Qt::red).rgb());
        EXPECT_EQ(held.size(), size);

        // Once let go of, a spare's memory is used again, and the picture is whole and writable.
        image.NewPicture(false); // the spare was the blue one, which nothing holds
        const uchar* blueBits = image.Picture().constBits();
        image.Picture().fill(Qt::yellow);
        EXPECT_EQ(image.Picture().pixel(size.width() - 1, size.height() - 1), QColor(Qt::yellow).rgb());
        image.NewPicture(false); // the spare now is the green one
        EXPECT_NE(image.Picture().constBits(), blueBits);
        image.NewPicture(true); // the yellow one again, filled with the background
        EXPECT_EQ(image.Picture().constBits(), blueBits);
        EXPECT_EQ(image.Picture().pixel(0, 0), image.palette().color(QPalette::Window).rgb());
        EXPECT_EQ(image.Picture().size(), size);
    }
}

namespace {
// The window with its drawings recorded instead of made.
class RecordingDrawings : public TfmMain {
public:
    explicit RecordingDrawings(TfmDM& DM) : TfmMain(DM) {
        const QSignalBlocker block(cbxWorkrooms);
        cbxWorkrooms->addItem(QStringLiteral("三车间"));
        cbxWorkrooms->setCurrentIndex(0);
    }
    void DrawFields(TDateTime Time, bool, bool) override { drawn.push_back(DateTimeToQDateTime(Time)); }
    std::vector<QDateTime> drawn;
};

// The picker's line edit, and its point just after the text Before, half way down.
QLineEdit* EditOf(TDateTimePicker* Picker) {
    return Picker->findChild<QLineEdit*>();
}
QPoint AfterText(TDateTimePicker* Picker, const QString& Before) {
    QLineEdit* edit = EditOf(Picker);
    const QRect text = edit->style()->subElementRect(QStyle::SE_LineEditContents, nullptr, edit);
    return QPoint(text.left() + edit->textMargins().left() + 2 +
                      edit->fontMetrics().horizontalAdvance(Before),
                  edit->height() / 2);
}
} // namespace

// Every way of picking a time ends in one drawing of the time picked, once the user pauses:
// the calendar, the wheel, the arrow keys, and typing into a section that a click selected.
TEST(MainForm, EveryChangeOfThePickerDrawsThePickedTime) {
    const QDateTime start(QDate(2026, 12, 12), QTime(8, 31));
    const struct {
        const char* what;
        std::function<void(TDateTimePicker*)> pick;
        QDateTime expected;
    } cases[] = {
        {"calendar", [](TDateTimePicker* p) { p->calendarWidget()->setSelectedDate(QDate(2026, 12, 13)); },
         QDateTime(QDate(2026, 12, 13), QTime(8, 31))},
        {"wheel over the day",
         [](TDateTimePicker* p) {
             p->setSelectedSection(QDateTimeEdit::DaySection);
             const QPoint at = EditOf(p)->mapTo(p, AfterText(p, QStringLiteral("2026-12-1")));
             QWheelEvent wheel(at, p->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(p, &wheel);
         },
         QDateTime(QDate(2026, 12, 13), QTime(8, 31))},
        {"arrow key on the hour",
         [](TDateTimePicker* p) {
             p->setSelectedSection(QDateTimeEdit::HourSection);
             QTest::keyClick(p, Qt::Key_Up);
         },
         QDateTime(QDate(2026, 12, 12), QTime(9, 31))},
        {"a click after 31 and typing 45",
         [](TDateTimePicker* p) {
             QTest::mouseClick(EditOf(p), Qt::LeftButton, {},
                               AfterText(p, QStringLiteral("2026-12-12 08:31")));
             QCoreApplication::processEvents();
             QTest::keyClicks(p, QStringLiteral("45"));
         },
         QDateTime(QDate(2026, 12, 12), QTime(8, 45))},
    };
    for (const auto& c : cases) {
        TfmDM dm;
        RecordingDrawings form(dm);
        form.show();
        form.dtpFrom->SetDateTime(QDateTimeToDateTime(start));
        form.dtpFrom->setFocus();
        QCoreApplication::processEvents();
        c.pick(form.dtpFrom);
        EXPECT_EQ(form.dtpFrom->dateTime(), c.expected)
            << c.what << ": " << form.dtpFrom->text().toStdString();
        EXPECT_TRUE(form.drawn.empty()) << c.what << ": not before the user pauses";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.drawn.empty(); }, 5000)) << c.what;
        QTest::qWait(TDateTimePicker::kPauseMs + 100); // and no second one
        ASSERT_EQ(form.drawn.size(), 1u) << c.what;
        EXPECT_EQ(form.drawn[0], c.expected) << c.what;
        // Leaving the picker afterwards is no second edit.
        form.cbxWorkrooms->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.drawn.size(), 1u) << c.what;
    }
}

// "现在", F5 and Ctrl+R draw the current time.
TEST(MainForm, NowInOneKey) {
    const struct {
        const char* what;
        std::function<void(RecordingDrawings&)> ask;
    } cases[] = {
        {"现在", [](RecordingDrawings& f) { QTest::mouseClick(f.sbtNow, Qt::LeftButton); }},
        {"F5", [](RecordingDrawings& f) { QTest::keyClick(&f, Qt::Key_F5); }},
        {"Ctrl+R", [](RecordingDrawings& f) { QTest::keyClick(&f, Qt::Key_R, Qt::ControlModifier); }},
    };
    for (const auto& c : cases) {
        TfmDM dm;
        RecordingDrawings form(dm);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        form.dtpFrom->SetDateTime(QDateTimeToDateTime(QDateTime(QDate(2024, 5, 1), QTime(8, 0))));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
        c.ask(form);
        ASSERT_EQ(form.drawn.size(), 1u) << c.what;
        EXPECT_GE(form.drawn[0], before) << c.what;
        EXPECT_LE(form.drawn[0], QDateTime::currentDateTime()) << c.what;
        EXPECT_EQ(form.dtpFrom->dateTime(), form.drawn[0]) << c.what << ": the picker shows it";
        QTest::qWait(TDateTimePicker::kPauseMs + 100);
        EXPECT_EQ(form.drawn.size(), 1u) << c.what << ": the picker's own change is no second drawing";
    }
}

// The upload button takes a click on its centre at any width (the colour bars' right labels
// reach under it), and the drawing time's caption keeps its width when the window is resized.
TEST(MainForm, TheUploadButtonTakesItsClickAndCaptionsKeepTheirWidth) {
    TfmDM dm;
    TfmMain form(dm);
    form.show();
    form.sbtUpload->show();
    form.Panel1->Realign();
    for (const int width : {884, 1280, 1920}) {
        form.resize(width, 700);
        QCoreApplication::processEvents();
        const QPoint centre = form.sbtUpload->mapTo(&form, form.sbtUpload->rect().center());
        EXPECT_EQ(form.childAt(centre), form.sbtUpload) << width;
        // The press reaches the button (released outside it: nothing is published here).
        QSignalSpy pressed(form.sbtUpload, &QToolButton::pressed);
        QWidget* hit = form.childAt(centre);
        ASSERT_NE(hit, nullptr);
        QTest::mousePress(hit, Qt::LeftButton, {}, hit->mapFrom(&form, centre));
        QTest::mouseRelease(hit, Qt::LeftButton, {}, QPoint(-50, -50));
        EXPECT_EQ(pressed.count(), 1) << width;
    }
    form.lbMaxDuration->setText(QStringLiteral("刷新时间：12345ms，统计：最长 678ms"));
    form.Panel1->ResizeAnchored(form.lbMaxDuration, form.lbMaxDuration->sizeHint());
    const int wanted = form.lbMaxDuration->sizeHint().width();
    form.resize(1300, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.lbMaxDuration->width(), wanted);
}

#include "app/main_form.h"

#include "data/dm.h"

#include "app/application.h"
#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "model/work_room_layout.h"
#include "support/exception.h"
#include "support/message_box.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "common/qt_print.h"
#include "common/seams.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(form.pnTemp->height(), 700 - 116) << c.width;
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

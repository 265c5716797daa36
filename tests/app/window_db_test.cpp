// The main window against the private database server: drawings of real readings, the
// workroom list, and the headless render of the same executable.

#include "app/main_form.h"

#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "app/shift_form.h"
#include "common/error_of.h"
#include "common/full_disk.h"
#include "common/pdf_text.h"
#include "common/qt_print.h"
#include "common/seams.h"
#include "common/test_db.h"
#include "common/until.h"
#include "common/window_db_fixture.h"
#include "common/window_wait.h"
#include "data/dm.h"
#include "data/query_worker.h"
#include "headless/headless_render.h"
#include "model/work_room_layout.h"
#include "plantdb/shift_store.h"
#include "sql/sql_db.h"
#include "support/app_cfg.h"
#include "support/exception.h"
#include "support/safe_save.h"
#include "support/thread_pool.h"
#include "view/field_renderer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// qRgb sets alpha to 255, so the result can be compared directly with QImage::pixel of an opaque
// picture.
QRgb Pixel(TColor c) {
    return qRgb(Red(c), Green(c), Blue(c));
}

// Readings of all 120 machines of 三车间 on one day of 2032 (each test class its own day).
class WindowDbTest : public TWindowDbFixture {
protected:
    // Day is a day of January and must lie between 1 and 31, otherwise the QDate is invalid.
    explicit WindowDbTest(int Day) : TWindowDbFixture(QDate(2032, 1, Day)) {}
    // The tests rely on what these samples leave out as much as on what they hold: times around
    // 12:00 must give readings, while 18:00, 03:00 and 01:00 to 01:20 must give none.
    QStringList Samples() const override { return NoonSamples(); }
    // Tests that depend on exact geometry pass their own size, such as the odd width 1001 in
    // DrawingDbTest. The others take the default.
    void ShowForm(TfmMain& form, int width = 884, int height = 608) {
        ShowWorkroom(form, QSize(width, height));
    }
};

// One day of 2032 per test: tests run side by side and each removes its own rows.
#define ZUDAZU_DB_FIXTURE(Name, Day)                                                                         \
    class Name : public WindowDbTest {                                                                       \
    protected:                                                                                               \
        Name() : WindowDbTest(Day) {}                                                                        \
    };
ZUDAZU_DB_FIXTURE(DrawingDbTest, 1)
ZUDAZU_DB_FIXTURE(NoReadingsDbTest, 4)
ZUDAZU_DB_FIXTURE(FailedDrawingDbTest, 5)
ZUDAZU_DB_FIXTURE(RenderDbTest, 2)
ZUDAZU_DB_FIXTURE(RenderFailureDbTest, 6)
ZUDAZU_DB_FIXTURE(RenderAnimationDbTest, 7)
ZUDAZU_DB_FIXTURE(WorkroomListTest, 3)
ZUDAZU_DB_FIXTURE(ResizeDbTest, 8)
ZUDAZU_DB_FIXTURE(ScaledDrawingDbTest, 9)
ZUDAZU_DB_FIXTURE(FullDiskDbTest, 10)
ZUDAZU_DB_FIXTURE(NewestWinsDbTest, 11)
ZUDAZU_DB_FIXTURE(NoteDbTest, 25)
ZUDAZU_DB_FIXTURE(WindowNoteDbTest, 26)
#undef ZUDAZU_DB_FIXTURE

// 三车间 from 06:00 to 18:00 every ten minutes: the left row warms through the day, the right
// row stays; BF3048 is silent all day (its red marks in every frame).
class GifDbTest : public TWindowDbFixture {
protected:
    GifDbTest() : TWindowDbFixture(QDate(2032, 1, 21)) {}
    QStringList Samples() const override {
        QStringList rows;
        for (int i = 0; i < 120; ++i) {
            if (i == 47)
                continue;
            for (int m = 6 * 60; m <= 18 * 60; m += 10)
                rows.append(TAdminDb::Sample(QStringLiteral("BF%1").arg(3001 + i), Stamp(m / 60, m % 60),
                                             26 + 0.02 * i + (i < 60 ? (m - 360) / 120.0 : 0), 60));
        }
        return rows;
    }
};

} // namespace

// On a screen scaled by 2 the fields get a cell per device pixel (sharp), the pointer reads
// the cell under it, and a saved view keeps the widget's size.
TEST_F(ScaledDrawingDbTest, AtAScaleOfTwoEveryDevicePixelIsACell) {
    // This window is drawn before the ratio is changed, so its view gives the reference size for
    // an unscaled screen.
    TfmMain plain(*dm);
    ShowForm(plain, 700, 500);
    ASSERT_TRUE(Draw(plain, Time(12, 2), true, false));
    const QSize viewSize = plain.ViewPicture().size();

    // The destructor puts the ratio back even when an ASSERT leaves the test early, so later tests
    // in the same process do not inherit it. Because the guard is declared before the second form,
    // that form is destroyed while the ratio is still 2.
    struct TRatio {
        TRatio() { TImage::SetScreenRatioForTests(2); }
        ~TRatio() { TImage::SetScreenRatioForTests(0); }
    } ratio;
    TfmMain form(*dm);
    ShowForm(form, 700, 500);
    ASSERT_TRUE(Draw(form, Time(12, 2), true, false));
    ASSERT_TRUE(form.FieldsShown);
    const QSize widget = form.imgTemp->size();
    EXPECT_EQ(form.imgTemp->Picture().size(), widget * 2);
    // The grid follows the picture and not the widget: a widget 300 wide needs 600 columns here.
    EXPECT_EQ(form.Layout()->GridWidth, 2 * widget.width());
    EXPECT_EQ(form.Layout()->GridHeight, 2 * widget.height());
    // The machine names are drawn at twice the pixel size: the same size on screen.
    EXPECT_EQ(TfmMain::PictureFont(form.imgTemp).pixelSize(), 2 * form.imgTemp->font().pixelSize());

    // Mouse positions arrive in widget coordinates, while the grid counts device pixels, hence the
    // factor 2 below. In a widget of 300 by 400 the pointer is at (100, 200) and reads cell (200,
    // 400).
    const QPoint pointer(widget.width() / 3, widget.height() / 2);
    form.imgTempMouseEnter(form.imgTemp);
    form.imgTempMouseMove(form.imgTemp, pointer);
    double t = 0, rh = 0;
    form.Layout()->GetValuesAt(pointer * 2, t, rh);
    // Only the first line of the tooltip is compared. It holds the temperature of the cell,
    // rounded to one decimal.
    EXPECT_EQ(form.imgTemp->toolTip().section(QLatin1Char('\n'), 0, 0), QString::asprintf("%.1f℃", t));
    EXPECT_EQ(form.LastMousePos, pointer * 2);
    EXPECT_EQ(form.ViewPicture().size(), viewSize);
}

TEST_F(DrawingDbTest, ReadingsColourEveryPixelAndMarkTheExtremes) {
    TfmMain form(*dm);
    // The width is odd on purpose, so that the two images cannot be equally wide.
    ShowForm(form, 1001, 700);
    ASSERT_TRUE(Draw(form, Time(12, 2), true, false));
    ASSERT_TRUE(form.FieldsShown);
    EXPECT_EQ(form.lbDateTime->text(), QStringLiteral("2032-01-01 12:02"));
    EXPECT_EQ(form.lbDateTime->palette().color(QPalette::Window), QColor(255, 255, 225));
    EXPECT_TRUE(form.lbMaxDuration->text().startsWith(QStringLiteral("刷新时间：")));
    EXPECT_TRUE(form.lbMaxDuration->text().endsWith(QStringLiteral("ms")));
    EXPECT_FALSE(form.lbMaxDuration->isHidden());

    // This is a reference and not a copy: l is read again after the second drawing below, and must
    // then still be the form's own layout.
    const TWorkRoomMachineLayout& l = *form.Layout();
    const int w = form.imgTemp->width(), h = form.imgTemp->height();
    // The grid is as wide as the temperature image. In the humidity image the comparison therefore
    // covers columns 0 to w - 1 and leaves out the extra last column.
    ASSERT_EQ(form.imgRH->width(), w + 1) << "odd width: the humidity side is one pixel wider";
    ASSERT_EQ(l.GridWidth, w);
    ASSERT_EQ(l.GridHeight, h);
    // Every pixel not covered by machine names or markers (a good third at this size) holds its cell's
    // colours.
    const auto share = [&](const QImage& img, const std::function<TColor(double, double)>& colour) {
        // Each matching pixel adds 1, since the comparison converts to 0 or 1. The sum becomes a
        // double before the division, because an integer division would give 0 for every share
        // below 1.
        int same = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double t, rh;
                l.GetValuesAt(QPoint(x, y), t, rh);
                same += img.pixel(x, y) == Pixel(colour(t, rh));
            }
        return static_cast<double>(same) / (w * h);
    };
    // Colours are compared exactly, so the form's own colour functions must be used with the
    // unrounded values of the grid.
    EXPECT_GT(share(form.imgTemp->Picture(), [&](double t, double) { return form.TempToColor(t); }), 0.6);
    EXPECT_GT(share(form.imgRH->Picture(), [&](double, double rh) { return form.RHToColor(rh); }), 0.6);
    // The extreme markers sit at their machines' cells; each image's last one is on top.
    const TMachinePos hottest = l.GetMaxTempPos();
    // The sample readings make this machine the hottest. RenderDbTest looks for the same name in
    // the output of the executable, so a change to the samples affects both tests.
    EXPECT_EQ(hottest.Name, QStringLiteral("BF3120"));
    EXPECT_EQ(form.imgTemp->Picture().pixel(hottest.Col, hottest.Row), qRgb(255, 255, 0));
    const TMachinePos wettest = l.GetMaxAbsHumPos();
    EXPECT_EQ(form.imgRH->Picture().pixel(wettest.Col, wettest.Row), qRgb(0, 128, 0));

    // Relative and absolute humidity: the temperature image stays the same.
    const QImage temp = form.imgTemp->Picture().copy();
    // copy() makes a deep copy, so the next drawing cannot change the picture it is going to be
    // compared with.
    const QImage relative = form.imgRH->Picture().copy();
    form.rbAbsRH->setChecked(true);
    ASSERT_TRUE(Draw(form, Time(12, 2), true, false));
    EXPECT_EQ(form.imgTemp->Picture(), temp);
    EXPECT_NE(form.imgRH->Picture(), relative);
    double t, rh;
    // The values are read from the grid again after the second drawing. The point near the left
    // edge must stay clear of names and markers, as a single pixel is compared here and not a
    // share.
    l.GetValuesAt(QPoint(2, h / 2), t, rh);
    EXPECT_EQ(form.imgRH->Picture().pixel(2, h / 2),
              Pixel(form.AbsRHToColor(TWorkRoomMachineLayout::AbsoluteHumidity(t, rh))));

    // An animation frame carries no extreme markers.
    ASSERT_TRUE(Draw(form, Time(12, 2), false, false));
    // The position was copied into hottest earlier, so it can still be used after two more
    // drawings. The third argument of Draw is what differs: it was true for the drawings with
    // markers and is false for this one.
    EXPECT_NE(form.imgTemp->Picture().pixel(hottest.Col, hottest.Row), qRgb(255, 255, 0));
}

TEST_F(ResizeDbTest, AResizeDrawsTheFieldsAgainOnceItPauses) {
    TfmMain form(*dm);
    ShowForm(form);
    ASSERT_TRUE(Draw(form, Time(12, 2), true, false));
    ASSERT_TRUE(form.FieldsShown);
    form.resize(1000, 700);
    // This delivers the resize event without waiting for the pause after it. The picture must
    // still have its old size at this point, otherwise the wait below would succeed at once and
    // prove nothing.
    QCoreApplication::processEvents();
    ASSERT_NE(form.imgTemp->Picture().size(), form.imgTemp->size()) << "cropped while resizing";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.imgTemp->Picture().size() == form.imgTemp->size(); }, 3000));
    EXPECT_TRUE(form.FieldsShown);
    EXPECT_EQ(form.Layout()->GridWidth, form.imgTemp->width());
    // The first 16 characters of the stamp are the date and the time to the minute, "2032-01-08
    // 12:02", which is what the label shows.
    EXPECT_EQ(form.lbDateTime->text(), Stamp(12, 2).left(16)) << "the same time, at the new size";
}

// The allowed region marked by "标记容许环境的区域" stays through the drawings the window makes
// of itself (a resize, a machine chosen, the machine panel opened); the user's next drawing
// goes without it, as before.
TEST_F(ResizeDbTest, TheMarkingStaysThroughTheWindowsOwnRedraws) {
    TfmMain form(*dm);
    ShowForm(form);
    ASSERT_TRUE(Draw(form, Time(12, 2), true, false));
    const auto marked = [&form] {
        const QImage& img = form.imgTemp->Picture();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == qRgb(0, 128, 0);
        return n;
    };
    ASSERT_EQ(marked(), 0);
    form.dtpFrom->SetDateTime(Time(12, 2));
    form.sbtMarkSuitable->click();
    ASSERT_TRUE(WaitForDrawing(form));
    const int before = marked();
    ASSERT_GT(before, 1000) << "the region marked";
    const struct {
        const char* what;
        std::function<void()> redraw;
    } redraws[] = {
        {"a resize", [&] { form.resize(1000, 700); }},
        {"a machine chosen", [&] { form.SelectMachine(QStringLiteral("BF3030")); }},
        {"the machine panel", [&] { form.ShowSidePanel(true); }},
    };
    for (const auto& r : redraws) {
        r.redraw();
        // The drawing comes once the window has settled (a resize waits for its pause).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !form.WaitingForReadings() && form.imgTemp->Picture().size() == form.imgTemp->size();
            },
            5000))
            << r.what;
        ASSERT_TRUE(WaitForDrawing(form)) << r.what;
        // Marked still (the pictures may be smaller than before): without the marking none is.
        EXPECT_GT(marked(), before / 4) << r.what;
    }
    form.Redraw();
    ASSERT_TRUE(WaitForDrawing(form));
    EXPECT_EQ(marked(), 0) << "the user's next drawing is unmarked";
}

TEST_F(NoReadingsDbTest, TimeWithoutReadings) {
    TfmMain form(*dm);
    ShowForm(form);
    // Draw succeeds here although there is nothing to show: missing readings are a normal outcome
    // and not an error. FieldsShown tells the two kinds of success apart.
    ASSERT_TRUE(Draw(form, Time(18, 0), true, false));
    EXPECT_FALSE(form.FieldsShown);
    EXPECT_EQ(form.lbDateTime->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(form.lbDateTime->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    EXPECT_FALSE(form.lbMaxDuration->isHidden());
    // Only the machines are drawn: their squares in the pen's black, no field colours.
    const QImage& img = form.imgTemp->Picture();
    const TMachinePos m = form.Layout()->Machines[10];
    // The pixel lies three columns left of the machine's cell, which is still inside its square.
    EXPECT_EQ(img.pixel(m.Col - 3, m.Row), qRgb(0, 0, 0));
    // This point, half way across and a quarter of the way down, would be coloured if a field had
    // been drawn. It must not be covered by a machine or its name.
    EXPECT_EQ(img.pixel(img.width() / 2, img.height() / 4),
              form.imgTemp->palette().color(QPalette::Window).rgb());
    // The pane says what is missing, in a light box in its middle.
    int note = 0;
    // The row 12 pixels above the middle is searched over 80 columns. The text of the note may
    // cover some of them, so one pixel in the box's colour is enough.
    for (int x = img.width() / 2 - 40; x < img.width() / 2 + 40; ++x)
        note += img.pixel(x, img.height() / 2 - 12) == QColor(255, 255, 225).rgb();
    EXPECT_GT(note, 0);
    // Without fields there are no values under the pointer, so moving over the pane must not bring
    // up the indicator.
    form.imgTempMouseMove(form.imgTemp, QPoint(50, 50));
    EXPECT_FALSE(form.lbTempIndicator->isVisible());
}

TEST_F(FailedDrawingDbTest, FailedDrawingRestoresTheCursorAndKeepsTheDuration) {
    TfmMain form(*dm);
    ShowForm(form);
    ASSERT_TRUE(Draw(form, Time(12, 0), true, false));
    // The first drawing succeeds and leaves a duration in the label. Without it the comparison at
    // the end would have nothing to protect.
    const QString duration = form.lbMaxDuration->text();
    // A plan stored by hand that the field computation cannot use: one machine.
    const auto dropPlan = [&] {
        // Both tables are cleared, as the plan and its machines are stored separately.
        for (const char* table : {"workroom_plans", "workroom_plan_machines"})
            admin->Exec(
                QStringLiteral("delete from %1 where workroom = '九车间'").arg(QString::fromLatin1(table)));
    };
    // Rows left by a run that stopped before its own clean-up would make the inserts below collide
    // or give the plan a second machine.
    dropPlan();
    admin->Exec(QStringLiteral(
        "insert into workroom_plans values ('九车间', 1, 'test', now(), 5000, 10000, 1000, 4000)"));
    // One machine is an odd number, and that is the reason the expected message gives.
    admin->Exec(QStringLiteral("insert into workroom_plan_machines values ('九车间', 'BF9001', 1, 2000)"));
    form.cbxWorkrooms->addItem(QStringLiteral("九车间"));
    // The new entry is expected at index 1, behind the workroom ShowForm has put at index 0.
    // Selecting it starts the drawing that fails.
    form.cbxWorkrooms->setCurrentIndex(1);
    QStringList boxes;
    // The seam collects the texts of message boxes. It has to be in place before the wait below,
    // because the failure is reported while the events are being processed.
    const TMessageBoxSeam seam([&](const QString& Text) { boxes.append(Text); });
    ASSERT_TRUE(WaitForDrawing(form));
    // The plan is removed before the results are checked, so a failing ASSERT on the boxes does
    // not leave it in the database.
    dropPlan();
    ASSERT_EQ(boxes.size(), 1) << "the failure is reported once, in a box";
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("车间 九车间 的平面图不可用：机台数为奇数")))
        << boxes[0].toStdString();
    // A null override cursor means that every cursor set for the drawing has been taken back.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form.lbMaxDuration->text(), duration);
    EXPECT_FALSE(form.FieldsShown);
}

TEST_F(RenderDbTest, RenderIsTheWindowsPictureAndItsCsvTheGrids) {
    const QString png = home.Path() + QStringLiteral("/out.png");
    const QString csv = home.Path() + QStringLiteral("/out.csv");
    QProcess render;
    render.start(QStringLiteral(ZUDAZU_EXECUTABLE),
                 {QStringLiteral("--render=") + png, QStringLiteral("--workroom=三车间"),
                  QStringLiteral("--time=") + Stamp(12, 1).left(16), QStringLiteral("--size=300x280"),
                  QStringLiteral("--csv=") + csv});
    ASSERT_TRUE(render.waitForFinished(60000));
    const QString out = QString::fromUtf8(render.readAllStandardOutput());
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    EXPECT_EQ(out.count(QLatin1Char('\n')), 7) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("最高温度点 BF3120"))) << out.toStdString();
    // The floor's line names every machine outside, the coolest and driest first.
    EXPECT_TRUE(out.contains(QStringLiteral("\n容许区域 "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("　超限：BF3001 22.0℃ 10.7g/m³，"))) << out.toStdString();

    // The same drawing in a window of this process.
    TfmMain form(*dm);
    ShowForm(form);
    // The sizes settle without running the event loop: a queued call stays queued.
    bool pumped = false;
    QTimer::singleShot(0, &form, [&pumped] { pumped = true; });
    ASSERT_TRUE(form.SetFieldImageSize(QSize(300, 280)));
    EXPECT_FALSE(pumped) << "the event loop ran inside SetFieldImageSize";
    ASSERT_EQ(form.imgTemp->size(), QSize(300, 280));
    form.dtpFrom->SetDateTime(Time(12, 1));
    form.dtpTo->SetDateTime(Time(12, 1));
    ASSERT_TRUE(Draw(form, Time(12, 1), true, false));
    // The window's line under the header names the worst machines the render prints.
    const QString floorLine = form.lbFloorState->text();
    EXPECT_TRUE(floorLine.endsWith(QStringLiteral(" …（共 74 台）"))) << floorLine.toStdString();
    EXPECT_TRUE(out.contains(floorLine.section(QStringLiteral(" …"), 0, 0) + QStringLiteral("，")))
        << floorLine.toStdString();
    const QImage drawnTemp = form.imgTemp->Picture().copy();
    // The pointer over a field: the saved view leaves the crosshair out, and keeps it on screen.
    form.imgTempMouseMove(form.imgTemp, QPoint(100, 100));
    const QImage onScreen = form.imgTemp->Picture().copy();
    const QString saved = home.Path() + QStringLiteral("/saved.png");
    form.SaveView(saved);
    EXPECT_EQ(form.imgTemp->Picture(), onScreen);
    const QImage rendered = QImage(png).convertToFormat(QImage::Format_RGB32);
    const QImage window = QImage(saved).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(rendered.isNull());
    ASSERT_EQ(rendered.size(), window.size());
    QRect differs;
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x)
            if (rendered.pixel(x, y) != window.pixel(x, y))
                differs |= QRect(x, y, 1, 1);
    EXPECT_TRUE(differs.isNull()) << "the saved view differs from the headless render in " << differs.x()
                                  << "," << differs.y() << " " << differs.width() << "x" << differs.height();
    // Its temperature field is the window's field image, pixel for pixel.
    const QImage field = rendered.copy(0, rendered.height() - 280, 300, 280);
    EXPECT_EQ(field, drawnTemp);

    // Ctrl+P: the same view on an A4 page in landscape, handed to the system's viewer.
    QString opened;
    form.OpenPrintPage = [&](const QString& FileName) {
        opened = FileName;
        return true;
    };
    form.activateWindow();
    QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier);
    ASSERT_FALSE(opened.isEmpty());
    {
        QFile page(opened);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QByteArray pdf = page.readAll();
        EXPECT_TRUE(pdf.startsWith("%PDF-"));
        EXPECT_TRUE(pdf.contains("/MediaBox [0 0 842.000000 595.000000]"));
        EXPECT_TRUE(pdf.contains("/FontFile2"));
    }
    // Its title is text a reader can search.
    bool found = false;
    const QString printed = ExtractedPdfText(QStringLiteral("pdftotext"), opened, found);
    if (found) {
        EXPECT_TRUE(printed.simplified().contains(QStringLiteral("三车间 ") + Stamp(12, 1).left(16)))
            << printed.toStdString();
        EXPECT_EQ(LookAlikesIn(printed), QString());
    }
    EXPECT_TRUE(QFileInfo(opened).fileName().startsWith(QStringLiteral("zudazu-print-")));
    QFile::remove(opened);
    // Nothing to open it with: the box says where the page is.
    form.OpenPrintPage = [&](const QString& FileName) {
        opened = FileName;
        return false;
    };
    const QString error = QString::fromStdString(ErrorOf([&] { form.PrintView(); }));
    EXPECT_TRUE(error.contains(QStringLiteral("没有程序能打开它"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(opened))) << error.toStdString();
    QFile::remove(opened);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The desktop's own way, on a PC that knows no PDF viewer (xdg-mime names none): the same box.
    {
        const QString bin = home.Path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        SaveFileSafely(bin + QStringLiteral("/xdg-mime"), "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(bin + QStringLiteral("/xdg-mime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        form.OpenPrintPage = nullptr;
        const QString none = QString::fromStdString(ErrorOf([&] { form.PrintView(); }));
        qputenv("PATH", path);
        EXPECT_TRUE(none.contains(QStringLiteral("没有程序能打开它"))) << none.toStdString();
        const QRegularExpressionMatch page =
            QRegularExpression(QStringLiteral("(\\S*zudazu-print-\\w+\\.pdf)")).match(none);
        ASSERT_TRUE(page.hasMatch()) << none.toStdString();
        EXPECT_TRUE(QFile::exists(page.captured(1))) << "the page stays where the box says";
        QFile::remove(page.captured(1));
    }
#endif

    // No display at all, and the minimal platform asked for: the same picture.
    QProcess bare;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    bare.setProcessEnvironment(env);
    const QString barePng = home.Path() + QStringLiteral("/bare.png");
    bare.start(QStringLiteral(ZUDAZU_EXECUTABLE),
               {QStringLiteral("--render=") + barePng, QStringLiteral("--workroom=三车间"),
                QStringLiteral("--time=") + Stamp(12, 1).left(16), QStringLiteral("--size=300x280")});
    ASSERT_TRUE(bare.waitForFinished(60000));
    ASSERT_EQ(bare.exitCode(), 0) << bare.readAllStandardError().toStdString();
    EXPECT_EQ(QImage(barePng).convertToFormat(QImage::Format_RGB32), rendered);

    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 300 * 280 + 2);
    EXPECT_EQ(lines.takeFirst() + '\n', CsvHeader()) << "a header row names the columns";
    // Every value reads back as the very double of the grids.
    for (int i = 0; i < 300 * 280; ++i) {
        const QList<QByteArray> cells = lines[i].split(',');
        ASSERT_EQ(cells.size(), 5);
        const QPoint p(cells[0].toInt(), cells[1].toInt());
        EXPECT_EQ(p, QPoint(i % 300, i / 300));
        double t, rh;
        form.Layout()->GetValuesAt(p, t, rh);
        EXPECT_EQ(cells[2].toDouble(), t) << i;
        EXPECT_EQ(cells[3].toDouble(), rh) << i;
        EXPECT_EQ(cells[4].toDouble(), TWorkRoomMachineLayout::AbsoluteHumidity(t, rh)) << i;
    }
}

// A note pinned at BF3070 from 11:50 to 12:03: the render at 12:01 and the window's drawing pin it
// there (its amber mark beside the machine, the same pixels in both), the render at 12:05 does
// not.
TEST_F(NoteDbTest, ANoteIsPinnedOnThePicturesOfItsTimeOnly) {
    ShiftStore::CreateTables(dm->AppDBTran);
    admin->Exec(QStringLiteral("delete from climate_notes where workroom = '三车间' and time_from = :t"),
                {{QStringLiteral("t"), Stamp(11, 50)}});
    TRoomPlan plan;
    ASSERT_TRUE(BuiltInPlan(QStringLiteral("三车间"), plan));
    TFloorNote note;
    note.Workroom = QStringLiteral("三车间");
    note.Machine = QStringLiteral("BF3070");
    for (const TPlanMachine& m : plan.Machines)
        if (m.Name == note.Machine) {
            note.X = MachineX(plan, m);
            note.Y = m.Y;
        }
    note.From = Time(11, 50);
    note.To = Time(12, 3);
    note.Text = QStringLiteral("空调检修");
    ShiftStore::AddNote(dm->AppDBTran, note, {QStringLiteral("zhang"), QStringLiteral("PC-7")}, Time(11, 50));
    struct TClean {
        TAdminDb& Admin;
        qint64 Id;
        ~TClean() {
            Admin.Exec(QStringLiteral("delete from climate_note_log where note_id = %1").arg(Id));
            Admin.Exec(QStringLiteral("delete from climate_notes where id = %1").arg(Id));
        }
    } clean{*admin, note.Id};
    const auto render = [&](int Minute) {
        const QString png = home.Path() + QStringLiteral("/note-%1.png").arg(Minute);
        QProcess p;
        p.start(QStringLiteral(ZUDAZU_EXECUTABLE),
                {QStringLiteral("--render=") + png, QStringLiteral("--workroom=三车间"),
                 QStringLiteral("--time=") + Stamp(12, Minute).left(16), QStringLiteral("--size=300x280")});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QImage(png).convertToFormat(QImage::Format_RGB32);
    };
    const auto amber = [](const QImage& Image) {
        int n = 0;
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x)
                n += Image.pixel(x, y) == qRgb(255, 170, 0) ? 1 : 0;
        return n;
    };
    const QImage during = render(1), after = render(5);
    EXPECT_GT(amber(during), 20) << "the pin in both fields";
    EXPECT_EQ(amber(after), 0);

    TfmMain form(*dm);
    ShowForm(form);
    ASSERT_TRUE(form.SetFieldImageSize(QSize(300, 280)));
    ASSERT_TRUE(Draw(form, Time(12, 1), true, false));
    const QImage shown = form.imgTemp->Picture().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(amber(shown), 10);
    // The pin stands beside BF3070's dot in the window as in the render's left field.
    int wx = 0, wy = 0, wn = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) == qRgb(255, 170, 0)) {
                wx += x;
                wy += y;
                ++wn;
            }
    ASSERT_GT(wn, 0);
    const TMachinePos* hot = nullptr;
    for (const TMachinePos& m : form.Layout()->Machines)
        if (m.Name == QStringLiteral("BF3070"))
            hot = &m;
    ASSERT_NE(hot, nullptr);
    EXPECT_LE(std::abs(wx / wn - hot->DotPixel().x()), 3);
    EXPECT_LE(std::abs(wy / wn - hot->DotPixel().y()), 3);
}

// A click on BF3070, then "在选中的机台加备注…": the shift's window opens with BF3070 chosen, and the
// note stored there is pinned on the fields at once.
TEST_F(WindowNoteDbTest, ANoteAddedFromTheFloorIsPinnedAtOnce) {
    TfmMain form(*dm);
    ShowForm(form);
    ASSERT_TRUE(form.SetFieldImageSize(QSize(300, 280)));
    ASSERT_TRUE(Draw(form, Time(12, 1), true, false));
    const int hot = form.Layout()->IndexOf(QStringLiteral("BF3070"));
    ASSERT_GE(hot, 0);
    form.imgFieldClick(form.imgTemp, form.Layout()->Machines[static_cast<size_t>(hot)].DotPixel());
    ASSERT_EQ(form.SelectedMachine(), QStringLiteral("BF3070"));
    const auto pinned = [&] {
        const QImage shown = form.imgTemp->Picture().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) == qRgb(255, 170, 0))
                    return true;
        return false;
    };
    EXPECT_FALSE(pinned());
    QAction* note = form.imgTemp->findChild<QAction*>(QStringLiteral("actNote"));
    ASSERT_NE(note, nullptr);
    note->trigger();
    auto* shift = form.findChild<TfmShift*>();
    ASSERT_NE(shift, nullptr);
    ASSERT_TRUE(Until([&] { return shift->Known(); }, 10000));
    EXPECT_EQ(shift->cbMachine->currentData().toString(), QStringLiteral("BF3070"));
    shift->dteFrom->setDateTime(QDateTime(day, QTime(11, 0)));
    shift->dteTo->setDateTime(QDateTime(day, QTime(13, 0)));
    shift->edNote->setText(QStringLiteral("空调检修"));
    QString saved = QStringLiteral("(none)");
    shift->SaveNote([&](const QString& E) { saved = E; });
    ASSERT_TRUE(Until([&] { return saved != QStringLiteral("(none)"); }, 10000));
    ASSERT_EQ(saved, QString());
    struct TClean {
        TAdminDb& Admin;
        ~TClean() {
            Admin.Exec(QStringLiteral(
                "delete from climate_note_log where note_id in (select id from climate_notes "
                "where workroom = '三车间' and body = '空调检修' and time_from like '2032-01-26%')"));
            Admin.Exec(QStringLiteral(
                "delete from climate_notes where workroom = '三车间' and body = '空调检修' and "
                "time_from like '2032-01-26%'"));
        }
    } clean{*admin};
    ASSERT_TRUE(Until([&] { return pinned(); }, 10000)) << "the note pinned on the drawing";
}

TEST_F(RenderAnimationDbTest, RenderOfAnAnimationIsAGif) {
    const QString gif = home.Path() + QStringLiteral("/animation.gif");
    QProcess render;
    render.start(QStringLiteral(ZUDAZU_EXECUTABLE),
                 {QStringLiteral("--render=") + gif, QStringLiteral("--workroom=三车间"),
                  QStringLiteral("--time=") + Stamp(11, 30).left(16),
                  QStringLiteral("--to=") + Stamp(12, 30).left(16), QStringLiteral("--size=200x180")});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    // Written whole under its own name, readable as a PNG from the render would be.
    QFile probe(home.Path() + QStringLiteral("/probe"));
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.close();
    EXPECT_EQ(QFile::permissions(gif), QFile::permissions(probe.fileName()));
    EXPECT_EQ(QDir(home.Path()).entryList({QStringLiteral("animation.gif*")}, QDir::Files),
              QStringList{QStringLiteral("animation.gif")});
    QImageReader reader(gif);
    // 11:30 to 12:30 in whole 15-minute steps, then 12:30 itself.
    EXPECT_EQ(reader.imageCount(), 5);
    for (int i = 0; i < reader.imageCount(); ++i) {
        ASSERT_FALSE(reader.read().isNull());
        EXPECT_EQ(reader.nextImageDelay(), 500) << "frame " << i;
    }
}

// A twelve-hour animation at the quarter-hour step: 48 frames and the end, each half a second;
// the silent machines' red exactly as the picture has it; each frame after the first only where
// it changed, as small as gifsicle's optimisation makes the same frames.
TEST_F(GifDbTest, ATwelveHourAnimationIsItsFramesInTheViewsColours) {
    const QString gif = home.Path() + QStringLiteral("/day.gif"),
                  png = home.Path() + QStringLiteral("/end.png");
    const auto render = [&](const QString& Out, const QStringList& Times) {
        QProcess p;
        p.start(QStringLiteral(ZUDAZU_EXECUTABLE),
                QStringList{QStringLiteral("--render=") + Out, QStringLiteral("--workroom=三车间"),
                            QStringLiteral("--size=400x360")} +
                    Times);
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    render(gif, {QStringLiteral("--time=") + Stamp(6, 0).left(16),
                 QStringLiteral("--to=") + Stamp(18, 0).left(16)});
    render(png, {QStringLiteral("--time=") + Stamp(18, 0).left(16)});
    QImageReader reader(gif);
    ASSERT_EQ(reader.imageCount(), 49);
    QImage last;
    for (int i = 0; i < 49; ++i) {
        last = reader.read();
        ASSERT_FALSE(last.isNull()) << "frame " << i;
        EXPECT_EQ(reader.nextImageDelay(), 500) << "frame " << i;
    }
    // The last frame as shown (every frame drawn over the ones before) is the end's picture.
    const QImage picture = QImage(png).convertToFormat(QImage::Format_RGB32);
    last = last.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(last.size(), picture.size());
    int red = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) == qRgb(215, 0, 0)) {
                ++red;
                ASSERT_EQ(last.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
            }
    EXPECT_GT(red, 20) << "the silent machine's marks";
    const QString gifsicle = QStandardPaths::findExecutable(QStringLiteral("gifsicle"));
    if (gifsicle.isEmpty())
        return; // the size check needs gifsicle (./run deps installs it)
    QProcess optimise;
    optimise.start(gifsicle, {QStringLiteral("-O3"), gif, QStringLiteral("-o"), gif + QStringLiteral(".O3")});
    ASSERT_TRUE(optimise.waitForFinished(120000));
    const qint64 ours = QFileInfo(gif).size(), theirs = QFileInfo(gif + QStringLiteral(".O3")).size();
    ASSERT_GT(theirs, 0);
    EXPECT_LE(ours, theirs * 11 / 10) << ours << " bytes, gifsicle -O3 " << theirs;
    std::printf("GIF of 49 frames at 400x360: %lld bytes; gifsicle -O3: %lld bytes\n",
                static_cast<long long>(ours), static_cast<long long>(theirs));
}

TEST_F(RenderFailureDbTest, RenderFailuresSayWhy) {
    const struct {
        const char* what;
        QStringList args;
        const char* expected;
    } cases[] = {
        {"no floor plan",
         {QStringLiteral("--workroom=一车间"), QStringLiteral("--time=2032-01-06 12:00")},
         "平面布置图"},
        {"no readings",
         {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=2032-01-06 03:00")},
         "没有温湿度数据"},
        {"a workroom no plan knows",
         {QStringLiteral("--workroom=八车间"), QStringLiteral("--time=2032-01-06 12:00")},
         "车间 八车间 没有平面布置图"},
        {"bad time", {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=12:00")}, "--time"},
        {"size beyond memory",
         {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=2032-01-06 12:00"),
          QStringLiteral("--size=20000x20000")},
         "每边最多 4000 像素"},
        {"animation backwards",
         {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=2032-01-06 12:00"),
          QStringLiteral("--to=2032-01-06 11:00"),
          QStringLiteral("--render=") + home.Path() + QStringLiteral("/x.gif")},
         "--to（2032-01-06 11:00）早于 --time（2032-01-06 12:00）"},
        {"animation without readings",
         {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=2032-01-06 01:00"),
          QStringLiteral("--to=2032-01-06 01:20"),
          QStringLiteral("--render=") + home.Path() + QStringLiteral("/x.gif")},
         "之间没有温湿度数据"},
        {"a format the render does not write",
         {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=2032-01-06 12:00"),
          QStringLiteral("--render=") + home.Path() + QStringLiteral("/x.jpg")},
         "不支持的输出格式"},
        {"an animation into a PNG",
         {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=2032-01-06 12:00"),
          QStringLiteral("--to=2032-01-06 13:00")},
         "动画请写到 .gif"},
        {"a GIF without an end",
         {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=2032-01-06 12:00"),
          QStringLiteral("--render=") + home.Path() + QStringLiteral("/x.gif")},
         "--to"},
        {"a time before 1900",
         {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=1752-09-14 00:05")},
         "超出范围"},
        {"a time whose window passes the year 9999",
         {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=9999-12-31 23:55")},
         "超出范围"},
        {"an animation ending beyond 9998",
         {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=2032-01-06 12:00"),
          QStringLiteral("--to=9999-01-01 00:00"),
          QStringLiteral("--render=") + home.Path() + QStringLiteral("/x.gif")},
         "超出范围"},
        {"an unknown option",
         {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=2032-01-06 12:00"),
          QStringLiteral("--colour=blue")},
         "未知的选项：--colour"},
    };
    for (const auto& c : cases) {
        QProcess render;
        render.start(QStringLiteral(ZUDAZU_EXECUTABLE),
                     QStringList{QStringLiteral("--render=") + home.Path() + QStringLiteral("/x.png")} +
                         c.args);
        ASSERT_TRUE(render.waitForFinished(60000)) << c.what;
        EXPECT_NE(render.exitCode(), 0) << c.what;
        EXPECT_TRUE(QString::fromUtf8(render.readAllStandardError()).contains(QString::fromUtf8(c.expected)))
            << c.what;
    }
    // The database cannot be reached (and the ERP settings, which the render never uses, are absent).
    db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"),
                       QStringLiteral("[AppDB]\nhost=127.0.0.1\nport=1\n"));
    QProcess render;
    render.start(QStringLiteral(ZUDAZU_EXECUTABLE),
                 {QStringLiteral("--render=") + home.Path() + QStringLiteral("/x.png"),
                  QStringLiteral("--workroom=三车间"), QStringLiteral("--time=2032-01-06 12:00")});
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_NE(render.exitCode(), 0);
    const QString error = QString::fromUtf8(render.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.1:1"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("连接被拒绝"))) << "said in words, not as an error number";
}

TEST_F(WorkroomListTest, ListFromTheMachinesAndTheSavedChoice) {
    admin->Exec(QStringLiteral("delete from machines"));
    const struct {
        const char* number;
        const char* cls;
        const char* position;
    } machines[] = {
        {"BF3001", "包覆机", "B.三车间"},        {"BF1001", "包覆机", "A.一车间"},
        {"BF1002", "包覆机", "A.一车间"},        {"BF2001", "包覆机", "Hall-X"},
        {"BF0500", "包覆机", "x.y.z"},           {"LT0001", "络筒机", "C.检验室"},
        {"BF0600", "包覆机", "D.<b>四\r\n车间"},
    };
    for (const auto& m : machines)
        admin->Exec(QStringLiteral("insert into machines values (:n, :c, :p)"),
                    {{QStringLiteral("n"), QString::fromUtf8(m.number)},
                     {QStringLiteral("c"), QString::fromUtf8(m.cls)},
                     {QStringLiteral("p"), QString::fromUtf8(m.position)}});
    TAppConfigLifetime settings;
    const QString key = QStringLiteral("查看温湿度场.车间");
    TfmMain form(*dm);
    form.show();
    const struct {
        const char* saved;
        int selected;
    } cases[] = {{"", -1}, {"三车间", 4}, {"hall-x", 3}, {"HALL-X", 3}, {"八车间", -1}};
    for (const auto& c : cases) {
        AppConfig()->SetValue(key, QString::fromUtf8(c.saved));
        AppConfig()->Modified = false;
        form.LoadWorkrooms();
        QSignalSpy loaded(&form, &TfmMain::WorkroomsLoaded);
        ASSERT_TRUE(loaded.wait(30000));
        QStringList items;
        for (int i = 0; i < form.cbxWorkrooms->count(); ++i)
            items.append(form.cbxWorkrooms->itemText(i));
        // A name with a line break is shown on one line; the entry keeps the name itself.
        EXPECT_EQ(items, (QStringList{QStringLiteral("z"), QStringLiteral("<b>四\\r\\n车间"),
                                      QStringLiteral("一车间"), QStringLiteral("Hall-X"),
                                      QStringLiteral("三车间")}));
        EXPECT_EQ(form.WorkroomOf(1), QStringLiteral("<b>四\r\n车间"));
        EXPECT_EQ(form.cbxWorkrooms->currentIndex(), c.selected) << c.saved;
        EXPECT_FALSE(AppConfig()->Modified) << "restoring is not a choice: nothing stored";
        EXPECT_EQ(form.FieldsShown, false) << "and nothing drawn";
    }

    // The user's choice is stored and drawn.
    form.dtpFrom->SetDateTime(Time(12, 0));
    form.cbxWorkrooms->setCurrentIndex(4);
    ASSERT_TRUE(WaitForDrawing(form));
    EXPECT_EQ(AppConfig()->GetValue(key), QStringLiteral("三车间"));
    EXPECT_TRUE(form.FieldsShown);
    admin->Exec(QStringLiteral("delete from machines"));
}

// A full disk: the render fails with a message and a non-zero exit, and neither the render nor
// the window's "保存图片…" touches the picture they would replace.
TEST_F(FullDiskDbTest, AFullDiskKeepsTheOldPictureAndSaysSo) {
    const QString disk = FullDiskFolder();
    if (disk.isEmpty())
        return RunCurrentTestOnFullDisk();
    const QString png = disk + QStringLiteral("/view.png");
    const QByteArray old(20000, 'o');
    SaveFileSafely(png, old);
    FillDisk(disk);

    QProcess render;
    render.start(QStringLiteral(ZUDAZU_EXECUTABLE),
                 {QStringLiteral("--render=") + png, QStringLiteral("--workroom=三车间"),
                  QStringLiteral("--time=") + Stamp(12, 1).left(16), QStringLiteral("--size=300x280"),
                  QStringLiteral("--csv=") + disk + QStringLiteral("/grid.csv")});
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_NE(render.exitCode(), 0);
    const QString error = QString::fromUtf8(render.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("磁盘空间不足"))) << error.toStdString();

    TfmMain form(*dm);
    ShowForm(form);
    ASSERT_TRUE(Draw(form, Time(12, 0), true, false));
    const std::string saved = ErrorOf([&] { form.SaveView(png); });
    EXPECT_NE(saved.find("磁盘空间不足"), std::string::npos) << saved;
    // Printing through a temporary folder on the full disk says it in the same words, and leaves
    // no part of a page behind.
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", disk.toUtf8());
    form.OpenPrintPage = [](const QString&) { return true; };
    const std::string printed = ErrorOf([&] { form.PrintView(); });
    qputenv("TMPDIR", tmp);
    EXPECT_NE(printed.find("磁盘空间不足"), std::string::npos) << printed;

    QFile kept(png);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), old);
    QStringList left = QDir(disk).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("filler"), QStringLiteral("view.png")}));
}

// Twenty changes of the time within a second while the readings are slow to come (the table is
// locked by another session): the panes say they wait, and once the table is free exactly one
// drawing follows, of the last time chosen, with nothing queued behind it.
TEST_F(NewestWinsDbTest, TwentyChangesOfTheTimeEndInOneDrawingOfTheLast) {
    TfmMain form(*dm);
    ShowForm(form);
    std::vector<QString> drawn;
    QObject::connect(&form, &TfmMain::DrawingEnded, [&](const TfmMain::TDrawingOutcome& Outcome) {
        drawn.push_back(Outcome.Error.isEmpty() ? form.lbDateTime->text() : Outcome.Error);
    });
    TLockedReadings locked(db);
    const QImage before = form.imgTemp->Picture().copy();
    QElapsedTimer changes;
    changes.start();
    for (int i = 0; i < 20; ++i) {
        form.dtpFrom->SetDateTime(Time(11, 50) + i / 1440.0);
        form.dtpFromEditingDone();
        QTest::qWait(40);
    }
    EXPECT_LT(changes.elapsed(), 1500) << "the window took every change at once";
    EXPECT_TRUE(form.WaitingForReadings());
    EXPECT_TRUE(drawn.empty());
    EXPECT_NE(form.imgTemp->Picture(), before) << "the panes say that they wait";
    locked.Unlock();
    ASSERT_TRUE(WaitForDrawing(form));
    QTest::qWait(500);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], Stamp(12, 9).left(16));
    EXPECT_TRUE(form.FieldsShown);
    EXPECT_FALSE(dm->Worker().Running()) << "no drawing queued behind the last";
    EXPECT_EQ(form.Layout()->LoadedTime, Time(12, 9));
}

// Text from the plant's tables shown as the characters it holds: a plan whose machine numbers,
// saver and workroom name carry markup and line breaks, drawn in a real window against the
// private database server. No label takes it as rich text, no tooltip is rich, and a picture
// that the markup names (a FIFO, which would block the window for good) is never opened.

#include "app/main_form.h"

#include "app/date_time_picker.h"
#include "app/plan_form.h"
#include "common/seams.h"
#include "common/test_db.h"
#include "common/window_db_fixture.h"
#include "common/window_wait.h"
#include "model/room_plan.h"
#include "plantdb/plan_store.h"
#include "support/plain_text.h"
#include "support/safe_save.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A picture named by relative path: the test runs in a folder of its own where "ff" is a FIFO.
const QString kPicture = QStringLiteral("<img src=ff>");
const QString kBold = QStringLiteral("<b>B</b>");

class TableTextDbTest : public TWindowDbFixture {
protected:
    TableTextDbTest() : TWindowDbFixture(QDate(2034, 6, 1)) {}
    void SetUp() override {
        TWindowDbFixture::SetUp();
        if (dm)
            PlanStore::CreateTables(dm->AppDBTran);
    }
    // The markup machine runs hot: the floor line names it.
    QStringList Samples() const override {
        QStringList rows;
        for (const auto& [name, t] : {std::pair{kPicture, 40.0},
                                      {kBold, 22.0},
                                      {QStringLiteral("BF9001"), 22.0},
                                      {QStringLiteral("BF9002"), 22.5}})
            rows.append(TAdminDb::Sample(name, Stamp(12, 0), t, 55));
        return rows;
    }
    void Clean() override {
        TWindowDbFixture::Clean();
        for (const char* table : {"workroom_plans", "workroom_plan_machines"})
            admin->Exec(QStringLiteral("delete from %1 where workroom = :w").arg(QString::fromLatin1(table)),
                        {{QStringLiteral("w"), room}});
    }
    TRoomPlan Plan() const {
        TRoomPlan plan;
        plan.Workroom = room;
        plan.Width = 40000;
        plan.Length = 60000;
        plan.LeftX = 10000;
        plan.RightX = 30000;
        plan.Machines = {{kPicture, true, 5000},
                         {kBold, true, 50000},
                         {QStringLiteral("BF9002"), false, 5000},
                         {QStringLiteral("BF9001"), false, 50000}};
        return plan;
    }

    const QString room = QStringLiteral("标记\r\n车间");
};

// Every label under Root that shows Marker shows it as plain text, and no tooltip is rich text.
void ExpectPlain(QWidget& Root, const QString& Marker, const char* Where) {
    int shown = 0;
    for (QLabel* label : Root.findChildren<QLabel*>()) {
        if (!label->text().contains(Marker))
            continue;
        ++shown;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << Where << ": " << label->objectName().toStdString();
    }
    EXPECT_GT(shown, 0) << Where << ": no label shows " << Marker.toStdString();
    for (QWidget* w : Root.findChildren<QWidget*>())
        EXPECT_FALSE(Qt::mightBeRichText(w->toolTip()) && w->toolTip().contains(QStringLiteral("<img")))
            << Where << ": " << w->objectName().toStdString() << " " << w->toolTip().toStdString();
}

} // namespace

TEST(PlainText, ToolTipsThatLookLikeMarkupAreEscaped) {
    const struct {
        const char* Text;
        const char* Shown; // as the tooltip takes it
    } cases[] = {
        {"BF3001 温度 自 07:00", "BF3001 温度 自 07:00"},
        {"<img src=ff>", "<p style='white-space:pre'>&lt;img src=ff&gt;</p>"},
        {"<b>x</b>\n第二行", "<p style='white-space:pre'>&lt;b&gt;x&lt;/b&gt;\n第二行</p>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlainToolTip(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Shown)) << c.Text;
    EXPECT_EQ(PlainLine(QStringLiteral("三车间\r\n<b>")), QStringLiteral("三车间\\r\\n<b>"));
}

#ifndef Q_OS_WIN
TEST_F(TableTextDbTest, MarkupFromTheTablesShowsLiterallyAndNamesNoPicture) {
    // The window's folder holds the FIFO the markup names. A reader that opened it would block
    // until a writer comes: a writer waits here for every reader, so that such a reader ends
    // and the test fails instead of hanging.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home.Path()));
    struct TBack {
        QString Dir;
        ~TBack() { QDir::setCurrent(Dir); }
    } back{cwd};
    ASSERT_EQ(::mkfifo("ff", 0600), 0);
    std::atomic<bool> over{false}, opened{false};
    std::thread writer([&] {
        while (!over) {
            const int fd = ::open((home.Path() + QStringLiteral("/ff")).toLocal8Bit().constData(), O_WRONLY);
            if (fd < 0)
                break;
            if (!over)
                opened = true;
            ::close(fd);
        }
    });
    struct TRelease {
        std::atomic<bool>& Over;
        std::thread& Writer;
        QString Fifo;
        ~TRelease() {
            Over = true;
            const int fd = ::open(Fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
            Writer.join();
            if (fd >= 0)
                ::close(fd);
        }
    } release{over, writer, home.Path() + QStringLiteral("/ff")};

    TRoomPlan plan = Plan();
    PlanStore::Save(dm->AppDBTran, plan, kPicture);
    QStringList boxes;
    const TMessageBoxSeam seam([&](const QString& Text) { boxes.append(Text); });
    TfmMain form(*dm);
    ShowWorkroom(form, QSize(1000, 700));
    {
        const QSignalBlocker block(form.cbxWorkrooms);
        form.cbxWorkrooms->addItem(room);
    }
    form.dtpFrom->SetDateTime(Time(12, 0));
    form.cbxWorkrooms->setCurrentIndex(1); // as the user chooses it
    ASSERT_TRUE(WaitForDrawing(form));
    ASSERT_TRUE(form.FieldsShown) << form.PanesText().toStdString();
    EXPECT_TRUE(form.lbFloorState->text().contains(kPicture)) << form.lbFloorState->text().toStdString();
    form.ShowSidePanel(true);
    form.SelectMachine(kPicture);
    form.grab(); // every label laid out and painted
    ExpectPlain(form, kPicture, "window");
    EXPECT_FALSE(form.windowTitle().contains(QLatin1Char('\n'))) << form.windowTitle().toStdString();
    EXPECT_TRUE(form.windowTitle().contains(QStringLiteral("标记\\r\\n车间")))
        << form.windowTitle().toStdString();
    EXPECT_FALSE(form.lbFloorState->text().contains(QLatin1Char('\n')));

    // The plan window: who saved the plan, and a bad line of an imported file.
    form.sbtPlan->setVisible(true);
    form.sbtPlan->click();
    auto* window = form.findChild<TfmPlan*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->lbState->text().contains(kPicture)) << window->lbState->text().toStdString();
    EXPECT_FALSE(window->windowTitle().contains(QLatin1Char('\n')));
    const QString bad = home.Path() + QStringLiteral("/bad.csv");
    SaveFileSafely(bad, "room,40000,60000,10000,30000\n<b>B</b>,X,5000\n");
    window->ImportFile(bad);
    EXPECT_TRUE(window->lbMessage->text().contains(kBold)) << window->lbMessage->text().toStdString();
    window->grab();
    ExpectPlain(*window, kPicture, "plan window");
    ExpectPlain(*window, kBold, "plan window's message");
    window->close();
    EXPECT_FALSE(opened) << "the FIFO named in the plan was opened";
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}
#endif

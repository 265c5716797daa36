// The shift report: which shift is the last whole one, and the report written from the command
// line against the private server, as CSV and as PDF.
#include "app/main_form.h"
#include "app/report_form.h"
#include "common/pdf_text.h"
#include "common/qt_print.h"
#include "common/run_program.h"
#include "common/window_db_fixture.h"
#include "common/window_wait.h"
#include "plantdb/alarm_store.h"
#include "report/shift_report.h"
#include "support/app_cfg.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <zip.h>

namespace {

// Takes text to the minute in exactly this pattern, so the table below can give its times as plain
// strings.
TDateTime At(const char* Text) {
    return QDateTimeToDateTime(
        QDateTime::fromString(QString::fromLatin1(Text), QStringLiteral("yyyy-MM-dd hh:mm")));
}

// The shift still running at Now is never the answer. At 12:50 the 08:00 shift is running, so the
// last whole one is 00:00 to 08:00. At 16:00 sharp the 08:00 shift has just ended and already
// counts. With a single start, 06:00, a shift lasts a day: 05:00 on the 18th lies in the shift
// begun on the 17th, so the answer runs from the 16th to the 17th.
TEST(ShiftTimesTest, TheLastWholeShiftOfTheSettings) {
    const struct {
        const char* Starts;
        const char* Now;
        const char* From;
        const char* To;
    } cases[] = {
        {"08:00,16:00,00:00", "2026-12-18 12:50", "2026-12-18 00:00", "2026-12-18 08:00"},
        {"08:00,16:00,00:00", "2026-12-18 16:00", "2026-12-18 08:00", "2026-12-18 16:00"},
        {"08:00,16:00,00:00", "2026-12-18 07:59", "2026-12-17 16:00", "2026-12-18 00:00"},
        {"08:00,16:00,00:00", "2026-12-18 00:10", "2026-12-17 16:00", "2026-12-18 00:00"},
        {"8:00，20:00", "2026-12-18 21:00", "2026-12-18 08:00", "2026-12-18 20:00"},
        {"06:00", "2026-12-18 05:00", "2026-12-16 06:00", "2026-12-17 06:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Starts) + " at " + c.Now);
        // The starts may come in any order, with a full-width comma and with a one-digit hour, as
        // the rows of the table show.
        const QList<QTime> starts = ParseShiftStarts(QString::fromUtf8(c.Starts));
        ASSERT_FALSE(starts.isEmpty());
        TDateTime from = 0, to = 0;
        LastWholeShift(At(c.Now), starts, from, to);
        // Both sides go through WallClockMs, so whole milliseconds are compared and not TDateTime
        // values.
        EXPECT_EQ(WallClockMs(from), WallClockMs(At(c.From)));
        EXPECT_EQ(WallClockMs(to), WallClockMs(At(c.To)));
    }
    // One bad entry spoils the whole list: an hour past 23, the same start given twice, or words.
    // The empty list is the sign for "not usable", on which ShiftStarts() falls back to its
    // default.
    for (const char* bad : {"", "25:00", "08:00,08:00", "早班"})
        EXPECT_TRUE(ParseShiftStarts(QString::fromUtf8(bad)).isEmpty()) << bad;
    // The result is sorted by time of day, whatever the order in the text.
    EXPECT_EQ(ParseShiftStarts(QStringLiteral("16:00,00:00,08:00")),
              QList<QTime>({QTime(0, 0), QTime(8, 0), QTime(16, 0)}));
}

// The settings file's shift starts and excursion rules; what cannot be used keeps its default.
TEST(ShiftTimesTest, TheSettingsGiveTheShiftsAndTheRules) {
    TTempHome home;
    QDir().mkpath(home.AppDir());
    {
        // The block closes the file, and so flushes it, before the settings are read from it.
        QFile cfg(home.AppDir() + QStringLiteral("zudazu.cfg"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        // Three kinds of value: 3 is taken, abc is no number, and 9 is a number that is refused
        // all the same, so a margin has an upper limit as well.
        cfg.write(QStringLiteral("班报.班次开始=07:30,19:30\r\n超限.最短分钟=3\r\n超限.温度回差=abc\r\n"
                                 "超限.绝对湿度回差=9\r\n")
                      .toUtf8());
    }
    // Has to come after the file is written. AppConfig() is used below while this object lives.
    TAppConfigLifetime settings;
    EXPECT_EQ(ShiftStarts(), QList<QTime>({QTime(7, 30), QTime(19, 30)}));
    const TExcursionRules rules = TExcursionRules::FromSettings();
    EXPECT_EQ(rules.MinMinutes, 3);
    EXPECT_EQ(rules.TempMargin, 0.5);
    EXPECT_EQ(rules.AbsHumMargin, 0.5);
    // ShiftStarts() reads the setting at each call, so the change shows at once. An unusable text
    // gives the built-in three shifts, not the 07:30 and 19:30 that were valid before.
    AppConfig()->SetValue(QStringLiteral("班报.班次开始"), QStringLiteral("早班"));
    EXPECT_EQ(ShiftStarts(), QList<QTime>({QTime(0, 0), QTime(8, 0), QTime(16, 0)}));
}

// 三车间 from 07:00 to 10:00, a sample every two minutes: BF3070 at 38.5 degC (the same absolute
// humidity) from 08:30 to 09:00, BF3048 silent.
// (Tests run side by side: each suite has a day of its own.)
class ReportDbTest : public TWindowDbFixture {
protected:
    explicit ReportDbTest(QDate Day = QDate(2032, 3, 11)) : TWindowDbFixture(Day) {}
    // Gives 90 samples for each machine that reports, from 07:00 to 09:58. The machine number is
    // 3001 + i, so i = 47 is the silent BF3048 and i = 69 the hot BF3070. The expected figures of
    // the tests below are worked out from these rows, so a change here changes them too.
    QStringList Samples() const override {
        QStringList rows;
        for (int i = 0; i < 120; ++i) {
            if (i == 47)
                continue;
            for (int m = 7 * 60; m < 10 * 60; m += 2) {
                // 15 samples are hot, 08:30 to 08:58. The end is exclusive, so 09:00 is back to
                // normal.
                const bool hot = i == 69 && m >= 8 * 60 + 30 && m < 9 * 60;
                // The normal temperatures run from 28.00 for BF3001 to 30.38 for BF3120, well
                // under the limit of 35. The lower relative humidity of the hot samples keeps the
                // absolute humidity inside its range, so that BF3070 has one excursion and not
                // two.
                rows.append(TAdminDb::Sample(QStringLiteral("BF%1").arg(3001 + i), Stamp(m / 60, m % 60),
                                             hot ? 38.5 : 28 + 0.02 * i, hot ? 37.5 : 65));
            }
        }
        return rows;
    }
    // The span starts an hour after the first sample. A count of 60 samples for a machine, not 90,
    // therefore shows that the start was applied. The first 16 characters of a stamp are the date
    // and the time to the minute.
    QStringList Shift() const {
        return {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=") + Stamp(8, 0).left(16),
                QStringLiteral("--to=") + Stamp(10, 0).left(16)};
    }
};

// Runs the program three times over the same span. Only the ending of the file name changes, and
// it alone picks CSV, workbook or PDF.
TEST_F(ReportDbTest, TheCsvHasItsTablesAndThePdfItsPages) {
    // The name is also the stem for the other tables: 班报-超限.csv and its like are written beside
    // it.
    const QString csv = home.Path() + QStringLiteral("/班报.csv");
    QString out;
    ASSERT_EQ(RunProgram(QStringList{QStringLiteral("--report=") + csv} + Shift(), out), 0)
        << out.toStdString();
    // The silent BF3048 is counted too: the number is that of the machines on the plan, not of
    // those with readings.
    EXPECT_TRUE(out.contains(QStringLiteral("120 台机台"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << "no stray warning of Qt's";
    EXPECT_TRUE(out.contains(QStringLiteral("超限 1 次"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("超限 BF3070 温度 38.5℃（高于 35℃）"))) << out.toStdString();
    // A file a table, numbers in number columns, units in the headers.
    const auto read = [](const QString& Path) {
        // Checks the UTF-8 byte order mark and cuts its three bytes off, or the first header would
        // not compare equal. The file ends with a line break, so the split leaves one empty
        // element at the end.
        QFile file(Path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Path.toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << Path.toStdString();
        return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    };
    const QStringList lines = read(csv);
    // Header, 120 machines and the empty element after the last line break. It is an ASSERT
    // because the code below uses fixed indexes up to 121.
    ASSERT_EQ(lines.size(), 1 + 120 + 1);
    EXPECT_EQ(lines[0],
              QStringLiteral("机台,读数条数,最低温度(℃),平均温度(℃),最高温度(℃),最低相对湿度(%),"
                             "平均相对湿度(%),最高相对湿度(%),最低绝对湿度(g/m³),平均绝对湿度(g/m³),"
                             "最高绝对湿度(g/m³),超限分钟,无读数分钟"));
    // A machine: its samples inside the shift (60, every two minutes) and its minutes.
    EXPECT_EQ(lines[1].left(10), QStringLiteral("BF3001,60,"));
    // Lowest, mean and highest temperature are equal, as BF3001 has i = 0 and stays at 28 + 0.02 ×
    // 0.
    EXPECT_EQ(lines[1].section(QLatin1Char(','), 2, 4), QStringLiteral("28.00,28.00,28.00"));
    // The machines in the plan's order: found by number.
    const auto row = [&](const QString& Machine) {
        // Starts at 1 to pass over the header. The comma after the number makes the whole first
        // column match. A machine that is not there gives an empty string, which fails the
        // comparison at the caller.
        for (qsizetype i = 1; i <= 120; ++i)
            if (lines[i].startsWith(Machine + QLatin1Char(',')))
                return lines[i];
        return QString();
    };
    // A machine without samples keeps its row: count 0, nine empty figures instead of zeros, no
    // minutes outside, and all 120 minutes of the span without a reading.
    EXPECT_EQ(row(QStringLiteral("BF3048")), QStringLiteral("BF3048,0,,,,,,,,,,0,120"));
    const QStringList hot = row(QStringLiteral("BF3070")).split(QLatin1Char(','));
    ASSERT_EQ(hot.size(), 13);
    EXPECT_EQ(hot[0], QStringLiteral("BF3070"));
    // The highest temperature is that of a single sample, while the minutes outside come from
    // averages.
    EXPECT_EQ(hot[4], QStringLiteral("38.50"));
    // The averages of two-minute samples: outside while more than 6 of the 10 around are hot.
    EXPECT_GT(hot[11].toInt(), 20);
    // BF3070 is normally at 29.38. With 6 hot samples of 10 the mean is 29.38 + 0.6 × 9.12 =
    // 34.85, still inside; with 7 it is 35.76, outside. The excursion is therefore shorter than
    // the half hour of hot samples, and the test gives bounds instead of an exact figure.
    EXPECT_LT(hot[11].toInt(), 30);
    EXPECT_EQ(hot[12], QStringLiteral("0"));
    EXPECT_EQ(lines[121], QString()); // the file's last line break
    const QStringList excursions = read(home.Path() + QStringLiteral("/班报-超限.csv"));
    // Header, the one excursion and the empty element at the end.
    ASSERT_EQ(excursions.size(), 3);
    EXPECT_EQ(excursions[0],
              QStringLiteral("超限机台,超限的量,方向,开始,开始前已超限,结束,仍超限,分钟,温度峰值(℃),"
                             "绝对湿度峰值(g/m³),峰值时间"));
    const QStringList e = excursions[1].split(QLatin1Char(','));
    ASSERT_EQ(e.size(), 11) << excursions[1].toStdString();
    EXPECT_EQ(e.mid(0, 3),
              (QStringList{QStringLiteral("BF3070"), QStringLiteral("温度"), QStringLiteral("偏高")}));
    // Only the date and the blank after it are compared, as the exact start depends on the
    // averaging.
    EXPECT_TRUE(e[3].startsWith(Stamp(8, 0).left(11))) << e[3].toStdString();
    // The first hot sample is at 08:30, half an hour into the span, so the excursion did not begin
    // before it.
    EXPECT_EQ(e[4], QStringLiteral("否"));
    EXPECT_EQ(e[8], QStringLiteral("38.50")) << "the peak a number, its unit in the header";
    // The excursion is one of temperature, so the column for the humidity peak stays empty.
    EXPECT_EQ(e[9], QString());
    const QStringList floor = read(home.Path() + QStringLiteral("/班报-容许区域.csv"));
    // One row for each minute of the two hours. That this is 120, like the number of machines, is
    // chance. The end is exclusive: the last row is 09:59.
    ASSERT_EQ(floor.size(), 1 + 120 + 1);
    EXPECT_EQ(floor[0], QStringLiteral("时间,容许区域占比(%)"));
    EXPECT_EQ(floor[1].section(QLatin1Char(','), 0, 0), Stamp(8, 0).left(16));
    EXPECT_EQ(floor[120].section(QLatin1Char(','), 0, 0), Stamp(9, 59).left(16));
    // The machines ranked: BF3070, the one that left the range, first, with its excess beyond
    // 35 ℃; every machine once.
    const QStringList ranking = read(home.Path() + QStringLiteral("/班报-排名.csv"));
    // The silent machine is ranked as well, so all 120 have a row.
    ASSERT_EQ(ranking.size(), 1 + 120 + 1);
    EXPECT_EQ(ranking[0],
              QStringLiteral("名次,机台,超限分钟,温度最大超限(℃),绝对湿度最大超限(g/m³),无读数分钟"));
    const QStringList first = ranking[1].split(QLatin1Char(','));
    ASSERT_EQ(first.size(), 6) << ranking[1].toStdString();
    EXPECT_EQ(first.mid(0, 2), (QStringList{QStringLiteral("1"), QStringLiteral("BF3070")}));
    EXPECT_GT(first[2].toInt(), 0);
    // The peak less the limit: 38.50 − 35 = 3.50.
    EXPECT_EQ(first[3], QStringLiteral("3.50"));
    EXPECT_EQ(ranking[2].section(QLatin1Char(','), 2, 2), QStringLiteral("0"))
        << "no other machine was outside";

    // The same as a workbook: a sheet a table, numbers and times the spreadsheet's own.
    const QString xlsx = home.Path() + QStringLiteral("/班报.xlsx");
    ASSERT_EQ(RunProgram(QStringList{QStringLiteral("--report=") + xlsx} + Shift(), out), 0)
        << out.toStdString();
    int error = 0;
#ifdef Q_OS_WIN
    const QByteArray bookPath = xlsx.toUtf8(); // libzip takes UTF-8 names there
#else
    // On Unix a file name is a string of bytes, and encodeName gives those Qt itself used for this
    // path.
    const QByteArray bookPath = QFile::encodeName(xlsx);
#endif
    // The workbook is a zip archive, read here directly with libzip, so the test sees the XML as
    // it was stored.
    zip_t* book = zip_open(bookPath.constData(), ZIP_RDONLY, &error);
    ASSERT_NE(book, nullptr) << "not a zip archive";
    // A part that is missing gives an empty text, so the check on its content fails instead of the
    // read.
    const auto part = [&](const char* Name) {
        QByteArray bytes;
        if (zip_file_t* f = zip_fopen(book, Name, 0)) {
            char buffer[65536];
            // zip_fread returns 0 at the end and a negative number on an error; the loop stops at
            // both.
            for (zip_int64_t n; (n = zip_fread(f, buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, static_cast<qsizetype>(n));
            zip_fclose(f);
        }
        return QString::fromUtf8(bytes);
    };
    const QString workbook = part("xl/workbook.xml");
    for (const char* sheet : {"机台", "超限", "容许区域", "排名"})
        EXPECT_TRUE(workbook.contains(QStringLiteral("name=\"%1\"").arg(QString::fromUtf8(sheet)))) << sheet;
    // BF3001's samples (B4) and BF3070's peak (I4 of the excursions) are numbers, not text; the
    // excursion's start (D4) a number of days in a date format.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<c r=\"B4\" s=\"\\d+\"><v>60</v></c>"))
                    .match(part("xl/worksheets/sheet1.xml"))
                    .hasMatch());
    const QString sheet2 = part("xl/worksheets/sheet2.xml");
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("<c r=\"I4\" s=\"\\d+\"><v>38.5</v></c>")).match(sheet2).hasMatch())
        << sheet2.left(2000).toStdString();
    // The whole part is the day number of the spreadsheet's calendar and the fraction the time of
    // day. 2032-03-11 is day 48284, and 08:30 would be about .354. The pattern asks for a
    // fraction, so a date without its time does not pass.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<c r=\"D4\" s=\"\\d+\"><v>4\\d{4}\\.\\d+</v></c>"))
                    .match(sheet2)
                    .hasMatch());
    EXPECT_TRUE(part("xl/styles.xml").contains(QStringLiteral("yyyy-mm-dd hh:mm")));
    EXPECT_TRUE(part("docProps/core.xml").contains(QStringLiteral("zudazu")));
    // Has to follow the last call of part(), which reads from the open archive.
    zip_close(book);

    const QString pdf = home.Path() + QStringLiteral("/班报.pdf");
    ASSERT_EQ(RunProgram(QStringList{QStringLiteral("--report=") + pdf} + Shift(), out), 0)
        << out.toStdString();
    QFile pdfFile(pdf);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    const QByteArray document = pdfFile.readAll();
    EXPECT_TRUE(document.startsWith("%PDF-"));
    // The Chinese fonts travel inside the file; A4 pages for the summary, the alarms, notes and
    // handovers, the map, the machines (three) and the pictures.
    EXPECT_TRUE(document.contains("/FontFile2"));
    // The [^s] keeps the page tree's /Pages out of the count. Latin-1 turns each byte into one
    // character, so the binary parts of the file do no harm to the search. One page each for
    // summary, records, map and pictures and three for the machines make 7.
    EXPECT_EQ(QString::fromLatin1(document).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))),
              7);
    EXPECT_TRUE(document.contains("/MediaBox [0 0 595.000000 842.000000]"));
    // The text layer is the text drawn: every machine number, the workroom, the words; no
    // look-alike character; and the document says what it is.
    for (const char* tool : {"pdftotext", "mutool"}) {
        // Set by ExtractedPdfText: it tells a tool that is not installed from a PDF without text.
        bool found = false;
        const QString text = ExtractedPdfText(QString::fromLatin1(tool), pdf, found);
        if (!found && QLatin1String(tool) == QLatin1String("mutool"))
            continue; // the second opinion, where it is installed
#ifdef Q_OS_WIN
        if (!found)
            continue; // the tools are Linux programs: the Linux build's tests read its PDFs
#endif
        ASSERT_TRUE(found) << tool << " is not installed (./run deps installs it)";
        // The silent BF3048 is expected as well; having no readings does not take it off the
        // report.
        for (int i = 0; i < 120; ++i)
            EXPECT_TRUE(text.contains(QStringLiteral("BF%1").arg(3001 + i))) << tool << ": BF" << 3001 + i;
        for (const QString& word :
             {QStringLiteral("三车间"), QStringLiteral("无读数"), QStringLiteral("最高"),
              QStringLiteral("～"), QStringLiteral("g/m³"), QStringLiteral("38.50℃")})
            EXPECT_TRUE(text.contains(word)) << tool << ": " << word.toStdString();
        EXPECT_EQ(LookAlikesIn(text), QString()) << tool;
    }
    // These are looked for in the raw bytes of the file, so the exact spelling counts, down to the
    // capitals of the hex digits, and the entries must not be compressed.
    for (const char* said : {"/Author <FEFF007A007500640061007A0075>", "/Lang <FEFF007A0068002D0043004E>",
                             "<dc:language><rdf:Bag><rdf:li>zh-CN</rdf:li>", "/Subject <FEFF"})
        EXPECT_TRUE(document.contains(said)) << said;
}

class ReportWindowDbTest : public ReportDbTest {
protected:
    // Only the day differs. The samples and the span are built from Stamp(), so they move along
    // with it.
    ReportWindowDbTest() : ReportDbTest(QDate(2032, 3, 15)) {}
};

// The window's report: the last whole shift offered, the chosen span written on the worker,
// a report given up with Esc writing nothing.
TEST_F(ReportWindowDbTest, TheWindowWritesTheChosenShift) {
    TRoomPlan plan;
    ASSERT_TRUE(BuiltInPlan(QStringLiteral("三车间"), plan));
    // The last argument stands for the present time. At 10:30 the shift from 08:00 is still
    // running, so the form offers 00:00 to 08:00, which holds only an hour of samples; SetSpan
    // then picks the two hours the expected counts are based on.
    TfmReport form(nullptr, dm->Worker(), plan, Time(10, 30));
    EXPECT_EQ(WallClockMs(form.From()), WallClockMs(Time(0, 0)));
    EXPECT_EQ(WallClockMs(form.To()), WallClockMs(Time(8, 0)));
    form.SetSpan(Time(8, 0), Time(10, 0));
    const QString csv = home.Path() + QStringLiteral("/window.csv");
    form.Write(csv);
    // Write returns while the worker is still busy. Until it is done the form counts as busy and
    // its button is off, so a second report cannot be started with it.
    EXPECT_TRUE(form.Busy());
    EXPECT_FALSE(form.btnPdf->isEnabled());
    // qWaitFor keeps the event loop running, which the worker's answer needs to reach the form.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Busy(); }, 30000));
    EXPECT_TRUE(form.lbMessage->text().startsWith(QStringLiteral("已写出 ") + csv))
        << form.lbMessage->text().toStdString();
    EXPECT_TRUE(form.lbMessage->text().contains(QStringLiteral("超限 1 次")));
    // A file a table, each named in the message.
    for (const auto& [name, lines] : {std::pair{QStringLiteral("/window.csv"), 1 + 120},
                                      {QStringLiteral("/window-超限.csv"), 1 + 1},
                                      {QStringLiteral("/window-容许区域.csv"), 1 + 120}}) {
        QFile file(home.Path() + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // Counts line breaks and not split elements, so there is no empty last one to add as in
        // the test above.
        EXPECT_EQ(QString::fromUtf8(file.readAll()).count(QStringLiteral("\r\n")), lines)
            << name.toStdString();
        EXPECT_TRUE(form.lbMessage->text().contains(home.Path() + name)) << name.toStdString();
    }

    // Given up: nothing written, the window free again.
    const QString pdf = home.Path() + QStringLiteral("/given-up.pdf");
    form.Write(pdf);
    ASSERT_TRUE(form.Busy());
    QTest::keyClick(&form, Qt::Key_Escape);
    // Esc frees the form at once, without waiting for the worker to stop.
    EXPECT_FALSE(form.Busy());
    EXPECT_EQ(form.lbMessage->text(), QStringLiteral("已取消"));
    // Gives a worker that did not stop the time to write its file; checked at once, the file could
    // be missing merely because it was not written yet.
    QTest::qWait(1500);
    EXPECT_FALSE(QFile::exists(pdf));
    // A name the report cannot be written as.
    form.Write(home.Path() + QStringLiteral("/r.txt"));
    // The name is refused before any work starts, so the form is not busy even for a moment.
    EXPECT_FALSE(form.Busy());
    EXPECT_TRUE(form.lbMessage->text().startsWith(QStringLiteral("班报只写成 PDF、Excel 或 CSV")));

    // "班报…" in the main window opens it for the workroom drawn.
    TfmMain main(*dm);
    ShowWorkroom(main);
    ASSERT_TRUE(Draw(main, Time(9, 0), true, false));
    main.sbtReport->click();
    // The form is found as a child of the main window, which therefore owns it.
    auto* opened = main.findChild<TfmReport*>();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(opened->windowTitle(), QStringLiteral("班报 — 车间 三车间"));
    opened->btnClose->click();
    // The form is still used after its close button was clicked, so closing must hide it and not
    // delete it on the spot.
    EXPECT_FALSE(opened->isVisible());
}

class ReportFailureDbTest : public ReportDbTest {
protected:
    ReportFailureDbTest() : ReportDbTest(QDate(2032, 3, 13)) {}
};

// Each case must end with code 1 and its own message. Four of the five name kept.csv as their
// target, among them the span without data, which is found out only by asking the database. The
// file must therefore not be opened for writing before the data is there.
TEST_F(ReportFailureDbTest, WhatCannotBeReportedSaysWhyAndKeepsTheFile) {
    const QString kept = home.Path() + QStringLiteral("/kept.csv");
    {
        // The block closes the file, so its text is on disk before the program runs.
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old report");
    }
    const struct {
        QStringList Arguments;
        QString Says;
    } cases[] = {
        {QStringList{QStringLiteral("--report=") + home.Path() + QStringLiteral("/r.png")} + Shift(),
         QStringLiteral("班报只写成 PDF、Excel 或 CSV")},
        {{QStringLiteral("--report=") + kept, QStringLiteral("--workroom=三车间"),
          QStringLiteral("--time=") + Stamp(8, 0).left(16)},
         QStringLiteral("--time 与 --to 要一起给出")},
        {{QStringLiteral("--report=") + kept, QStringLiteral("--workroom=三车间"),
          QStringLiteral("--time=") + Stamp(20, 0).left(16), QStringLiteral("--to=") + Stamp(22, 0).left(16)},
         QStringLiteral("之间没有温湿度数据")},
        {{QStringLiteral("--report=") + kept, QStringLiteral("--workroom=八车间"),
          QStringLiteral("--time=") + Stamp(8, 0).left(16), QStringLiteral("--to=") + Stamp(10, 0).left(16)},
         QStringLiteral("车间 八车间 没有平面布置图")},
        {{QStringLiteral("--report=") + kept, QStringLiteral("--workroom=三车间"),
          QStringLiteral("--time=") + Stamp(8, 0).left(16), QStringLiteral("--to=") + Stamp(7, 0).left(16)},
         QStringLiteral("--to 应晚于 --time")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Says.toStdString());
        QString out;
        EXPECT_EQ(RunProgram(c.Arguments, out), 1);
        EXPECT_TRUE(out.contains(c.Says)) << out.toStdString();
    }
    // One look after all cases is enough: a single case that wrote to the file would have changed
    // it for good.
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old report"));
}

// A shift's notes and handover from the command line, an alarm of the shift acknowledged after
// six minutes, and the report of the shift: the note's edit keeps its old text in its log, the
// handover is written once, signed by the next shift's leader only, and the report carries the
// alarm's figures, the note (on its list and in its pictures' time) and the signed handover.
class ShiftRecordsReportTest : public ReportDbTest {
protected:
    ShiftRecordsReportTest() : ReportDbTest(QDate(2032, 3, 12)) {}
    // Removes this day's records, so that the test can be run again: a handover left from an
    // earlier run would make the first --write fail, as it can be written only once.
    void Clean() override {
        ReportDbTest::Clean();
        const std::vector<std::pair<QString, QVariant>> day{{QStringLiteral("a"), Stamp(0, 0)},
                                                            {QStringLiteral("b"), Stamp(23, 59)}};
        // The log rows go before their notes. They are found through the ids in climate_notes, and
        // with the notes gone the subquery would find none and leave them behind. The alarms below
        // keep the same order.
        admin->Exec(
            QStringLiteral("delete from climate_note_log where note_id in (select id from climate_notes "
                           "where workroom = '三车间' and time_from between :a and :b)"),
            day);
        admin->Exec(
            QStringLiteral(
                "delete from climate_notes where workroom = '三车间' and time_from between :a and :b"),
            day);
        admin->Exec(
            QStringLiteral(
                "delete from climate_handovers where workroom = '三车间' and shift_to between :a and :b"),
            day);
        admin->Exec(
            QStringLiteral(
                "delete from climate_alarm_log where alarm_id in (select id from climate_alarms where "
                "workroom = '三车间' and start_time between :a and :b)"),
            day);
        admin->Exec(
            QStringLiteral(
                "delete from climate_alarms where workroom = '三车间' and start_time between :a and :b"),
            day);
    }
    // The program's output as User, its lines ended by "\n" (a Windows console writes "\r\n").
    int As(const char* User, const QStringList& Arguments, QString& Out) {
        // The program started next inherits this variable and takes the user's name from it. It
        // stays set after the call, so each call names its user anew.
        qputenv("USERNAME", User);
        const int code = RunProgram(Arguments, Out);
        Out.remove(QLatin1Char('\r'));
        return code;
    }
    QStringList Span() const {
        return {QStringLiteral("--workroom=三车间"), QStringLiteral("--time=") + Stamp(8, 0).left(16),
                QStringLiteral("--to=") + Stamp(10, 0).left(16)};
    }
};

TEST_F(ShiftRecordsReportTest, AHandoverWrittenAndSignedShowsInTheReportWithItsAlarmsAndNotes) {
    QString out;
    // The note starts at 07:30, before the shift. It must still be listed for the shift, as it
    // reaches into it.
    ASSERT_EQ(As("zhang",
                 {QStringLiteral("--note=空调检修"), QStringLiteral("--workroom=三车间"),
                  QStringLiteral("--machine=BF3070"), QStringLiteral("--time=") + Stamp(7, 30).left(16),
                  QStringLiteral("--to=") + Stamp(9, 0).left(16)},
                 out),
              0)
        << out.toStdString();
    // The id is known only from the program's output, and the edit below cannot be asked for
    // without it.
    const QRegularExpressionMatch added = QRegularExpression(QStringLiteral("已加备注 (\\d+)：")).match(out);
    ASSERT_TRUE(added.hasMatch()) << out.toStdString();
    // The edit names neither workroom nor machine. The list further down still shows BF3070, so
    // the note keeps its place when only text and times are given.
    ASSERT_EQ(As("zhang",
                 {QStringLiteral("--note=空调检修，延长"), QStringLiteral("--edit=") + added.captured(1),
                  QStringLiteral("--time=") + Stamp(7, 30).left(16),
                  QStringLiteral("--to=") + Stamp(9, 30).left(16)},
                 out),
              0)
        << out.toStdString();
    // A place off the plan and a machine not on it are refused.
    EXPECT_EQ(
        As("zhang",
           {QStringLiteral("--note=x"), QStringLiteral("--workroom=三车间"), QStringLiteral("--place=-5,3"),
            QStringLiteral("--time=") + Stamp(8, 0).left(16), QStringLiteral("--to=") + Stamp(9, 0).left(16)},
           out),
        1);
    EXPECT_EQ(As("zhang",
                 {QStringLiteral("--note=x"), QStringLiteral("--workroom=三车间"),
                  QStringLiteral("--machine=BF9999"), QStringLiteral("--time=") + Stamp(8, 0).left(16),
                  QStringLiteral("--to=") + Stamp(9, 0).left(16)},
                 out),
              1);
    EXPECT_TRUE(out.contains(QStringLiteral("没有机台“BF9999”"))) << out.toStdString();
    ASSERT_EQ(As("zhang", QStringList{QStringLiteral("--notes")} + Span(), out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("BF3070 空调检修，延长 07:30–09:30"))) << out.toStdString();
    // The log entry shows the note as it was before the edit, with the old end of 09:00 and the
    // old text.
    EXPECT_TRUE(out.contains(QStringLiteral("edit，原为：三车间 BF3070"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("09:00：空调检修")))
        << "the old text in the log: " << out.toStdString();

    // BF3070's alarm of the shift, raised at 08:35, acknowledged by wang at 08:41.
    TAlarm hot;
    hot.Workroom = QStringLiteral("三车间");
    hot.Machine = QStringLiteral("BF3070");
    // The start of the excursion, not the moment of the alarm. The time to acknowledge runs from
    // the raising at 08:35 to 08:41, which gives the 6.0 minutes expected in the report; from
    // 08:30 it would be 11.
    hot.Start = Time(8, 30);
    hot.Peak = 38.5;
    hot.Bound = 35;
    hot.Priority = TAlarmPriority::Medium;
    // Comes before the first alarm is stored, as the tables may not exist yet.
    AlarmStore::CreateTables(dm->AppDBTran);
    ASSERT_TRUE(AlarmStore::Raise(dm->AppDBTran, hot, *Raise(hot, Time(8, 35)).Action));
    // Act finds the alarm by its id, so it has to come after Raise. The function passed in makes
    // the change on the alarm it is given and returns the action for the log.
    ASSERT_TRUE(
        AlarmStore::Act(dm->AppDBTran, hot.Id, [&](TAlarm& A) {
            return Acknowledge(A, {QStringLiteral("wang"), QStringLiteral("PC-8")}, Time(8, 41), QString());
        }).Done());

    // The handover: the draft knows the note; written once; its writer cannot sign it.
    ASSERT_EQ(As("zhang", QStringList{QStringLiteral("--handover")} + Span(), out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("尚未写交接"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("本班备注（1 条）：\n  BF3070 空调检修，延长")))
        << out.toStdString();
    const QString text = home.Path() + QStringLiteral("/交接.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The line break inside the text is there on purpose: the CSV check at the end relies on
        // it.
        f.write(QStringLiteral("BF3070 空调检修到 09:30，温度已回落。\n请接班留意 BF3070。").toUtf8());
    }
    ASSERT_EQ(As("zhang",
                 QStringList{QStringLiteral("--handover"), QStringLiteral("--write"),
                             QStringLiteral("--text=") + text} +
                     Span(),
                 out),
              0)
        << out.toStdString();
    // Another user tries here, so the refusal comes from the handover being written already, not
    // from who wrote it.
    EXPECT_EQ(As("li", QStringList{QStringLiteral("--handover"), QStringLiteral("--write")} + Span(), out),
              1);
    EXPECT_TRUE(out.contains(QStringLiteral("不能再写"))) << out.toStdString();
    // This attempt has to come before wang's. Afterwards it would be refused for being signed
    // already and would no longer show that the writer cannot sign.
    EXPECT_EQ(As("zhang", QStringList{QStringLiteral("--sign")} + Span(), out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("写交接的人"))) << out.toStdString();
    ASSERT_EQ(
        As("wang", QStringList{QStringLiteral("--sign"), QStringLiteral("--comment=已知悉")} + Span(), out),
        0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("接班签收：wang@"))) << out.toStdString();
    // li did not write the handover, so only the signature already there can be the reason for the
    // refusal.
    EXPECT_EQ(As("li", QStringList{QStringLiteral("--sign")} + Span(), out), 1) << "signed once";

    // The report of the shift.
    const QString pdf = home.Path() + QStringLiteral("/班报.pdf");
    ASSERT_EQ(As("li", QStringList{QStringLiteral("--report=") + pdf} + Span(), out), 0) << out.toStdString();
    bool found = false;
    const QString pages = ExtractedPdfText(QStringLiteral("pdftotext"), pdf, found);
#ifdef Q_OS_WIN
    if (found)
#endif
    {
        ASSERT_TRUE(found) << "pdftotext is not installed";
        // simplified() on both sides turns each run of white space into one blank, so a line
        // wrapped on the page still matches.
        for (const QString& words :
             {QStringLiteral("报警（1 条）"), QStringLiteral("确认 1 次，平均用时 6.0 分钟（wang@PC-8 1 次"),
              QStringLiteral("BF3070 空调检修，延长 07:30–09:30"), QStringLiteral("温度已回落"),
              QStringLiteral("接班签收：wang@"), QStringLiteral("意见：已知悉")})
            EXPECT_TRUE(pages.simplified().contains(words.simplified())) << words.toStdString() << "\n"
                                                                         << pages.toStdString();
    }
    const QString csv = home.Path() + QStringLiteral("/班报.csv");
    ASSERT_EQ(As("li", QStringList{QStringLiteral("--report=") + csv} + Span(), out), 0) << out.toStdString();
    // Drops the byte order mark but does not split into lines, as the handover's text has a line
    // break within a field.
    const auto read = [](const QString& Path) {
        QFile f(Path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Path.toStdString();
        return QString::fromUtf8(f.readAll().mid(3));
    };
    const QString figures = read(home.Path() + QStringLiteral("/班报-报警统计.csv"));
    // The middle column is empty for a figure of the whole shift.
    EXPECT_TRUE(figures.contains(QStringLiteral("报警条数,,1\r\n"))) << figures.toStdString();
    EXPECT_TRUE(figures.contains(QStringLiteral("平均确认用时(分钟),,6.0\r\n"))) << figures.toStdString();
    // Peak and limit are the 38.5 and 35 stored with the alarm above, each with two decimals, and
    // the time is the excursion's start, not 08:35.
    const QString alarms = read(home.Path() + QStringLiteral("/班报-报警.csv"));
    EXPECT_TRUE(alarms.contains(QStringLiteral("BF3070,温度高,38.50,35.00,") + Stamp(8, 30).left(16)))
        << alarms.toStdString();
    EXPECT_TRUE(
        read(home.Path() + QStringLiteral("/班报-备注.csv")).contains(QStringLiteral("空调检修，延长")));
    const QString handovers = read(home.Path() + QStringLiteral("/班报-交接.csv"));
    // A field with a line break is put in quotes, and the break stays the "\n" of the text file
    // while the rows end with "\r\n".
    EXPECT_TRUE(
        handovers.contains(QStringLiteral("\"BF3070 空调检修到 09:30，温度已回落。\n请接班留意 BF3070。\"")))
        << handovers.toStdString();
    EXPECT_TRUE(handovers.contains(QStringLiteral(",已知悉"))) << handovers.toStdString();
    // The variable belongs to the whole test process: programs started by later tests would
    // otherwise run as li.
    qunsetenv("USERNAME");
}

} // namespace

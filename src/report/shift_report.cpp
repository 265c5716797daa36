/*
 * Turns the samples of one shift into a report and writes it as a PDF, a workbook or CSV files.
 * The start times come from the settings, LastWholeShift picks a span from them, and
 * ShiftSampleSpan says which samples that span needs. MakeShiftReport gathers figures, records and
 * two floor pictures in one TShiftReport, which the writers only read. PDF output runs through
 * A4Pdf and TPages, whose vertical cursor the text, tables and charts of a page share; whatever is
 * painted directly must move it before more follows on that page. SaveShiftReport picks the format
 * by the file name's extension.
 */
#include "report/shift_report.h"

#include "report/pdf_text.h"
#include "report/report_tables.h"

#include "model/floor_state.h"
#include "model/sample_store.h"
#include "model/work_room_layout.h"
#include "support/app_cfg.h"
#include "support/exception.h"
#include "support/plant_clock.h"
#include "support/run_log.h"
#include "support/safe_save.h"
#include "view/color_scale.h"
#include "view/machine_table.h"
#include "view/report_pages.h"
#include "view/view_renderer.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const QString kShiftStartsKey = QStringLiteral("班报.班次开始");
// Goes through ParseShiftStarts like a configured value, so it has to stay parseable: it is the
// last fallback, and LastWholeShift needs at least one start.
const QString kDefaultShiftStarts = QStringLiteral("08:00,16:00,00:00");
// Each field of the pictures at the shift's start and end.
const QSize kPictureField(480, 540);

QString Number(double V, int Decimals) {
    return QString::number(V, 'f', Decimals);
}

} // namespace

// All or nothing: one part that is no time of day, or that repeats an earlier one, voids the whole
// list, so callers see either a full set of distinct starts or an empty one. The result is sorted,
// so "08:00,16:00,00:00" comes back as 00:00, 08:00, 16:00.
QList<QTime> ParseShiftStarts(const QString& Text) {
    QList<QTime> starts;
    for (const QString& part :
         Text.split(QRegularExpression(QStringLiteral("[,，;；\\s]+")), Qt::SkipEmptyParts)) {
        const QTime t = QTime::fromString(part, QStringLiteral("h:mm"));
        // A repeated start would make a shift of no length, with LastWholeShift returning the same
        // moment for From and To.
        if (!t.isValid() || starts.contains(t))
            return {};
        starts.append(t);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

// A missing configuration or an empty value falls back to the default silently; only a value that
// is present but unusable is logged.
QList<QTime> ShiftStarts() {
    const QString text = AppConfig() ? AppConfig()->GetValue(kShiftStartsKey).trimmed() : QString();
    const QList<QTime> starts = ParseShiftStarts(text);
    if (starts.isEmpty() && !text.isEmpty())
        LogWarning(
            QStringLiteral("zudazu.cfg 中的 %1=%2 不能用（应为 08:00,16:00,00:00 这样的时刻），按 %3 分班")
                .arg(kShiftStartsKey, text, kDefaultShiftStarts));
    return starts.isEmpty() ? ParseShiftStarts(kDefaultShiftStarts) : starts;
}

// With starts 00:00, 08:00 and 16:00 and Now at 10:30, the last start not after Now is 08:00, so
// the span is 00:00 to 08:00. At exactly 16:00 the shift that began at 08:00 already counts as
// ended.
void LastWholeShift(TDateTime Now, const QList<QTime>& Starts, TDateTime& From, TDateTime& To) {
    const QList<QTime> starts = Starts.isEmpty() ? ParseShiftStarts(kDefaultShiftStarts) : Starts;
    // The starts of the two days before, today and tomorrow in order; the last one not after
    // Now ends the last whole shift, the one before it began it.
    const QDateTime now = DateTimeToQDateTime(Now);
    std::vector<QDateTime> all;
    // Two days back are needed when there is a single start: with 08:00 alone and Now at 07:00,
    // the shift ended yesterday at 08:00 and began the day before.
    for (int day = -2; day <= 1; ++day)
        for (const QTime& t : starts)
            all.emplace_back(now.date().addDays(day), t);
    std::sort(all.begin(), all.end());
    // The starts of the two earlier days all lie before Now, so end finishes at 1 or more and
    // all[end - 1] below exists.
    size_t end = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] <= now)
            end = i;
    From = QDateTimeToDateTime(all[end - 1]);
    To = QDateTimeToDateTime(all[end]);
}

TShiftSampleSpan ShiftSampleSpan(const TRoomPlan& Plan, TDateTime From, TDateTime To) {
    // A span refused reads nothing.
    if (const QString refusal = ShiftSpanRefusal(From, To); !refusal.isEmpty())
        throw Exception(refusal);
    // Times count in days, so the look-back minutes are divided by 1440. Only the start moves; the
    // samples end where the report does.
    return {QuotedMachineNumbers(PlanMachineNames(Plan)), From - kExcursionLookBackMinutes / 1440.0, To};
}

// Checks the span again before any work, since a caller can come here without ShiftSampleSpan.
// Samples must already cover the look-back before From as well as the span itself.
TShiftReport MakeShiftReport(const TSampleStore& samples, const TRoomPlan& Plan, TDateTime From, TDateTime To,
                             const TExcursionRules& Rules, TShiftRecords Records,
                             const std::function<void(int Done, int Total)>& Progress) {
    if (const QString refusal = ShiftSpanRefusal(From, To); !refusal.isEmpty())
        throw Exception(refusal);
    TShiftReport report;
    report.Plan = Plan;
    report.SampleCount = samples.SampleCount();
    report.MadeAt = PlantNow();
    report.Figures = ComputeShiftFigures(Plan, samples, From, To, Rules, Progress);
    // Figures and Records have to be in place before DrawShiftPictures, which takes its two times
    // from the figures and the note marks from the records.
    report.Records = std::move(Records);
    DrawShiftPictures(report, samples);
    return report;
}

// One layout serves both pictures and holds the readings of one moment at a time, so each picture
// is finished before the next ApplyReadings. Needs Figures.From, Figures.To and Records.Notes to
// be set, and overwrites both pictures.
void DrawShiftPictures(TShiftReport& Report, const TSampleStore& Samples) {
    TWorkRoomMachineLayout layout;
    layout.LogImplausible = false;
    layout.SetPlan(Report.Plan, kPictureField.width(), kPictureField.height());
    const TColorScales scales;
    TFieldOptions options;
    options.Background = QGuiApplication::palette().color(QPalette::Window);
    TFloorMeter meter;
    // Each time is paired with a pointer to the picture it fills, so the loop writes straight into
    // Report.
    for (const auto& [time, picture] : {std::pair{Report.Figures.From, &Report.StartPicture},
                                        std::pair{Report.Figures.To, &Report.EndPicture}}) {
        const bool hasData = layout.ApplyReadings(time, Samples.Readings(time));
        QImage temp(kPictureField, QImage::Format_RGB32), hum(kPictureField, QImage::Format_RGB32);
        options.Notes = NoteMarksAt(Report.Records.Notes, time);
        DrawView(layout, scales, options, temp, hum, Report.Plan.Workroom, time);
        // Without data at this time the count of silent machines is given as 0 instead of being
        // asked of the layout.
        TViewCaption caption{Report.Plan.Workroom, time, hasData, true,
                             hasData ? static_cast<int>(layout.SilentMachines().size()) : 0};
        SetFloorLine(caption, meter, layout);
        *picture = RenderView(caption, temp, hum);
    }
}

// ---------------------------------------------------------------- CSV

namespace {

// Yields 13 cells: the machine, its sample count, minimum, average and maximum of three
// quantities, and two minute counts. The header and the widths in ShiftReportPdf follow the same
// order and must change with it.
QStringList MachineCells(const TMachineShiftFigures& M, int Decimals) {
    QStringList cells{M.Machine, QString::number(M.Samples)};
    for (const TQuantityStats* s : {&M.Temperature, &M.RH, &M.AbsHumidity})
        if (s->Count == 0)
            cells << QString() << QString() << QString();
        else
            cells << Number(s->Min, Decimals) << Number(s->Average(), Decimals) << Number(s->Max, Decimals);
    cells << QString::number(M.MinutesOutside) << QString::number(M.MinutesSilent);
    return cells;
}

QStringList ExcursionColumns() {
    return {QStringLiteral("超限机台"), QStringLiteral("超限的量"), QStringLiteral("方向"),
            QStringLiteral("开始"),     QStringLiteral("结束"),     QStringLiteral("分钟"),
            QStringLiteral("峰值"),     QStringLiteral("峰值时间")};
}

// Gives eight cells in the order of ExcursionColumns. Until is the moment up to which the minutes
// of an excursion still going on are counted; the PDF passes the shift's end. A "≤" before the
// start marks one whose true beginning is not known, only that it was no later.
QStringList ExcursionCells(const TExcursion& E, TDateTime Until) {
    return {E.Machine,
            QuantityName(E.Quantity),
            E.High ? QStringLiteral("偏高") : QStringLiteral("偏低"),
            (E.StartOpen ? QStringLiteral("≤") : QString()) + MinuteText(E.Start),
            E.Ongoing() ? QStringLiteral("仍超限") : MinuteText(E.End),
            QString::number(E.Minutes(Until)),
            Number(E.Peak, 2) + QuantityUnit(E.Quantity),
            MinuteText(E.PeakTime)};
}

} // namespace

// ---------------------------------------------------------------- PDF

namespace {

// Pages of A4 at kDpi, written top to bottom: each block asks for its height and gets a new page
// when the page has no room left for it.
constexpr int kDpi = 200;

// Converts points to device pixels, rounded to the nearest: at 200 dpi, 72 points are 200 pixels
// and Px(4) is 11. Font sizes and gaps both go through it, so a change of kDpi scales them
// together.
int Px(double Points) {
    return static_cast<int>(std::lround(Points * kDpi / 72.0));
}

// FY is the top of the free space on the current page, and the drawing methods move it down. The
// writer must have its page size, margins and resolution before the constructor runs, because the
// page rectangle is read once and the painter starts on the writer there. The rectangle covers the
// area inside the margins, so its origin is the corner of the printable part.
class TPages {
public:
    explicit TPages(QPdfWriter& Writer) : FWriter(Writer), FPainter(&Writer) {
        FPage = QRect(0, 0, Writer.width(), Writer.height());
        FY = FPage.top();
    }
    QPainter& Painter() { return FPainter; }
    const QRect& Page() const { return FPage; }
    int Y() const { return FY; }
    int Left() const { return FPage.bottom() - FY; }
    // Room for Height pixels from here: on this page, or a new one.
    void Need(int Height) {
        // A block taller than a whole page starts where it is when the page is still empty;
        // breaking there would only leave a blank page behind.
        if (FY + Height > FPage.bottom() && FY > FPage.top())
            NewPage();
    }
    // Breaks without looking at FY, so a call on an untouched page leaves that page empty.
    void NewPage() {
        FWriter.newPage();
        FY = FPage.top();
    }
    void Skip(int Height) { FY += Height; }
    // A line of text in Font; returns its height.
    void Text(const QString& Text, const QFont& Font, const QColor& Colour = Qt::black) {
        const QFontMetrics fm(Font);
        // The height is only a generous bound for measuring: the text wraps at the page's width
        // and the height it needs comes back in need.
        const QRect r(FPage.left(), 0, FPage.width(), 10000);
        const QRect need = fm.boundingRect(r, Qt::TextWordWrap, Text);
        // Must come before the drawing, as it may start a new page and reset FY. The wrapped text
        // moves to that page as one block.
        Need(need.height());
        FPainter.setFont(Font);
        FPainter.setPen(Colour);
        FPainter.drawText(QRect(FPage.left(), FY, FPage.width(), need.height()), Qt::TextWordWrap, Text);
        FY += need.height();
    }
    // A table: a header row, then the rows, the header again on every new page. Widths are the
    // columns' shares of the page's width; Right says which columns are aligned right.
    void Table(const QStringList& Header, const std::vector<QStringList>& Rows,
               const std::vector<double>& Widths, const QFont& Font,
               const std::function<QColor(size_t Row)>& Colour = {}) {
        const QFontMetrics fm(Font);
        // A row is 1.3 times the font's height, so a font 30 pixels high gives rows of 39.
        const int rowH = fm.height() * 13 / 10;
        double total = 0;
        for (const double w : Widths)
            total += w;
        // Holds the column edges, one more than there are widths. Shares are cut to whole pixels,
        // so three equal columns on 1000 pixels end at 999; shading and the closing line therefore
        // stop at xs.back() and not at the page's edge.
        std::vector<int> xs{FPage.left()};
        for (const double w : Widths)
            xs.push_back(xs.back() + static_cast<int>(FPage.width() * w / total));
        // Draws one row at FY and moves below it, without checking for room; the callers below do
        // that first. Cells beyond the last width are dropped, and a row with fewer cells leaves
        // the rest blank. The first column is aligned left, the others right.
        const auto row = [&](const QStringList& Cells, bool Head, const QColor& Ink, bool Shade) {
            if (Shade || Head)
                FPainter.fillRect(QRect(FPage.left(), FY, xs.back() - FPage.left(), rowH),
                                  Head ? QColor(225, 225, 235) : QColor(245, 245, 245));
            QFont font = Font;
            font.setBold(Head);
            FPainter.setFont(font);
            FPainter.setPen(Head ? QColor(Qt::black) : Ink);
            for (qsizetype c = 0; c < Cells.size() && c + 1 < static_cast<qsizetype>(xs.size()); ++c) {
                // Leaves a sixth of the row's height free on either side, so neighbouring columns
                // do not touch; text too wide for what remains ends in an ellipsis.
                const QRect cell(xs[static_cast<size_t>(c)] + rowH / 6, FY,
                                 xs[static_cast<size_t>(c) + 1] - xs[static_cast<size_t>(c)] - rowH / 3,
                                 rowH);
                FPainter.drawText(cell, Qt::AlignVCenter | (c == 0 ? Qt::AlignLeft : Qt::AlignRight),
                                  QFontMetrics(font).elidedText(Cells[c], Qt::ElideRight, cell.width()));
            }
            FY += rowH;
        };
        // Asks for two rows so that the header is not left alone at the foot of a page.
        Need(2 * rowH);
        row(Header, true, Qt::black, false);
        for (size_t i = 0; i < Rows.size(); ++i) {
            // Tested here and not through Need, because the header has to be drawn again after a
            // break.
            if (FY + rowH > FPage.bottom()) {
                NewPage();
                row(Header, true, Qt::black, false);
            }
            // Without a Colour function rows are black. Shading follows the index in the whole
            // table, so a page break does not restart the alternation.
            row(Rows[i], false, Colour ? Colour(i) : QColor(Qt::black), i % 2 == 1);
        }
        FPainter.setPen(QPen(QColor(160, 160, 160), 0));
        FPainter.drawLine(FPage.left(), FY, xs.back(), FY);
    }

private:
    QPdfWriter& FWriter;
    QPainter FPainter;
    QRect FPage;
    int FY = 0;
};

// The shift's records on a page of their own: the alarm figures (as the alarm list writes them),
// the most frequent, the alarms, the notes and each handover with its signature.
void PaintRecords(TPages& Pages, const TShiftRecords& R, const QFont& Heading, const QFont& Body,
                  const QFont& Small) {
    const TAlarmFigures& a = R.Alarms;
    const QColor grey(80, 80, 80);
    // The records begin on a fresh page whatever room the previous one had left.
    Pages.NewPage();
    Pages.Text(QStringLiteral("报警（%1 条）").arg(a.Raised), Heading);
    // Shown in red ahead of the figures, so a reader knows of it before relying on the counts.
    if (!R.Unreadable.isEmpty())
        Pages.Text(R.Unreadable, Body, QColor(200, 0, 0));
    for (const QString& line : AlarmFiguresLines(a))
        Pages.Text(line, Body);
    Pages.Text(QStringLiteral(
                   "参考：每 10 分钟约 1 条报警尚可处理；10 分钟内超过 10 条为报警泛滥，泛滥时间应少于 1%。"),
               Small, grey);
    Pages.Skip(Px(6));
    if (!a.Rows.empty()) {
        std::vector<QStringList> rows;
        // Nine cells a row, matching the header and widths below. The two times keep only their
        // last 11 characters to fit narrow columns. A negative AckMinutes means no figure and
        // gives a blank cell; an alarm nobody acknowledged shows a dash for the name.
        for (const TAlarmRow& r : a.Rows)
            rows.push_back(
                {r.Alarm.Machine, AlarmCountWhat(r.Alarm), AlarmValueText(r.Alarm),
                 (r.Alarm.StartOpen ? QStringLiteral("≤") : QString()) + MinuteText(r.Alarm.Start).right(11),
                 MinuteText(r.RaisedAt).right(11), AlarmPriorityName(r.Alarm.Priority),
                 r.AckedBy.isEmpty() ? QStringLiteral("—") : r.AckedBy,
                 r.AckMinutes < 0 ? QString() : Number(r.AckMinutes, 1),
                 AlarmStateName(r.StateAtEnd) + (r.ShelvedInSpan ? QStringLiteral("，搁置过") : QString())});
        Pages.Table({QStringLiteral("机台"), QStringLiteral("报警"), QStringLiteral("值"),
                     QStringLiteral("开始"), QStringLiteral("报警时间"), QStringLiteral("优先级"),
                     QStringLiteral("确认人"), QStringLiteral("确认(分)"), QStringLiteral("结束时")},
                    rows, {0.9, 0.9, 1.9, 1.1, 1.1, 0.55, 1.3, 0.75, 1.5}, Small);
        Pages.Skip(Px(6));
    }
    Pages.Text(QStringLiteral("备注（%1 条）").arg(R.Notes.size()), Heading);
    if (R.Notes.empty())
        Pages.Text(QStringLiteral("本班没有备注。"), Body);
    for (const TFloorNote& n : R.Notes)
        Pages.Text(QStringLiteral("%1（%2，%3）").arg(NoteLabel(n), n.By.Text(), MinuteText(n.At)), Body);
    Pages.Skip(Px(6));
    Pages.Text(QStringLiteral("交接班"), Heading);
    if (R.Handovers.empty())
        Pages.Text(QStringLiteral("本班没有写交接。"), Body);
    // Each handover is its heading, its text in small type, and its signature line, which turns
    // red while nobody has signed.
    for (const THandover& h : R.Handovers) {
        Pages.Text(
            QStringLiteral("%1 ～ %2 的交接：%3 于 %4 写")
                .arg(MinuteText(h.From), MinuteText(h.To), h.WrittenBy.Text(), MinuteText(h.WrittenAt)),
            Body);
        Pages.Text(h.Text, Small);
        Pages.Text(h.Signed() ? QStringLiteral("接班签收：%1 于 %2%3")
                                    .arg(h.SignedBy.Text(), MinuteText(h.SignedAt),
                                         h.SignComment.isEmpty() ? QString()
                                                                 : QStringLiteral("，意见：") + h.SignComment)
                              : QStringLiteral("接班签收：尚未签收"),
                   Body, h.Signed() ? QColor(Qt::black) : QColor(200, 0, 0));
        Pages.Skip(Px(4));
    }
}

// A PDF of A4 pages at kDpi with Margin millimetres all round, painted by Paint.
QByteArray A4Pdf(QPageLayout::Orientation Orientation, double Margin, const QString& Title,
                 const QString& Subject, const std::function<void(TPages& Pages)>& Paint) {
    // One info feeds both the XMP metadata and the document information added at the end, so
    // title, subject and creation time agree in the two places.
    TPdfInfo info;
    info.Title = Title;
    info.Subject = Subject;
    info.Created = QDateTime::currentDateTimeUtc();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(Orientation);
        writer.setPageMargins(QMarginsF(Margin, Margin, Margin, Margin), QPageLayout::Millimeter);
        // The resolution must be set before TPages reads the page's size in pixels, and must equal
        // the kDpi that Px converts with.
        writer.setResolution(kDpi);
        writer.setTitle(Title);
        writer.setCreator(QStringLiteral("zudazu"));
        writer.setDocumentXmpMetadata(PdfXmp(info));
        TPages pages(writer);
        Paint(pages);
    }
    QByteArray pdf = buffer.data();
    MendPdfTextMaps(pdf);
    AddPdfDocumentInfo(pdf, info);
    return pdf;
}

} // namespace

// Lays the pages out in order: summary with chart and excursions, records if they were read, map,
// machine table, and the two floor pictures. Inside the painting function title is a font; the
// string of the same name is the document's title.
QByteArray ShiftReportPdf(const TShiftReport& Report) {
    const TShiftFigures& f = Report.Figures;
    const QString title =
        QStringLiteral("%1 班报 %2 ～ %3").arg(Report.Plan.Workroom, MinuteText(f.From), MinuteText(f.To));
    return A4Pdf(QPageLayout::Portrait, 12, title, QStringLiteral("温湿度班报"), [&](TPages& pages) {
        QPainter& p = pages.Painter();
        const QFont title = PdfFont(Px(16), true), heading = PdfFont(Px(11.5), true), body = PdfFont(Px(9.5)),
                    small = PdfFont(Px(8));

        // The first page: what the shift was, the floor's share, the excursions.
        pages.Text(QStringLiteral("%1 温湿度班报").arg(Report.Plan.Workroom), title);
        pages.Skip(Px(4));
        pages.Text(QStringLiteral("时间：%1 ～ %2（%3 分钟）")
                       .arg(MinuteText(f.From), MinuteText(f.To))
                       .arg(f.Minutes),
                   body);
        // Counts machines whose silent minutes equal the whole span, such as 480 of 480.
        int silentAll = 0;
        for (const TMachineShiftFigures& m : f.Machines)
            silentAll += m.MinutesSilent == f.Minutes ? 1 : 0;
        pages.Text(
            QStringLiteral("机台：%1 台，读数 %2 条%3")
                .arg(f.Machines.size())
                .arg(Report.SampleCount)
                .arg(silentAll > 0 ? QStringLiteral("；整班无读数的机台 %1 台").arg(silentAll) : QString()),
            body);
        // Finds the minute with the smallest share, skipping NaN, which marks a minute without
        // one; -1 means there was none at all. The strict comparison keeps the earliest of equal
        // minutes: for NaN, 0.9, 0.7, 0.7 the result is 2.
        int worst = -1;
        for (int k = 0; k < f.Minutes; ++k)
            if (!std::isnan(f.FloorShare[static_cast<size_t>(k)]) &&
                (worst < 0 ||
                 f.FloorShare[static_cast<size_t>(k)] < f.FloorShare[static_cast<size_t>(worst)]))
                worst = k;
        // The index is a count of minutes from f.From: 135 after 08:00 gives 10:15. Dividing by
        // 1440.0 keeps the fraction of a day that an integer division would lose. With worst at -1
        // the other branch is taken, so FloorShare is not indexed.
        pages.Text(worst < 0 ? QStringLiteral("容许区域：整班没有温湿度数据")
                             : QStringLiteral("容许区域：平均 %1%，最低 %2%（%3）；有温湿度场的分钟 %4 / %5")
                                   .arg(Number(100 * f.AverageShare(), 1),
                                        Number(100 * f.FloorShare[static_cast<size_t>(worst)], 1),
                                        MinuteText(f.From + worst / 1440.0).right(5))
                                   .arg(f.MinutesWithFields)
                                   .arg(f.Minutes),
                   body);
        // The permitted ranges are fixed words in this sentence, while the minimum duration and
        // the two margins are filled in from f.Rules.
        pages.Text(QStringLiteral(
                       "容许范围：25℃～35℃，16.1～21.7 g/m³。超限：机台的二十分钟平均值超出范围至少 %1 分钟；"
                       "回到范围内 %2℃ / %3 g/m³ 才算结束。")
                       .arg(f.Rules.MinMinutes)
                       .arg(f.Rules.TempMargin)
                       .arg(f.Rules.AbsHumMargin),
                   small, QColor(80, 80, 80));
        pages.Text(QStringLiteral("制表时间 %1").arg(MinuteText(Report.MadeAt)), small, QColor(80, 80, 80));
        pages.Skip(Px(8));
        pages.Text(QStringLiteral("容许区域占地面的比例"), heading);
        const int chartH = Px(150);
        // Room is claimed before Y() is read, since a page break changes it. The chart is painted
        // past the cursor, hence the Skip of its height afterwards.
        pages.Need(chartH);
        PaintFloorShareChart(p, QRect(pages.Page().left(), pages.Y(), pages.Page().width(), chartH), f,
                             small);
        pages.Skip(chartH + Px(8));
        pages.Text(QStringLiteral("超限（%1 次）").arg(f.Excursions.size()), heading);
        if (f.Excursions.empty()) {
            pages.Text(QStringLiteral("本班没有超限。"), body);
        } else {
            std::vector<QStringList> rows;
            for (const TExcursion& e : f.Excursions)
                rows.push_back(ExcursionCells(e, f.To));
            pages.Table(ExcursionColumns(), rows, {1.1, 1.1, 0.7, 1.9, 1.9, 0.7, 1.3, 1.9}, small);
        }

        // The alarms, notes and handovers of the shift.
        if (Report.Records.Read)
            PaintRecords(pages, Report.Records, heading, body, small);

        // The map: the floor's time outside the region, as large as the page allows.
        pages.NewPage();
        pages.Text(QStringLiteral("各处超出容许区域的时间占比"), heading);
        pages.Text(QStringLiteral("颜色：本班有温湿度场的 %1 "
                                  "分钟里，该处超出容许区域的分钟所占比例。蓝点：本班有超限分钟的机台。")
                       .arg(f.MinutesWithFields),
                   small, QColor(80, 80, 80));
        pages.Skip(Px(6));
        // Takes all the height left below the text. The cursor stays where it was, so whatever
        // comes next has to start a new page, as the machine table does.
        PaintOutsideMap(p, QRect(pages.Page().left(), pages.Y(), pages.Page().width(), pages.Left()), f,
                        Report.Plan, small);

        // The machines.
        pages.NewPage();
        pages.Text(
            QStringLiteral("各机台读数（读数的最低、平均、最高；超限和无读数按二十分钟平均值逐分钟计）"),
            heading);
        pages.Skip(Px(3));
        std::vector<QStringList> rows;
        for (const TMachineShiftFigures& m : f.Machines)
            rows.push_back(MachineCells(m, 1));
        const QStringList header{
            QStringLiteral("机台"),    QStringLiteral("读数"),    QStringLiteral("T 最低"),
            QStringLiteral("T 平均"),  QStringLiteral("T 最高"),  QStringLiteral("RH 最低"),
            QStringLiteral("RH 平均"), QStringLiteral("RH 最高"), QStringLiteral("AH 最低"),
            QStringLiteral("AH 平均"), QStringLiteral("AH 最高"), QStringLiteral("超限分"),
            QStringLiteral("无读数分")};
        pages.Table(header, rows, {1.1, 0.8, 1, 1, 1, 1.1, 1.1, 1.1, 1.1, 1.1, 1.1, 0.95, 1.1}, small,
                    [&](size_t Row) {
                        const TMachineShiftFigures& m = f.Machines[Row];
                        return m.MinutesOutside > 0           ? QColor(200, 0, 0)
                               : m.MinutesSilent == f.Minutes ? QColor(128, 128, 128)
                                                              : QColor(Qt::black);
                    });
        pages.Text(QStringLiteral("T：温度（℃）；RH：相对湿度（%）；AH：绝对湿度（g/"
                                  "m³）。红色：有超限分钟；灰色：整班无读数。"),
                   small, QColor(80, 80, 80));

        // The floor at the start and at the end.
        pages.NewPage();
        const int captionH = QFontMetrics(heading).height() + Px(4);
        // Splits what two captions and one gap leave into two equal heights, so both pictures
        // share the page. With 2000 pixels left and captions of 50, each may be 939 high; the gap
        // after the second picture need not fit.
        const QSize room(pages.Page().width(), (pages.Left() - 2 * captionH - Px(8)) / 2);
        for (const auto& [caption, picture] :
             {std::pair{QStringLiteral("班初 %1").arg(MinuteText(f.From)), &Report.StartPicture},
              std::pair{QStringLiteral("班末 %1").arg(MinuteText(f.To)), &Report.EndPicture}}) {
            pages.Text(caption, heading);
            const QSize size = picture->size().scaled(room, Qt::KeepAspectRatio);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRect(QPoint(pages.Page().left(), pages.Y()), size), *picture);
            pages.Skip(size.height() + Px(8));
        }
    });
}

// The title serves as document title and as caption. The picture is scaled up or down to the room
// measured after the caption, so a title that wraps onto more lines makes the picture smaller.
QByteArray PicturePdf(const QImage& Picture, const QString& Title) {
    return A4Pdf(QPageLayout::Landscape, 10, Title, QStringLiteral("温湿度画面"), [&](TPages& page) {
        page.Text(Title, PdfFont(Px(11), true));
        page.Skip(Px(4));
        const QSize size =
            Picture.size().scaled(QSize(page.Page().width(), page.Left()), Qt::KeepAspectRatio);
        page.Painter().setRenderHint(QPainter::SmoothPixmapTransform);
        page.Painter().drawImage(QRect(QPoint(page.Page().left(), page.Y()), size), Picture);
    });
}

QString ShiftSpanRefusal(TDateTime From, TDateTime To) {
    // Equal times are refused too, as a report needs a span with some length.
    if (!(To > From))
        return QStringLiteral("班报的结束时间应晚于开始时间");
    // The tolerance, under a tenth of a millisecond, lets a span of exactly seven days pass when
    // the subtraction rounds slightly upwards.
    if (To - From > kMaxReportDays + 1e-9)
        return QStringLiteral("班报最长 %1 天").arg(kMaxReportDays);
    return QString();
}

// Looks only at what follows the last dot, in either case, so "a.b.PDF" is accepted and a name
// without an extension is refused.
QString ShiftReportFileRefusal(const QString& FileName) {
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    if (suffix == QLatin1String("pdf") || suffix == QLatin1String("csv") || suffix == QLatin1String("xlsx"))
        return QString();
    return QStringLiteral("班报只写成 PDF、Excel 或 CSV：文件名“%1”应以 .pdf、.xlsx 或 .csv 结尾")
        .arg(QFileInfo(FileName).fileName());
}

// The check comes first, so once PDF and workbook are dealt with, only CSV can remain.
QStringList SaveShiftReport(const TShiftReport& Report, const QString& FileName) {
    if (const QString refusal = ShiftReportFileRefusal(FileName); !refusal.isEmpty())
        throw Exception(refusal);
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    if (suffix == QLatin1String("pdf")) {
        SaveFileSafely(FileName, ShiftReportPdf(Report));
        return {FileName};
    }
    if (suffix == QLatin1String("xlsx")) {
        SaveFileSafely(FileName, ShiftReportXlsx(Report));
        return {FileName};
    }
    // A CSV file a table: each made before any is written.
    const std::vector<TReportTable> tables = ShiftReportTables(Report);
    const QStringList files = ShiftReportCsvFiles(FileName);
    // Building all the bytes first means that a failure while making a table leaves the existing
    // files untouched.
    std::vector<QByteArray> bytes;
    for (const TReportTable& table : tables)
        bytes.push_back(TableCsv(table));
    // Tables and file names are matched by position, so ShiftReportCsvFiles must name the files in
    // the order of ShiftReportTables.
    for (size_t i = 0; i < bytes.size(); ++i)
        SaveFileSafely(files[static_cast<qsizetype>(i)], bytes[i]);
    return files;
}

#pragma once
// A workroom's shift report: the samples of the shift read once, its figures (ShiftFigures), the
// pictures of the floor at its start and its end, written as a PDF of A4 pages, an Excel
// workbook or CSV files (report_tables.h). What the window's "班报…" and `zudazu --report` write.

#include "alarm/shift_log.h"
#include "model/room_plan.h"
#include "model/shift_figures.h"
#include "support/date_time.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QTime>

#include <functional>

// The shifts' start times of the settings file ("班报.班次开始", e.g. "08:00,16:00,00:00"), in
// the order of the day; the default when missing or unusable.
QList<QTime> ShiftStarts();
QList<QTime> ParseShiftStarts(const QString& Text); // empty when Text is unusable
// The last shift that had ended by Now: From its start to To, the next start.
void LastWholeShift(TDateTime Now, const QList<QTime>& Starts, TDateTime& From, TDateTime& To);

struct TShiftReport {
    TRoomPlan Plan;
    TShiftFigures Figures;
    size_t SampleCount = 0;          // samples read, the look-back included
    QImage StartPicture, EndPicture; // the whole view at From and at To
    TDateTime MadeAt = 0;
    // The alarms, notes and handovers of the shift (Read false: not asked for).
    TShiftRecords Records;
};

// The longest span a report may cover.
inline constexpr double kMaxReportDays = 7;

// The machines (QuotedMachineNumbers) and the span whose samples a report of Plan from From to
// To needs: from kExcursionLookBackMinutes before From to To. A span no report may cover raises.
struct TShiftSampleSpan {
    QString Machines;
    TDateTime From = 0, To = 0;
};
TShiftSampleSpan ShiftSampleSpan(const TRoomPlan& Plan, TDateTime From, TDateTime To);
// Computes the report of Plan from From to To from Samples (read for ShiftSampleSpan), with the
// shift's Records (ShiftStore::Records), whose notes its pictures show. Progress as for
// ComputeShiftFigures. A span no report may cover raises.
TShiftReport MakeShiftReport(const TSampleStore& Samples, const TRoomPlan& Plan, TDateTime From, TDateTime To,
                             const TExcursionRules& Rules, TShiftRecords Records = {},
                             const std::function<void(int Done, int Total)>& Progress = {});
// The report's pictures of the floor at From and To drawn from Samples (MakeShiftReport does this).
void DrawShiftPictures(TShiftReport& Report, const TSampleStore& Samples);

// The report as a PDF of A4 pages.
QByteArray ShiftReportPdf(const TShiftReport& Report);
// Writes the PDF, the Excel workbook or the CSV files (a file a table, see report_tables.h), as
// FileName's extension says, each through a file renamed into place when complete; the files
// written. Raises Exception naming the file when it cannot be written.
QStringList SaveShiftReport(const TShiftReport& Report, const QString& FileName);
// What refuses FileName for a report (it must end in .pdf, .xlsx or .csv), or an empty string.
QString ShiftReportFileRefusal(const QString& FileName);
// What refuses a report from From to To (backwards, longer than kMaxReportDays), or empty.
QString ShiftSpanRefusal(TDateTime From, TDateTime To);

// A picture on one A4 page in landscape, fitted inside the margins under Title: what printing
// the current view hands to the system's viewer.
QByteArray PicturePdf(const QImage& Picture, const QString& Title);

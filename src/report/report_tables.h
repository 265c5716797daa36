#pragma once
// A shift report's figures as tables of numbers, for the programs the plant reads them with: the
// machines, the excursions and the floor's share per minute, each a table of its own with its
// units in the column headers and numbers, times and texts in cells of their kind. Written as
// CSV files (one a table) and as an Excel workbook (one sheet a table).

#include "report/shift_report.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

// A cell: empty, a number shown with Decimals places, a time (TDateTime), or text.
struct TReportNumber {
    double Value = 0;
    int Decimals = 0;
};
struct TReportTime {
    TDateTime Value = 0;
};
using TReportCell = std::variant<std::monostate, TReportNumber, TReportTime, QString>;

struct TReportTable {
    QString Name; // the sheet's name, and the CSV file's ending
    QStringList Columns;
    std::vector<std::vector<TReportCell>> Rows;
};

// The report's tables: "机台", "超限", "容许区域", "排名" (the machines ranked, RankMachines), then
// ShiftRecordTables'.
std::vector<TReportTable> ShiftReportTables(const TShiftReport& Report);
// The shift's records as tables: "报警统计" (each figure a row: what, of whom, the number),
// "报警" (each alarm), "备注" and "交接".
std::vector<TReportTable> ShiftRecordTables(const TShiftRecords& Records);
// One table as a CSV file (UTF-8 with a byte-order mark, CRLF): numbers as numbers, times as
// "yyyy-MM-dd hh:mm".
QByteArray TableCsv(const TReportTable& Table);
// The files the CSV of a report is written as: FileName for the machines, and beside it one
// file for each other table ("班报-超限.csv", "班报-容许区域.csv", "班报-排名.csv", …), in
// the tables' order.
QStringList ShiftReportCsvFiles(const QString& FileName);
// The report as an Excel workbook: a sheet a table, numbers and times as the spreadsheet's own,
// and the report's workroom and span at the top of each sheet. Raises Exception when the
// workbook cannot be made.
QByteArray ShiftReportXlsx(const TShiftReport& Report);

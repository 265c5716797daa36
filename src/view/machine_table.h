#pragma once
// The table of a workroom's machines with their values as drawn: what the window's machine
// list shows, copies and saves, and what the command line writes with --machines. The saved
// file is CSV in UTF-8 with a byte-order mark, so that the spreadsheet programs on the plant's
// PCs read its Chinese.

#include "support/csv_text.h"
#include "support/date_time.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class TWorkRoomMachineLayout;

struct TMachineRow {
    QString Machine;
    bool Silent = false; // no reading of its own: the values are empty
    double Temperature = 0, RH = 0, AbsHumidity = 0;
    QString Status; // "无读数", "超出容许范围" or empty
};

// Lines as a CSV file: the byte-order mark, each line ended by CRLF.
QByteArray CsvFile(const QStringList& Lines);

// The columns' captions.
QStringList MachineTableHeader();
// One row per machine of the plan, in plan order, with the readings loaded (none before readings
// are loaded).
std::vector<TMachineRow> MachineTable(const TWorkRoomMachineLayout& Layout);
// A row's cells as shown: values with two decimals, empty for a silent machine.
QStringList MachineRowCells(const TMachineRow& Row);
// The rows as CSV: the byte-order mark, the header, one line each (CRLF), cells quoted where
// they need it; every line names the workroom and the time drawn, and the absolute humidity's
// unit is written g/m³ (the window's captions keep their own "g/ml").
QByteArray MachineTableCsv(const std::vector<TMachineRow>& Rows, const QString& Workroom, TDateTime Time);
// The rows as tab-separated text with the header, for the clipboard.
QString MachineTableText(const std::vector<TMachineRow>& Rows);

/*
 * Turns a layout into plain rows once, then formats those rows as shown cells, as a CSV file or as
 * tab-separated text. MachineTable settles silence and status, and both exports take their cells
 * from MachineRowCells, so their decimals and blanks agree. Header and cells are matched by
 * position alone: a column added to one needs the same place in the other.
 */
#include "view/machine_table.h"

#include "model/climate.h"
#include "model/work_room_layout.h"

QByteArray CsvFile(const QStringList& Lines) {
    return QByteArrayLiteral("\xEF\xBB\xBF") + Lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QStringList MachineTableHeader() {
    return {QStringLiteral("机台"), QStringLiteral("温度(℃)"), QStringLiteral("相对湿度(%)"),
            QStringLiteral("绝对湿度(g/ml)"), QStringLiteral("状态")};
}

std::vector<TMachineRow> MachineTable(const TWorkRoomMachineLayout& Layout) {
    std::vector<TMachineRow> rows;
    if (!Layout.HasData())
        return rows;
    for (const TMachinePos& m : Layout.Machines) {
        TMachineRow row;
        row.Machine = m.Name;
        row.Silent = !m.Reported;
        // A silent row keeps its numbers at the default 0, so code using them has to test Silent
        // first.
        if (row.Silent) {
            row.Status = QStringLiteral("无读数");
        } else {
            row.Temperature = m.Temperature;
            row.RH = m.RH;
            row.AbsHumidity = m.AbsHumidity;
            // The relative humidity plays no part in the status.
            if (!Climate::InAllowedRegion(m.Temperature, m.AbsHumidity))
                row.Status = QStringLiteral("超出容许范围");
        }
        rows.push_back(row);
    }
    return rows;
}

QStringList MachineRowCells(const TMachineRow& Row) {
    // Five cells here too, so that the status stays under its own caption.
    if (Row.Silent)
        return {Row.Machine, QString(), QString(), QString(), Row.Status};
    return {Row.Machine, QString::number(Row.Temperature, 'f', 2), QString::number(Row.RH, 'f', 2),
            QString::number(Row.AbsHumidity, 'f', 2), Row.Status};
}

QByteArray MachineTableCsv(const std::vector<TMachineRow>& Rows, const QString& Workroom, TDateTime Time) {
    QStringList header{QStringLiteral("车间"), QStringLiteral("时间")};
    // Each caption is taken by value because replace changes the string in place.
    for (QString h : MachineTableHeader())
        header.append(h.replace(QStringLiteral("(g/ml)"), QStringLiteral("(g/m³)")));
    const QString time = DateTimeToQDateTime(Time).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    QStringList lines{CsvLine(header)};
    for (const TMachineRow& row : Rows)
        lines.append(CsvLine(QStringList{Workroom, time} + MachineRowCells(row)));
    return CsvFile(lines);
}

QString MachineTableText(const std::vector<TMachineRow>& Rows) {
    QStringList lines{MachineTableHeader().join(QLatin1Char('\t'))};
    // Pasted into a spreadsheet as cells: made safe as the CSV's are.
    for (const TMachineRow& row : Rows) {
        QStringList cells = MachineRowCells(row);
        for (QString& c : cells)
            c = SpreadsheetSafe(c);
        lines.append(cells.join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

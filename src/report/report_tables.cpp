#include "report/report_tables.h"

#include "support/csv_text.h"
#include "support/exception.h"
#include "support/printable_text.h"
#include "view/machine_table.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cmath>

namespace {

TReportCell Num(double V, int Decimals) {
    return std::isfinite(V) ? TReportCell(TReportNumber{V, Decimals}) : TReportCell();
}

TReportCell Yes(bool Value) {
    return Value ? QStringLiteral("是") : QStringLiteral("否");
}

QString CellText(const TReportCell& Cell) {
    if (const auto* n = std::get_if<TReportNumber>(&Cell))
        return QString::number(n->Value, 'f', n->Decimals);
    if (const auto* t = std::get_if<TReportTime>(&Cell))
        return MinuteText(t->Value);
    if (const auto* s = std::get_if<QString>(&Cell))
        return *s;
    return QString();
}

} // namespace

std::vector<TReportTable> ShiftReportTables(const TShiftReport& Report) {
    const TShiftFigures& f = Report.Figures;
    TReportTable machines{QStringLiteral("机台"),
                          {QStringLiteral("机台"), QStringLiteral("读数条数"), QStringLiteral("最低温度(℃)"),
                           QStringLiteral("平均温度(℃)"), QStringLiteral("最高温度(℃)"),
                           QStringLiteral("最低相对湿度(%)"), QStringLiteral("平均相对湿度(%)"),
                           QStringLiteral("最高相对湿度(%)"), QStringLiteral("最低绝对湿度(g/m³)"),
                           QStringLiteral("平均绝对湿度(g/m³)"), QStringLiteral("最高绝对湿度(g/m³)"),
                           QStringLiteral("超限分钟"), QStringLiteral("无读数分钟")},
                          {}};
    for (const TMachineShiftFigures& m : f.Machines) {
        std::vector<TReportCell> row{m.Machine, Num(m.Samples, 0)};
        for (const TQuantityStats* s : {&m.Temperature, &m.RH, &m.AbsHumidity}) {
            if (s->Count == 0) {
                row.insert(row.end(), 3, TReportCell());
                continue;
            }
            for (const double v : {s->Min, s->Average(), s->Max})
                row.push_back(Num(v, 2));
        }
        row.push_back(Num(m.MinutesOutside, 0));
        row.push_back(Num(m.MinutesSilent, 0));
        machines.Rows.push_back(std::move(row));
    }
    // The peak in the column of its quantity's unit; a start before the minutes watched is said
    // in a column of its own, the start itself stays a time.
    TReportTable excursions{QStringLiteral("超限"),
                            {QStringLiteral("超限机台"), QStringLiteral("超限的量"), QStringLiteral("方向"),
                             QStringLiteral("开始"), QStringLiteral("开始前已超限"), QStringLiteral("结束"),
                             QStringLiteral("仍超限"), QStringLiteral("分钟"), QStringLiteral("温度峰值(℃)"),
                             QStringLiteral("绝对湿度峰值(g/m³)"), QStringLiteral("峰值时间")},
                            {}};
    for (const TExcursion& e : f.Excursions) {
        const bool temperature = e.Quantity == TExcursionQuantity::Temperature;
        excursions.Rows.push_back(
            {e.Machine, QuantityName(e.Quantity), e.High ? QStringLiteral("偏高") : QStringLiteral("偏低"),
             TReportTime{e.Start}, Yes(e.StartOpen),
             e.Ongoing() ? TReportCell() : TReportCell(TReportTime{e.End}), Yes(e.Ongoing()),
             Num(e.Minutes(f.To), 0), temperature ? Num(e.Peak, 2) : TReportCell(),
             temperature ? TReportCell() : Num(e.Peak, 2), TReportTime{e.PeakTime}});
    }
    TReportTable floor{
        QStringLiteral("容许区域"), {QStringLiteral("时间"), QStringLiteral("容许区域占比(%)")}, {}};
    for (int k = 0; k < f.Minutes; ++k) {
        const double s = f.FloorShare[static_cast<size_t>(k)];
        floor.Rows.push_back(
            {TReportTime{f.From + k / 1440.0}, std::isnan(s) ? TReportCell() : Num(100 * s, 1)});
    }
    // The machines ranked: the most minutes outside first (RankMachines).
    TReportTable ranking{QStringLiteral("排名"),
                         {QStringLiteral("名次"), QStringLiteral("机台"), QStringLiteral("超限分钟"),
                          QStringLiteral("温度最大超限(℃)"), QStringLiteral("绝对湿度最大超限(g/m³)"),
                          QStringLiteral("无读数分钟")},
                         {}};
    int place = 0;
    for (const TMachineRank& r : RankMachines(f))
        ranking.Rows.push_back({Num(++place, 0), r.Machine, Num(r.MinutesOutside, 0),
                                r.WorstTemp > 0 ? Num(r.WorstTemp, 2) : TReportCell(),
                                r.WorstAbsHum > 0 ? Num(r.WorstAbsHum, 2) : TReportCell(),
                                Num(r.MinutesSilent, 0)});
    std::vector<TReportTable> tables{machines, excursions, floor, ranking};
    for (TReportTable& t : ShiftRecordTables(Report.Records))
        tables.push_back(std::move(t));
    return tables;
}

std::vector<TReportTable> ShiftRecordTables(const TShiftRecords& R) {
    const TAlarmFigures& a = R.Alarms;
    TReportTable figures{QStringLiteral("报警统计"),
                         {QStringLiteral("项目"), QStringLiteral("对象"), QStringLiteral("数值")},
                         {}};
    const auto row = [&](const QString& What, const QString& Of, const TReportCell& Value) {
        figures.Rows.push_back({What, Of, Value});
    };
    if (!R.Read || !R.Unreadable.isEmpty())
        row(QStringLiteral("记录"), R.Read ? R.Unreadable : QStringLiteral("没有读取报警记录"),
            TReportCell());
    row(QStringLiteral("报警条数"), QString(), Num(a.Raised, 0));
    for (const TAlarmPriority p : {TAlarmPriority::High, TAlarmPriority::Medium, TAlarmPriority::Low})
        row(QStringLiteral("报警条数"), QStringLiteral("优先级") + AlarmPriorityName(p),
            Num(a.RaisedByPriority[static_cast<int>(p)], 0));
    row(QStringLiteral("泛滥中记录的报警"), QString(), Num(a.RaisedSilently, 0));
    row(QStringLiteral("每 10 分钟报警"), QString(), Num(a.PerTenMinutes, 2));
    row(QStringLiteral("确认次数"), QString(), Num(a.Acknowledged, 0));
    row(QStringLiteral("平均确认用时(分钟)"), QString(),
        a.MeanMinutesToAck < 0 ? TReportCell() : Num(a.MeanMinutesToAck, 1));
    for (const TAcknowledger& k : a.AckedBy) {
        row(QStringLiteral("确认次数"), k.By, Num(k.Count, 0));
        row(QStringLiteral("平均确认用时(分钟)"), k.By, Num(k.MeanMinutes, 1));
    }
    row(QStringLiteral("结束时未结束"), QString(), Num(a.OpenAtEnd, 0));
    row(QStringLiteral("结束时未确认"), QString(), Num(a.UnackedAtEnd, 0));
    row(QStringLiteral("持续超过 24 小时"), QString(), Num(a.Standing, 0));
    row(QStringLiteral("搁置"), QString(), Num(a.Shelved, 0));
    row(QStringLiteral("报警泛滥次数"), QString(), Num(a.Floods, 0));
    row(QStringLiteral("泛滥时间占比(%)"), QString(), Num(100 * a.FloodShare, 1));
    row(QStringLiteral("期间停用机台"), QString(), Num(a.TakenOutOfService, 0));
    for (const QString& m : a.OutOfServiceAtEnd)
        row(QStringLiteral("结束时停用"), m, TReportCell());
    for (const TAlarmCount& c : a.MostFrequent)
        row(QStringLiteral("最常见报警"), c.Machine + QLatin1Char(' ') + c.What, Num(c.Count, 0));
    for (const TAlarmCount& c : a.Chattering)
        row(QStringLiteral("抖动报警"), c.Machine + QLatin1Char(' ') + c.What, Num(c.Count, 0));

    TReportTable alarms{QStringLiteral("报警"),
                        {QStringLiteral("报警机台"), QStringLiteral("报警"), QStringLiteral("值"),
                         QStringLiteral("限值"), QStringLiteral("开始"), QStringLiteral("开始前已超限"),
                         QStringLiteral("报警时间"), QStringLiteral("优先级"), QStringLiteral("确认人"),
                         QStringLiteral("确认用时(分钟)"), QStringLiteral("结束时状态"),
                         QStringLiteral("期间搁置"), QStringLiteral("抖动"), QStringLiteral("泛滥中记录")},
                        {}};
    for (const TAlarmRow& r : a.Rows)
        alarms.Rows.push_back({r.Alarm.Machine, AlarmCountWhat(r.Alarm), Num(r.Alarm.Peak, 2),
                               Num(r.Alarm.Bound, 2), TReportTime{r.Alarm.Start}, Yes(r.Alarm.StartOpen),
                               TReportTime{r.RaisedAt}, AlarmPriorityName(r.Alarm.Priority), r.AckedBy,
                               r.AckMinutes < 0 ? TReportCell() : Num(r.AckMinutes, 1),
                               AlarmStateName(r.StateAtEnd), Yes(r.ShelvedInSpan), Yes(r.Alarm.Chattering),
                               Yes(!r.Alarm.Notify)});

    TReportTable notes{QStringLiteral("备注"),
                       {QStringLiteral("备注编号"), QStringLiteral("机台"), QStringLiteral("位置X(mm)"),
                        QStringLiteral("位置Y(mm)"), QStringLiteral("开始"), QStringLiteral("结束"),
                        QStringLiteral("内容"), QStringLiteral("写入人"), QStringLiteral("写入时间")},
                       {}};
    for (const TFloorNote& n : R.Notes)
        notes.Rows.push_back({Num(static_cast<double>(n.Id), 0), n.Machine, Num(n.X, 0), Num(n.Y, 0),
                              TReportTime{n.From}, TReportTime{n.To}, n.Text, n.By.Text(),
                              TReportTime{n.At}});

    TReportTable handovers{QStringLiteral("交接"),
                           {QStringLiteral("交接班次开始"), QStringLiteral("班次结束"),
                            QStringLiteral("交接内容"), QStringLiteral("交班人"), QStringLiteral("交班时间"),
                            QStringLiteral("接班人"), QStringLiteral("签收时间"), QStringLiteral("签收意见")},
                           {}};
    for (const THandover& h : R.Handovers)
        handovers.Rows.push_back({TReportTime{h.From}, TReportTime{h.To}, h.Text, h.WrittenBy.Text(),
                                  TReportTime{h.WrittenAt}, h.Signed() ? h.SignedBy.Text() : QString(),
                                  h.Signed() ? TReportCell(TReportTime{h.SignedAt}) : TReportCell(),
                                  h.SignComment});
    return {figures, alarms, notes, handovers};
}

QByteArray TableCsv(const TReportTable& Table) {
    QStringList lines{CsvLine(Table.Columns)};
    for (const auto& row : Table.Rows) {
        QStringList cells;
        for (const TReportCell& c : row)
            cells.append(CellText(c));
        lines.append(CsvLine(cells));
    }
    return CsvFile(lines);
}

QStringList ShiftReportCsvFiles(const QString& FileName) {
    QString base = FileName;
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        base.chop(4);
    return {FileName,
            base + QStringLiteral("-超限.csv"),
            base + QStringLiteral("-容许区域.csv"),
            base + QStringLiteral("-排名.csv"),
            base + QStringLiteral("-报警统计.csv"),
            base + QStringLiteral("-报警.csv"),
            base + QStringLiteral("-备注.csv"),
            base + QStringLiteral("-交接.csv")};
}

QByteArray ShiftReportXlsx(const TShiftReport& Report) {
    // The library writes a file: it is made in a folder of its own, read, and removed.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw Exception(QStringLiteral("无法生成 Excel 班报：没有可写的临时文件夹"));
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("report.xlsx")));
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    const QByteArray tmp = QFile::encodeName(dir.path());
    options.tmpdir = const_cast<char*>(tmp.constData());
    lxw_workbook* book = workbook_new_opt(path.constData(), &options);
    if (!book)
        throw Exception(QStringLiteral("无法生成 Excel 班报：无法创建工作簿"));
    const QByteArray title = QStringLiteral("%1 班报 %2 ～ %3")
                                 .arg(PrintableText(Report.Plan.Workroom), MinuteText(Report.Figures.From),
                                      MinuteText(Report.Figures.To))
                                 .toUtf8();
    lxw_doc_properties properties{};
    const QByteArray subject = QStringLiteral("温湿度班报").toUtf8();
    properties.title = const_cast<char*>(title.constData());
    properties.subject = const_cast<char*>(subject.constData());
    properties.author = const_cast<char*>("zudazu");
    workbook_set_properties(book, &properties);
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* time = workbook_add_format(book);
    format_set_num_format(time, "yyyy-mm-dd hh:mm");
    lxw_format* decimals[3] = {workbook_add_format(book), workbook_add_format(book),
                               workbook_add_format(book)};
    format_set_num_format(decimals[0], "0");
    format_set_num_format(decimals[1], "0.0");
    format_set_num_format(decimals[2], "0.00");
    for (const TReportTable& table : ShiftReportTables(Report)) {
        const QByteArray name = table.Name.toUtf8();
        lxw_worksheet* sheet = workbook_add_worksheet(book, name.constData());
        worksheet_write_string(sheet, 0, 0, title.constData(), bold);
        for (int c = 0; c < table.Columns.size(); ++c) {
            worksheet_write_string(sheet, 2, static_cast<lxw_col_t>(c), table.Columns[c].toUtf8().constData(),
                                   bold);
            worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                 c == 0 ? 16 : std::max<double>(10, table.Columns[c].size() * 2.2), nullptr);
        }
        worksheet_freeze_panes(sheet, 3, 0);
        for (size_t r = 0; r < table.Rows.size(); ++r) {
            const auto row = static_cast<lxw_row_t>(r + 3);
            for (size_t c = 0; c < table.Rows[r].size(); ++c) {
                const TReportCell& cell = table.Rows[r][c];
                const auto col = static_cast<lxw_col_t>(c);
                if (const auto* n = std::get_if<TReportNumber>(&cell)) {
                    worksheet_write_number(sheet, row, col, n->Value,
                                           decimals[std::clamp(n->Decimals, 0, 2)]);
                } else if (const auto* t = std::get_if<TReportTime>(&cell)) {
                    // A spreadsheet's time is the same count of days since 1899-12-30.
                    worksheet_write_number(sheet, row, col, t->Value, time);
                } else if (const auto* s = std::get_if<QString>(&cell)) {
                    worksheet_write_string(sheet, row, col, s->toUtf8().constData(), nullptr);
                }
            }
        }
    }
    if (const lxw_error error = workbook_close(book); error != LXW_NO_ERROR)
        throw Exception(
            QStringLiteral("无法生成 Excel 班报：%1").arg(QString::fromUtf8(lxw_strerror(error))));
    QFile file(dir.filePath(QStringLiteral("report.xlsx")));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("无法生成 Excel 班报：%1").arg(file.errorString()));
    return file.readAll();
}

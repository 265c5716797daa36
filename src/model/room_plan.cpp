/*
 * Builds, checks, compares and converts the floor plans of workrooms. A plan comes either from the
 * constants below or from CSV text, which is decoded, split into records and read row by row.
 * Parsing judges only the form of each row; whether the rows make a usable room is decided by
 * PlanRefusal, which ReadPlanFile runs after parsing and other callers of the parser must run
 * themselves. Errors in a file travel as exceptions, while a refused plan is described by a
 * returned text that is empty on success.
 */
#include "model/room_plan.h"

#include "model/work_room_layout.h"
#include "support/csv_text.h"
#include "support/exception.h"
#include "support/printable_text.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QStringList>

#include <algorithm>

namespace {

// 三车间: two facing rows of 60 covering machines, an aisle across both after the 32nd pair.
constexpr int32_t kRoomWidth = 40894;
constexpr int32_t kRoomLength = 121818;
constexpr int32_t kMachineCount = 120;
constexpr int32_t kRowLength = kMachineCount / 2;
constexpr int32_t kEndGapNear = 1530; // before the first slot, at Y = 0
constexpr int32_t kAisle = 1605;      // across both rows after the 32nd machine of a row
constexpr int32_t kEndGapFar = 1550;  // after the last slot
// Distance from the start of the first slot to the place recorded for its machine; with the near
// gap it puts the first pair at 1530 + 1025 = 2555 mm.
constexpr int32_t kFirstOffset = 500 + 525;
constexpr int32_t kLeftRowX = 11060;
constexpr int32_t kRightRowX = 29693;
constexpr int32_t kFirstNumber = 3001;

QString Side(bool LeftRow) {
    return LeftRow ? QStringLiteral("左排") : QStringLiteral("右排");
}

// The machines of one row, in the order the plan lists them.
std::vector<const TPlanMachine*> Row(const TRoomPlan& Plan, bool LeftRow) {
    // The pointers lead into Plan.Machines, so the result is valid only while that plan lives and
    // its list is not changed.
    std::vector<const TPlanMachine*> row;
    for (const TPlanMachine& m : Plan.Machines)
        if (m.LeftRow == LeftRow)
            row.push_back(&m);
    return row;
}

} // namespace

// Names are compared exactly, with letter case and surrounding blanks counting, unlike the
// duplicate check in PlanRefusal. The order within a row counts too.
bool TRoomPlan::operator==(const TRoomPlan& Other) const {
    if (Workroom != Other.Workroom || Width != Other.Width || Length != Other.Length ||
        LeftX != Other.LeftX || RightX != Other.RightX || Machines.size() != Other.Machines.size())
        return false;
    // The same rows, machine for machine; how the two rows are interleaved in the list is not
    // part of the plan.
    for (const bool left : {true, false}) {
        const auto mine = Row(*this, left), theirs = Row(Other, left);
        if (mine.size() != theirs.size())
            return false;
        for (size_t i = 0; i < mine.size(); ++i)
            if (mine[i]->Name != theirs[i]->Name || mine[i]->Y != theirs[i]->Y)
                return false;
    }
    return true;
}

// Returns at the first broken rule, so the order of the checks matters: later ones build on what
// earlier ones have established. Names are judged trimmed, but the plan itself is left as it is.
QString PlanRefusal(const TRoomPlan& Plan) {
    if (Plan.Width <= 0 || Plan.Length <= 0)
        return QStringLiteral("房间尺寸应为正数（宽 %1 mm，长 %2 mm）").arg(Plan.Width).arg(Plan.Length);
    // A row may stand exactly on a wall (0 or Width), but the two rows may not share a place.
    if (Plan.LeftX < 0 || Plan.RightX > Plan.Width || Plan.LeftX >= Plan.RightX)
        return QStringLiteral(
                   "两排机台的横向位置应在房间之内且左排在右排左侧（左排 %1 mm，右排 %2 mm，宽 %3 mm）")
            .arg(Plan.LeftX)
            .arg(Plan.RightX)
            .arg(Plan.Width);
    if (Plan.Machines.empty())
        return QStringLiteral("平面图中没有机台");
    // Checked before the loop over the machines, so an oversized plan costs neither the hash table
    // nor the row lists.
    if (Plan.Machines.size() > static_cast<size_t>(kMaxPlanMachines))
        return QStringLiteral("平面图有 %1 台机台，超过每个平面图最多 %2 台的上限")
            .arg(Plan.Machines.size())
            .arg(kMaxPlanMachines);
    QHash<QString, const TPlanMachine*> seen;
    seen.reserve(static_cast<qsizetype>(Plan.Machines.size()));
    for (const TPlanMachine& m : Plan.Machines) {
        const QString name = m.Name.trimmed();
        if (name.isEmpty())
            return QStringLiteral("有一台机台没有机台号（%1 %2 mm）").arg(Side(m.LeftRow)).arg(m.Y);
        if (const QString bad = ForbiddenCharacter(name); !bad.isEmpty())
            return QStringLiteral("机台号 %1 含有不允许的字符%2")
                .arg(PrintableText(name, kShownValueChars), bad);
        // The database does not tell letter case or trailing blanks apart: neither may this.
        const QString key = name.toUpper();
        if (seen.contains(key))
            return QStringLiteral("机台号 %1 出现了两次").arg(name);
        seen.insert(key, &m);
        // Both ends of the room are allowed places.
        if (m.Y < 0 || m.Y > Plan.Length)
            return QStringLiteral("机台 %1 在房间之外：位置 %2 mm，房间长 %3 mm")
                .arg(name)
                .arg(m.Y)
                .arg(Plan.Length);
    }
    if (Plan.Machines.size() % 2 != 0)
        return QStringLiteral("机台数为奇数（%1 台）：每台机台都要与对面一排的一台成对")
            .arg(Plan.Machines.size());
    // Each row is taken in list order and not sorted, so a plan whose machines are merely listed
    // out of order is refused as well. How the two rows are mixed in the list does not matter.
    const auto left = Row(Plan, true), right = Row(Plan, false);
    for (const auto* row : {&left, &right})
        for (size_t i = 1; i < row->size(); ++i) {
            const TPlanMachine &a = *(*row)[i - 1], &b = *(*row)[i];
            if (b.Y == a.Y)
                return QStringLiteral("机台 %1 与 %2 在同一位置（%3 %4 mm）")
                    .arg(a.Name.trimmed(), b.Name.trimmed(), Side(a.LeftRow))
                    .arg(a.Y);
            if (b.Y < a.Y)
                return QStringLiteral("机台 %1（%2 mm）排在 %3（%4 mm）之后：同一排的位置应逐台递增")
                    .arg(b.Name.trimmed())
                    .arg(b.Y)
                    .arg(a.Name.trimmed())
                    .arg(a.Y);
        }
    if (left.size() != right.size()) {
        const auto& longer = left.size() > right.size() ? left : right;
        // An even total can still be split unevenly. With 61 machines on the left and 59 on the
        // right, index 59 names the left row's 60th machine, the first without a partner by count.
        // The index is in range because the sizes differ.
        const TPlanMachine& extra = *longer[std::min(left.size(), right.size())];
        return QStringLiteral("机台 %1 没有成对的机台：左排 %2 台，右排 %3 台，两排应一样多")
            .arg(extra.Name.trimmed())
            .arg(left.size())
            .arg(right.size());
    }
    // Both rows now have the same length and strictly increasing places, so comparing them index
    // by index is enough to prove that every machine faces another.
    for (size_t k = 0; k < left.size(); ++k)
        if (left[k]->Y != right[k]->Y)
            return QStringLiteral("机台 %1（左排 %2 mm）与 %3（右排 %4 mm）成对，但不在同一位置")
                .arg(left[k]->Name.trimmed())
                .arg(left[k]->Y)
                .arg(right[k]->Name.trimmed())
                .arg(right[k]->Y);
    return QString();
}

QString ForbiddenCharacter(const QString& Text) {
    // The text is walked in UTF-16 units. A character beyond U+FFFF is stored as two surrogates,
    // which do not count as printable, so it is refused and reported by its first surrogate. An
    // ordinary space is allowed; a tab is reported as U+0009.
    for (const QChar c : Text)
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('\\') ||
            c == QLatin1Char('`') || !c.isPrint())
            return c.isPrint() ? QStringLiteral("“%1”").arg(c)
                               : QStringLiteral("“U+%1”").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return QString();
}

bool BuiltInPlan(const QString& Workroom, TRoomPlan& Plan) {
    // Plan is left untouched when the workroom has no built-in plan.
    if (Workroom != QStringLiteral("三车间"))
        return false;
    // Clears whatever the caller's plan held: the machines below are appended, and a revision of 0
    // is what makes PlanFileText call the plan built in.
    Plan = TRoomPlan();
    Plan.Workroom = Workroom;
    Plan.Width = kRoomWidth;
    Plan.Length = kRoomLength;
    Plan.LeftX = kLeftRowX;
    Plan.RightX = kRightRowX;
    // The left row numbered from the near wall, the right row on from its far end: machine i
    // faces machine 119 - i.
    const int32_t pitch = (kRoomLength - kEndGapNear - kAisle - kEndGapFar) / kRowLength;
    std::vector<int32_t> places;
    int32_t y = kEndGapNear + kFirstOffset;
    // The aisle is added after index 31, the 32nd machine: that one stands at 2555 + 31 * 1952 =
    // 63067 and the next at 63067 + 1952 + 1605 = 66624. The last, index 59, stands at 119328,
    // inside the room.
    for (int32_t k = 0; k < kRowLength; ++k) {
        places.push_back(y);
        y += pitch + (k == 31 ? kAisle : 0);
    }
    for (int32_t k = 0; k < kRowLength; ++k)
        Plan.Machines.push_back(
            {QString::asprintf("BF%4d", kFirstNumber + k), true, places[static_cast<size_t>(k)]});
    // Both rows share the same places, which gives the exact pairing PlanRefusal asks for. Numbers
    // fall as the place rises: BF3120 faces BF3001 at 2555, and BF3061 faces BF3060 at the far
    // end.
    for (int32_t k = 0; k < kRowLength; ++k)
        Plan.Machines.push_back({QString::asprintf("BF%4d", kFirstNumber + kMachineCount - 1 - k), false,
                                 places[static_cast<size_t>(k)]});
    return true;
}

QByteArray PlanCsv(const TRoomPlan& Plan) {
    QByteArray csv = QStringLiteral("room,%1,%2,%3,%4\nmachine,side,position\n")
                         .arg(Plan.Width)
                         .arg(Plan.Length)
                         .arg(Plan.LeftX)
                         .arg(Plan.RightX)
                         .toUtf8();
    // Rows are written left first whatever their order in the list, so plans that compare equal
    // give the same text. SpreadsheetSafe is applied to the name here and its counterpart
    // WithoutSpreadsheetGuard on reading: change them together.
    for (const bool left : {true, false})
        for (const TPlanMachine* m : Row(Plan, left))
            csv += QStringLiteral("%1,%2,%3\n")
                       .arg(SpreadsheetSafe(m->Name), left ? QStringLiteral("L") : QStringLiteral("R"))
                       .arg(m->Y)
                       .toUtf8();
    return csv;
}

QByteArray PlanFileText(const TRoomPlan& Plan) {
    const QString origin =
        Plan.Revision > 0
            ? QStringLiteral("第 %1 版，%2 保存").arg(Plan.Revision).arg(PrintableText(Plan.SavedBy))
            : QStringLiteral("程序内置的平面图");
    // One comment line, whatever the names hold: a line break in them would start a plan line.
    return QStringLiteral("# %1 %2\n").arg(PrintableText(Plan.Workroom), origin).toUtf8() + PlanCsv(Plan);
}

TRoomPlan ReadPlanFile(const QString& Path, const QString& Workroom) {
    QFile file(Path);
    // A plan is a few hundred lines: anything much larger is not one.
    constexpr qint64 kMaxPlanBytes = 4 << 20;
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("无法读取平面图文件 %1：%2")
                            .arg(QDir::toNativeSeparators(Path), file.errorString()));
    // The limit is 4 << 20 = 4194304 bytes. The read below is bounded as well, so memory use does
    // not depend on the reported size alone.
    if (file.size() > kMaxPlanBytes)
        throw Exception(QStringLiteral("平面图文件 %1 太大（%2 字节）：它不是平面图")
                            .arg(QDir::toNativeSeparators(Path))
                            .arg(file.size()));
    const QByteArray bytes = file.read(kMaxPlanBytes + 1);
    // Parsing errors and refusals know nothing of the file, so both are caught here and raised
    // again with its path added. The errors above already name it and stay outside the block.
    try {
        TRoomPlan plan = ParsePlanCsv(bytes, Workroom);
        if (const QString refusal = PlanRefusal(plan); !refusal.isEmpty())
            throw Exception(
                QStringLiteral("车间 %1 的平面图不可用：%2").arg(PrintableText(Workroom), refusal));
        return plan;
    } catch (const Exception& e) {
        throw Exception(
            QStringLiteral("%1（文件 %2）").arg(QString::fromUtf8(e.what()), QDir::toNativeSeparators(Path)));
    }
}

TRoomPlan ParsePlanCsv(const QByteArray& Csv, const QString& Workroom) {
    TRoomPlan plan;
    plan.Workroom = Workroom;
    bool readable = false;
    const QString text = CsvFileText(Csv, readable);
    if (!readable)
        throw Exception(
            QStringLiteral("平面图不是 UTF-8 或 GB18030 编码的文本：请在表格程序中另存为“CSV UTF-8”"));
    // The separator is the one the first line of the plan (not a comment) was written with: a
    // spreadsheet saves ";" or a tab where its region wants them.
    QString header;
    // Comment lines are passed over because their punctuation says nothing about the separator. If
    // the text holds no other line, header stays empty and the missing room row is reported at the
    // end.
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (const QString t = line.trimmed(); !t.isEmpty() && !t.startsWith(QLatin1Char('#'))) {
            header = t;
            break;
        }
    const QChar separator = CsvSeparator(header);
    bool room = false;
    for (const TCsvRecord& record : ReadCsvRecords(text, separator)) {
        QStringList cells;
        for (const QString& c : record.Cells)
            cells.append(c.trimmed());
        // Must come before the search for full-width separators: the comment line that
        // PlanFileText writes for a saved plan contains a full-width comma itself.
        if (cells.front().startsWith(QLatin1Char('#')))
            continue;
        // Spreadsheets pad every row to the widest one.
        while (cells.size() > 1 && cells.back().isEmpty())
            cells.removeLast();
        // Always throws, so the code after a call to it can rely on the condition it tested. The
        // row's text and the reason are filled in by one arg call, so a "%3" inside the text is
        // not taken for a placeholder.
        const auto fail = [&](const QString& What) {
            throw Exception(
                QStringLiteral("平面图第 %1 行“%2”：%3").arg(record.Line).arg(record.Text.trimmed(), What));
        };
        // What a cell holds that no cell of a plan may: a separator of the wrong width.
        for (qsizetype k = 0; k < cells.size(); ++k)
            for (const QChar wide : {QChar(0xFF0C), QChar(0xFF1B)})
                if (cells[k].contains(wide))
                    fail(QStringLiteral("第 %1 格“%2”含有全角的“%3”：格与格之间应以半角的“%4”分开")
                             .arg(k + 1)
                             .arg(cells[k], QString(wide),
                                  separator == QLatin1Char('\t') ? QStringLiteral("制表符")
                                                                 : QString(separator)));
        // Has to run before number or any fixed index is used, since it guarantees that the cells
        // exist. Trailing empty cells are already gone: a room row padded with two more separators
        // still counts 5.
        const auto expect = [&](qsizetype Count, const QString& Form) {
            if (cells.size() < Count)
                fail(QStringLiteral("应为 %1，这一行只有 %2 格").arg(Form).arg(cells.size()));
            if (cells.size() > Count)
                fail(QStringLiteral("应为 %1，这一行有 %2 格：多出的第 %3 格是“%4”")
                         .arg(Form)
                         .arg(cells.size())
                         .arg(Count + 1)
                         .arg(cells[Count]));
        };
        // Takes whole numbers only: "2555.5" is refused. Negative values pass here and are left to
        // PlanRefusal.
        const auto number = [&](qsizetype Index) {
            bool ok = false;
            const int value = cells[Index].toInt(&ok);
            if (!ok)
                fail(QStringLiteral("第 %1 格“%2”不是以毫米计的整数").arg(Index + 1).arg(cells[Index]));
            return value;
        };
        if (cells[0].compare(QLatin1String("room"), Qt::CaseInsensitive) == 0) {
            expect(5, QStringLiteral("room,宽,长,左排横向位置,右排横向位置"));
            plan.Width = number(1);
            plan.Length = number(2);
            plan.LeftX = number(3);
            plan.RightX = number(4);
            room = true;
            continue;
        }
        // Skipped before the room check and the cell count, so this heading may stand anywhere and
        // have any number of columns.
        if (cells[0].compare(QLatin1String("machine"), Qt::CaseInsensitive) == 0)
            continue; // the columns' names
        // Machine rows are accepted only once the room row has been read.
        if (!room)
            fail(QStringLiteral("第一行应为 room,宽,长,左排横向位置,右排横向位置"));
        expect(3, QStringLiteral("机台号,L 或 R,位置"));
        // Upper-casing lets "l" and "r" through too; the Chinese side names are unaffected by it.
        const QString side = cells[1].toUpper();
        if (side != QLatin1String("L") && side != QLatin1String("R") && side != QStringLiteral("左") &&
            side != QStringLiteral("右"))
            fail(QStringLiteral("第 2 格：排应为 L（左）或 R（右），而不是“%1”").arg(cells[1]));
        // Machines are appended in file order, which is the order PlanRefusal then requires to be
        // increasing within each row.
        plan.Machines.push_back({WithoutSpreadsheetGuard(cells[0]),
                                 side == QLatin1String("L") || side == QStringLiteral("左"), number(2)});
    }
    // Reached without a room row when the text held nothing but comments or column headings, since
    // a machine row would have failed earlier.
    if (!room)
        throw Exception(QStringLiteral("平面图没有 room 行（room,宽,长,左排横向位置,右排横向位置）"));
    return plan;
}

// Entry i belongs to Plan.Machines[i]; the names are trimmed, as PlanRefusal judges them.
QStringList PlanMachineNames(const TRoomPlan& Plan) {
    QStringList names;
    names.reserve(static_cast<qsizetype>(Plan.Machines.size()));
    for (const TPlanMachine& m : Plan.Machines)
        names.append(m.Name.trimmed());
    return names;
}

/*
 * Places a workroom's machines on the grid, matches them by number and keeps their readings.
 * SetWorkroom picks the builder of a named floor plan; readings then arrive through SetReading or
 * StoreReading, which mark a machine as reported. That mark, not the stored values, decides which
 * machines and floor bands count as silent. Number matching ignores trailing blanks and ASCII
 * case, both in direct comparison and in hashed lookups.
 */
#include "model/work_room_layout.h"

#include "support/exception.h"
#include "support/printable_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundHalfEven(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

} // namespace

// ---- TMachinePos ----

void TMachinePos::PlaceOnGrid(double AScaleX, double AScaleY) {
    // The scales are kept because DotPixel needs them later; PlaceOnGrid therefore has to run
    // before it.
    ScaleX = AScaleX;
    ScaleY = AScaleY;
    Col = RoundHalfEven(X * AScaleX);
    Row = RoundHalfEven(Y * AScaleY);
}

// In plan units, not grid cells: the tag lies TagOffset to the left of a left-row machine and to
// the right of the others.
QPoint TMachinePos::TagPoint() const {
    return LeftRow ? QPoint(X - TagOffset, Y) : QPoint(X + TagOffset, Y);
}

QPoint TMachinePos::DotPixel() const {
    // The offset is applied before scaling, so the distance between machine and tag grows with the
    // grid.
    const QPoint tag = TagPoint();
    return QPoint(RoundHalfEven(tag.x() * ScaleX), RoundHalfEven(tag.y() * ScaleY));
}

// ---- TWorkRoomMachineLayout ----

void TWorkRoomMachineLayout::SetWorkroom(const QString& Name, int32_t AGridWidth, int32_t AGridHeight) {
    GridWidth = AGridWidth;
    GridHeight = AGridHeight;
    using Builder = void (TWorkRoomMachineLayout::*)();
    // The names must match exactly; one that is not listed here raises an exception rather than
    // falling back to some layout.
    static const struct {
        const char* Name;
        Builder Build;
    } builders[] = {
        {"一车间", &TWorkRoomMachineLayout::BuildLayout1}, {"二车间", &TWorkRoomMachineLayout::BuildLayout2},
        {"三车间", &TWorkRoomMachineLayout::BuildLayout3}, {"四车间", &TWorkRoomMachineLayout::BuildLayout4},
        {"五车间", &TWorkRoomMachineLayout::BuildLayout5}, {"六车间", &TWorkRoomMachineLayout::BuildLayout6},
        {"七车间", &TWorkRoomMachineLayout::BuildLayout7},
    };
    for (const auto& b : builders) {
        if (Name == QString::fromUtf8(b.Name)) {
            (this->*b.Build)();
            return;
        }
    }
    throw Exception(QStringLiteral("未知的车间布局：%1").arg(PrintableText(Name, kShownValueChars)));
}

// Returns the first match in plan order, or -1. It scans the list, so MachineIndex suits repeated
// lookups better.
int32_t TWorkRoomMachineLayout::IndexOf(const QString& Name) const {
    for (size_t i = 0; i < Machines.size(); ++i)
        if (SameMachineNumber(Machines[i].Name, Name))
            return static_cast<int32_t>(i);
    return -1;
}

// Look names up by their MachineNumberKey, not as written. The positions hold only while Machines
// keeps its order.
QHash<QString, int32_t> TWorkRoomMachineLayout::MachineIndex() const {
    QHash<QString, int32_t> index;
    index.reserve(static_cast<qsizetype>(Machines.size()));
    // The first machine of a number wins, as IndexOf finds it: the last one written.
    for (size_t i = Machines.size(); i-- > 0;)
        index[MachineNumberKey(Machines[i].Name)] = static_cast<int32_t>(i);
    return index;
}

// Returns the inclusive ranges of grid rows nearest to pairs in which neither machine reported.
// Machine k faces machine n - 1 - k, and one reporting side is enough to keep a pair out.
std::vector<std::pair<int32_t, int32_t>> TWorkRoomMachineLayout::SilentPairBands() const {
    std::vector<std::pair<int32_t, int32_t>> bands;
    const int32_t n = MachineCount, pairs = n / 2;
    if (!HasData() || GridHeight <= 0 || static_cast<int32_t>(Machines.size()) < n)
        return bands;
    for (int32_t k = 0; k < pairs; ++k) {
        if (Machines[k].Reported || Machines[n - 1 - k].Reported)
            continue;
        const int32_t row = Machines[k].Row;
        // A band reaches halfway to the neighbouring pairs, or to the wall at either end. With
        // pairs on rows 10, 20 and 30, the middle one covers (10 + 20 + 1) / 2 = 15 to (20 + 30) /
        // 2 = 25.
        const int32_t first = k == 0 ? 0 : (Machines[k - 1].Row + row + 1) / 2;
        const int32_t last = k == pairs - 1 ? GridHeight - 1 : (row + Machines[k + 1].Row) / 2;
        const int32_t a = std::clamp(first, 0, GridHeight - 1), b = std::clamp(last, 0, GridHeight - 1);
        // Touching or overlapping bands become one: 15 to 25 followed by 25 to 39 gives 15 to 39.
        if (!bands.empty() && a <= bands.back().second + 1)
            bands.back().second = std::max(bands.back().second, b);
        else if (a <= b)
            bands.emplace_back(a, b);
    }
    return bands;
}

QStringList TWorkRoomMachineLayout::SilentMachines() const {
    QStringList silent;
    if (HasData())
        for (const TMachinePos& m : Machines)
            if (!m.Reported)
                silent.append(m.Name.trimmed());
    return silent;
}

// A humidity of 0 is what FillMissingReadings takes as missing. Reported is reset separately
// because that filling writes values but leaves the mark alone, so a filled machine still counts
// as silent.
void TWorkRoomMachineLayout::ClearReadings() {
    for (TMachinePos& m : Machines) {
        m.Temperature = 0;
        m.RH = 0;
        m.Reported = false;
    }
}

bool TWorkRoomMachineLayout::PlausibleReading(double Temperature, double RH) {
    // The comparisons are false for NaN, so a non-finite average never passes. A relative
    // humidity of exactly 0 is what a machine without a humidity sensor reading records.
    return Temperature >= -40 && Temperature <= 90 && RH > 0 && RH <= 100;
}

// Makes two keys equal exactly when SameMachineNumber holds, so hashed and direct lookups agree:
// "a12 " becomes "A12". Leading blanks stay significant. Change both functions together.
QString TWorkRoomMachineLayout::MachineNumberKey(const QString& Name) {
    qsizetype n = Name.size();
    while (n > 0 && Name[n - 1] == QLatin1Char(' '))
        --n;
    QString key = Name.left(n);
    for (QChar& c : key)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return key;
}

bool TWorkRoomMachineLayout::SameMachineNumber(const QString& A, const QString& B) {
    const auto trimmed = [](const QString& S) {
        qsizetype n = S.size();
        while (n > 0 && S[n - 1] == QLatin1Char(' '))
            --n;
        // A view into the caller's string, which outlives it here; nothing is copied.
        return QStringView(S).left(n);
    };
    const QStringView a = trimmed(A), b = trimmed(B);
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        // Folds A to Z alone, as the key does; other letters must match exactly.
        const auto lower = [](char16_t c) {
            return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        };
        if (lower(x) != lower(y))
            return false;
    }
    return true;
}

// An unknown number stores nothing and returns -1.
int32_t TWorkRoomMachineLayout::SetReading(const QString& Name, double Temperature, double RH,
                                           double AbsHumidity) {
    const int32_t i = IndexOf(Name);
    if (i >= 0)
        StoreReading(Machines[static_cast<size_t>(i)], Temperature, RH, AbsHumidity);
    return i;
}

// Takes the values as given, without a range check; PlausibleReading is the separate test for
// that.
void TWorkRoomMachineLayout::StoreReading(TMachinePos& Machine, double Temperature, double RH,
                                          double AbsHumidity) {
    Machine.Temperature = Temperature;
    Machine.RH = RH;
    Machine.AbsHumidity = AbsHumidity;
    Machine.Reported = true;
}

QString TWorkRoomMachineLayout::QuotedMachineList() const {
    QStringList names;
    names.reserve(static_cast<qsizetype>(Machines.size()));
    for (const TMachinePos& m : Machines)
        names.append(m.Name);
    return QuotedMachineNumbers(names);
}

// Builds a comma-separated list of SQL string literals, keeping order and duplicates; no names
// give an empty text.
QString QuotedMachineNumbers(const QStringList& Names) {
    QString list;
    for (const QString& name : Names) {
        QString quoted = name;
        // Doubling the apostrophe keeps it inside the literal: O'2 becomes 'O''2'.
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
    return list;
}

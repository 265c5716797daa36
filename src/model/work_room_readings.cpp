// Loading the plant's measurements: per machine of the current floor plan, the average
// temperature and relative humidity of the twenty minutes around a point in time.

#include "model/work_room_layout.h"

#include "support/exception.h"
#include "support/run_log.h"

#include <QHash>
#include <QStringList>

#include <cmath>

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kMinutesPerDay = 1440.0;

} // namespace

bool TWorkRoomMachineLayout::ReadingsLoadedFor(TDateTime Time) const {
    // LoadedTime 0 means nothing is loaded, whatever time is asked for.
    return HasData() && std::trunc((std::fabs(LoadedTime - Time) + 0.5 / kMsPerDay) * kMinutesPerDay) == 0;
}

bool TWorkRoomMachineLayout::StartLoading() {
    MinTemp.Value = MinRH.Value = MinAbsHum.Value = 2147483647.0;
    MaxTemp.Value = MaxRH.Value = MaxAbsHum.Value = 0;
    if (MachineCount == 0)
        return false;
    ClearReadings();
    // Nothing is loaded from here until the new readings are: a failed query must not leave
    // the old time standing over cleared readings (a resize would compute fields from them).
    LoadedTime = 0;
    return true;
}

bool TWorkRoomMachineLayout::LoadReadings(TDateTime Time) {
    // The same minute as the readings already loaded: nothing to do.
    if (ReadingsLoadedFor(Time))
        return true;
    if (!StartLoading())
        return false;
    if (!ReadReadings)
        throw Exception(QStringLiteral("没有数据库连接，无法读取温湿度数据"));
    const TReadingRows rows = ReadReadings(QuotedMachineList(), Time);
    return ApplyReadings(Time, rows);
}

bool TWorkRoomMachineLayout::ApplyReadings(TDateTime Time, const TReadingRows& Rows) {
    if (!StartLoading())
        return false;
    bool hasRows = false;
    QStringList implausible;
    // Rows find their machine through its number's key: one pass over the plan and one over the
    // rows, however many machines there are.
    const QHash<QString, int32_t> index = MachineIndex();
    for (const TReadingRow& row : Rows) {
        // A NULL average, one that overflowed, or one no sensor can read is not a reading:
        // the machine counts as silent and its neighbours fill it in.
        if (row.TemperatureNull || row.RHNull || !PlausibleReading(row.Temperature, row.RH)) {
            implausible.append(
                QStringLiteral("%1（温度 %2，湿度 %3）")
                    .arg(row.Name.trimmed(),
                         row.TemperatureNull ? QStringLiteral("NULL") : QString::number(row.Temperature),
                         row.RHNull ? QStringLiteral("NULL") : QString::number(row.RH)));
            continue;
        }
        const double t = row.Temperature;
        const double rh = row.RH;
        const double ah = AbsoluteHumidity(t, rh);
        const int32_t at = index.value(MachineNumberKey(row.Name), -1);
        // A row that belongs to no machine of the plan takes no part in the extremes.
        if (at < 0)
            continue;
        StoreReading(Machines[static_cast<size_t>(at)], t, rh, ah);
        hasRows = true;
        for (auto [extreme, value, isMin] :
             {std::tuple{&MinTemp, t, true}, std::tuple{&MaxTemp, t, false}, std::tuple{&MinRH, rh, true},
              std::tuple{&MaxRH, rh, false}, std::tuple{&MinAbsHum, ah, true},
              std::tuple{&MaxAbsHum, ah, false}}) {
            if (isMin ? extreme->Value > value : extreme->Value < value)
                *extreme = {value, at};
        }
    }
    if (!implausible.isEmpty() && LogImplausible)
        LogWarning(QStringLiteral("%1 的读数不可信，按无数据处理：%2")
                       .arg(DateTimeToQDateTime(Time).toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                            implausible.join(QStringLiteral("，"))));
    if (hasRows) {
        if (OnCompute)
            OnCompute(this);
        LoadedTime = Time;
    } else {
        LoadedTime = 0;
    }
    return hasRows;
}

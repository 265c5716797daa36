// Loading the plant's measurements: per machine of the current floor plan, the average
// temperature and relative humidity of the twenty minutes around a point in time.

#include "model/work_room_layout.h"

#include "sql/sql_db.h"
#include "support/exception.h"
#include "support/run_log.h"

#include <QStringList>

#include <cmath>

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kMinutesPerDay = 1440.0;
// Half of the twenty-minute window, in days.
constexpr double kHalfWindow = 1.0 / 144.0;

} // namespace

bool TWorkRoomMachineLayout::LoadReadings(TDateTime Time) {
    // The same minute as the readings already loaded: nothing to do. (LoadedTime 0 means
    // nothing is loaded, whatever time is asked for.)
    if (HasData() && std::trunc((std::fabs(LoadedTime - Time) + 0.5 / kMsPerDay) * kMinutesPerDay) == 0)
        return true;

    MinTemp.Value = MinRH.Value = MinAbsHum.Value = 2147483647.0;
    MaxTemp.Value = MaxRH.Value = MaxAbsHum.Value = 0;
    if (MachineCount == 0)
        return false;
    ClearReadings();
    // Nothing is loaded from here until the new readings are: a failed query must not leave
    // the old time standing over cleared readings (a resize would compute fields from them).
    LoadedTime = 0;

    if (!NewQuery)
        throw Exception(QStringLiteral("没有数据库连接，无法读取温湿度数据"));
    bool hasRows = false;
    {
        const std::unique_ptr<TSQLQuery> q = NewQuery();
        q->SetSQL(
            QStringLiteral("select r.machine_num, avg(r.temperature), avg(r.RH) from machine_running_rec r "
                           "where (r.rec_time >= :d0) and (r.rec_time <= :d1)   and (machine_num in (") +
            QuotedMachineList() + QStringLiteral("))") + QStringLiteral("   and (r.temperature <> 0)") +
            QStringLiteral(" group by r.machine_num"));
        q->ParamByName(QStringLiteral("d0")).SetAsDateTime(Time - kHalfWindow);
        q->ParamByName(QStringLiteral("d1")).SetAsDateTime(Time + kHalfWindow);
        q->Open();
        QStringList implausible;
        for (; !q->Eof(); q->Next()) {
            const QString name = q->AsString(0);
            // A NULL average, one that overflowed, or one no sensor can read is not a reading:
            // the machine counts as silent and its neighbours fill it in.
            if (q->IsNull(1) || q->IsNull(2) || !PlausibleReading(q->AsFloat(1), q->AsFloat(2))) {
                implausible.append(
                    QStringLiteral("%1（温度 %2，湿度 %3）")
                        .arg(name.trimmed(),
                             q->IsNull(1) ? QStringLiteral("NULL") : QString::number(q->AsFloat(1)),
                             q->IsNull(2) ? QStringLiteral("NULL") : QString::number(q->AsFloat(2))));
                continue;
            }
            const double t = q->AsFloat(1);
            const double rh = q->AsFloat(2);
            const double ah = AbsoluteHumidity(t, rh);
            const int32_t index = SetReading(name, t, rh, ah);
            // A row that belongs to no machine of the plan takes no part in the extremes.
            if (index < 0)
                continue;
            hasRows = true;
            for (auto [extreme, value, isMin] :
                 {std::tuple{&MinTemp, t, true}, std::tuple{&MaxTemp, t, false}, std::tuple{&MinRH, rh, true},
                  std::tuple{&MaxRH, rh, false}, std::tuple{&MinAbsHum, ah, true},
                  std::tuple{&MaxAbsHum, ah, false}}) {
                if (isMin ? extreme->Value > value : extreme->Value < value)
                    *extreme = {value, index};
            }
        }
        if (!implausible.isEmpty())
            LogWarning(QStringLiteral("%1 的读数不可信，按无数据处理：%2")
                           .arg(DateTimeToQDateTime(Time).toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                                implausible.join(QStringLiteral("，"))));
    }
    if (hasRows) {
        if (OnCompute)
            OnCompute(this);
        LoadedTime = Time;
    } else {
        LoadedTime = 0;
    }
    return hasRows;
}

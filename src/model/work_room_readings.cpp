// Loading the plant's measurements: per machine of the current floor plan, the average
// temperature and relative humidity of the twenty minutes around a point in time.

#include "model/work_room_layout.h"

#include "data/dm.h"
#include "support/exception.h"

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

    if (!fmDM)
        throw Exception(QStringLiteral("数据模块尚未创建，无法读取温湿度数据"));
    bool hasRows = false;
    {
        const std::unique_ptr<TSQLQuery> q = fmDM->NewQuery(true);
        q->SetSQL(QStringLiteral("select r.machine_num, avg(r.temperature), avg(r.RH) from machine_running_rec r "
                                 "where (r.rec_time >= :d0) and (r.rec_time <= :d1)   and (machine_num in (") +
                  QuotedMachineList() + QStringLiteral("))") + QStringLiteral("   and (r.temperature <> 0)") +
                  QStringLiteral(" group by r.machine_num"));
        q->ParamByName(QStringLiteral("d0")).SetAsDateTime(Time - kHalfWindow);
        q->ParamByName(QStringLiteral("d1")).SetAsDateTime(Time + kHalfWindow);
        q->Open();
        hasRows = !q->IsEmpty();
        for (; !q->Eof(); q->Next()) {
            const QString name = q->AsString(0);
            const double t = q->AsFloat(1);
            const double rh = q->AsFloat(2);
            const double ah = AbsoluteHumidity(t, rh);
            const int32_t index = SetReading(name, t, rh, ah);
            // The server may match names without regard to case or trailing blanks; a row that
            // belongs to no machine of the plan takes no part in the extremes.
            if (index < 0)
                continue;
            for (auto [extreme, value, isMin] : {std::tuple{&MinTemp, t, true}, std::tuple{&MaxTemp, t, false},
                                                 std::tuple{&MinRH, rh, true}, std::tuple{&MaxRH, rh, false},
                                                 std::tuple{&MinAbsHum, ah, true}, std::tuple{&MaxAbsHum, ah, false}}) {
                if (isMin ? extreme->Value > value : extreme->Value < value)
                    *extreme = {value, index};
            }
        }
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

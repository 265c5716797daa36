#pragma once
// A workroom with many machines: 三车间's two machine columns and room, with Pairs facing pairs
// spread evenly over the rows between the end walls.

#include "model/work_room_layout.h"

inline void SpreadPairs(TWorkRoomMachineLayout& L, int W, int H, int Pairs) {
    L.SetWorkroom(QStringLiteral("三车间"), W, H);
    const TMachinePos left = L.Machines.front(), right = L.Machines.back();
    L.Machines.assign(static_cast<size_t>(2 * Pairs), TMachinePos{});
    for (int k = 0; k < Pairs; ++k) {
        TMachinePos& a = L.Machines[static_cast<size_t>(k)];
        TMachinePos& b = L.Machines[static_cast<size_t>(2 * Pairs - 1 - k)];
        a = left;
        b = right;
        a.Row = b.Row = static_cast<int32_t>((static_cast<int64_t>(k) * (H - 2)) / Pairs) + 1;
        a.Name = QStringLiteral("A%1").arg(k);
        b.Name = QStringLiteral("B%1").arg(k);
    }
    L.MachineCount = 2 * Pairs;
}

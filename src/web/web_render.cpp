/*
 * Makes the web pictures as PNG bytes and tells where the machines lie in a room's picture. A size
 * class and the floor's proportions fix the size of a field, and from it a layout places the
 * machines. The picture and the list of dots start from the same size and the same plan, so a dot
 * falls on the machine as drawn. No call keeps anything for the next: each builds its layout from
 * its arguments.
 */
#include "web/web_render.h"

#include "model/machine_history.h"
#include "view/color_scale.h"
#include "view/history_chart.h"
#include "view/png_writer.h"
#include "view/view_renderer.h"

#include <algorithm>
#include <cmath>

namespace {

int ClampClass(int SizeClass) {
    return std::clamp(SizeClass, 0, kWebSizeClasses - 1);
}

// The background of the panes where no cell is drawn: the window's own grey.
const QColor kPaneBackground(239, 239, 239);

} // namespace

// Class 1 is 480 wide: a floor 40 wide and 30 long has the ratio 0.75 and gets 480 by 360. One 20
// wide and 100 long has the ratio 5, is held to 2.0 and gets 480 by 960. A plan without a positive
// width and length gets a square.
QSize WebFieldSize(const TRoomPlan& Plan, int SizeClass) {
    const int w = kWebFieldWidths[static_cast<size_t>(ClampClass(SizeClass))];
    const double ratio =
        Plan.Width > 0 && Plan.Length > 0 ? static_cast<double>(Plan.Length) / Plan.Width : 1.0;
    const int h = static_cast<int>(std::lround(w * std::clamp(ratio, 0.2, 2.0)));
    return QSize(w, h);
}

// Two fields with one pixel between them: 961 for class 1. WebRoomDots counts on the same pixel.
int WebViewWidth(int SizeClass) {
    const int w = kWebFieldWidths[static_cast<size_t>(ClampClass(SizeClass))];
    return 2 * w + 1;
}

QByteArray RenderWebRoom(const TWebRoom& Room, int SizeClass, TWebPictureMode Mode) {
    const QSize size = WebFieldSize(Room.Plan, SizeClass);
    TWorkRoomMachineLayout layout;
    layout.LogImplausible = false;
    layout.DeferGrids = true; // the pixels are made in the drawing's own sweep
    bool hasData = false;
    // A plan the fields cannot be computed on is drawn as none (the feed logged why).
    if (Room.HasPlan && PlanRefusal(Room.Plan).isEmpty()) {
        layout.SetPlan(Room.Plan, size.width(), size.height());
        // Readings are applied only after the plan is set. Without a minute, or without rows, the
        // call is skipped and the caption says there is no data.
        hasData = Room.Minute > 0 && !Room.Rows.empty() && layout.ApplyReadings(Room.Minute, Room.Rows);
    } else {
        layout.SetNoPlan(size.width(), size.height());
    }
    TFieldOptions options;
    options.Relative = Mode.Relative;
    options.MarkAllowed = Mode.Mark;
    options.ShowExtremes = true;
    options.KeepGrids = false;
    options.Background = kPaneBackground;
    // Labels in proportion to the fields, as legible as the window's at the large classes.
    options.Font = ViewFont(std::clamp(size.width() / 30, 9, 16));
    const TColorScales scales;
    QImage temp(size, QImage::Format_RGB32), hum(size, QImage::Format_RGB32);
    DrawView(layout, scales, options, temp, hum, Room.Workroom, Room.Minute);
    TViewCaption caption{Room.Workroom, Room.Minute, hasData, Mode.Relative,
                         static_cast<int>(layout.SilentMachines().size())};
    TFloorMeter meter;
    SetFloorLine(caption, meter, layout);
    return EncodePng(RenderView(caption, temp, hum));
}

// Empty for a plan that RenderWebRoom would draw as none.
std::vector<TWebDot> WebRoomDots(const TRoomPlan& Plan, int SizeClass) {
    std::vector<TWebDot> dots;
    if (Plan.Machines.empty() || !PlanRefusal(Plan).isEmpty())
        return dots;
    const QSize size = WebFieldSize(Plan, SizeClass);
    TWorkRoomMachineLayout layout;
    layout.SetPlan(Plan, size.width(), size.height());
    const int top = ViewFieldsTop();
    dots.reserve(layout.Machines.size() * 2);
    for (const TMachinePos& m : layout.Machines) {
        // In class 1 a dot at x 100 of the left field stands again at 480 + 1 + 100 = 581.
        const QPoint p = m.DotPixel();
        dots.push_back({p.x(), top + p.y(), m.Name});
        dots.push_back({size.width() + 1 + p.x(), top + p.y(), m.Name});
    }
    return dots;
}

QByteArray RenderWebHistory(const TMachineHistory& History, int SizeClass, TDateTime Now) {
    const QSize size = kWebChartSizes[static_cast<size_t>(std::clamp(SizeClass, 0, 1))];
    return EncodePng(RenderHistoryChart(size, HistoryChartFont(size), History, Now));
}

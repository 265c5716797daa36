#pragma once
// The web view's pictures, drawn by the view renderer as the window draws them: a workroom's
// whole view (header, floor line, colour bars, both fields with their machines and extremes) at
// one of a few size classes, and a machine's history chart. Any size a browser asks for is
// snapped to a class, so that every viewer of a minute is served the same few pictures.

#include "web/web_state.h"

#include <QByteArray>
#include <QSize>

#include <array>
#include <vector>

struct TMachineHistory;

// The width of each field image of a size class (the view's captions and bars need at least the
// smallest); a field's height follows its room's floor.
inline constexpr std::array<int, 4> kWebFieldWidths = {360, 480, 720, 960};
inline constexpr int kWebSizeClasses = static_cast<int>(kWebFieldWidths.size());

// The field images' size of a size class for Plan (its floor's proportions, the height at most
// twice the width and at least a fifth of it).
QSize WebFieldSize(const TRoomPlan& Plan, int SizeClass);
// The whole view's width of a size class.
int WebViewWidth(int SizeClass);

// How a picture is drawn: relative or absolute humidity, the allowed region marked or not.
struct TWebPictureMode {
    bool Relative = true;
    bool Mark = false;
    bool operator==(const TWebPictureMode&) const = default;
};

// The PNG of Room's view at Minute as its snapshot holds it.
QByteArray RenderWebRoom(const TWebRoom& Room, int SizeClass, TWebPictureMode Mode);

// One machine's dot in the view of a size class, in the picture's pixels (both fields: a
// machine stands in each).
struct TWebDot {
    int X = 0, Y = 0;
    QString Machine;
};
std::vector<TWebDot> WebRoomDots(const TRoomPlan& Plan, int SizeClass);

// The chart sizes of the machine page, and the PNG of History drawn into one.
inline constexpr std::array<QSize, 2> kWebChartSizes = {QSize(390, 600), QSize(1000, 620)};
QByteArray RenderWebHistory(const TMachineHistory& History, int SizeClass, TDateTime Now);

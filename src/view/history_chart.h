#pragma once
// The history chart of one machine: its temperature, relative and absolute humidity minute by
// minute over a span, one plot above the other on a shared time axis, with the allowed band
// shaded, the gaps where it was silent shown as gaps (no line, greyed), the drawn time marked
// and each quantity's minimum, average and maximum. The window's panel shows it and the command
// line renders it; both go through PaintHistoryChart.

#include "support/date_time.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

struct TMachineHistory;

// Where the parts of a chart of Size lie, and the time axis' mapping.
struct THistoryGeometry {
    QRect Title;
    QRect Plots[3];   // temperature, relative humidity, absolute humidity: the plotting areas
    QRect Headers[3]; // each plot's caption line above it
    TDateTime From = 0, To = 0;
    // The x of a time (clamped to the plots), and the time at an x.
    int XOf(TDateTime Time) const;
    TDateTime TimeAt(int X) const;
    // True when P lies over a plot (where hovering reads the minute out).
    bool OverPlots(QPoint P) const;
};
THistoryGeometry HistoryGeometry(QSize Size, const QFont& Font, TDateTime From, TDateTime To);

// The chart of History in Size (its top left corner at the painter's origin), in Font. Hover >= 0
// is the point whose minute is read out (a line through it, its values in a box); Now limits
// the gaps of a span that runs into the future.
void PaintHistoryChart(QPainter& Painter, QSize Size, const QFont& Font, const TMachineHistory& History,
                       TDateTime Now, int Hover = -1);
QImage RenderHistoryChart(QSize Size, const QFont& Font, const TMachineHistory& History, TDateTime Now);

// The chart's font for a chart of Size: the window's panel and the command line use the same.
QFont HistoryChartFont(QSize Size);

// The read-out of one minute: "hh:mm  28.4℃  66.0%  18.3g/ml".
QString HistoryReadout(const TMachineHistory& History, int Point);

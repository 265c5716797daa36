#pragma once
// The shift report's pictures, on any QPainter (a PDF page, an image): the chart of the floor's
// share inside the allowed region minute by minute, and the map of the share of the shift each
// point of the floor spent outside it, with the machines on it.

#include "model/room_plan.h"
#include "model/shift_figures.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

class QPainter;

// The map's colour for a share of the shift outside (0 white, through yellow, 1 deep red).
QColor OutsideShareColor(double Share);
// The map as an image of the floor grid, a pixel per cell.
QImage OutsideShareImage(const TShiftFigures& Figures);

// The share inside the allowed region over the shift in Rect: 0..100 % up, the shift's hours
// along, the minutes without fields left as gaps, the shift's average dashed.
void PaintFloorShareChart(QPainter& Painter, const QRect& Rect, const TShiftFigures& Figures,
                          const QFont& Font);

// The map in Rect, as large as the room's proportions allow, its colour key to its right, the
// machines as dots (named, in blue, where their averages were outside the region for some minutes).
void PaintOutsideMap(QPainter& Painter, const QRect& Rect, const TShiftFigures& Figures,
                     const TRoomPlan& Plan, const QFont& Font);

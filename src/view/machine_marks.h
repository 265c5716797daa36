#pragma once
// The machines as the field pictures mark them: a dot at each machine's label point (filled
// when it reported), its name beside it where the name fits, a square at its cell, a crossed
// red ring over a silent machine, and the boxes that name the extremes. Hit testing finds the
// machine under a point as these marks show it. The model holds where the machines stand; the
// view paints them, on any QPainter.

#include "model/note_mark.h"
#include "model/work_room_layout.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

class QFontMetrics;
class QPainter;

// Where DrawMachine puts Machine's name in a font of Metrics (or the painter's font).
QRect MachineNameRect(const TMachinePos& Machine, const QFontMetrics& Metrics);
QRect MachineNameRect(const TMachinePos& Machine, QPainter& Canvas);
// Dot at the tag point (filled when reported), the name beside it, a square at the cell.
// Outlines and the name use the painter's current pen. WithName false leaves the name out (it
// would cover another).
void DrawMachine(QPainter& Canvas, const TMachinePos& Machine, bool WithName = true);
// The same with the name's box and the font's ascent already known (Name null: no name), for a
// painter drawing many machines in one font.
void DrawMachine(QPainter& Canvas, const TMachinePos& Machine, const QRect* Name, int Ascent);

// Every machine of Layout; those without a reading of their own (once readings are loaded) get
// a red ring with a cross over their dot, sized to the painter's font so that it reads at every
// scale.
void DrawMachines(QPainter& Canvas, const TWorkRoomMachineLayout& Layout);
// The same for a band of the image, rows FromRow .. ToRow - 1: only the machines whose marks or
// names reach into it are drawn (the names left out are the same).
void DrawMachines(QPainter& Canvas, const TWorkRoomMachineLayout& Layout, int FromRow, int ToRow);
// The machine under P (grid pixels) as DrawMachines draws them in a font of Metrics: the
// nearest dot within reach, else the name drawn there, else the cell mark; -1 for none.
int32_t MachineAt(const TWorkRoomMachineLayout& Layout, QPoint P, const QFontMetrics& Metrics);
// Per machine, where DrawMachines puts its name in a font of Metrics, or a null rectangle for a
// name left out because it would overlap one drawn before it.
std::vector<QRect> ShownNameRects(const TWorkRoomMachineLayout& Layout, const QFontMetrics& Metrics);

// Where Note's pin stands on Layout's grid (grid pixels).
QPoint NotePixel(const TWorkRoomMachineLayout& Layout, const TNoteMark& Note);
// Each note as a pin (an amber diamond) with its label on a light box beside it, kept inside
// Bounds, in the painter's font. Later notes go below earlier ones that stand at the same place.
void DrawNoteMarks(QPainter& Canvas, const TWorkRoomMachineLayout& Layout,
                   const std::vector<TNoteMark>& Notes, const QRect& Bounds);

// The box naming an extreme at Pos: its caption over its values. Shift moves the box up
// (negative) or down by that many pixels; the machine's cell mark stays where it is.
void DrawMaxHint(QPainter& Canvas, const TMachinePos& Pos, const QString& Caption, int Shift = 0);
void DrawMinHint(QPainter& Canvas, const TMachinePos& Pos, const QString& Caption, int Shift = 0);
// The box a hint with that caption takes at Pos, before any shift.
QRect HintRect(QPainter& Canvas, const TMachinePos& Pos, const QString& Caption);

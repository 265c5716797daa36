#pragma once
// The pixel loop of a drawing: every cell of the field grids becomes one pixel of the
// temperature image and one of the humidity image, coloured through the colour scales, or
// green where the climate lies within the allowed region.

#include "view/color_scale.h"

#include <QImage>

class TWorkRoomMachineLayout;

// The allowed region: 25..35 degC and 16.1..21.7 g/m3 of absolute humidity, bounds included.
bool InAllowedRegion(double Temp, double AbsHumidity);

// Colours of one cell. Relative: the humidity pixel shows relative humidity (else absolute).
void CellColors(const TColorScales& Scales, double Temp, double RH, bool Relative, bool MarkAllowed,
                TColor& TempColor, TColor& HumColor);

// The Format_RGB32 pixel of a colour.
QRgb CellPixel(TColor C);

// Lets the pixel loop take its AVX2 form where the processor has it (the default), or keeps it
// to the baseline form; true when the AVX2 form will run. For tests and benchmarks of both.
bool UseWidePixelLoop(bool Wide);

// Writes columns 0..Width-1 of rows 0..Height-1 of both images (QImage::Format_RGB32) straight
// into their rows; rows are spread over the process-wide pool. The same pixels as CellColors
// gives, cell for cell: each colour scale becomes a table of value buckets, read four cells
// at a time on AVX2 processors; the few cells a table cannot settle take CellColors' rule.
// Grids the field computation left unwritten (Layout.DeferGrids) are made row by row in the
// same sweep, each row coloured while it is still in the cache: written into the grids when
// KeepGrids (every row of them, for the read-out and the CSV), else into a row of scratch
// that is dropped, so that the grids are never touched.
// Returns the rectangle written (from the top left corner; empty when nothing was).
QRect PaintFieldPixels(TWorkRoomMachineLayout& Layout, const TColorScales& Scales, bool Relative,
                       bool MarkAllowed, int Width, int Height, QImage& TempImage, QImage& HumImage,
                       bool KeepGrids = true);
// The same for grid rows Y0 .. Y1 - 1 only, written from TempBits and HumBits on (row Y0 there,
// the next row Stride bytes further): for a picture drawn band by band. Returns the rectangle
// of grid cells written.
QRect PaintFieldRows(TWorkRoomMachineLayout& Layout, const TColorScales& Scales, bool Relative,
                     bool MarkAllowed, int Width, int Y0, int Y1, uchar* TempBits, qsizetype TempStride,
                     uchar* HumBits, qsizetype HumStride, bool KeepGrids = true);

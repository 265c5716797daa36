#pragma once
// Two times of one workroom compared: the fields of both side by side (the temperature, or the
// humidity, of the drawn time beside that of the other), or their difference on a diverging
// scale centred at zero (white for no change, red for a rise, blue for a fall), with the
// machines whose value rose and fell the most named. The window's comparison mode and the
// command line's --compare draw through it.

#include "model/quantity.h"
#include "support/date_time.h"
#include "view/view_renderer.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>

class TWorkRoomMachineLayout;

enum class TCompareMode { Difference, Temperature, Humidity };

// The half ranges of the difference scales: the scale runs from -Half to +Half.
struct TDifferenceScales {
    double Temp = 0.5, RH = 1, AbsRH = 0.5;
};

// The colour of a difference on a scale of Half either side of zero.
QColor DifferenceColor(double Value, double Half);
// A diverging bar: blue at the left end, white in the middle, red at the right end.
void PaintDifferenceBar(QImage& Bar);

// The machines whose value rose most and fell most from B to A, among those with a reading of
// their own at both times (-1: none rose, or none fell).
struct TDifferenceExtremes {
    int Rise = -1, Fall = -1;
    double RiseBy = 0, FallBy = 0;
};
TDifferenceExtremes DifferenceExtremes(const TWorkRoomMachineLayout& A, const TWorkRoomMachineLayout& B,
                                       TQuantity Which);

// Draws the comparison of A (loaded for TimeA) with B (for TimeB) into the two images, sized
// as the field images: for Difference the temperature difference into TempImage and the
// humidity difference (relative or absolute, as Options say) into HumImage, each with its
// machines and the two named machines, Scales receiving the scales' half ranges; for
// Temperature or Humidity that field of A into TempImage and of B into HumImage. Returns what is
// missing (empty when both times have readings and the plan exists), written on the panes.
QString DrawCompare(TWorkRoomMachineLayout& A, TWorkRoomMachineLayout& B, const TColorScales& Colours,
                    const TFieldOptions& Options, TCompareMode Mode, QImage& TempImage, QImage& HumImage,
                    const QString& Workroom, TDateTime TimeA, TDateTime TimeB, TDifferenceScales& Scales);

// The difference comparison's whole view (RenderView over DrawCompare's images with its caption),
// drawn band by band as RenderViewInBands draws a view: each band of BandRows rows (fewer at the
// bottom) handed to Take top to bottom, pixel for pixel as the whole picture holds them, with no
// grid of the fields and nothing of the picture's size ever held. Compare receives the header's
// words (the scales' half ranges among them). Returns what is missing, as DrawCompare does.
QString RenderDifferenceInBands(const TWorkRoomMachineLayout& A, const TWorkRoomMachineLayout& B,
                                const TFieldOptions& Options, const TViewCaption& Caption, TDateTime TimeA,
                                TDateTime TimeB, QSize FieldSize, int BandRows, TCompareCaption& Compare,
                                const std::function<void(const QImage& Band, int Rows)>& Take);

// What the two panes are titled in a comparison.
QString CompareTitle(TCompareMode Mode, bool Relative, bool Left, TDateTime TimeA, TDateTime TimeB);
// The header's words for a comparison drawn with these scales.
TCompareCaption CompareCaption(TCompareMode Mode, bool Relative, TDateTime TimeA, TDateTime TimeB,
                               const TDifferenceScales& Scales);

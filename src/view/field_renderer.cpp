#include "view/field_renderer.h"

#include "model/work_room_layout.h"
#include "support/thread_pool.h"

namespace {

constexpr TColor kAllowed = RGBToColor(0, 128, 0);

// R + 256 G + 65536 B to the 0xffRRGGBB of a Format_RGB32 pixel.
inline QRgb ToPixel(TColor C) {
    return 0xFF000000u | ((C & 0xFFu) << 16) | (C & 0xFF00u) | ((C >> 16) & 0xFFu);
}

} // namespace

bool InAllowedRegion(double Temp, double AbsHumidity) {
    return Temp >= 25 && Temp <= 35 && AbsHumidity >= 16.1 && AbsHumidity <= 21.7;
}

void CellColors(const TColorScales& Scales, double Temp, double RH, bool Relative, bool MarkAllowed,
                TColor& TempColor, TColor& HumColor) {
    double absolute = 0;
    bool haveAbsolute = false;
    if (MarkAllowed) {
        absolute = TWorkRoomMachineLayout::AbsoluteHumidity(Temp, RH);
        haveAbsolute = true;
        if (InAllowedRegion(Temp, absolute)) {
            TempColor = HumColor = kAllowed;
            return;
        }
    }
    TempColor = Scales.TempToColor(Temp);
    if (Relative)
        HumColor = Scales.RHToColor(RH);
    else
        HumColor =
            Scales.AbsRHToColor(haveAbsolute ? absolute : TWorkRoomMachineLayout::AbsoluteHumidity(Temp, RH));
}

namespace {

// One row of both images; the options are template arguments so the loop carries no branches
// on them.
template <bool Relative, bool MarkAllowed>
void PaintRow(const TColorScales& Scales, const TExtended* Temp, const TExtended* RH, int Width,
              QRgb* TempRow, QRgb* HumRow) {
    for (int x = 0; x < Width; ++x) {
        const double t = static_cast<double>(Temp[x]);
        const double rh = static_cast<double>(RH[x]);
        TColor tc, hc;
        CellColors(Scales, t, rh, Relative, MarkAllowed, tc, hc);
        TempRow[x] = ToPixel(tc);
        HumRow[x] = ToPixel(hc);
    }
}

} // namespace

void PaintFieldPixels(const TWorkRoomMachineLayout& Layout, const TColorScales& Scales, bool Relative,
                      bool MarkAllowed, int Width, int Height, QImage& TempImage, QImage& HumImage) {
    const int w = std::min({Width, TempImage.width(), HumImage.width(), Layout.GridWidth});
    const int h = std::min({Height, TempImage.height(), HumImage.height(), Layout.GridHeight});
    if (w <= 0 || h <= 0 ||
        Layout.TempGrid.size() < static_cast<size_t>(Layout.GridWidth) * static_cast<size_t>(h))
        return;
    // scanLine() detaches; take the row pointers before the rows go to other threads.
    uchar* tempBits = TempImage.bits();
    uchar* humBits = HumImage.bits();
    const qsizetype tempStride = TempImage.bytesPerLine();
    const qsizetype humStride = HumImage.bytesPerLine();
    const auto paint = Relative ? (MarkAllowed ? &PaintRow<true, true> : &PaintRow<true, false>)
                                : (MarkAllowed ? &PaintRow<false, true> : &PaintRow<false, false>);
    DoParallel(
        [&](int32_t y) {
            // The cells of grid row y, as GetValuesAt reads them.
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(Layout.GridWidth);
            paint(Scales, Layout.TempGrid.data() + row, Layout.RHGrid.data() + row, w,
                  reinterpret_cast<QRgb*>(tempBits + y * tempStride),
                  reinterpret_cast<QRgb*>(humBits + y * humStride));
        },
        0, h - 1, 4);
}

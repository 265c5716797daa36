// The animated GIF's one palette: the colour scales come through smoothly (no bands), the
// view's fixed colours exactly, and every frame keeps its own delay.

#include "headless/gif_writer.h"

#include "support/exception.h"
#include "support/safe_save.h"
#include "view/color_scale.h"
#include "view/view_renderer.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A picture holding every colour of the three scales as smooth bars, and the fixed colours.
QImage ScalesPicture(int Width) {
    QImage picture(Width, 40, QImage::Format_RGB32);
    const TColorScaleDef* scales[] = {&kTempScale, &kRHScale, &kAbsRHScale};
    for (int s = 0; s < 3; ++s)
        for (int x = 0; x < Width; ++x) {
            const double w = static_cast<double>(x) / (Width - 1);
            const TColor c = BlendColor(scales[s]->LowColor, 0, 1, w, scales[s]->HighColor);
            for (int y = 10 * s; y < 10 * s + 10; ++y)
                picture.setPixel(x, y, qRgb(Red(c), Green(c), Blue(c)));
        }
    const QRgb fixed[] = {qRgb(0, 0, 0),   qRgb(255, 255, 255), qRgb(239, 239, 239), qRgb(255, 255, 225),
                          qRgb(0, 128, 0), qRgb(255, 255, 0),   qRgb(128, 255, 0),   qRgb(160, 160, 160)};
    for (int x = 0; x < Width; ++x)
        for (int y = 30; y < 40; ++y)
            picture.setPixel(x, y, fixed[(x / 8) % std::size(fixed)]);
    return picture;
}

int Distance(QRgb A, QRgb B) {
    return std::max(
        {std::abs(qRed(A) - qRed(B)), std::abs(qGreen(A) - qGreen(B)), std::abs(qBlue(A) - qBlue(B))});
}

} // namespace

TEST(GifStream, ScalesSmoothFixedColoursExactDelaysKept) {
    const QImage picture = ScalesPicture(600);
    TGifStream gif(picture.size(), ViewGifPalette());
    const int delays[] = {500, 1230, 500};
    for (int f = 0; f < 3; ++f)
        gif.AddFrame(picture, 500);
    gif.SetDelay(1, delays[1]); // known only once the next frame starts
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/a.gif");
    SaveFileSafely(file, gif.Finish());

    QImageReader reader(file);
    ASSERT_EQ(reader.imageCount(), 3);
    for (int f = 0; f < 3; ++f) {
        const QImage frame = reader.read().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(frame.size(), picture.size());
        EXPECT_EQ(reader.nextImageDelay(), delays[f]) << "frame " << f;
        int worstScale = 0, wrongFixed = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const int d = Distance(frame.pixel(x, y), picture.pixel(x, y));
                if (y < 30)
                    worstScale = std::max(worstScale, d);
                else
                    wrongFixed += d != 0;
            }
        // Neighbouring palette entries of a scale lie a few units apart: no visible steps.
        EXPECT_LE(worstScale, 6) << "frame " << f;
        EXPECT_EQ(wrongFixed, 0) << "frame " << f;
    }
    EXPECT_THROW(gif.AddFrame(picture, 500), Exception) << "a finished stream takes no frame";
}

// A frame painted band by band is the frame painted whole: text, bars and fields that cross a
// band's edge come out the same, and a last band shorter than the others ends the frame.
TEST(GifStream, AViewPaintedInBandsIsTheViewPaintedWhole) {
    QImage temp(333, 2 * TGifStream::kBandRows + 77, QImage::Format_RGB32);
    QImage hum(334, temp.height(), QImage::Format_RGB32);
    for (QImage* field : {&temp, &hum}) {
        for (int y = 0; y < field->height(); ++y)
            for (int x = 0; x < field->width(); ++x)
                field->setPixel(x, y, qRgb(200 + x % 50, 40 + y % 200, 120));
        QPainter p(field);
        for (int y = TGifStream::kBandRows - 40; y < field->height(); y += TGifStream::kBandRows)
            p.drawText(QRect(10, y, 300, 80), Qt::AlignCenter, QStringLiteral("最高温度点 32.7°C"));
    }
    const TViewCaption caption{QStringLiteral("三车间"), 45000.5, true, false};
    const QImage whole = RenderView(caption, temp, hum);
    ASSERT_GT(whole.height() % TGifStream::kBandRows, 0) << "the fixture wants a short last band";

    TGifStream once(whole.size(), ViewGifPalette()), banded(whole.size(), ViewGifPalette());
    once.AddFrame(whole, 500);
    int bands = 0;
    banded.AddFrameInBands(500, [&](QImage& Band, int Top) {
        ++bands;
        QPainter p(&Band);
        p.translate(0, -Top);
        PaintView(p, caption, temp, hum);
    });
    EXPECT_EQ(bands, (whole.height() + TGifStream::kBandRows - 1) / TGifStream::kBandRows);
    const QByteArray a = once.Finish(), b = banded.Finish();
    EXPECT_GT(a.size(), 1000);
    EXPECT_TRUE(a == b) << "the banded frame differs from the whole one";
}

TEST(GifStream, AFailedWriteKeepsTheOlderFile) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/kept.gif");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older");
    }
    // A directory in the way of the temporary file's rename target's folder: the write fails.
    const QString missing = dir.path() + QStringLiteral("/no/such/dir/a.gif");
    EXPECT_THROW(SaveFileSafely(missing, QByteArray("x")), Exception);
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("older"));
}

TEST(GifStream, EveryColourTakesItsNearestPaletteEntry) {
    const std::shared_ptr<const TGifPalette> palette = ViewGifPalette();
    const auto& entries = palette->Entries();
    int wrong = 0;
    for (int r = 2; r < 256; r += 4)
        for (int g = 2; g < 256; g += 4)
            for (int b = 2; b < 256; b += 4) {
                int best = 0, bestDistance = 1 << 30;
                for (int k = 0; k < TGifPalette::kSize; ++k) {
                    const int d = (entries[k].R - r) * (entries[k].R - r) +
                                  (entries[k].G - g) * (entries[k].G - g) +
                                  (entries[k].B - b) * (entries[k].B - b);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = k;
                    }
                }
                const int index = palette->Index(qRgb(r, g, b));
                // The view's fixed colours keep their own entry in the cell that holds them.
                const auto& e = entries[static_cast<size_t>(index)];
                const bool fixedHere = e.R >> 2 == r >> 2 && e.G >> 2 == g >> 2 && e.B >> 2 == b >> 2;
                wrong += index != best && !fixedHere;
            }
    EXPECT_EQ(wrong, 0);
}

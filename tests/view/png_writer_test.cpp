// The PNG files the program writes: every pixel comes back through an independent reader, from
// a copy of the picture and from the picture's own memory, at sizes where rows overlap in place.

#include "view/png_writer.h"

#include "support/thread_pool.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <random>

namespace {

QImage NoisePicture(int W, int H, unsigned Seed) {
    QImage picture(W, H, QImage::Format_RGB32);
    std::mt19937 random(Seed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            // Runs of one colour, as a field has, with noise between them.
            picture.setPixel(x, y, (x / 5) % 3 == 0 ? qRgb(10, 200, 30) : (random() | 0xFF000000u));
    return picture;
}

QImage Decoded(const QByteArray& Png) {
    QBuffer buffer;
    buffer.setData(Png);
    QImageReader reader(&buffer, "PNG");
    const QImage image = reader.read();
    EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(PngWriter, EveryPixelComesBackFromACopyAndInPlace) {
    TProcThreadPoolLifetime pool(2);
    const struct { int w, h; } sizes[] = {{1, 1}, {2, 1}, {1, 3}, {3, 2}, {7, 5}, {300, 301}, {1921, 40}};
    for (const auto& s : sizes) {
        const QImage picture = NoisePicture(s.w, s.h, static_cast<unsigned>(s.w * 1000 + s.h));
        EXPECT_EQ(Decoded(EncodePng(picture)), picture) << s.w << "x" << s.h << " from a copy";
        QImage own = picture.copy();
        const QByteArray png = EncodePngInPlace(own);
        EXPECT_TRUE(own.isNull()) << "the picture's memory held the rows";
        EXPECT_EQ(Decoded(png), picture) << s.w << "x" << s.h << " in place";
        // A picture that shares its memory is not changed by encoding it in place.
        QImage shared = picture;
        EXPECT_EQ(Decoded(EncodePngInPlace(shared)), picture);
        EXPECT_EQ(picture, NoisePicture(s.w, s.h, static_cast<unsigned>(s.w * 1000 + s.h)))
            << "the other holder kept its pixels";
    }
}

TEST(PngWriter, OtherFormatsAndTheEmptyPicture) {
    TProcThreadPoolLifetime pool(2);
    QImage indexed = NoisePicture(9, 4, 7).convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(Decoded(EncodePng(indexed)), indexed.convertToFormat(QImage::Format_RGB32));
    QImage copy = indexed;
    EXPECT_EQ(Decoded(EncodePngInPlace(copy)), indexed.convertToFormat(QImage::Format_RGB32));
    EXPECT_THROW(EncodePng(QImage()), std::exception);
}

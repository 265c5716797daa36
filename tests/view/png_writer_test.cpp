// The PNG files the program writes: every pixel comes back through an independent reader, the
// chunks' checksums and the compressed rows check out against independent code, and pictures
// of one colour take a small fraction of their rows' size.

#include "view/png_writer.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <gtest/gtest.h>

#include <random>

namespace {

// Runs of one colour along the rows (some longer than a deflate copy), rows repeated in pairs
// and triples, noise between.
QImage FieldLikePicture(int W, int H, unsigned Seed) {
    QImage picture(W, H, QImage::Format_RGB32);
    std::mt19937 random(Seed);
    for (int y = 0; y < H; ++y) {
        std::mt19937 row(Seed + static_cast<unsigned>(y / (2 + y % 2)));
        for (int x = 0; x < W; ++x) {
            QRgb c;
            if (x < W / 3)
                c = qRgb(200, 40, (y / 7) * 3);
            else if ((x / 5) % 3 == 0)
                c = qRgb(10, 200, 30);
            else
                c = row() | 0xFF000000u;
            picture.setPixel(x, y, y % 11 == 5 && x % 17 == 3 ? (random() | 0xFF000000u) : c);
        }
    }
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

uint32_t Crc32(const char* Data, qsizetype Length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < Length; ++i) {
        crc ^= static_cast<uint8_t>(Data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Walks the chunks, checks each CRC, and inflates the IDAT data with zlib (qUncompress, which
// also checks the Adler-32): the rows as the PNG holds them.
QByteArray Rows(const QByteArray& Png, qsizetype Expected) {
    QByteArray zlib;
    for (qsizetype at = 8; at + 12 <= Png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(Png.constData() + at);
        const QByteArray type = Png.mid(at + 4, 4);
        EXPECT_EQ(qFromBigEndian<quint32>(Png.constData() + at + 8 + length),
                  Crc32(Png.constData() + at + 4, 4 + length))
            << "CRC of " << type.constData();
        if (type == "IDAT")
            zlib += Png.mid(at + 8, length);
        at += 12 + length;
    }
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(Expected), sized.data());
    return qUncompress(sized + zlib);
}

QByteArray PngRows(const QImage& Picture) {
    QByteArray rows;
    for (int y = 0; y < Picture.height(); ++y) {
        rows += '\0';
        for (int x = 0; x < Picture.width(); ++x) {
            const QRgb p = Picture.pixel(x, y);
            rows += static_cast<char>(qRed(p));
            rows += static_cast<char>(qGreen(p));
            rows += static_cast<char>(qBlue(p));
        }
    }
    return rows;
}

} // namespace

TEST(PngWriter, EveryPixelAndEveryChecksumComesBack) {
    // Tiny pictures, rows shorter and longer than a copy, and rows on both sides of the
    // longest distance a copy from the row above may take (32 KiB).
    const struct {
        int w, h;
    } sizes[] = {{1, 1},  {2, 1},     {1, 3},     {3, 2},     {7, 5},
                 {86, 9}, {300, 301}, {1921, 40}, {10922, 4}, {10923, 4}};
    for (const bool shuffled : {false, true}) {
        UseShuffledPngRows(shuffled);
        for (const auto& s : sizes) {
            const QImage picture = FieldLikePicture(s.w, s.h, static_cast<unsigned>(s.w * 1000 + s.h));
            const QByteArray png = EncodePng(picture);
            EXPECT_EQ(Decoded(png), picture) << s.w << "x" << s.h << (shuffled ? " shuffled" : "");
            const QByteArray rows = PngRows(picture);
            EXPECT_EQ(Rows(png, rows.size()), rows) << s.w << "x" << s.h << (shuffled ? " shuffled" : "");
        }
    }
}

TEST(PngWriter, OneColourTakesLittleRoom) {
    // A copy of the pixel before or of the row above covers up to 258 bytes.
    for (const QSize size : {QSize(1000, 1000), QSize(11000, 90)}) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(qRgb(30, 140, 220));
        const QByteArray png = EncodePng(picture);
        EXPECT_EQ(Decoded(png), picture);
        const qsizetype raw = (1 + 3 * size.width()) * size.height();
        EXPECT_LT(png.size(), raw / 100) << size.width() << "x" << size.height();
    }
}

TEST(PngWriter, OtherFormatsAndTheEmptyPicture) {
    const QImage other = FieldLikePicture(9, 4, 7).convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(Decoded(EncodePng(other)), other.convertToFormat(QImage::Format_RGB32));
    QImage alpha = FieldLikePicture(9, 4, 8).convertToFormat(QImage::Format_ARGB32);
    alpha.setPixel(2, 2, qRgba(1, 2, 3, 0));
    QImage opaque = alpha.convertToFormat(QImage::Format_RGB32);
    opaque.setPixel(2, 2, qRgb(1, 2, 3));
    EXPECT_EQ(Decoded(EncodePng(alpha)), opaque) << "the colour without its alpha";
    EXPECT_THROW(EncodePng(QImage()), std::exception);
}

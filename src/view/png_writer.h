#pragma once
// The program's PNG files (saved pictures and renders): 8-bit truecolour rows without filters,
// compressed by a deflate encoder made for these pictures. A view is colour fields whose runs
// of one colour repeat along a row and from one row to the next, so the encoder looks for
// nothing else: at each byte it takes the longer of the copy of the pixel before and the copy
// of the row above, or else the byte itself, and writes them with deflate's fixed codes. Every
// reader takes this as any other PNG. Measured on a rendered 4K view (7681 x 4152): 2.4 MB in
// 85 ms, against 1.8 MB in 300 ms from libdeflate at its fastest level and 1.2 s from Qt's
// writer at its fastest; BM_EncodePng: 68 ms for a 4K view, 7.5 ms for 1921 x 1152. Rows are made
// and compressed one at a time: no memory of the picture's size is needed beside it.

#include <QByteArray>
#include <QtGlobal>

#include <memory>

class QImage;

// A PNG file made row by row, top to bottom: rows of Format_RGB32 (or ARGB32) pixels, their
// colours without alpha. Raises Exception for an empty picture, more or fewer rows than its
// height, or a file too large for one data chunk.
class TPngStream {
public:
    TPngStream(int Width, int Height);
    ~TPngStream();
    // Rows rows of Width pixels, the first at Bits, the next Stride bytes further each.
    void AddRows(const uchar* Bits, qsizetype Stride, int Rows);
    QByteArray Finish();

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// Lets the rows be converted with a byte shuffle where the processor has AVX2 (the default), or
// keeps the plain loop; true when the shuffle will run. For tests of both.
bool UseShuffledPngRows(bool Shuffled);

// The PNG file of Picture (its colours without alpha).
QByteArray EncodePng(const QImage& Picture);

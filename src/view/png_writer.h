#pragma once
// The program's PNG files (saved pictures and renders): 8-bit truecolour rows without filters,
// compressed in one pass of libdeflate at its fastest level. Measured on a 4K view (7681 x 4152):
// 0.47 s against 1.8 s for Qt's writer at its default level and 1.2 s at its fastest, for a
// file of 1.8 MB against 1.4 MB: the pictures are smooth colour fields whose runs of one colour
// deflate well unfiltered, and filtering cost more time than it saved.

#include <QByteArray>

class QImage;

// The PNG file of Picture (its colours without alpha). Raises Exception when the picture is too
// large for one PNG data chunk or the memory for its rows cannot be had.
QByteArray EncodePng(const QImage& Picture);
// The same, made in Picture's own memory, which holds no picture afterwards (Picture is left
// null): for a large picture that is saved and dropped, so that the PNG's rows need no memory
// of their own.
QByteArray EncodePngInPlace(QImage& Picture);

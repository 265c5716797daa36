#pragma once
// The program's PNG files (saved pictures and renders): 8-bit truecolour rows without filters,
// compressed in one pass of libdeflate at its fastest level. Measured on a 4K view, this takes
// a quarter of the time of Qt's writer at any of its levels, for files about a third larger:
// the pictures are smooth colour fields whose runs of one colour deflate well unfiltered.

#include <QByteArray>

class QImage;

// The PNG file of Picture (its colours without alpha). Raises Exception when the picture is too
// large for one PNG data chunk or the memory for its rows cannot be had.
QByteArray EncodePng(const QImage& Picture);
// The same, made in Picture's own memory, which holds no picture afterwards (Picture is left
// null): for a large picture that is saved and dropped, so that the PNG's rows need no memory
// of their own.
QByteArray EncodePngInPlace(QImage& Picture);

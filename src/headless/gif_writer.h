#pragma once
// Animated GIFs (giflib) with one palette for every frame: samples of the three colour scales
// and the fixed colours of the view (text, background, machines, markers, marking), so the
// frames of an animation show neither bands nor flicker between palettes. A stream is built in
// memory frame by frame, LZW-compressed as it goes: it costs what the file will, not what the
// decoded frames would.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The palette and a table from 18-bit colour to its nearest entry; the view's fixed colours
// map to themselves exactly. Its last entry is no colour: the frames after the first are
// transparent where they show what the frame before showed.
class TGifPalette {
public:
    TGifPalette();
    static constexpr int kSize = 256;
    static constexpr uint8_t kTransparent = kSize - 1;
    struct TEntry {
        uint8_t R, G, B;
    };
    const std::array<TEntry, kSize>& Entries() const { return FEntries; }
    uint8_t Index(QRgb Pixel) const { return FNearest[Cell(qRed(Pixel), qGreen(Pixel), qBlue(Pixel))]; }

private:
    std::array<TEntry, kSize> FEntries{};
    static size_t Cell(int R, int G, int B) {
        return static_cast<size_t>((R >> 2) << 12 | (G >> 2) << 6 | (B >> 2));
    }
    std::vector<uint8_t> FNearest; // 64 x 64 x 64 cells
};

// One animated GIF, looping for ever, in memory. The first frame is stored whole; every later
// one as the rectangle in which it differs from the frame before, transparent where it does not,
// so a frame costs what changed. It keeps the palette indices of two frames (two bytes a pixel).
class TGifStream {
public:
    // The palette is shared: it takes a few milliseconds to make.
    TGifStream(QSize Size, std::shared_ptr<const TGifPalette> Palette);
    ~TGifStream();
    TGifStream(const TGifStream&) = delete;
    TGifStream& operator=(const TGifStream&) = delete;

    // Appends a frame shown for DelayMs (scaled to the stream's size when it differs).
    void AddFrame(const QImage& Picture, int DelayMs);
    // Appends a frame shown for DelayMs that Paint draws band by band: each call gets an image
    // of the stream's width and at most kBandRows rows, to fill with the frame's rows from Top
    // on. Only one band of colours is in memory at a time, not the whole frame (33 MB at 4K).
    static constexpr int kBandRows = 256;
    void AddFrameInBands(int DelayMs, const std::function<void(QImage& Band, int Top)>& Paint);
    QSize Size() const { return FSize; }
    // Sets the time a frame stays on screen, once it is known.
    void SetDelay(size_t Frame, int DelayMs);
    // The whole file (the stream ends here; no frame can follow).
    const QByteArray& Finish();

private:
    static int Write(struct GifFileType* Gif, const unsigned char* Data, int Length);
    // Rows Top .. Top + Count - 1 of the frame being added, as palette indices.
    void PutRows(const QImage& Rows, int Top, int Count);
    // Writes the frame whose indices are in FCurrent: its control block (with its delay), the
    // rectangle that changed and its pixels.
    void WriteFrame(int DelayMs);
    QSize FSize;
    std::shared_ptr<const TGifPalette> FPalette;
    QByteArray FBytes;
    struct GifFileType* FGif = nullptr;
    std::vector<qsizetype> FDelayOffsets;     // where each frame's delay sits in FBytes
    std::vector<uint8_t> FCurrent, FPrevious; // a frame's palette indices, row by row
    std::vector<uint8_t> FRow;                // one row of the rectangle written
};

// The shared palette of every GIF the program writes.
std::shared_ptr<const TGifPalette> ViewGifPalette();

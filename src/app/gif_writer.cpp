/*
 * Encodes a list of pictures as one looping GIF through giflib, whose output callback feeds a
 * QSaveFile. The first frame fixes the canvas; each frame is then brought to that size, split into
 * colour planes, quantised to its own palette and written as control block, image descriptor and
 * rows, in the order the format needs. The target file is replaced only by the commit at the end.
 */
#include "app/gif_writer.h"

#include "support/exception.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <gif_lib.h>

#include <cstring>

namespace {

[[noreturn]] void Fail(const QString& FileName, const QString& Why) {
    throw Exception(QStringLiteral("无法写入动画文件 %1：%2").arg(QDir::toNativeSeparators(FileName), Why));
}

[[noreturn]] void Fail(const QString& FileName, int Error) {
    Fail(FileName, QString::fromUtf8(GifErrorString(Error)));
}

// giflib's output: the bytes go to the save file.
int WriteToSaveFile(GifFileType* Gif, const GifByteType* Data, int Length) {
    auto* file = static_cast<QSaveFile*>(Gif->UserData);
    // A short write, or -1 on an error, differs from Length, and giflib takes that as a failed
    // write.
    return static_cast<int>(file->write(reinterpret_cast<const char*>(Data), Length));
}

} // namespace

void WriteAnimatedGif(const QString& FileName, const std::vector<TGifFrame>& Frames) {
    if (Frames.empty())
        throw Exception(QStringLiteral("没有可保存的动画帧"));
    const int w = Frames.front().Picture.width();
    const int h = Frames.front().Picture.height();
    // Written under a temporary name and renamed when complete, with the permissions a new
    // file gets (as the PNG): a failure leaves no half animation, and an older file stays.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        Fail(FileName, file.errorString());
    int error = 0;
    GifFileType* gif = EGifOpen(&file, WriteToSaveFile, &error);
    if (!gif)
        Fail(FileName, error);
    // Closes the encoder when an exception leaves early. It is declared after file and so
    // destroyed first, while the QSaveFile that giflib still writes to exists.
    struct TClose {
        GifFileType* File;
        ~TClose() {
            if (File) {
                int e = 0;
                EGifCloseFile(File, &e);
            }
        }
    } closer{gif};
    // Must come before the screen descriptor, because the signature goes out with it and the
    // extensions below need GIF89a.
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, w, h, 8, 0, nullptr) == GIF_ERROR)
        Fail(FileName, gif->Error);
    // Loop for ever (the NETSCAPE2.0 application extension).
    const unsigned char loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
        Fail(FileName, gif->Error);

    const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<GifByteType> r(cells), g(cells), b(cells), indices(cells);
    for (const TGifFrame& frame : Frames) {
        const QImage picture = frame.Picture.size() == QSize(w, h)
                                   ? frame.Picture.convertToFormat(QImage::Format_RGB32)
                                   : frame.Picture.scaled(w, h).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                r[i] = static_cast<GifByteType>(qRed(line[x]));
                g[i] = static_cast<GifByteType>(qGreen(line[x]));
                b[i] = static_cast<GifByteType>(qBlue(line[x]));
            }
        }
        // An in-out value: the limit goes in, the number of colours used comes back. The map is
        // still made with all 256 entries, since giflib accepts only powers of two; the zeroed
        // rest stays black.
        int colours = 256;
        GifColorType palette[256];
        std::memset(palette, 0, sizeof palette);
        if (GifQuantizeBuffer(w, h, &colours, r.data(), g.data(), b.data(), indices.data(), palette) ==
            GIF_ERROR)
            throw Exception(
                QStringLiteral("无法为动画文件 %1 计算调色板").arg(QDir::toNativeSeparators(FileName)));
        ColorMapObject* map = GifMakeMapObject(256, palette);
        GraphicsControlBlock gcb;
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.UserInputFlag = false;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        // Rounded to the nearest hundredth: 500 ms gives 505 / 10 = 50, 14 ms gives 1, and 4 ms
        // gives 0.
        gcb.DelayTime = (frame.DelayMs + 5) / 10; // hundredths of a second
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&gcb, extension);
        // The result is held back so that the map is freed on success and failure alike before
        // Fail can throw; giflib keeps its own copy of the map.
        const bool ok =
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR &&
            EGifPutImageDesc(gif, 0, 0, w, h, false, map) != GIF_ERROR;
        GifFreeMapObject(map);
        if (!ok)
            Fail(FileName, gif->Error);
        for (int y = 0; y < h; ++y)
            if (EGifPutLine(gif, indices.data() + static_cast<size_t>(y) * w, w) == GIF_ERROR)
                Fail(FileName, gif->Error);
    }
    // Closed by hand so that the result can be checked. The guard must let go first, or it would
    // close the same handle again.
    closer.File = nullptr;
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        Fail(FileName, error);
    // Comes after the close, which still writes the GIF's trailer byte into the file.
    if (!file.commit())
        Fail(FileName, file.errorString());
}

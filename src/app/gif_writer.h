#pragma once
// Writes an animated GIF (giflib): one quantised palette per frame, a delay per frame, looping.

#include <QImage>
#include <QString>

#include <vector>

struct TGifFrame {
    QImage Picture;
    int DelayMs = 500;
};

// Raises Exception naming the file when it cannot be written. All frames take the first
// frame's size.
void WriteAnimatedGif(const QString& FileName, const std::vector<TGifFrame>& Frames);

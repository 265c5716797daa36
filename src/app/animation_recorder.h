#pragma once
// The frames of the window's animation, kept for saving as they were shown: each frame's two
// field images and caption go to a worker thread, which paints the view around them and adds
// it to an animated GIF in memory. The window pays only for handing the images over; memory
// grows with the GIF, not with decoded frames.

#include "view/view_renderer.h"

#include <QByteArray>
#include <QImage>
#include <QThread>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TGifStream;

class TAnimationRecorder {
public:
    TAnimationRecorder();
    ~TAnimationRecorder();
    TAnimationRecorder(const TAnimationRecorder&) = delete;
    TAnimationRecorder& operator=(const TAnimationRecorder&) = delete;

    // Queues a frame (the images are shared, not copied, until the window draws again). Images
    // of a scaled screen (Ratio picture pixels per widget pixel) are kept at the widget's size,
    // as a saved view is. Waits while the worker still encodes the frame before.
    void Add(const QImage& TempImage, const QImage& HumImage, const TViewCaption& Caption, qreal Ratio = 1);
    // The time frame Frame stayed on screen.
    void SetDelay(size_t Frame, int DelayMs);
    size_t FrameCount() const;
    std::vector<int> Delays() const;
    // Waits for the worker, telling Progress how many frames of how many are done; then the
    // GIF file's bytes. Raises the worker's Exception when a frame could not be encoded.
    const QByteArray& Finish(const std::function<void(int Done, int Total)>& Progress = {});

private:
    struct TPending {
        QImage Temp, Hum;
        TViewCaption Caption;
        qreal Ratio;
    };
    void Work();
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TPending> FQueue;
    std::vector<int> FDelays;
    size_t FEncoded = 0;
    bool FBusy = false; // the worker is encoding a frame taken off the queue
    bool FClosing = false;
    bool FHurry = false; // saving waits: the worker leaves its background priority
    QString FError;
    std::unique_ptr<TGifStream> FGif;
    QByteArray FBytes;
    bool FFinished = false;
    // A Qt thread, not a plain one: it paints (fonts, images), and under Wine a plain thread
    // that used Qt crashed Qt's thread data after it ended.
    std::unique_ptr<QThread> FWorker;
};

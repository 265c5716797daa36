#include "app/animation_recorder.h"

#include "headless/gif_writer.h"
#include "support/exception.h"

#include <QPainter>

#include <QtGlobal>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <pthread.h>
#include <sched.h>
#endif

namespace {
// The encoder runs only on time the processors would otherwise idle away, so the frames being
// drawn and the window never wait for it; once the animation is being saved (Finish) it runs as
// any other thread.
void SetBackgroundPriority(bool Background) {
#if defined(Q_OS_WIN)
    SetThreadPriority(GetCurrentThread(), Background ? THREAD_PRIORITY_IDLE : THREAD_PRIORITY_NORMAL);
#elif defined(Q_OS_LINUX)
    sched_param param{};
    pthread_setschedparam(pthread_self(), Background ? SCHED_IDLE : SCHED_OTHER, &param);
#else
    Q_UNUSED(Background);
#endif
}

// Frames in the worker's hands at once: one frame's images (two field pictures) is all the
// recording holds besides the GIF; encoding a frame takes far less than a frame's 500 ms.
constexpr size_t kMaxInHand = 1;
} // namespace

TAnimationRecorder::TAnimationRecorder() {
    FWorker.reset(QThread::create([this] { Work(); }));
    FWorker->start();
}

TAnimationRecorder::~TAnimationRecorder() {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FClosing = true;
        FQueue.clear();
    }
    FChanged.notify_all();
    FWorker->wait();
}

void TAnimationRecorder::Add(const QImage& TempImage, const QImage& HumImage, const TViewCaption& Caption,
                             qreal Ratio) {
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [this] { return FQueue.size() + (FBusy ? 1 : 0) < kMaxInHand || !FError.isEmpty(); });
    if (!FError.isEmpty() || FFinished)
        return;
    FQueue.push_back({TempImage, HumImage, Caption, Ratio});
    FDelays.push_back(500);
    lock.unlock();
    FChanged.notify_all();
}

void TAnimationRecorder::SetDelay(size_t Frame, int DelayMs) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (Frame < FDelays.size())
        FDelays[Frame] = DelayMs;
}

size_t TAnimationRecorder::FrameCount() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FDelays.size();
}

std::vector<int> TAnimationRecorder::Delays() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FDelays;
}

void TAnimationRecorder::Work() {
    bool background = true;
    SetBackgroundPriority(true);
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [this] { return FClosing || !FQueue.empty(); });
        if (FHurry && background) {
            background = false;
            SetBackgroundPriority(false);
        }
        if (FClosing && FQueue.empty())
            return;
        TPending frame = std::move(FQueue.front());
        FQueue.pop_front();
        FBusy = true;
        lock.unlock();
        QString error;
        try {
            const auto widgetSized = [&frame](const QImage& Image) {
                return frame.Ratio == 1 ? Image
                                        : Image.scaled(qRound(Image.width() / frame.Ratio),
                                                       qRound(Image.height() / frame.Ratio),
                                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            };
            const QImage temp = widgetSized(frame.Temp), hum = widgetSized(frame.Hum);
            const QSize size = ViewSize(temp.size(), hum.size());
            if (!FGif)
                FGif = std::make_unique<TGifStream>(size, ViewGifPalette());
            if (size == FGif->Size()) {
                // The view is painted a band of rows at a time, straight into the stream.
                FGif->AddFrameInBands(500, [&](QImage& Band, int Top) {
                    QPainter p(&Band);
                    p.translate(0, -Top);
                    PaintView(p, frame.Caption, temp, hum);
                });
            } else {
                // A window resized during the run: the view whole, scaled to the first frame's.
                FGif->AddFrame(RenderView(frame.Caption, temp, hum), 500);
            }
            // The window may draw its next pictures in this frame's memory now.
            frame = {};
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        lock.lock();
        FBusy = false;
        ++FEncoded;
        if (!error.isEmpty() && FError.isEmpty())
            FError = error;
        FChanged.notify_all();
    }
}

const QByteArray& TAnimationRecorder::Finish(const std::function<void(int Done, int Total)>& Progress) {
    std::unique_lock<std::mutex> lock(FMutex);
    if (!FFinished) {
        FHurry = true; // the frames still queued are encoded at the normal priority
        const int total = static_cast<int>(FDelays.size());
        while ((!FQueue.empty() || FBusy) && FError.isEmpty()) {
            if (Progress) {
                const int done = static_cast<int>(FEncoded);
                lock.unlock();
                Progress(done, total);
                lock.lock();
            }
            FChanged.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (!FError.isEmpty())
            throw Exception(FError);
        if (!FGif)
            throw Exception(QStringLiteral("没有可保存的动画帧"));
        for (size_t i = 0; i < FDelays.size(); ++i)
            FGif->SetDelay(i, FDelays[i]);
        FBytes = FGif->Finish();
        FGif.reset();
        FFinished = true;
        if (Progress)
            Progress(total, total);
    }
    return FBytes;
}

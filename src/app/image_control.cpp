#include "app/image_control.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

TImage::TImage(QWidget* Parent) : QWidget(Parent) {
    setMouseTracking(true);
    // The control paints every one of its pixels (the picture, the background around it), so
    // the panels behind it are not painted first: at a 4K screen that halved a repaint.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

namespace {
qreal gScreenRatioForTests = 0;
}

void TImage::SetScreenRatioForTests(qreal Ratio) {
    gScreenRatioForTests = Ratio;
}

qreal TImage::NextPictureRatio() const {
    if (!FDevicePixels)
        return 1;
    return gScreenRatioForTests > 0 ? gScreenRatioForTests : devicePixelRatioF();
}

QSize TImage::WantedPictureSize() const {
    const qreal r = NextPictureRatio();
    return {std::max(1, qRound(width() * r)), std::max(1, qRound(height() * r))};
}

namespace {
// A picture of Size. On Linux its memory asks for huge pages where the system gives them on
// request: a fresh picture then costs a page fault per 2 MiB instead of per 4 KiB (on a
// virtual machine each fault can take microseconds).
QImage NewRgb32Image(QSize Size) {
#if defined(Q_OS_LINUX)
    constexpr size_t kHuge = size_t(2) << 20;
    const qsizetype stride = static_cast<qsizetype>(Size.width()) * 4;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(std::max(0, Size.height()));
    if (Size.width() > 0 && bytes >= kHuge &&
        bytes / static_cast<size_t>(stride) == static_cast<size_t>(Size.height())) {
        // Mapped on a 2 MiB boundary, and unmapped when the last copy of the picture goes: the
        // memory goes back to the system at once instead of lingering in the heap.
        const size_t length = (bytes + kHuge - 1) / kHuge * kHuge;
        void* const mapped =
            mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            const auto base = reinterpret_cast<uintptr_t>(mapped);
            const uintptr_t start = (base + kHuge - 1) / kHuge * kHuge;
            if (start > base)
                munmap(mapped, start - base);
            if (base + length + kHuge > start + length)
                munmap(reinterpret_cast<void*>(start + length), base + length + kHuge - (start + length));
            void* const memory = reinterpret_cast<void*>(start);
            madvise(memory, length, MADV_HUGEPAGE);
            struct TMapping {
                void* Memory;
                size_t Length;
            };
            auto* mapping = new TMapping{memory, length};
            QImage image(
                static_cast<uchar*>(memory), Size.width(), Size.height(), stride, QImage::Format_RGB32,
                [](void* Info) {
                    auto* m = static_cast<TMapping*>(Info);
                    munmap(m->Memory, m->Length);
                    delete m;
                },
                mapping);
            if (!image.isNull())
                return image;
            munmap(memory, length);
            delete mapping;
        }
    }
#endif
    return QImage(Size, QImage::Format_RGB32);
}
} // namespace

void TImage::NewPicture(bool Fill) {
    FPictureRatio = NextPictureRatio();
    const QSize size = WantedPictureSize();
    // Reusing the last picture's memory spares a page fault per 4 KiB of a fresh picture: at a
    // 4K screen some 3 800 per picture, a good part of an animation frame's time.
    QImage next;
    if (FSpare.size() == size && FSpare.format() == QImage::Format_RGB32 && FSpare.isDetached())
        next = std::move(FSpare);
    else
        next = NewRgb32Image(size);
    FSpare = std::move(FPicture);
    FPicture = std::move(next);
    if (Fill)
        FPicture.fill(palette().color(QPalette::Window));
}

QPoint TImage::ToPicture(QPoint WidgetPos) const {
    return FPictureRatio == 1 ? WidgetPos
                              : QPoint(static_cast<int>(WidgetPos.x() * FPictureRatio),
                                       static_cast<int>(WidgetPos.y() * FPictureRatio));
}

QImage TImage::WidgetSizedPicture() const {
    if (FPictureRatio == 1 || FPicture.isNull())
        return FPicture;
    return FPicture.scaled(qRound(FPicture.width() / FPictureRatio),
                           qRound(FPicture.height() / FPictureRatio), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
}

void TImage::paintEvent(QPaintEvent* /*Event*/) {
    QPainter p(this);
    // At the picture's ratio one picture pixel is one device pixel.
    const QRectF shown =
        FPicture.isNull() ? QRectF()
                          : QRectF(0, 0, FPicture.width() / FPictureRatio, FPicture.height() / FPictureRatio);
    if (!FPicture.isNull())
        p.drawImage(shown, FPicture);
    // Where the picture does not reach, the background the panel behind would show.
    const QRegion around = QRegion(rect()) - QRegion(shown.toAlignedRect());
    for (const QRect& r : around)
        p.fillRect(r, palette().color(QPalette::Window));
}

void TImage::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    Q_EMIT resized();
}

void TImage::enterEvent(QEnterEvent* Event) {
    QWidget::enterEvent(Event);
    Q_EMIT mouseEntered();
}

void TImage::leaveEvent(QEvent* Event) {
    QWidget::leaveEvent(Event);
    Q_EMIT mouseLeft();
}

void TImage::mouseMoveEvent(QMouseEvent* Event) {
    QWidget::mouseMoveEvent(Event);
    Q_EMIT mouseMoved(Event->position().toPoint());
}

/*
 * Keeps one process-wide busy indicator, which exists only while a TAppBusyLifetime does; outside
 * that time AppBusy does nothing. The constructor loads the animation's bytes and size once, and
 * each outermost show builds a fresh overlay that plays from those bytes. BusyCount holds the
 * nesting depth, so each show needs its own hide. The outermost show records the window to return
 * to and the windows it disabled, and the final hide uses both to undo it.
 */
#include "support/app_busy_ani.h"

#include "support/exception.h"
#include "support/window_state.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <QWidget>

#include <memory>

namespace {
std::unique_ptr<TAppBusyDummyObject> busyIndicator;
}

TAppBusyDummyObject::TAppBusyDummyObject() {
    QFile file(QStringLiteral(":/busy.gif"));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("程序中缺少忙碌动画资源 busy.gif"));
    Gif = file.readAll();
    QBuffer buffer(&Gif);
    QImageReader reader(&buffer, "gif");
    GifSize = reader.size();
    if (!GifSize.isValid())
        throw Exception(QStringLiteral("忙碌动画资源 busy.gif 无法读取：%1").arg(reader.errorString()));
}

TAppBusyDummyObject::~TAppBusyDummyObject() {
    BusyHide(true);
}

// A 1920x1080 screen and a 200x100 animation give (860, 490); a screen 101 wide gives a left edge
// of -99 / 2 = -49.
QPoint TAppBusyDummyObject::OverlayPlace(QSize Screen, QSize Animation) {
    return QPoint((Screen.width() - Animation.width()) / 2, (Screen.height() - Animation.height()) / 2);
}

void TAppBusyDummyObject::BusyShow() {
    if (++BusyCount != 1)
        return;
    QApplication::setOverrideCursor(Qt::BlankCursor);
    PrevForm = QApplication::activeWindow();
    if (!PrevForm) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->parentWidget()) {
                PrevForm = w;
                break;
            }
    }
    // Paints at once instead of waiting for the event loop, which the caller's work may hold up.
    if (PrevForm)
        PrevForm->repaint();

    Overlay = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                                       Qt::WindowDoesNotAcceptFocus);
    Overlay->setObjectName(QStringLiteral("BusyOverlay"));
    Overlay->setAttribute(Qt::WA_ShowWithoutActivating);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the animation's own size stands in, which places the overlay at (0, 0).
    const QSize screenSize = screen ? screen->size() : QSize(GifSize.width(), GifSize.height());
    Overlay->setGeometry(QRect(OverlayPlace(screenSize, GifSize), GifSize));
    Animation = new QLabel(Overlay);
    Animation->setGeometry(0, 0, GifSize.width(), GifSize.height());
    // The buffer reads Gif in place, so those bytes must stay unchanged while the movie plays.
    auto* buffer = new QBuffer(&Gif, Overlay);
    FMovie = new QMovie(buffer, "gif", Overlay);
    FMovie->setCacheMode(QMovie::CacheAll);
    Animation->setMovie(FMovie);
    Overlay->show();
    FMovie->start();

    DisabledForms = DisableOtherWindows(Overlay);
}

void TAppBusyDummyObject::BusyHide(bool Force) {
    if (BusyCount <= 0)
        return;
    // At depth 3 a plain hide leaves 2 and returns below; a forced one drops to 0 and takes the
    // overlay down.
    BusyCount = Force ? 0 : BusyCount - 1;
    if (BusyCount != 0)
        return;
    if (FMovie)
        FMovie->stop();
    delete Overlay; // with the animation, its movie and buffer
    Overlay = nullptr;
    Animation = nullptr;
    FMovie = nullptr;
    // Comes before PrevForm is activated, since a disabled window cannot take the focus.
    EnableWindows(DisabledForms);
    QApplication::restoreOverrideCursor();
    // The QPointer is null if that window was destroyed in the meantime.
    if (PrevForm) {
        PrevForm->raise();
        PrevForm->activateWindow();
    }
}

TAppBusyDummyObject* BusyIndicator() {
    return busyIndicator.get();
}

void AppBusy(bool Busy) {
    if (!busyIndicator)
        return;
    if (Busy)
        busyIndicator->BusyShow();
    else
        busyIndicator->BusyHide(false);
}

TAppBusyLifetime::TAppBusyLifetime() {
    busyIndicator = std::make_unique<TAppBusyDummyObject>();
}

TAppBusyLifetime::~TAppBusyLifetime() {
    busyIndicator.reset();
}

#pragma once
// The busy indicator: while it is up, a small animation plays in the middle of the screen above
// all windows, every window of the program is disabled and the mouse pointer is hidden. Shows
// nest: only the first show and the last matching hide act.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>

class QLabel;
class QMovie;
class QWidget;

class TAppBusyDummyObject : public QObject {
    Q_OBJECT
public:
    // Reads the animation from the resource ":/busy.gif"; raises Exception when it is missing.
    TAppBusyDummyObject();
    ~TAppBusyDummyObject() override; // takes a shown indicator down, whatever its depth

    void BusyShow();
    void BusyHide(bool Force);

    int BusyCount = 0;
    QWidget* Overlay = nullptr; // the top-most window while shown
    QLabel* Animation = nullptr;
    QPointer<QWidget> PrevForm;
    QList<QPointer<QWidget>> DisabledForms;
    QByteArray Gif; // the animation's bytes, read once
    QSize GifSize;

    // Where the overlay goes on a screen of the given size: centred, the divisions truncating
    // toward zero (a screen narrower than the animation gives a negative left edge).
    static QPoint OverlayPlace(QSize Screen, QSize Animation);

private:
    QMovie* FMovie = nullptr;
};

// The process-wide indicator (nullptr while none exists).
TAppBusyDummyObject* BusyIndicator();
// true: one level deeper (the first shows it); false: one level up (the last hides it).
void AppBusy(bool Busy);

class TAppBusyLifetime {
public:
    TAppBusyLifetime();
    ~TAppBusyLifetime();
    TAppBusyLifetime(const TAppBusyLifetime&) = delete;
    TAppBusyLifetime& operator=(const TAppBusyLifetime&) = delete;
};

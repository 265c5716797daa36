#pragma once
// The data module in tests: one of a window's own for a test window class (inherited before the
// window, so it is built before the window that is handed it and destroyed after it), and the
// wait for its keep-alive, whose statements run on a thread of their own.

#include "data/dm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

struct TOwnDataModule {
    TfmDM OwnDM;
};

// Runs the event loop until the keep-alive tick's statements have reported; false after a minute.
inline bool WaitForKeepAlive(TfmDM& DM) {
    QElapsedTimer waited;
    waited.start();
    while (DM.KeepAliveRunning() && waited.elapsed() < 60000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    return !DM.KeepAliveRunning();
}

// One keep-alive tick, to its end.
inline bool KeepAliveTick(TfmDM& DM) {
    DM.tmKeepConnectionTimer();
    return WaitForKeepAlive(DM);
}

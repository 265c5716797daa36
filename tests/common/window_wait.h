#pragma once
// Waiting for the main window's work that ends on the event loop: a drawing whose readings come
// from the data module's worker. Used by the tests and the benchmarks.

#include "app/main_form.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalBlocker>
#include <QTimer>

// Runs the event loop until the window's drawing has ended; false after TimeoutMs.
inline bool WaitForDrawing(TfmMain& Form, int TimeoutMs = 60000) {
    QCoreApplication::processEvents();
    QElapsedTimer waited;
    waited.start();
    QTimer wake; // the loop wakes at least this often to see the deadline
    wake.start(50);
    while (Form.WaitingForReadings() && waited.elapsed() < TimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !Form.WaitingForReadings();
}

// DrawFields, and the wait for it to end.
inline bool Draw(TfmMain& Form, TDateTime Time, bool ShowExtremes, bool MarkAllowed) {
    Form.DrawFields(Time, ShowExtremes, MarkAllowed);
    return WaitForDrawing(Form);
}

// The window with 三车间 chosen (without drawing it), shown at Size (its own size when empty).
inline void ShowWorkroom(TfmMain& Form, QSize Size = {}) {
    {
        const QSignalBlocker block(Form.cbxWorkrooms);
        Form.cbxWorkrooms->addItem(QStringLiteral("三车间"));
        Form.cbxWorkrooms->setCurrentIndex(0);
    }
    if (!Size.isEmpty())
        Form.resize(Size);
    Form.show();
    QCoreApplication::processEvents();
}

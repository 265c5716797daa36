#pragma once
// Waiting for the main window's work that ends on the event loop: a drawing whose readings come
// from the data module's worker, the workroom list.

#include "app/main_form.h"

#include <QComboBox>
#include <QTest>

// Runs the event loop until the window's drawing has ended; false after a minute.
inline bool WaitForDrawing(TfmMain& Form) {
    QCoreApplication::processEvents();
    return QTest::qWaitFor([&] { return !Form.WaitingForReadings(); }, 60000);
}

// DrawFields, and the wait for it to end.
inline bool Draw(TfmMain& Form, TDateTime Time, bool ShowExtremes, bool MarkAllowed) {
    Form.DrawFields(Time, ShowExtremes, MarkAllowed);
    return WaitForDrawing(Form);
}

#pragma once
// Small shared pieces of the program's long operations: the wait cursor, and disabling the
// program's windows while a blocking operation shows its own.

#include <QList>
#include <QPointer>
#include <QWidget>

// The wait cursor for the whole screen, restored however the operation ends.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// True while some long operation shows the wait cursor.
bool WaitCursorShown();

// Disables every visible, enabled top-level window but Except; returns them.
QList<QPointer<QWidget>> DisableOtherWindows(const QWidget* Except);
// Enables them again, the last disabled first, skipping those that are gone.
void EnableWindows(QList<QPointer<QWidget>>& Windows);

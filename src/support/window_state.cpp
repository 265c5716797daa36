/*
 * Shows the wait cursor through Qt's stack of override cursors and blocks input to other windows
 * during long operations. The list from DisableOtherWindows must be handed to EnableWindows, or
 * those windows stay disabled.
 */
#include "support/window_state.h"

#include <QApplication>

TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}

bool WaitCursorShown() {
    const QCursor* c = QApplication::overrideCursor();
    return c && c->shape() == Qt::WaitCursor;
}

QList<QPointer<QWidget>> DisableOtherWindows(const QWidget* Except) {
    QList<QPointer<QWidget>> disabled;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Windows already disabled stay out of the list, so a nested call does not enable what an
        // outer one disabled.
        if (w == Except || !w->isVisible() || !w->isEnabled())
            continue;
        w->setEnabled(false);
        disabled.append(w);
    }
    return disabled;
}

void EnableWindows(QList<QPointer<QWidget>>& Windows) {
    for (auto it = Windows.crbegin(); it != Windows.crend(); ++it)
        if (*it)
            (*it)->setEnabled(true);
    Windows.clear();
}

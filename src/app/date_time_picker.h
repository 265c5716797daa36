#pragma once
// Date-time picker of the main window: "yyyy-MM-dd HH:mm" (24-hour clock, leading zeros, no
// seconds), a drop-down calendar for the date, the range 1752-10-01 to 9999-12-31, and a
// two-digit year typed in the year field read as 1941 to 2040.

#include "support/date_time.h"

#include <QDateTimeEdit>
#include <QTimer>

class TDateTimePicker : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit TDateTimePicker(QWidget* Parent);

    TDateTime DateTime() const;
    void SetDateTime(TDateTime Value);

    // The four-digit year of a two-digit year: 41..99 -> 1941..1999, 00..40 -> 2000..2040.
    static int ExpandTwoDigitYear(int Year);

    // The program's own change of the value: no edit of the user's.
    void SetDateTime(const QDateTime& Value);

    // How long the user may pause before a changed value counts as an edit.
    static constexpr int kPauseMs = 300;

Q_SIGNALS:
    // The user has finished an edit: Enter, a date picked in the calendar, focus leaving after
    // the value changed, or a pause of kPauseMs after any change the user made (typing, the
    // arrow keys, the wheel, the calendar). Focus leaving without a change (a message box,
    // the workroom list opening) is no edit.
    void editingDone();

protected:
    // A year left at two digits when the edit is confirmed is expanded here.
    void fixup(QString& Input) const override;
    void focusInEvent(QFocusEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    // A click into a section (of the line edit inside) selects it, so that typing replaces it.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FinishEditing(bool Always);
    QDateTime FConfirmed; // the value of the last edit, or at focus-in
    bool FEnterPressed = false;
    bool FSetByProgram = false;
    QTimer FPause;
};

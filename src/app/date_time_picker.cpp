#include "app/date_time_picker.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm");

// "yy-MM-dd HH:mm" with a two-digit year: rewritten with the expanded year.
bool ExpandShortYear(QString& Input) {
    static const QRegularExpression shortYear(
        QStringLiteral("^\\s*(\\d{2})(-\\d{1,2}-\\d{1,2}\\s+\\d{1,2}:\\d{2})\\s*$"));
    const QRegularExpressionMatch m = shortYear.match(Input);
    if (!m.hasMatch())
        return false;
    Input = QString::number(TDateTimePicker::ExpandTwoDigitYear(m.captured(1).toInt())) + m.captured(2);
    return true;
}

} // namespace

TDateTimePicker::TDateTimePicker(QWidget* Parent) : QDateTimeEdit(Parent) {
    setDisplayFormat(kFormat);
    setCalendarPopup(true);
    // Unfinished input goes through fixup (where a two-digit year is expanded) instead of
    // being thrown away for the previous value.
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setDateTimeRange(FirstDrawableTime(), LastDrawableTime());
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { FinishEditing(FEnterPressed); });
    lineEdit()->installEventFilter(this);
    // Any change the user makes counts once the user pauses.
    FPause.setSingleShot(true);
    FPause.setInterval(kPauseMs);
    connect(&FPause, &QTimer::timeout, this, [this] { FinishEditing(false); });
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!FSetByProgram)
            FPause.start();
    });
    // A date picked in the calendar: the picker takes it first, then the edit is done.
    if (QCalendarWidget* calendar = calendarWidget())
        connect(calendar, &QCalendarWidget::clicked, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { FinishEditing(false); }, Qt::QueuedConnection);
        });
}

void TDateTimePicker::focusInEvent(QFocusEvent* Event) {
    FConfirmed = dateTime();
    QDateTimeEdit::focusInEvent(Event);
}

void TDateTimePicker::keyPressEvent(QKeyEvent* Event) {
    // Enter asks for the edit even when nothing changed (to draw the same time again); the
    // spin box reports it as a finished edit from inside its own key handling.
    // Reset however the key ends: the drawing it starts may raise an error through here.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FEnterPressed};
    FEnterPressed = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    QDateTimeEdit::keyPressEvent(Event);
}

bool TDateTimePicker::eventFilter(QObject* Watched, QEvent* Event) {
    // Once the line edit has placed its cursor where the click was.
    if (Watched == lineEdit() && Event->type() == QEvent::MouseButtonRelease)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (hasFocus() && currentSection() != NoSection)
                    setSelectedSection(currentSection());
            },
            Qt::QueuedConnection);
    return QDateTimeEdit::eventFilter(Watched, Event);
}

void TDateTimePicker::FinishEditing(bool Always) {
    FPause.stop();
    const QDateTime now = dateTime();
    if (!Always && now == FConfirmed)
        return;
    FConfirmed = now;
    Q_EMIT editingDone();
}

TDateTime TDateTimePicker::DateTime() const {
    return QDateTimeToDateTime(dateTime());
}

void TDateTimePicker::SetDateTime(TDateTime Value) {
    SetDateTime(DateTimeToQDateTime(Value));
}

void TDateTimePicker::SetDateTime(const QDateTime& Value) {
    FSetByProgram = true;
    setDateTime(Value);
    FSetByProgram = false;
    FPause.stop();
    FConfirmed = dateTime();
}

int TDateTimePicker::ExpandTwoDigitYear(int Year) {
    return Year >= 41 ? 1900 + Year : 2000 + Year;
}

void TDateTimePicker::fixup(QString& Input) const {
    ExpandShortYear(Input);
    QDateTimeEdit::fixup(Input);
}

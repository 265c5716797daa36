#pragma once
// Modal message boxes with one OK button: every message the program shows to the user.

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;

// Shows Text modally (title: the application's name) and returns when the user pressed OK.
// Without a display (the offscreen or minimal platform) Text goes to standard error instead and
// the event loop ends with exit code 1.
void ShowMessage(const QString& Text);

// A box's text for the people on the shift: Sentence says what happened and what to do; the
// technical Cause (if any) follows below it, then where the run log is.
QString ShiftMessage(const QString& Sentence, const QString& Cause);

// Shows Text with the buttons "重试" and "退出"; true when the user chose to retry. Without a
// display, or while a message handler is set (tests) and no retry answer is (SetRetryAnswer),
// Text goes where ShowMessage sends it and the answer is "退出".
bool AskToRetry(const QString& Text);
// Test seam: while set, AskToRetry hands Text to the message handler and returns Answer(Text).
void SetRetryAnswer(std::function<bool(const QString& Text)> Answer);

// The one way an event handler reports a failure: Message goes to the run log as an error and
// into one box. While that box is up, further failures are logged only, so that an outage does
// not stack boxes.
void ReportError(const QString& Message);
// The same with a box of its own for the shift (see ShiftMessage): Message is what the log
// keeps, Box what the user reads.
void ReportError(const QString& Message, const QString& Box);
// Runs Handler; an exception it raises is reported by ReportError and does not leave it (an
// exception must not leave a slot that a signal called).
void RunReporting(const std::function<void()>& Handler);

// Test seam: while set, ShowMessage hands the text to Handler instead of showing a box.
void SetMessageBoxHandler(std::function<void(const QString& Text)> Handler);

// The box ShowMessage shows: one OK button, the program's name as title, Text as plain text.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& Text);

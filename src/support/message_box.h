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

// Test seam: while set, ShowMessage hands the text to Handler instead of showing a box.
void SetMessageBoxHandler(std::function<void(const QString& Text)> Handler);

// The box ShowMessage shows: one OK button, the program's name as title, Text as plain text.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& Text);

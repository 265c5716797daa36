#pragma once
// Modal message boxes with one OK button: every message the program shows to the user.

#include <QString>

#include <functional>

// Shows Text modally (title: the application's name) and returns when the user pressed OK.
void ShowMessage(const QString& Text);

// Test seam: while set, ShowMessage hands the text to Handler instead of showing a box.
void SetMessageBoxHandler(std::function<void(const QString& Text)> Handler);

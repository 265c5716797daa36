#pragma once
// Text from outside the program (a table's value, a file's line, the command line) shown in a
// widget as the characters it holds, never as markup: a label or a tooltip takes text whose
// first line looks like HTML as rich text, and would then load the pictures it names (a local
// file, a FIFO that never answers, /dev/zero). Every widget that can show such text gets it
// through these helpers.

#include <QString>

class QLabel;
class QWidget;

// A label that shows whatever text it is given as plain text, from now on.
void MakePlainLabel(QLabel* Label);
// Text as a one-line place shows it: plain, with line breaks and other control characters as
// visible escapes ("\r\n"), so that a table's value cannot start a second line.
QString PlainLine(const QString& Text);
// Sets Label's text as plain text; OneLine also escapes line breaks (see PlainLine).
void SetPlainText(QLabel* Label, const QString& Text, bool OneLine = false);
// A tooltip that shows Text as it is: Qt shows a tooltip that looks like markup as rich text,
// so such a text is escaped (its lines kept); any other text is left as it is.
QString PlainToolTip(const QString& Text);
void SetPlainToolTip(QWidget* Widget, const QString& Text);

#pragma once
// Text from outside the program (a table's value, a server's message, a file's stamp) made safe
// to show and to log: control characters cannot start a new log line, move a terminal's cursor
// or fake a second line in a box, and a huge value cannot flood the screen.

#include <QString>

// Text with every control character written as an escape ("\r", "\n", "\t", "\x1b", and
// "\u{202e}" for the invisible format characters that reorder or break lines), and, when
// MaxChars is above 0 and the escaped text is longer, its first MaxChars characters followed by
// "…（共 N 个字符）".
QString PrintableText(const QString& Text, qsizetype MaxChars = 0);
// The same, but the line breaks stay (for standard error, where the program's own messages may
// take several lines): every other control character is escaped.
QString PrintableLines(const QString& Text);

// The usual length of a value from a table in a message: one line that a box can show.
constexpr qsizetype kShownValueChars = 200;

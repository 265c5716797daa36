#pragma once
// What the program prints for whoever started it (its answers, messages and errors on standard
// output and standard error), written so that they read it: on Windows a console shows it as
// wide text whatever its code page (936 on the plant's PCs); a pipe or a file gets UTF-8, which
// holds every character, on every platform.

#include <QString>

#include <cstdio>

// Writes Text to Stream (stdout or stderr).
void WriteConsoleText(std::FILE* Stream, const QString& Text);
// printf into Stream: Format and the %s arguments are UTF-8.
void ConsolePrintf(std::FILE* Stream, const char* Format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);

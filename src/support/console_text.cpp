#include "support/console_text.h"

#include <cstdarg>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

void WriteConsoleText(std::FILE* Stream, const QString& Text) {
#ifdef Q_OS_WIN
    std::fflush(Stream);
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(Stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        DWORD written = 0;
        WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(Text.utf16()), static_cast<DWORD>(Text.size()),
                      &written, nullptr);
        return;
    }
    // A pipe or a file: UTF-8, which holds every character (code page 936 has no "³"), as the
    // Linux build writes it.
#endif
    const QByteArray bytes = Text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), Stream);
    std::fflush(Stream);
}

void ConsolePrintf(std::FILE* Stream, const char* Format, ...) {
    va_list arguments;
    va_start(arguments, Format);
    const QString text = QString::vasprintf(Format, arguments);
    va_end(arguments);
    WriteConsoleText(Stream, text);
}

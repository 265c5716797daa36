#pragma once
// The end of a process whose work is done and whose files are closed.

#include <QtGlobal>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Returns Code for main to return. On Windows the process ends here instead: the C++ runtime
// DLL runs the main thread's thread-local destructors while the DLLs detach, after
// ExitProcess has already ended every other thread, and there it waited forever once the
// window's connecting thread had run (seen under Wine: the process never ended, and a restart
// script could not have replaced its program). Nothing is left to do by then: every file is
// closed, and the output is flushed here first.
inline int EndProcess(int Code) {
    std::fflush(nullptr);
#ifdef Q_OS_WIN
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(Code));
#endif
    return Code;
}

#include "support/no_core_dump.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#endif

void KeepOutOfCoreDumps() {
#ifdef Q_OS_WIN
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
    // WerSetFlags(WER_FAULT_REPORTING_FLAG_NOHEAP), from kernel32 where the system has it.
    using TWerSetFlags = HRESULT(WINAPI*)(DWORD);
    constexpr DWORD kNoHeap = 1;
    if (const HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
        if (const auto setFlags = reinterpret_cast<TWerSetFlags>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "WerSetFlags"))))
            setFlags(kNoHeap);
#else
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#ifdef Q_OS_LINUX
    // Also when the system hands dumps to a program of its own, which may ignore the limit.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#endif
}

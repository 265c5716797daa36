#pragma once
// The file of the running program, for the stand-in programs of the tests.

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

inline std::filesystem::path OwnExecutable() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path);
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

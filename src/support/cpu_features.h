#pragma once
// What the processor offers beyond the portable baseline build, asked once.

// Code built for AVX2 (with GCC's target attribute and pragmas) may run: an x86-64 processor
// that has it, under GCC, which builds and dispatches such code. Other compilers (Clang, for
// the ThreadSanitizer build) take the scalar rule everywhere.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZUDAZU_X86_DISPATCH 1
inline bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#else
inline bool HaveAvx2() {
    return false;
}
#endif

#pragma once
// What the processor offers beyond the portable baseline build, asked once.

// Code built for AVX2 (with GCC's target attribute) may run: an x86-64 processor that has it,
// under a compiler that can build and dispatch such code.
#if defined(__GNUC__) && defined(__x86_64__)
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

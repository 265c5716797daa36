// Built into the executables of a ThreadSanitizer build only (ZUDAZU_TSAN).
//
// Qt starts a program with clone(CLONE_VM | CLONE_VFORK): the child runs on the parent's memory,
// its thread's sanitizer state included, until it executes the program, and the sanitizer of
// GCC 12 does not follow that. What the child leaves in that state makes the sanitizer lose the
// order of the starting thread's later hand-offs to other threads (every hand-off to the
// parallel pool after a test started a program was reported as a race), and Clang's sanitizer
// stops at such a clone altogether. Here the executable's own clone makes that kind of start a
// fork, which the sanitizer follows; every other clone goes to the C library's. The child runs
// Qt's start-up function and ends with its result, as it does after a clone; a pidfd asked for
// is opened for the parent.

#include <cstdarg>

#include <dlfcn.h>
#include <linux/sched.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int clone(int (*Fn)(void*), void* Stack, int Flags, void* Arg, ...) {
    va_list ap;
    va_start(ap, Arg);
    int* parentTid = va_arg(ap, int*);
    void* tls = va_arg(ap, void*);
    int* childTid = va_arg(ap, int*);
    va_end(ap);
    if ((Flags & (CLONE_VM | CLONE_VFORK)) != (CLONE_VM | CLONE_VFORK)) {
        using TClone = int (*)(int (*)(void*), void*, int, void*, ...);
        static const auto libcClone = reinterpret_cast<TClone>(dlsym(RTLD_NEXT, "clone"));
        return libcClone(Fn, Stack, Flags, Arg, parentTid, tls, childTid);
    }
    const pid_t pid = fork();
    if (pid == 0)
        _exit(Fn(Arg));
    if (pid > 0 && (Flags & CLONE_PIDFD) != 0)
        *parentTid = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return pid;
}

/* A file system that takes no locks, as some network shares are: preloaded, every flock() fails
   with ENOLCK. */
#include <errno.h>
#include <sys/file.h>

int flock(int fd, int operation) {
    (void)fd;
    (void)operation;
    errno = ENOLCK;
    return -1;
}

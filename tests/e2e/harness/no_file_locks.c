/* Preloaded into a program under test: flock() fails as on a filesystem that takes no locks
   (NFS without a lock daemon). */
#include <errno.h>
#include <sys/file.h>

int flock(int fd, int operation) {
    (void)fd;
    (void)operation;
    errno = ENOLCK;
    return -1;
}

// A file system that gives no locks, for a run started with this library in
// LD_PRELOAD: flock() fails with EOPNOTSUPP and every byte-range lock with
// ENOLCK, as on an NFS mount without a lock manager.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
int flock(int fd, int operation) { (void)fd; (void)operation; errno = EOPNOTSUPP; return -1; }
static int no_range_locks(const char* name, int fd, int command, void* arg) {
  if (command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW) {
    errno = ENOLCK;
    return -1;
  }
  int (*real)(int, int, ...) = (int (*)(int, int, ...))dlsym(RTLD_NEXT, name);
  return real(fd, command, arg);
}
int fcntl(int fd, int command, ...) {
  va_list list; va_start(list, command); void* arg = va_arg(list, void*); va_end(list);
  return no_range_locks("fcntl", fd, command, arg);
}
int fcntl64(int fd, int command, ...) {
  va_list list; va_start(list, command); void* arg = va_arg(list, void*); va_end(list);
  return no_range_locks("fcntl64", fd, command, arg);
}

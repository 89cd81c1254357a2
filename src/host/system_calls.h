// The system calls by which a run changes what the host holds: a sector
// written in place, a new file written and made durable, a name given to
// it, a lock taken. The POSIX host layer makes them through this one table,
// so that a test can put a fake in one slot and fail that call at the Nth
// time in its own process, as a real file system fails; every other call
// goes to the system directly.
#pragma once

#include <sys/types.h>

namespace host {

struct SystemCalls {
  ssize_t (*write)(int file, const void* data, size_t count);
  ssize_t (*pwrite)(int file, const void* data, size_t count, off_t offset);
  int (*fsync)(int file);
  int (*fdatasync)(int file);  // or its stand-in where the system has none
  int (*rename)(const char* from, const char* to);
  // Renames only where nothing is at `to`: EEXIST, or ENOTSUP where the
  // system or the file system cannot do it in one step.
  int (*rename_new)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*flock)(int file, int operation);
};

// The table in use: the system's own calls, unless a test has put others.
SystemCalls& system_calls();
// The system's own calls.
const SystemCalls& real_system_calls();

}  // namespace host

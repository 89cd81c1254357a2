/*
 * Takes a file lock by polling, since a try that finds it busy returns at once. Each pause adds
 * one to the count in LockWait, so files opened with the same LockWait share one waiting budget.
 */
#include "pc/lock.h"

#include <cerrno>
#include <cstdio>

#include "pc/exit.h"

namespace pc {

namespace {

constexpr int kLockWaitTenths = 300;  // 30 seconds

// True once the lock is held, or known not to be given.
bool settled(host::Handle file, bool shared, LockWait* wait) {
  host::Lock lock = host::try_lock(file, shared);
  // Overwritten at each try, so it describes the latest one.
  wait->not_given = lock == host::Lock::kNotGiven;
  return lock != host::Lock::kBusy;
}

}  // namespace

bool wait_for_lock(host::Handle file, bool shared, LockWait* wait) {
  if (settled(file, shared, wait)) return true;
  if (wait->waited_tenths == 0) std::fprintf(stderr, "%s\n", wait->note.c_str());
  // With the budget already spent by earlier waits, a busy file gets just the one try above.
  while (wait->waited_tenths < kLockWaitTenths) {
    if (int signal_number = host::stop_requested()) end_program(128 + signal_number);
    host::pause_briefly();
    ++wait->waited_tenths;
    if (settled(file, shared, wait)) return true;
  }
  return false;
}

host::Handle open_locked(const std::string& path, host::Access access, bool shared,
                         host::FileKind* kind, LockWait* wait) {
  for (;;) {
    host::Handle file = host::open_disk(path.c_str(), access, kind);
    if (file == host::kNoHandle) return file;
    if (!wait_for_lock(file, shared, wait)) {
      host::close_file(file);
      // Set after the close, which could change errno.
      errno = EAGAIN;
      return host::kNoHandle;
    }
    if (host::is_same_file(file, path.c_str())) return file;
    host::close_file(file);
  }
}

}  // namespace pc

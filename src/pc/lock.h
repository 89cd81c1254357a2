// One run at a time on a disk image or device: the lock a run takes on the
// file it reads or writes, held until it is done with it.
#pragma once

#include <string>

#include "host/host.h"

namespace pc {

// What one run has waited for locks so far, and how it says that it waits.
struct LockWait {
  // "zedcopy: waiting for drive 0 (game.mgt), in use by another program",
  // said once, at the first wait.
  std::string note;
  int waited_tenths = 0;  // over every wait of the run: 30 seconds in all
  // Set when the file system gave no lock: the file is open all the same,
  // and its caller writes nothing to it.
  bool not_given = false;
};

// Opens path and takes its lock (shared when `shared`, where the host has
// shared locks), waiting while another run holds it. A commit replaces a
// file under its name: once the lock is held, the name must still lead to
// the file that was locked, or it is opened again. On a failure the file's
// error number is kept; EAGAIN says the 30 seconds ran out. A stop signal
// while it waits ends the run. Where the file system gives no lock, the
// file is opened unlocked and wait->not_given says so.
host::Handle open_locked(const std::string& path, host::Access access, bool shared,
                         host::FileKind* kind, LockWait* wait);

// The same for a file already open (the path it was opened by, to check).
bool wait_for_lock(host::Handle file, bool shared, LockWait* wait);

}  // namespace pc

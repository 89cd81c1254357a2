// Host faults in this process: one system call of the host layer's table
// fails at its Nth call, as a full or failing file system makes it fail, and
// a command that commits the disk says so with exit 1 and leaves the image
// as it was, or whole as the run left it, never half written.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "container_fixture.h"
#include "host/system_calls.h"
#include "zeddisk/commands.h"

namespace {

// The slot of the table a test fails, the call (0: the next) and the error.
enum class Slot { kWrite, kPwrite, kFsync, kFdatasync, kRename, kFlock };

Slot failing_slot;
int calls_left = -1;  // -1: nothing fails
int failing_error = 0;

bool fails_now(Slot slot) {
  if (slot != failing_slot || calls_left < 0) return false;
  if (calls_left-- > 0) return false;
  errno = failing_error;
  return true;
}

const host::SystemCalls& real() { return host::real_system_calls(); }

ssize_t failing_write(int file, const void* data, size_t count) {
  return fails_now(Slot::kWrite) ? -1 : real().write(file, data, count);
}
ssize_t failing_pwrite(int file, const void* data, size_t count, off_t offset) {
  return fails_now(Slot::kPwrite) ? -1 : real().pwrite(file, data, count, offset);
}
int failing_fsync(int file) { return fails_now(Slot::kFsync) ? -1 : real().fsync(file); }
int failing_fdatasync(int file) {
  return fails_now(Slot::kFdatasync) ? -1 : real().fdatasync(file);
}
int failing_rename(const char* from, const char* to) {
  return fails_now(Slot::kRename) ? -1 : real().rename(from, to);
}
int failing_flock(int file, int operation) {
  return fails_now(Slot::kFlock) ? -1 : real().flock(file, operation);
}

// Puts the failing calls in the table for the test's life.
class Failing {
 public:
  Failing(Slot slot, int nth, int error) {
    failing_slot = slot;
    calls_left = nth;
    failing_error = error;
    host::SystemCalls& calls = host::system_calls();
    calls.write = failing_write;
    calls.pwrite = failing_pwrite;
    calls.fsync = failing_fsync;
    calls.fdatasync = failing_fdatasync;
    calls.rename = failing_rename;
    calls.flock = failing_flock;
  }
  ~Failing() {
    host::system_calls() = real();
    calls_left = -1;
  }
};

// Runs the command with standard error caught.
int run_caught(const std::function<int()>& command, std::string* err) {
  std::fflush(stderr);
  char path[] = "/tmp/zedcopy-stderr-XXXXXX";
  int caught = ::mkstemp(path);
  int saved = ::dup(2);
  ::dup2(caught, 2);
  int status = command();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::lseek(caught, 0, SEEK_SET);
  char buffer[4096];
  ssize_t got;
  err->clear();
  while ((got = ::read(caught, buffer, sizeof buffer)) > 0) err->append(buffer, got);
  ::close(caught);
  ::unlink(path);
  return status;
}

int folder_entries(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(HostCalls, ACommitThatFailsAtAnyCallIsSaidAndLeavesNoHalfImage) {
  struct Case {
    const char* what;
    const char* image;  // its name chooses the container
    Slot slot;
    int nth;
    int error;
    bool image_kept;  // the old image, byte for byte; else the new one
  } cases[] = {
      // A raw image: the held directory sector written, then synced.
      {"raw: the directory write", "disk.img", Slot::kPwrite, 0, EIO, true},
      {"raw: the directory write, a full disk", "disk.img", Slot::kPwrite, 0, ENOSPC, true},
      {"raw: the sync after the directory write", "disk.img", Slot::kFdatasync, 0, EIO, false},
      // A container: a new file written beside it, synced, renamed over it,
      // the folder synced.
      {"DSK: the new file's write", "disk.dsk", Slot::kPwrite, 0, ENOSPC, true},
      {"DSK: the new file's sync", "disk.dsk", Slot::kFdatasync, 0, EIO, true},
      {"DSK: the rename over the old", "disk.dsk", Slot::kRename, 0, EXDEV, true},
      {"DSK: the folder's sync after the rename", "disk.dsk", Slot::kFsync, 0, EIO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    DiskImage disk;
    disk.add_file(0, "GAME", std::string(1200, 'g'), {0, 1, 2});
    Bytes before = std::string(c.image) == "disk.dsk" ? to_extended_dsk(disk) : disk.bytes;
    ws.write_file(c.image, std::string(before.begin(), before.end()));
    zeddisk::Options options;
    options.image = ws.path(c.image);
    options.names = {"NEWNAME"};
    std::string err;
    int status;
    {
      Failing failing(c.slot, c.nth, c.error);
      status = run_caught([&] { return zeddisk::run_label(options); }, &err);
    }
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(std::strerror(c.error)), std::string::npos) << err;
    std::string after = ws.read_file(c.image);
    if (c.image_kept) {
      EXPECT_TRUE(after == std::string(before.begin(), before.end()));
    } else {
      std::string shown;
      options.names.clear();
      run_caught([&] {
        shown = capture_stdout([&] { zeddisk::run_label(options); }, nullptr);
        return 0;
      }, &err);
      EXPECT_EQ(shown, "NEWNAME\n");
    }
    EXPECT_EQ(folder_entries(ws.path()), 1) << "a temporary file left beside the image";
  }
}

// A lock that another run holds for a moment: the run says it waits, once,
// and goes on when it is given.
TEST(HostCalls, ALockHeldForAMomentIsWaitedFor) {
  Workspace ws;
  ws.write_image(DiskImage());
  zeddisk::Options options;
  options.image = ws.image_path();
  options.names = {"LATER"};
  std::string err;
  int status;
  {
    Failing failing(Slot::kFlock, 0, EWOULDBLOCK);
    status = run_caught([&] { return zeddisk::run_label(options); }, &err);
  }
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(err.find("waiting for"), std::string::npos) << err;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ws.image().entry(0) + 210), 5), "LATER");
}

}  // namespace
#endif

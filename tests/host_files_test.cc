// The host layer's parts that no run of the programs reaches on purpose:
// which temporary files count as left behind by a run that is gone, and a
// link to nothing followed to where it leads. POSIX only: processes, flock
// and symbolic links as this system has them.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "test_support.h"

namespace {

// A process id that no process has now: a child's, once it is reaped.
int gone_pid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<int>(child);
}

std::string temporary_of(const std::string& image, int pid, int attempt) {
  return "." + image + ".tmp." + std::to_string(pid) + "." + std::to_string(attempt);
}

TEST(LeftoverTemporariesTest, OnlyThoseOfRunsThatAreGoneAndUnlocked) {
  Workspace ws;
  int gone = gone_pid();
  std::string removed[] = {temporary_of("disk.dsk", gone, 0), temporary_of("disk.dsk", gone, 7)};
  std::string kept[] = {
      temporary_of("disk.dsk", static_cast<int>(::getpid()), 0),  // this run's own
      temporary_of("disk.dsk", 1, 0),                             // a run still there
      temporary_of("other.dsk", gone, 0),                         // another image's
      temporary_of("disk.dsk", gone, 0) + "x",                    // not the pattern
      ".disk.dsk.tmp." + std::to_string(gone),
      "disk.dsk",
  };
  for (const std::string& name : removed) ws.write_file(name, "old");
  for (const std::string& name : kept) ws.write_file(name, "keep");
  // One a run holds locked is in use, whatever its id says.
  std::string locked = temporary_of("disk.dsk", gone, 3);
  ws.write_file(locked, "in use");
  int held = ::open(ws.path(locked).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  std::string failure;
  EXPECT_EQ(host::remove_leftover_temporaries(ws.path("disk.dsk"), &failure), 2);
  EXPECT_EQ(failure, "");
  for (const std::string& name : removed) EXPECT_FALSE(ws.exists(name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(ws.exists(name)) << name;
  EXPECT_TRUE(ws.exists(locked));
  ::close(held);
}

TEST(ResolveLinksTest, ALinkToNothingLeadsToWhereItPoints) {
  Workspace ws;
  ASSERT_EQ(::mkdir(ws.path("images").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("images/second", ws.path("first").c_str()), 0);
  ASSERT_EQ(::symlink("disk.dsk", ws.path("images/second").c_str()), 0);
  EXPECT_EQ(host::resolve_links(ws.path("first")), ws.path("images/disk.dsk"));
  ASSERT_EQ(::symlink("loop", ws.path("loop").c_str()), 0);
  EXPECT_EQ(host::resolve_links(ws.path("loop")), ws.path("loop"));
  EXPECT_EQ(host::resolve_links(ws.path("nothing")), ws.path("nothing"));
}

}  // namespace
#endif  // _WIN32

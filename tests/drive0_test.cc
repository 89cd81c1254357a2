// Drive 0 as the real binary meets it: what it says on standard error when
// drive 0 cannot hold a disk, one run at a time on one image, and host
// names that must not reach the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "host/host.h"
#include "test_support.h"

namespace {

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/zero";
#endif

constexpr char kNoDisk[] =
    "Is there a disk in drive 0?\nDisk error accurately at 0, 1.\nFatal\n";

TEST(Drive0, SaysWhyItHoldsNoDisk) {
  Workspace ws;
  ASSERT_TRUE(std::filesystem::create_directory(host_path(ws.path("folder"))));
  ws.write_file("archive.zip", std::string("PK\x03\x04", 4) + std::string(2000, '\0'));
  struct Case {
    std::string drive0;
    std::string note;
  } cases[] = {
      {"folder", "zedcopy: drive 0 is folder: Is a directory\n"},
      {kNullDevice, std::string("zedcopy: drive 0 is ") + kNullDevice +
                        ": not a disk image or a block device\n"},
      {"missing.img", "zedcopy: drive 0 is missing.img: No such file or directory\n"},
      {"nowhere/disk.img", "zedcopy: drive 0 is nowhere/disk.img: No such file or directory\n"},
      // What it says after this depends on whether zip archives are read.
      {"archive.zip", "zedcopy: drive 0 is archive.zip: a zip archive"},
  };
  for (const Case& c : cases) {
    RunResult run = ws.run({"/d"}, {{"ZEDCOPY_DRIVE0", c.drive0}});
    EXPECT_EQ(run.out, kNoDisk) << c.drive0;
    EXPECT_EQ(run.exit_code, 1) << c.drive0;
    EXPECT_EQ(run.err.substr(0, c.note.size()), c.note) << c.drive0;
    EXPECT_EQ(run.err.back(), '\n') << c.drive0;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.drive0;
  }
}

#ifdef _WIN32
TEST(Drive0, NoDriveWhereTheVariableIsUnset) {
  Workspace ws;
  RunResult run = ws.run({"/d"}, {{"ZEDCOPY_DRIVE0", ""}});
  EXPECT_EQ(run.out, kNoDisk);
  EXPECT_EQ(run.err,
            "zedcopy: drive 0 is not set: ZEDCOPY_DRIVE0 must name a disk image "
            "(a PC's floppy drive cannot read a Sam disk)\n");
}
#else
TEST(Drive0, DefaultFloppyDriveThatIsNotFitted) {
  if (access("/dev/fd0", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/fd0";
  Workspace ws;
  RunResult run = ws.run({"/d"}, {{"ZEDCOPY_DRIVE0", ""}});
  EXPECT_EQ(run.out, kNoDisk);
  EXPECT_EQ(run.err,
            "zedcopy: drive 0 is /dev/fd0 (ZEDCOPY_DRIVE0 is not set): "
            "No such file or directory\n");
}
#endif

TEST(Drive0, SoundImageAndStopsBeforeTheDiskSayNothing) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "ONE", "1", {0});
  ws.write_image(image);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"/d"}, {}, {"/n"}, {"/o", "1"}}) {
    RunResult run = ws.run(args);
    EXPECT_EQ(run.err, "");
  }
  // Nothing opens drive 0 before its first request.
  RunResult run = ws.run({"/n"}, {{"ZEDCOPY_DRIVE0", "missing.img"}});
  EXPECT_EQ(run.err, "");
}

// Takes a lock on the image the way another program does; false when it
// cannot.
using TakeLock = bool (*)(host::Handle file);

// Another program holds the image's lock for a second: the run says so
// once, waits, and then does its work as usual. On POSIX that program may
// be an earlier run (flock), a run on another machine through NFS (a
// whole-file byte-range lock), or Samba holding a Windows run's lock (a
// byte-range lock on the one byte that Windows locks).
TEST(Drive0, WaitsForTheRunThatHoldsTheDisk) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "HELD", "held", {0});
  ws.write_image(image);
  RunResult alone = ws.run({"/d"});
  struct Holder {
    const char* who;
    TakeLock take;
  } holders[] = {
#ifdef _WIN32
      {"LockFileEx", [](host::Handle file) { return host::try_lock(file) == host::Lock::kHeld; }},
#else
      {"flock", [](host::Handle file) { return flock(file, LOCK_EX) == 0; }},
      {"a whole-file byte-range lock",
       [](host::Handle file) {
         struct flock range = {};
         range.l_type = F_WRLCK;
         range.l_whence = SEEK_SET;
         return fcntl(file, F_SETLK, &range) == 0;
       }},
      {"a byte-range lock where Windows locks",
       [](host::Handle file) {
         struct flock range = {};
         range.l_type = F_WRLCK;
         range.l_whence = SEEK_SET;
         range.l_start = 0x7FFFFFFFFFFFFFFE;
         range.l_len = 1;
         return fcntl(file, F_SETLK, &range) == 0;
       }},
#endif
  };
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.who);
    host::FileKind kind;
    host::Handle held =
        host::open_disk(ws.image_path().c_str(), host::Access::kReadWrite, &kind);
    ASSERT_TRUE(holder.take(held));
    std::thread release([held] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      host::close_file(held);
    });
    auto start = std::chrono::steady_clock::now();
    RunResult waited = ws.run({"/d"});
    auto elapsed = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_EQ(waited.out, alone.out);
    EXPECT_EQ(waited.exit_code, 0);
    EXPECT_EQ(waited.err, "zedcopy: waiting for drive 0 (disk.img), in use by another program\n");
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  }
}

// Runs started together on one image each keep their file: none overwrites
// the directory another has just written.
TEST(Drive0, WritersStartedTogetherKeepEveryFile) {
  Workspace ws;
  ws.run({"/f"});
  constexpr int kWriters = 8;
  for (int i = 0; i < kWriters; ++i) {
    ws.write_file("F" + std::to_string(i), repeat(std::to_string(i), 3000 + i));
  }
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&ws, i] { ws.run({"/w", "F" + std::to_string(i)}); });
  }
  for (std::thread& writer : writers) writer.join();
  for (int i = 0; i < kWriters; ++i) {
    std::string name = "F" + std::to_string(i);
    std::string original = ws.read_file(name);
    ASSERT_EQ(unlink(ws.path(name).c_str()), 0);
    RunResult read = ws.run({name});
    EXPECT_EQ(read.out, "File " + name + " length " + std::to_string(original.size()) + "\n");
    EXPECT_EQ(ws.read_file(name), original) << name;
  }
}

#ifndef _WIN32  // symbolic links
// A host name that is a dangling link would create a file wherever the link
// points; a link to drive 0's own image would truncate the disk.
TEST(Drive0, HostNamesThatMustNotBeCreated) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "LINK", "data", {0});
  image.add_file(1, "SELF", "self", {1});
  ws.write_image(image);
  ASSERT_EQ(symlink("elsewhere.txt", ws.path("LINK").c_str()), 0);
  ASSERT_EQ(symlink("disk.img", ws.path("SELF").c_str()), 0);
  RunResult run = ws.run({"LINK", "SELF"});
  EXPECT_EQ(run.out,
            "File LINK length 4\nCouldn't open LINK for writing\n"
            "File SELF length 4\nCouldn't open SELF for writing\n");
  EXPECT_FALSE(ws.exists("elsewhere.txt"));
  EXPECT_TRUE(ws.image().bytes == image.bytes);
}
#endif

}  // namespace

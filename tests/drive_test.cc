// The emulated disk service over an image file: its status table, blank
// and short images, and what cannot hold a disk.
#include "pc/drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include "test_support.h"

namespace {

// Exercises pc::Drive's disk service on image files inside a temporary Workspace. Each test builds
// or omits an image, opens a Drive on its name and sends requests through this helper, which loads
// the registers, calls the service and returns the status left in AH. The tests then check that
// status together with the buffer or the bytes of the image file. For reads and writes AL is the
// sector count, CH the track, CL the sector with two high track bits, DH the head and DL the
// drive; each argument is cut to a byte.
int request(pc::Drive& drive, int ah, int al, int ch, int cl, int dh,
            uint8_t* buffer, int dl = 0) {
  pc::Registers regs;
  regs.ah = static_cast<uint8_t>(ah);
  regs.al = static_cast<uint8_t>(al);
  regs.ch = static_cast<uint8_t>(ch);
  regs.cl = static_cast<uint8_t>(cl);
  regs.dh = static_cast<uint8_t>(dh);
  regs.dl = static_cast<uint8_t>(dl);
  regs.buffer = buffer;
  drive.disk_service(regs);
  return regs.ah;
}

TEST(Drive, ReadsAndWritesInImageOrder) {
  Workspace ws;
  DiskImage image;
  image.sector(129, 10)[0] = 0x42;  // head 1, track 1, sector 10
  ws.write_image(image);
  pc::Drive drive(drive_name(ws.image_path()));
  uint8_t buffer[10 * 512] = {};
  EXPECT_EQ(request(drive, 2, 1, 1, 10, 1, buffer), 0);
  EXPECT_EQ(buffer[0], 0x42);
  // Both heads of a track lie next to each other in the image, so track 1, head 1 is the fourth
  // group of ten sectors. Sector 10 of it has 39 sectors before it, at byte 19968.
  EXPECT_EQ(image_offset(129, 10), ((1 * 2 + 1) * 10 + 9) * 512);

  // Fills each sector with its own number, 1 to 10, so that a sector written to the wrong place
  // can be told apart.
  for (int i = 0; i < 10 * 512; ++i) buffer[i] = static_cast<uint8_t>(i / 512 + 1);
  EXPECT_EQ(request(drive, 3, 10, 79, 1, 0, buffer), 0);
  // The reset is sent before the file is read back; it takes no buffer.
  EXPECT_EQ(request(drive, 0, 0, 0, 0, 0, nullptr), 0);
  DiskImage after = ws.image();
  // Looking at the last byte of each sector shows that it was written to its end.
  for (int s = 1; s <= 10; ++s) EXPECT_EQ(after.sector(79, s)[511], s);
  EXPECT_EQ(after.bytes.size(), static_cast<size_t>(kImageBytes));
}

TEST(Drive, RequestsOutsideTheGeometry) {
  Workspace ws;
  ws.write_image(DiskImage());
  pc::Drive drive(drive_name(ws.image_path()));
  uint8_t buffer[11 * 512] = {};
  // In the track 256 case, CL 0x41 holds sector 1 in its low bits and 1 in the top two, which adds
  // 256 to CH. In the past sector 10 case each value is in range, but two sectors from sector 10
  // would run off the track.
  struct Case {
    const char* what;
    int ah, al, ch, cl, dh, dl, status;
  } cases[] = {
      {"head 2", 2, 1, 0, 1, 2, 0, 0x04},
      {"track 80", 2, 1, 80, 1, 0, 0, 0x04},
      {"track 256 through CL", 2, 1, 0, 0x41, 0, 0, 0x04},
      {"sector 0", 3, 1, 0, 0, 0, 0, 0x04},
      {"sector 11", 2, 1, 0, 11, 0, 0, 0x04},
      {"count 0", 2, 0, 0, 1, 0, 0, 0x04},
      {"past sector 10", 3, 2, 4, 10, 0, 0, 0x04},
      {"drive 1", 2, 1, 0, 1, 0, 1, 0x80},
      {"unknown function", 0x08, 0, 0, 0, 0, 0, 0x01},
      {"disk type 4", 0x17, 4, 0, 0, 0, 0, 0x00},
      {"disk type 3", 0x17, 3, 0, 0, 0, 0, 0x01},
      {"media 80 x 10", 0x18, 0, 80, 10, 0, 0, 0x00},
      {"media 79 x 10", 0x18, 0, 79, 10, 0, 0, 0x00},
      {"media 80 x 18", 0x18, 0, 80, 18, 0, 0, 0x0C},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(request(drive, c.ah, c.al, c.ch, c.cl, c.dh, buffer, c.dl), c.status)
        << c.what;
  }
  // The cases include writes, so this shows that a refused write changes nothing on the disk.
  EXPECT_EQ(ws.image().bytes, DiskImage().bytes);
}

TEST(Drive, ShortAndLongImages) {
  Workspace ws;
  // The image ends after sector 5 of the first track, so the end of the file falls inside a track.
  ws.write_file("disk.img", std::string(5 * 512, '\x11'));
  pc::Drive drive(drive_name(ws.image_path()));
  uint8_t buffer[10 * 512] = {};
  EXPECT_EQ(request(drive, 2, 5, 0, 1, 0, buffer), 0x00);
  EXPECT_EQ(buffer[0], 0x11);
  // One sector more than the file holds fails the whole request, and a write just past the end is
  // refused without making the file longer.
  EXPECT_EQ(request(drive, 2, 6, 0, 1, 0, buffer), 0x04);
  EXPECT_EQ(request(drive, 3, 1, 0, 6, 0, buffer), 0x04);
  EXPECT_EQ(ws.read_file("disk.img").size(), 5u * 512);

  std::string longer(kImageBytes, '\0');
  longer += "TAIL";
  ws.write_file("long.img", longer);
  pc::Drive long_drive(drive_name(ws.path("long.img")));
  // Track 79, head 1 is the last group of ten: 159 groups come before it, so the write ends with
  // sector 1600 and must leave the extra bytes after it alone.
  EXPECT_EQ(request(long_drive, 3, 10, 79, 1, 1, buffer), 0x00);
  EXPECT_EQ(ws.read_file("long.img").substr(kImageBytes), "TAIL");
}

TEST(Drive, MissingImageIsABlankDisk) {
  Workspace ws;
  pc::Drive drive(drive_name(ws.image_path()));
  uint8_t buffer[512] = {};
  EXPECT_EQ(request(drive, 2, 1, 0, 1, 0, buffer), 0x80);
  // A write does not create the missing file. Reset and the two format set-up calls below still
  // succeed, as they need no data from the disk.
  EXPECT_EQ(request(drive, 3, 1, 0, 1, 0, buffer), 0x80);
  EXPECT_EQ(request(drive, 0x18, 0, 80, 10, 0, buffer), 0x00);
  EXPECT_EQ(request(drive, 0x17, 4, 0, 0, 0, buffer), 0x00);
  EXPECT_EQ(request(drive, 0, 0, 0, 0, 0, nullptr), 0x00);
  EXPECT_FALSE(ws.exists("disk.img"));
}

TEST(Drive, NoDriveAnswersEveryRequestWithNoDisk) {
  Workspace ws;
  // With false as the second argument even reset and the media call answer 0x80, unlike the
  // missing image above.
  pc::Drive drive(drive_name(ws.path("fd0"), false));
  uint8_t buffer[512] = {};
  EXPECT_EQ(request(drive, 2, 1, 0, 1, 0, buffer), 0x80);
  EXPECT_EQ(request(drive, 0x18, 0, 80, 10, 0, buffer), 0x80);
  EXPECT_EQ(request(drive, 0, 0, 0, 0, 0, nullptr), 0x80);
  EXPECT_FALSE(ws.exists("fd0"));
}

#ifndef _WIN32  // a FIFO, /dev/null, another user
TEST(Drive, WhatCannotHoldADiskIsNoDisk) {
  Workspace ws;
  ASSERT_EQ(mkdir(ws.path("folder").c_str(), 0755), 0);
  // Opening a FIFO that has no writer can block, so this case also shows that the drive does not
  // hang on one.
  ASSERT_EQ(mkfifo(ws.path("fifo").c_str(), 0644), 0);
  for (std::string path : {ws.path("folder"), ws.path("fifo"), std::string("/dev/null"),
                           ws.path("missing/disk.img")}) {
    pc::Drive drive(drive_name(path));
    uint8_t buffer[512] = {};
    int expected = 0x80;
    EXPECT_EQ(request(drive, 2, 1, 0, 1, 0, buffer), expected) << path;
  }
}

// Root may write any file, so the check of a write-protected image runs
// as an unprivileged user in a child process.
TEST(Drive, UnwritableImageIsWriteProtected) {
  Workspace ws;
  ws.write_image(DiskImage());
  ASSERT_EQ(chmod(ws.image_path().c_str(), 0444), 0);
  // The user that the child switches to needs search permission on the folder to reach the image
  // at all.
  ASSERT_EQ(chmod(ws.path().c_str(), 0755), 0);
  pid_t child = fork();
  if (child == 0) {
    // Only root has to change user; a failed switch exits with 10, since root could write the
    // image and the check would mean nothing.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
    pc::Drive drive(drive_name(ws.image_path()));
    uint8_t buffer[512] = {};
    // Each step has its own exit code, so the status seen by the parent names the one that failed.
    // Reading must still work, while write and format answer 0x03.
    if (request(drive, 2, 1, 0, 1, 0, buffer) != 0x00) _exit(11);
    if (request(drive, 3, 1, 0, 1, 0, buffer) != 0x03) _exit(12);
    if (request(drive, 5, 10, 0, 0, 0, buffer) != 0x03) _exit(13);
    // _exit ends the child without running destructors or the exit handlers copied from the
    // parent, which belong to the test process.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The exit status has a meaning only when the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace

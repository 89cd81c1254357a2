// Erase mode: the entry freed, the one byte changed, the track written, and
// the names that match.
#include <gtest/gtest.h>

#include <cstring>

#include "disk/layout.h"
#include "filing/erase.h"
#include "helpers.h"
#include "test_support.h"

namespace {

// Live files on every directory track, the end entry behind them at 63.
DiskImage image_with_files() {
  // Entries 0..62 are live, and the blank image leaves entry 63 all zero, which is what ends a
  // scan. A track holds 20 entries, so indexes 21, 45 and 62 put a name on directory tracks 1, 2
  // and 3, while 0..2 share track 0.
  DiskImage image;
  for (int i = 0; i < 63; ++i) image.add_file(i, "OTHER", "x", {i});
  const char* names[] = {"GAME", "TWIN", "game", "LONGERNAME", "TWIN", "LAST"};
  int at[] = {0, 1, 2, 21, 45, 62};
  for (int i = 0; i < 6; ++i) image.add_file(at[i], names[i], names[i], {70 + i});
  // The disk name lives inside entry 0, at bytes 210..219, beside the fields of GAME. Erasing GAME
  // therefore shows whether more than the type byte was cleared.
  std::memcpy(image.entry(0) + 210, "DISK NAME!", 10);
  return image;
}

TEST(EraseMode, ClearsTheTypeOfTheFirstLiveEntryOnly) {
  struct Case {
    const char* argument;
    std::string out;
    int erased;  // entry index, or -1
  } cases[] = {
      {"GAME", "Erased GAME      \n", 0},  // the disk name bytes stay
      {"game", "Erased game      \n", 2},
      {"Game", "File Game       not found!\n", -1},
      {"GAM", "File GAM        not found!\n", -1},  // no prefix match
      {"TWIN", "Erased TWIN      \n", 1},
      {"LONGERNAME12", "Erased LONGERNAME\n", 21},
      {"LAST", "Erased LAST      \n", 62},
      {"LAST ", "Erased LAST      \n", 62},
  };
  for (const Case& c : cases) {
    Workspace ws;
    DiskImage image = image_with_files();
    ws.write_image(image);
    RunResult run = ws.run({"/e", c.argument});
    EXPECT_EQ(run.out, c.out) << c.argument;
    EXPECT_EQ(run.exit_code, 0);
    // The expected image differs from the one written by this single byte, or by nothing when the
    // name is not found, so comparing whole images catches a stray write anywhere on the disk.
    if (c.erased >= 0) image.entry(c.erased)[0] = 0;
    EXPECT_TRUE(ws.image().bytes == image.bytes) << c.argument;
  }
}

TEST(EraseMode, SameNameErasedOneEntryAtATime) {
  Workspace ws;
  DiskImage image = image_with_files();
  ws.write_image(image);
  RunResult run = ws.run({"/e", "TWIN", "TWIN", "TWIN", "GAME", "GAME"});
  EXPECT_EQ(run.out,
            "Erased TWIN      \nErased TWIN      \nFile TWIN       not found!\n"
            "Erased GAME      \nFile GAME       not found!\n");
  EXPECT_EQ(run.exit_code, 0);
  image.entry(1)[0] = 0;
  image.entry(45)[0] = 0;
  image.entry(0)[0] = 0;
  EXPECT_TRUE(ws.image().bytes == image.bytes);

  // The erased entries keep their names and end no scan: read mode still
  // finds what lies behind them.
  run = ws.run({"/d", "/r", "LAST"});
  EXPECT_NE(run.out.find("File LAST length 4\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("TWIN"), std::string::npos) << run.out;
}

TEST(EraseMode, ReadsUpToTheEntryAndWritesOnlyItsTrack) {
  // A transfer reads as service (2 read, 3 write), track, first sector and sector count. LAST is
  // entry 62 and 62 / 20 = 3, so tracks 0..3 are read and track 3 alone is written back.
  struct Case {
    const char* argument;
    std::vector<Transfer> expected;
  } cases[] = {
      {"TWIN", {{2, 0, 1, 10}, {3, 0, 1, 10}}},
      {"LONGERNAME", {{2, 0, 1, 10}, {2, 1, 1, 10}, {3, 1, 1, 10}}},
      {"LAST", {{2, 0, 1, 10}, {2, 1, 1, 10}, {2, 2, 1, 10}, {2, 3, 1, 10}, {3, 3, 1, 10}}},
      // The end entry lies on track 3.
      {"NONE", {{2, 0, 1, 10}, {2, 1, 1, 10}, {2, 2, 1, 10}, {2, 3, 1, 10}}},
  };
  for (const Case& c : cases) {
    FakeBios bios;
    bios.disk = image_with_files();
    capture_stdout([&] { erase_file(bios.run, c.argument); });
    EXPECT_TRUE(transfers(bios) == c.expected) << c.argument;
  }
}

TEST(EraseMode, DirectoryWithoutEndEntryOrMatch) {
  FakeBios bios;
  // With all 80 entries in use no end entry stops the scan: it reads the four directory tracks and
  // finishes without a message.
  for (int i = 0; i < 80; ++i) bios.disk.add_file(i, "OTHER", "x", {i});
  bios.disk.entry(7)[0] = 0;  // free, not the end
  EXPECT_EQ(capture_stdout([&] { erase_file(bios.run, "MISSING"); }), "");
  std::vector<Transfer> reads = {{2, 0, 1, 10}, {2, 1, 1, 10}, {2, 2, 1, 10}, {2, 3, 1, 10}};
  EXPECT_TRUE(transfers(bios) == reads);
}

TEST(EraseMode, WriteFailureEndsBeforeTheMessage) {
  FakeBios bios;
  bios.disk = image_with_files();
  // Request 0 is the read of track 0 and request 1 the write back of that track, so the scripted
  // status 3 strikes the write. The scripted answer moves no data, which is why the type byte is
  // still 0x13 below.
  bios.status_for_request[1] = 0x03;
  int exit_code = 0;
  std::string out = capture_stdout([&] { erase_file(bios.run, "GAME"); }, &exit_code);
  EXPECT_EQ(out, "Disk is write protected!\n");
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(bios.disk.entry(0)[0], 0x13);
}

}  // namespace

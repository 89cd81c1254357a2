// The disk name (/n): what it stores, the one sector it touches, and the
// disks it refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "disk/layout.h"
#include "filing/name.h"
#include "test_support.h"

namespace {

// A disk whose every byte differs from its neighbours, so that any stray
// write shows; its first directory entry is still the end entry.
DiskImage patterned_image() {
  DiskImage image;
  for (size_t i = 0; i < image.bytes.size(); ++i) {
    image.bytes[i] = static_cast<uint8_t>(i * 13 + i / 256 + 1);
  }
  image.entry(0)[0] = 0;
  image.entry(0)[1] = 0;
  image.sector(0, 1)[510] = 0;  // no boot signature
  return image;
}

TEST(DiskName, StoresTenCharactersAndNothingElse) {
  struct Case {
    std::vector<std::string> args;
    const char* stored;  // bytes 210..219 afterwards
  } cases[] = {
      {{"/n", "GAMES"}, "GAMES     "},
      {{"/n", "A"}, "A         "},
      {{"/n", "ABCDEFGHIJKLMNOP"}, "ABCDEFGHIJ"},
      {{"/n", ""}, "          "},
      {{"/n", "/d"}, "/d        "},  // taken as the name, not as a switch
      {{"/n", "lower case"}, "lower case"},
      {{"/n", "FIRST", "/n", "SECOND"}, "SECOND    "},
  };
  for (const Case& c : cases) {
    Workspace ws;
    DiskImage before = patterned_image();
    ws.write_image(before);
    RunResult run = ws.run(c.args);
    EXPECT_EQ(run.out, "") << c.stored;
    EXPECT_EQ(run.exit_code, 0);
    DiskImage after = ws.image();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(after.entry(0) + 210), 10), c.stored);
    std::memcpy(before.entry(0) + 210, c.stored, 10);
    EXPECT_TRUE(after.bytes == before.bytes) << "other bytes changed for " << c.stored;
  }
}

TEST(DiskName, ListingShowsTheName) {
  const std::string totals = "\033[32m0\033[37m sectors used. \033[36m780k\033[37m free.\n";
  struct Case {
    const char* name;
    const char* label;
  } cases[] = {
      {"GAMES", "GAMES     "},
      {"*STAR", "Masterdos"},
      {"\x7F" "DEL", "Samdos"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    ws.write_image(DiskImage());
    RunResult run = ws.run({"/n", c.name, "/d"});
    // The directory stays empty: the first entry still ends it.
    EXPECT_EQ(run.out, std::string("\033[36m") + c.label + "\n\033[37m" + totals);
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST(DiskName, ReadsAndWritesTheFirstSectorAlone) {
  FakeBios bios;
  bios.disk = patterned_image();
  std::memset(bios.run.dir_track, 0xEE, sizeof bios.run.dir_track);
  std::string out = capture_stdout([&] { name_disk(bios.run, "DISK"); });
  EXPECT_EQ(out, "");
  ASSERT_EQ(bios.requests.size(), 2u);
  const int commands[] = {2, 3};
  for (int i = 0; i < 2; ++i) {
    const pc::Registers& regs = bios.requests[i].regs;
    EXPECT_EQ(regs.ah, commands[i]);
    EXPECT_EQ(regs.al, 1);  // one sector, not the whole track
    EXPECT_EQ(regs.ch, 0);
    EXPECT_EQ(regs.cl, 1);
    EXPECT_EQ(regs.dh, 0);
    EXPECT_EQ(regs.buffer, bios.run.dir_track);
  }
  // The rest of the buffer is left as it was.
  EXPECT_EQ(bios.run.dir_track[512], 0xEE);
  EXPECT_EQ(bios.run.dir_track[kDirTrackBytes - 1], 0xEE);
}

TEST(DiskName, WriteProtectedDiskIsUnchanged) {
  FakeBios bios;
  bios.disk = patterned_image();
  DiskImage before = bios.disk;
  bios.status_for_request[1] = 0x03;
  int exit_code = 0;
  std::string out = capture_stdout([&] { name_disk(bios.run, "GAMES"); }, &exit_code);
  EXPECT_EQ(out, "Disk is write protected!\n");
  EXPECT_EQ(exit_code, 1);
  EXPECT_TRUE(bios.disk.bytes == before.bytes);
}

TEST(DiskName, MissingNameStopsAfterEarlierArguments) {
  Workspace ws;
  ws.write_image(DiskImage());
  RunResult run = ws.run({"/n", "FIRST", "/n"});
  EXPECT_EQ(run.out, "No name specified!!!\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ws.image().entry(0) + 210), 10),
            "FIRST     ");
}

}  // namespace

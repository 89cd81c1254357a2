// The sector dump (/o), run on the real binary.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// The dump's 22 lines: labels and how many bytes each line holds.
struct DumpLine {
  // Offset in the sector of the line's first byte; the same number is printed in decimal in front
  // of the line.
  int label;
  int bytes;
};
// Splits the 512 bytes into two halves of 256, and each half into ten lines of 24 and one of 16,
// since 10 x 24 + 16 = 256. The labels run 0, 24 and so on to 240, start again at 256 and end at
// 496.
std::vector<DumpLine> dump_lines() {
  std::vector<DumpLine> lines;
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i < 10; ++i) lines.push_back({half * 256 + i * 24, 24});
    lines.push_back({half * 256 + 240, 16});
  }
  return lines;
}

// Bytes below 32 become a space, so an ESC or a newline in the data can neither act on the
// terminal nor upset the count of lines; bytes from 7F up go out raw.
std::string shown(uint8_t byte) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", byte);
  char character = byte < 32 ? ' ' : static_cast<char>(byte);
  return std::string(hex) + "\033[32m" + character + "\033[37m";
}

std::string expected_dump(const uint8_t* sector) {
  std::string out;
  for (const DumpLine& line : dump_lines()) {
    char label[32];
    std::snprintf(label, sizeof label, "\033[36m%03d\033[37m ", line.label);
    // The newline goes before a line, not after it, so 22 lines hold 21 newlines and the dump
    // stops right behind its last byte.
    if (line.label != 0) out += "\n";
    out += label;
    for (int i = 0; i < line.bytes; ++i) out += shown(sector[line.label + i]);
  }
  return out;
}

// The i / 512 term adds the sector's number, so sector k starts with k mod 256 and a dump of a
// neighbouring sector cannot pass. With i * 7 alone all sectors would be alike, as it repeats
// every 256 bytes.
DiskImage patterned_image() {
  DiskImage image;
  for (size_t i = 0; i < image.bytes.size(); ++i) {
    image.bytes[i] = static_cast<uint8_t>(i * 7 + i / 512);
  }
  return image;
}

// Spells the escapes out without expected_dump, so a slip in that helper cannot hide the same slip
// in the program.
TEST(SectorDump, ZeroSectorLiteral) {
  Workspace ws;
  ws.write_image(DiskImage());
  RunResult run = ws.run({"/o", "0", "1"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string zero = "00\033[32m \033[37m";
  const std::string first = "\033[36m000\033[37m " + repeat(zero, 24) + "\n";
  const std::string last = "\n\033[36m496\033[37m " + repeat(zero, 16);
  EXPECT_EQ(run.out.substr(0, first.size()), first);
  ASSERT_GT(run.out.size(), last.size());
  EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 21);
}

// A number ends at the first character that is no digit, no digits at all count as 0, and 16 bits
// are kept: 65664 is 65536 + 128, so it names side 1 of track 0.
TEST(SectorDump, ArgumentsAndTheSectorTheyName) {
  struct Case {
    std::vector<std::string> args;
    int track_code, sector;
  } cases[] = {
      {{"/o", "0", "1"}, 0, 1},       {{"/o", "128", "1"}, 128, 1},
      {{"/o", "4x", "01"}, 4, 1},     {{"/o", "+4", "1"}, 4, 1},
      {{"/o", "abc", "1"}, 0, 1},     {{"/o", " \t-0", "10"}, 0, 10},
      {{"/o", "207", "10"}, 207, 10}, {{"/o", "65664", "2"}, 128, 2},
  };
  Workspace ws;
  DiskImage image = patterned_image();
  ws.write_image(image);
  for (const Case& c : cases) {
    RunResult run = ws.run(c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args[1];
    EXPECT_EQ(run.out, expected_dump(image.sector(c.track_code, c.sector)))
        << c.args[1] << " " << c.args[2];
  }
  // Side 1 of track 0 lies straight behind the ten sectors of side 0: 10 x 512 = 5120.
  EXPECT_EQ(image_offset(128, 1), 5120);
}

TEST(SectorDump, EveryByteValueShows) {
  Workspace ws;
  DiskImage image;
  uint8_t* sector = image.sector(4, 1);
  for (int i = 0; i < 512; ++i) sector[i] = static_cast<uint8_t>(i);
  ws.write_image(image);
  RunResult run = ws.run({"/o", "4", "1"});
  EXPECT_EQ(run.out, expected_dump(sector));
  // Spot checks of the table of how bytes appear.
  EXPECT_NE(run.out.find("1B\033[32m \033[37m"), std::string::npos);
  EXPECT_NE(run.out.find("41\033[32mA\033[37m"), std::string::npos);
  EXPECT_NE(run.out.find("7F\033[32m\x7F\033[37m"), std::string::npos);
  EXPECT_NE(run.out.find("A0\033[32m\xA0\033[37m"), std::string::npos);
}

// The dump ends without a newline, so the message of the next switch follows the last byte
// directly.
TEST(SectorDump, NextOutputContinuesOnTheLastLine) {
  Workspace ws;
  DiskImage image;
  ws.write_image(image);
  RunResult run = ws.run({"/o", "4", "1", "/x"});
  EXPECT_EQ(run.out, expected_dump(image.sector(4, 1)) + "Unknown switch x\n");
}

TEST(SectorDump, MsdosBootSectorIsDumpedLikeAnyOther) {
  Workspace ws;
  DiskImage image;
  image.sector(0, 1)[510] = 0x55;
  image.sector(0, 1)[511] = 0xAA;
  ws.write_image(image);
  RunResult run = ws.run({"/o", "0", "1"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, expected_dump(image.sector(0, 1)));
}

// Out-of-range numbers reach the message as signed 16-bit values: -70000 + 65536 = -4464. The
// request is tried four times before the run gives up.
TEST(SectorDump, SectorsOutsideTheGeometryAreNotFound) {
  struct Case {
    const char* track;
    const char* sector;
    const char* named;
  } cases[] = {
      {"80", "1", "80, 1"},     {"0", "0", "0, 0"},       {"0", "11", "0, 11"},
      {"-1", "1", "-1, 1"},     {"127", "1", "127, 1"},   {"208", "1", "208, 1"},
      {"99999999999999999999", "-70000", "-1, -4464"},
  };
  Workspace ws;
  ws.write_image(DiskImage());
  for (const Case& c : cases) {
    RunResult run = ws.run({"/o", c.track, c.sector});
    EXPECT_EQ(run.out,
              repeat(std::string("Sector not found at ") + c.named + ", retrying\n", 4) +
                  "Fatal\n")
        << c.track << " " << c.sector;
    EXPECT_EQ(run.exit_code, 1);
  }
}

// No image is written first, and the failed read must not create one.
TEST(SectorDump, MissingImageIsNoDisk) {
  Workspace ws;
  RunResult run = ws.run({"/o", "0", "1"});
  EXPECT_EQ(run.out, "Is there a disk in drive 0?\nFatal\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(ws.exists("disk.img"));
}

}  // namespace

// The directory listing (/d): run on the real binary and compared byte for
// byte; the directory tracks it reads are counted with the fake BIOS.
#include <gtest/gtest.h>

#include <cstring>

#include "disk/layout.h"
#include "filing/listing.h"
#include "test_support.h"

namespace {

// A live entry as far as the listing looks: type, name and sector count.
void live_entry(DiskImage& image, int index, const std::string& name,
                int sectors = 1) {
  uint8_t* entry = image.entry(index);
  entry[0] = 0x13;
  // The field is filled with spaces first, so a short name ends up padded. A name must have ten
  // bytes at most, or the copy runs into the count at bytes 11 and 12.
  std::memset(entry + 1, ' ', 10);
  std::memcpy(entry + 1, name.data(), name.size());
  entry[11] = static_cast<uint8_t>(sectors >> 8);  // high byte first
  entry[12] = static_cast<uint8_t>(sectors);
}

// The colour is switched back after the newline, not before it; the byte-for-byte comparison
// depends on that order.
std::string label_line(const std::string& label) {
  return "\033[36m" + label + "\n\033[37m";
}

std::string totals_line(int used, int free_kilobytes) {
  return "\033[32m" + std::to_string(used) + "\033[37m sectors used. \033[36m" +
         std::to_string(free_kilobytes) + "k\033[37m free.\n";
}

const std::string kBlankLabel = label_line("          ");

// A new workspace for each call keeps one case's image from reaching the next.
std::string list(const DiskImage& image) {
  Workspace ws;
  ws.write_image(image);
  RunResult run = ws.run({"/d"});
  EXPECT_EQ(run.exit_code, 0);
  return run.out;
}

// All 1560 sectors of 512 bytes are free, which is 780k. A disk name of zero bytes is shown as ten
// spaces.
TEST(Listing, FreshlyZeroedDisk) {
  EXPECT_EQ(list(DiskImage()), kBlankLabel + totals_line(0, 780));
}

// A name is followed by a tab, except the fifth of a row, which is followed by a newline. An
// unfinished row therefore ends in a tab and then a newline.
TEST(Listing, RowsOfFiveAndTheNewlineAfterThem) {
  struct Case {
    int files;
    const char* names;  // what stands between the label and the totals
  } cases[] = {
      {3, "F0        \tF1        \tF2        \t\n"},
      // A complete row: the end entry adds no newline of its own.
      {5, "F0        \tF1        \tF2        \tF3        \tF4        \n"},
      {7, "F0        \tF1        \tF2        \tF3        \tF4        \n"
          "F5        \tF6        \t\n"},
  };
  for (const Case& c : cases) {
    DiskImage image;
    // Two sectors make one kilobyte, so a file lowers the free figure by exactly one: 7 files use
    // 14 sectors and leave 773k.
    for (int i = 0; i < c.files; ++i) live_entry(image, i, "F" + std::to_string(i), 2);
    EXPECT_EQ(list(image),
              kBlankLabel + c.names + totals_line(2 * c.files, 780 - c.files))
        << c.files << " files";
  }
}

TEST(Listing, AllEightyEntriesLiveWithoutEndEntry) {
  DiskImage image;
  std::string rows;
  for (int i = 0; i < 80; ++i) {
    char name[11];
    std::snprintf(name, sizeof name, "N%02d", i);
    live_entry(image, i, name);
    // Three characters and seven spaces fill the ten-byte field; positions 4, 9, 14 and so on
    // close a row.
    rows += std::string(name) + "       " + (i % 5 == 4 ? "\n" : "\t");
  }
  // The scan ran off the end of the directory: an empty line follows.
  EXPECT_EQ(list(image), kBlankLabel + rows + "\n" + totals_line(80, 740));

  // The same disk again, listed in-process so that the requests can be counted: one ten-sector
  // read for each of the four directory tracks.
  FakeBios bios;
  bios.disk = image;
  capture_stdout([&] { list_directory(bios.run); });
  ASSERT_EQ(bios.requests.size(), 4u);
  for (int track = 0; track < 4; ++track) {
    const pc::Registers& regs = bios.requests[track].regs;
    EXPECT_EQ(regs.ah, 2);
    EXPECT_EQ(regs.ch, track);
    EXPECT_EQ(regs.cl, 1);
    EXPECT_EQ(regs.al, 10);
  }
}

// The erased entries keep their names and large counts, so counting one by mistake would show at
// once. The total is 3 + 4 + 5 = 12, and (1560 - 12) / 2 = 774.
TEST(Listing, FreeEntriesTakeNoColumnAndAreNotCounted) {
  DiskImage image;
  live_entry(image, 0, "ONE", 3);
  live_entry(image, 1, "ERASED", 500);
  image.entry(1)[0] = 0;
  live_entry(image, 2, "TWO", 4);
  live_entry(image, 3, "GONE", 600);
  image.entry(3)[0] = 0;
  live_entry(image, 4, "THREE", 5);
  EXPECT_EQ(list(image), kBlankLabel + "ONE       \tTWO       \tTHREE     \t\n" +
                             totals_line(12, 774));
}

// A directory track holds 20 entries, so an end at 19 still lies in the first track and an end at
// 20 needs a second read.
TEST(Listing, NothingBehindTheEndEntryIsReadOrCounted) {
  struct Case {
    int end_entry;          // where the directory ends
    size_t tracks_read;     // directory tracks the listing may read
  } cases[] = {{2, 1}, {19, 1}, {20, 2}, {45, 3}, {79, 4}};
  for (const Case& c : cases) {
    DiskImage image;
    for (int i = 0; i < 80; ++i) live_entry(image, i, "LATE", 7);
    live_entry(image, 0, "FIRST", 1);
    image.entry(c.end_entry)[0] = 0;
    image.entry(c.end_entry)[1] = 0;
    FakeBios bios;
    bios.disk = image;
    std::string out = capture_stdout([&] { list_directory(bios.run); });
    EXPECT_EQ(bios.requests.size(), c.tracks_read) << "end at " << c.end_entry;
    // One sector for FIRST and seven for each LATE entry before the end. An end at 20 gives 1 + 7
    // * 19 = 134 used and (1560 - 134) / 2 = 713k free.
    int used = 1 + 7 * (c.end_entry - 1);
    EXPECT_NE(out.find(totals_line(used, (1560 - used) / 2)), std::string::npos)
        << "end at " << c.end_entry;
  }
  // The plain case byte for byte.
  DiskImage image;
  // Entry 2 is left zeroed and so ends the directory. HIDDEN lies behind it in the same track,
  // FARTHER in the next one.
  live_entry(image, 0, "A");
  live_entry(image, 1, "B");
  live_entry(image, 3, "HIDDEN", 100);
  live_entry(image, 30, "FARTHER", 100);
  EXPECT_EQ(list(image), kBlankLabel + "A         \tB         \t\n" + totals_line(2, 779));
}

// The first byte selects the label once bit 7 is masked off: 0x2A and 0xAA give one fixed text,
// 0x7F and 0xFF the other, both without padding. 0xAB masks to 0x2B, which matches neither, so the
// stored bytes are printed with bit 7 intact.
TEST(Listing, LabelFromTheDiskName) {
  struct Case {
    std::vector<uint8_t> disk_name;  // bytes from 210 on
    std::string label;
  } cases[] = {
      {{0x2A, 'X'}, "Masterdos"},
      {{0xAA, 'X'}, "Masterdos"},  // bit 7 is cleared before the test
      {{0x7F}, "Samdos"},
      {{0xFF}, "Samdos"},
      {{'G', 'A', 'M', 'E', 'S'}, "GAMES     "},
      {{'A', 'B', 0, 'C', 'D'}, "AB        "},
      {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'X'}, "0123456789"},
      {{0xAB, 'b'}, "\xAB" "b        "},  // bytes shown as stored
  };
  for (const Case& c : cases) {
    DiskImage image;
    std::memcpy(image.entry(0) + 210, c.disk_name.data(), c.disk_name.size());
    EXPECT_EQ(list(image), label_line(c.label) + totals_line(0, 780)) << c.label;
  }
}

TEST(Listing, NameBeginningWithZeroByteShowsAsSpaces) {
  DiskImage image;
  // The explicit length keeps the leading zero in the string. With type 13h the entry is still
  // live, since the end needs both bytes to be zero.
  live_entry(image, 0, std::string("\0XYZ", 4));
  EXPECT_EQ(list(image), kBlankLabel + "          \t\n" + totals_line(1, 779));
}

// Both figures wrap at 16 bits. A count of 32768 reads as -32768, and 1560 + 32768 = 34328 wraps
// to -31208, which shifts to -15604. Two counts of 20000 add up to -25536, and (1560 + 25536) / 2
// = 13548.
TEST(Listing, UsedTotalAndFreeFigureAreSixteenBitSigned) {
  struct Case {
    std::vector<int> counts;
    int used, free_kilobytes;
  } cases[] = {
      {{1}, 1, 779},
      {{1559}, 1559, 0},  // half a kilobyte rounds down
      {{1560}, 1560, 0},
      {{1563}, 1563, -2},  // the arithmetic shift of -3
      {{65535}, -1, 780},
      {{32768}, -32768, -15604},  // 1560 + 32768 wraps before the shift
      {{20000, 20000}, -25536, 13548},
      {{300}, 300, 630},  // stored 01h 2Ch
  };
  for (const Case& c : cases) {
    DiskImage image;
    std::string names;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      live_entry(image, static_cast<int>(i), "F", c.counts[i]);
      names += "F         \t";
    }
    EXPECT_EQ(list(image), kBlankLabel + names + "\n" + totals_line(c.used, c.free_kilobytes))
        << c.used;
  }
}

TEST(Listing, EachSwitchListsAfresh) {
  Workspace ws;
  DiskImage image;
  live_entry(image, 0, "KEEP");
  ws.write_image(image);
  // Both spellings list. The second listing must equal the first, so the used total has to start
  // from zero again.
  RunResult run = ws.run({"/d", "/dir"});
  std::string listing = kBlankLabel + "KEEP      \t\n" + totals_line(1, 779);
  EXPECT_EQ(run.out, listing + listing);
  EXPECT_EQ(run.exit_code, 0);
}

}  // namespace

// Read mode: the search by prefix, the copy out of the sector chain with its
// warnings, the KDSK header, and host files that refuse the data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "disk/kdsk_header.h"
#include "disk/layout.h"
#include "filing/read.h"
#include "helpers.h"
#include "test_support.h"

namespace {

// Entry bytes 13 and 14 hold the track code and sector where the file starts. The pointer leads
// into the image itself, so tests damage a chain by writing through it.
uint8_t* first_sector(DiskImage& image, int index) {
  return image.sector(image.entry(index)[13], image.entry(index)[14]);
}

// The sector of the chain after the given one.
uint8_t* next_sector(DiskImage& image, const uint8_t* sector) {
  // The last two bytes of a sector are the link: track code, then sector.
  return image.sector(sector[510], sector[511]);
}

// The whole output of a read that never succeeds: four retry lines and then the fatal one. The run
// ends there, so this text must come last in an expected output.
std::string fatal_read(int track_code, int sector) {
  return repeat("Sector not found at " + std::to_string(track_code) + ", " +
                    std::to_string(sector) + ", retrying\n",
                4) +
         "Fatal\n";
}

// The comparison operator is what lets EXPECT_EQ compare whole vectors of addresses, order
// included.
struct Address {
  int track_code, sector;
  bool operator==(const Address& other) const {
    return track_code == other.track_code && sector == other.sector;
  }
};

// The one-sector reads a fake BIOS was asked for, in order.
std::vector<Address> sector_reads(const FakeBios& bios) {
  std::vector<Address> reads;
  for (const FakeBios::Request& request : bios.requests) {
    // BIOS function 2 is the disk read. A write, or a read of several sectors at once, fails the
    // calling test here, so callers need to compare only the addresses.
    EXPECT_EQ(request.regs.ah, 2);
    EXPECT_EQ(request.regs.al, 1);
    reads.push_back({request.track_code(), request.sector()});
  }
  return reads;
}

// A full first sector gives 501 bytes of file data and each later one 510, the rest of the 512
// being the nine bytes in front and the two-byte link. The lengths sit on both sides of these
// limits: 1011 = 501 + 510 fits two sectors, 1012 needs a third. 3000 is 501 + 4 * 510 + 459, so
// six sectors.
TEST(ReadMode, CopiesFilesOfEveryLength) {
  struct Case {
    size_t length;
    std::vector<int> map;
  } cases[] = {
      {0, {0}},
      {1, {1}},
      {501, {2}},  // fills the first sector exactly
      {502, {3, 4}},
      {1011, {5, 6}},
      {1012, {7, 8, 9}},
      // Across tracks and sides, skipping other files' sectors.
      {3000, {10, 12, 759, 760, 761, 1559}},
  };
  Workspace ws;
  DiskImage image;
  std::vector<std::string> args;
  std::string expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // One-letter names that all differ: the search takes prefixes, so a name that began another
    // could select the wrong entry.
    std::string name(1, static_cast<char>('A' + i));
    image.add_file(static_cast<int>(i), name, pattern(cases[i].length, static_cast<int>(i)),
                   cases[i].map);
    args.push_back(name);
    expected += "File " + name + " length " + std::to_string(cases[i].length) + "\n";
  }
  ws.write_image(image);
  RunResult run = ws.run(args);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.exit_code, 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ws.read_file(args[i]), pattern(cases[i].length, static_cast<int>(i)))
        << "length " << cases[i].length;
  }
  EXPECT_TRUE(ws.image().bytes == image.bytes);  // the disk is only read
}

TEST(ReadMode, OneReadPerSectorInChainOrder) {
  Workspace ws;
  FakeBios bios;
  // The map jumps back and across sides, so reading in numeric order would fail. Index 30 is track
  // 4 + 3 = 7, sector 1; index 900 is 140 past 760, hence track code 128 + 14 = 142, sector 1.
  // Four sectors are needed, as three hold only 1521 of the 2000 bytes.
  bios.disk.add_file(0, "F", pattern(2000, 1), {30, 5, 900, 31});
  std::string out = capture_stdout(
      [&] { copy_to_dos(bios.run, bios.disk.entry(0), ws.path("OUT").c_str()); });
  EXPECT_EQ(out, "File " + ws.path("OUT") + " length 2000\n");
  std::vector<Address> expected = {{7, 1}, {4, 6}, {142, 1}, {7, 2}};
  EXPECT_EQ(sector_reads(bios), expected);
  EXPECT_EQ(ws.read_file("OUT"), pattern(2000, 1));
}

TEST(ReadMode, FileOfOneSectorIgnoresItsLink) {
  Workspace ws;
  FakeBios bios;
  bios.disk.add_file(0, "F", pattern(501, 2), {0});
  // An address that is not on the disk: following it would add a request, and reporting it would
  // add a line of output. Neither may happen when the whole file fits its first sector.
  first_sector(bios.disk, 0)[510] = 99;
  first_sector(bios.disk, 0)[511] = 99;
  std::string out = capture_stdout(
      [&] { copy_to_dos(bios.run, bios.disk.entry(0), ws.path("OUT").c_str()); });
  EXPECT_EQ(out, "File " + ws.path("OUT") + " length 501\n");
  EXPECT_EQ(sector_reads(bios), (std::vector<Address>{{4, 1}}));
  EXPECT_EQ(ws.read_file("OUT"), pattern(501, 2));
}

TEST(ReadMode, ChainLongerThanTheLengthIsNotFollowed) {
  Workspace ws;
  FakeBios bios;
  // 600 bytes take 501 from the first sector and 99 from the second. The map's third sector is
  // therefore surplus, and the second sector's link still points to it: index 1559, which the
  // warning prints as 207, 10. Unlike the one-sector file, this one has its last link checked.
  bios.disk.add_file(0, "F", pattern(600, 3), {0, 760, 1559});
  std::string out = capture_stdout(
      [&] { copy_to_dos(bios.run, bios.disk.entry(0), ws.path("OUT").c_str()); });
  EXPECT_EQ(out, "File " + ws.path("OUT") +
                     " length 600\n"
                     "Length hit 0 but file continues to sector 207, 10...\n");
  EXPECT_EQ(sector_reads(bios), (std::vector<Address>{{4, 1}, {128, 1}}));
  EXPECT_EQ(ws.read_file("OUT"), pattern(600, 3));
}

TEST(ReadMode, ChainThatEndsEarly) {
  struct Case {
    size_t length;
    std::vector<int> map;
    size_t kept;  // bytes up to the sector whose link is cut
  } cases[] = {
      {1200, {0, 1, 2}, 1011},
      {1500, {0, 1, 2}, 1011},
      {4000, {0, 1, 2, 3, 4, 5, 6, 7}, 2031},
  };
  for (const Case& c : cases) {
    Workspace ws;
    DiskImage image;
    image.add_file(0, "EARLY", pattern(c.length, 4), c.map);
    uint8_t* cut = first_sector(image, 0);
    // Starts at the first sector's 501 bytes and moves one sector on for every further 510. For
    // 2031 it takes three steps and stops at the fourth sector, whose link is then zeroed. Of 4000
    // bytes 1969 remain, the figure the warning must show.
    for (size_t k = 501; k < c.kept; k += 510) cut = next_sector(image, cut);
    cut[510] = cut[511] = 0;
    ws.write_image(image);
    RunResult run = ws.run({"EARLY"});
    EXPECT_EQ(run.out, "File EARLY length " + std::to_string(c.length) +
                           "\nFile ended prematurely: length remains at " +
                           std::to_string(c.length - c.kept) + "\n");
    // A chain that ends early is only a warning: what was read stays in the host file and the run
    // goes on to a normal end.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(ws.read_file("EARLY"), pattern(c.length, 4).substr(0, c.kept));
  }
}

// A zero link ends the chain only from the second sector on. In the first sector it is taken as an
// address, so track 0, sector 0 is really requested, which fails for good and ends the run with
// code 1 before NEVER is looked up. The 501 bytes already copied stay in the host file.
TEST(ReadMode, FirstLinkOfZeroIsAReadOfSectorZero) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "ZERO", pattern(600, 5), {0, 1});
  first_sector(image, 0)[510] = first_sector(image, 0)[511] = 0;
  ws.write_image(image);
  RunResult run = ws.run({"ZERO", "NEVER"});
  EXPECT_EQ(run.out, "File ZERO length 600\n" + fatal_read(0, 0));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ws.read_file("ZERO"), pattern(501, 5));
}

#ifndef _WIN32  // case-sensitive host names
// Only as many characters as were typed are compared, and the first live match wins. GAME
// therefore finds GAMEOVER in entry 1 before the exact name in entry 2, while a typed trailing
// space matches the padding and selects entry 2. Case counts, the host file takes the name as
// typed, and a miss does not stop the arguments after it.
TEST(ReadMode, SearchByPrefixOfTheTypedLength) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "GAME", pattern(10, 6), {0});
  image.entry(0)[0] = 0;  // erased: passed over
  image.add_file(1, "GAMEOVER", pattern(20, 7), {1});
  image.add_file(2, "GAME", pattern(30, 8), {2});
  image.add_file(3, "LATER", pattern(40, 9), {3});
  ws.write_image(image);
  RunResult run = ws.run({"GAME", "game", "GAME ", "GAMEOVER  ", "NOPE", "LATER"});
  EXPECT_EQ(run.out,
            "File GAME length 20\n"
            "File game not found!\n"
            "File GAME  length 30\n"
            "File GAMEOVER   length 20\n"
            "File NOPE not found!\n"
            "File LATER length 40\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ws.read_file("GAME"), pattern(20, 7));  // GAMEOVER's data
  EXPECT_EQ(ws.read_file("GAME "), pattern(30, 8));
  EXPECT_FALSE(ws.exists("game"));
  EXPECT_FALSE(ws.exists("NOPE"));
}
#endif

// The "not found" line belongs to meeting the end entry. With all 80 entries in use there is none,
// so the search runs through the four directory tracks and returns silently; the next argument is
// still handled.
TEST(ReadMode, NoEndEntryAndNoMatchPrintsNothing) {
  DiskImage image;
  for (int i = 0; i < 80; ++i) image.add_file(i, "OTHER", "x", {i});
  Workspace ws;
  ws.write_image(image);
  RunResult run = ws.run({"MISSING", "OTHER"});
  EXPECT_EQ(run.out, "File OTHER length 1\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(ws.exists("MISSING"));

  FakeBios bios;
  bios.disk = image;
  EXPECT_EQ(capture_stdout([&] { read_mode_search(bios.run, "MISSING"); }), "");
  EXPECT_EQ(bios.requests.size(), 4u);
}

TEST(ReadMode, SearchReadsNoTrackPastTheEndEntry) {
  // A directory track holds 10 * 512 / 256 = 20 entries. An end entry at 19 is still on the first
  // track, while one at 20 costs a second read.
  struct Case {
    int end_entry;
    size_t tracks_read;
  } cases[] = {{0, 1}, {19, 1}, {20, 2}, {59, 3}, {60, 4}};
  for (const Case& c : cases) {
    FakeBios bios;
    for (int i = 0; i < 80; ++i) bios.disk.add_file(i, "OTHER", "x", {i});
    // Type and first name byte must both be zero to end the directory; clearing the type alone
    // would only make the entry an erased one.
    std::memset(bios.disk.entry(c.end_entry), 0, 2);
    std::string out = capture_stdout([&] { read_mode_search(bios.run, "NAME"); });
    EXPECT_EQ(out, "File NAME not found!\n");
    EXPECT_EQ(bios.requests.size(), c.tracks_read) << "end at " << c.end_entry;
  }
}

#ifndef _WIN32  // arguments that are not UTF-8 (Windows passes UTF-16)
// Entry 0 with no zero byte among bytes 1..255, so that every one of them
// can be typed as part of an argument.
DiskImage image_with_dense_entry() {
  DiskImage image;
  // Every byte of this length is nonzero (01h pages, 01h and 41h in the low word), so the loop
  // that replaces zero bytes leaves the length alone. The file needs 33 sectors: 501 + 31 * 510 =
  // 16311 is too little, one more sector is enough.
  std::string data = pattern(16641, 10);  // length 4101h: pages 1, low 4101h
  std::vector<int> map;
  for (int i = 0; i < 33; ++i) map.push_back(i);
  image.add_file(0, "LONG", data, map);
  uint8_t* entry = image.entry(0);
  // An argument ends at its first zero byte, so a zero left here would cut the typed text short.
  // Byte 0, the type, stands before the name and is never typed.
  for (int i = 1; i < 256; ++i) {
    if (entry[i] == 0) entry[i] = ' ';
  }
  image.add_file(1, "NEXT", "", {40});  // its type 13h is byte 256 from entry 0
  return image;
}

// The compare starts at entry byte 1, which leaves 255 bytes up to the entry's end. The longer
// argument adds 13h, exactly the byte that follows in the next entry, so a compare running over
// the boundary would match; it must report not found instead.
TEST(ReadMode, ArgumentIsComparedWithinOneEntryOnly) {
  Workspace ws;
  DiskImage image = image_with_dense_entry();
  ws.write_image(image);
  std::string whole_entry(reinterpret_cast<char*>(image.entry(0) + 1), 255);
  std::string past_entry = whole_entry + "\x13";
  RunResult run = ws.run({past_entry, whole_entry});
  EXPECT_EQ(run.out, "File " + past_entry + " not found!\n" + "File " + whole_entry +
                         " length 16641\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ws.read_file(whole_entry), pattern(16641, 10));
}
#endif

TEST(ReadMode, LongArgumentNeverReadsPastTheBuffer) {
  FakeBios bios;
  for (int i = 0; i < 80; ++i) {
    // Every byte of the directory equals every byte of the argument, so no mismatch ends a compare
    // early. Only the entry's own limit can, and in the last entry that is also the end of the
    // track buffer.
    std::memset(bios.disk.entry(i), 'A', 256);
  }
  // A heap buffer of the exact size, so that a read past it is caught.
  std::string argument(300, 'A');
  EXPECT_EQ(capture_stdout([&] { read_mode_search(bios.run, argument.c_str()); }),
            "");
  EXPECT_EQ(bios.requests.size(), 4u);
}

TEST(ReadMode, HeaderOnlyForNamesAfterTheSwitch) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "PLAIN", pattern(700, 11), {0, 1});
  image.add_file(1, "HEADED", pattern(700, 12), {2, 3}, 0x10);
  image.add_file(2, "EMPTY", "", {4});
  uint8_t* headed = image.entry(1);
  // Running values in the two ranges make a shifted or swapped header byte visible. The bytes
  // between them stay as add_file set them.
  for (int i = 221; i <= 231; ++i) headed[i] = static_cast<uint8_t>(0xA0 + i - 221);
  for (int i = 245; i <= 249; ++i) headed[i] = static_cast<uint8_t>(0xC0 + i - 245);
  ws.write_image(image);
  // The switch acts on the names after it, so PLAIN is written bare. PLAI finds the same disk file
  // by prefix but, coming later, gets the header, in a host file of its own.
  RunResult run = ws.run({"PLAIN", "/h", "HEADED", "EMPTY", "/h", "PLAI"});
  EXPECT_EQ(run.out,
            "File PLAIN length 700\nFile HEADED length 700\n"
            "File EMPTY length 0\nFile PLAI length 700\n");
  EXPECT_EQ(run.exit_code, 0);

  const uint8_t expected_header[40] = {
      'K', 'D', 'S', 'K',                                // magic
      0x10,                                              // type
      'H', 'E', 'A', 'D', 'E', 'D', ' ', ' ', ' ', ' ',  // name
      0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,                // entry bytes 221..231
      0xA6, 0xA7, 0xA8, 0xA9, 0xAA,                      //
      0x01,                                              // start_page
      0x00, 0x80,                                        // start_offset 8000h
      0x00,                                              // length_pages
      0xBC, 0x02,                                        // length_low 700
      0xFF, 0xFF, 0xFF,                                  // entry bytes 242..244
      0xC0, 0xC1, 0xC2, 0xC3, 0xC4,                      // entry bytes 245..249
  };
  std::string file = ws.read_file("HEADED");
  ASSERT_EQ(file.size(), 740u);
  EXPECT_EQ(file.substr(0, 40), std::string(reinterpret_cast<const char*>(expected_header), 40));
  EXPECT_EQ(file.substr(40), pattern(700, 12));
  EXPECT_EQ(ws.read_file("PLAIN"), pattern(700, 11));
  // The second /h changes nothing: the header stays on.
  EXPECT_EQ(ws.read_file("PLAI").substr(40), pattern(700, 11));
  // An empty file still gets its complete header, and nothing else.
  EXPECT_EQ(ws.read_file("EMPTY").size(), 40u);
}

TEST(ReadMode, HeaderFieldsComeFromTheEntry) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "SCREEN$", pattern(6912, 13), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
                 0x14);
  uint8_t* entry = image.entry(0);
  // Multiplying by the odd number 7 gives each of these offsets a different byte value, so a field
  // copied from the wrong place cannot compare equal. The length bytes have to be put back
  // afterwards, because the copy depends on them.
  for (int i = 221; i <= 255; ++i) entry[i] = static_cast<uint8_t>(i * 7);
  entry[239] = 0;  // keep the length as stored: 6912 = 1B00h
  entry[240] = 0x00;
  entry[241] = 0x1B;
  ws.write_image(image);
  RunResult run = ws.run({"/h", "SCREEN$"});
  EXPECT_EQ(run.out, "File SCREEN$ length 6912\n");
  std::string file = ws.read_file("SCREEN$");
  // Stops the test when the file is too short; the compares below read the header through a raw
  // pointer.
  ASSERT_EQ(file.size(), 40u + 6912u);
  const uint8_t* header = reinterpret_cast<const uint8_t*>(file.data());
  // One row for each field: its offset in the header, its offset in the entry and its size. The
  // rows cover header bytes 4 to 39 without a gap.
  struct Field {
    const char* what;
    int at, entry_at, bytes;
  } fields[] = {
      {"type and name", 4, 0, 11},
      {"bytes 221..231", 15, 221, 11},
      {"start_page", 26, 236, 1},
      {"start_offset", 27, 237, 2},
      {"length_pages", 29, 239, 1},
      {"length_low", 30, 240, 2},
      {"bytes 242..249", 32, 242, 8},
  };
  EXPECT_EQ(std::memcmp(header, "KDSK", 4), 0);
  for (const Field& f : fields) {
    EXPECT_EQ(std::memcmp(header + f.at, entry + f.entry_at, f.bytes), 0) << f.what;
  }
  EXPECT_EQ(file.substr(40), pattern(6912, 13));
}

#ifndef _WIN32  // FIFOs, /dev/full, symbolic links
// Three ways an open can fail: a directory that does not exist, a name that is itself a directory,
// and a FIFO without a reader. Each costs one message, and the run goes on to GOOD and ends with
// code 0.
TEST(ReadMode, HostFilesThatCannotBeCreated) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "no/X", pattern(100, 14), {0});
  image.add_file(1, "DIR", pattern(100, 15), {1});
  image.add_file(2, "PIPE", pattern(100, 16), {2});
  image.add_file(3, "GOOD", pattern(100, 17), {3});
  ws.write_image(image);
  ASSERT_EQ(mkdir(ws.path("DIR").c_str(), 0755), 0);
  // An ordinary open for writing waits until a reader appears, so the run would hang here if the
  // program used one.
  ASSERT_EQ(mkfifo(ws.path("PIPE").c_str(), 0644), 0);  // nobody reads it
  RunResult run = ws.run({"no/X", "DIR", "PIPE", "GOOD"});
  EXPECT_EQ(run.out,
            "File no/X length 100\nCouldn't open no/X for writing\n"
            "File DIR length 100\nCouldn't open DIR for writing\n"
            "File PIPE length 100\nCouldn't open PIPE for writing\n"
            "File GOOD length 100\n");
  EXPECT_EQ(run.exit_code, 0);
  // The missing directory is not created on the way.
  EXPECT_FALSE(ws.exists("no"));
  EXPECT_EQ(ws.read_file("GOOD"), pattern(100, 17));
}

TEST(ReadMode, HostFileThatCannotTakeTheData) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "FULL", pattern(2000, 18), {0, 1, 2, 3});
  image.add_file(1, "EMPTY", "", {4});
  image.add_file(2, "GOOD", pattern(100, 19), {5});
  ws.write_image(image);
  // /dev/full can be opened, but every write to it fails with "no space left". The links put it
  // behind plain names in the workspace.
  ASSERT_EQ(symlink("/dev/full", ws.path("FULL").c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", ws.path("EMPTY").c_str()), 0);
  // Nothing to write, so nothing fails; with /h the header fails.
  RunResult run = ws.run({"FULL", "EMPTY", "/h", "EMPTY", "FULL", "GOOD"});
  EXPECT_EQ(run.out,
            "File FULL length 2000\nCouldn't write FULL\n"
            "File EMPTY length 0\n"
            "File EMPTY length 0\nCouldn't write EMPTY\n"
            "File FULL length 2000\nCouldn't write FULL\n"
            "File GOOD length 100\n");
  EXPECT_EQ(run.exit_code, 0);
  // GOOD comes after /h, so its data starts behind the forty header bytes. It also shows that a
  // failed write does not stop later arguments.
  EXPECT_EQ(ws.read_file("GOOD").substr(40), pattern(100, 19));
}

// The request count shows when the failure is noticed. Without a header one sector is read, its
// payload fails and the other three are never requested. With a header the failure comes before
// the first read. So output has to reach the device at once; data held in a stream buffer would
// let more reads through.
TEST(ReadMode, FailedWriteStopsTheReads) {
  FakeBios bios;
  bios.disk.add_file(0, "FULL", pattern(2000, 20), {0, 1, 2, 3});
  for (int16_t flag : {0, 1}) {
    // Both rounds share one fake BIOS, so the first round's requests must be dropped before
    // counting again.
    bios.requests.clear();
    bios.run.header_mode = flag == 1 ? filing::HeaderMode::kKdsk : filing::HeaderMode::kPlain;
    std::string out = capture_stdout([&] { copy_to_dos(bios.run, bios.disk.entry(0), "/dev/full"); });
    EXPECT_EQ(out, "File /dev/full length 2000\nCouldn't write /dev/full\n");
    // Without a header the first payload fails; with one nothing is read.
    EXPECT_EQ(bios.requests.size(), flag == 0 ? 1u : 0u);
  }
}
#endif

// Directories and chains of random bytes: every run ends by itself, with a
// code of 0 or 1, never by a signal or a hang.
TEST(ReadMode, DamagedDiskNeverCrashes) {
  // The fixed seed gives the same twelve disks in every run, so a failing round can be repeated.
  std::mt19937 random(1234);
  for (int round = 0; round < 12; ++round) {
    Workspace ws;
    DiskImage image;
    for (auto& byte : image.bytes) byte = static_cast<uint8_t>(random());
    // Without this a chance 55h AAh would make the program refuse the disk before it got to the
    // damaged entries.
    image.sector(0, 1)[511] = 0;  // not an MS-DOS disk
    // Places a live entry whose name begins with F among the first five, so that the typed F has
    // something to match. A random entry before it may still match or end the directory first.
    uint8_t* entry = image.entry(round % 5);
    entry[0] = 1;
    entry[1] = 'F';
    if (round % 2 == 0) {
      // Links that stay on the disk, so that the walk goes on until the
      // length runs out, whatever loops the chain makes.
      entry[13] = 4;
      entry[14] = 1;
      // Links stay on tracks 4 to 79 of the first side. The largest length the entry can state is
      // 3FFFFFh, so even a chain that loops is left after at most 8225 sectors.
      for (int t = 4; t < 80; ++t) {
        for (int s = 1; s <= 10; ++s) {
          image.sector(t, s)[510] = static_cast<uint8_t>(4 + random() % 76);
          // Every fourth round spreads the links over all ten sectors; the other even rounds use
          // sector 1 only, so there are just 76 possible targets and the chain soon repeats
          // itself.
          image.sector(t, s)[511] = static_cast<uint8_t>(round % 4 == 0 ? 1 + random() % 10 : 1);
        }
      }
    }
    ws.write_image(image);
    RunResult run = ws.run({"/d", "F", "/h", "F", "/r", "\x01", "x"});
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << "round " << round;
  }
}

}  // namespace

namespace {

#ifdef _WIN32
// Windows names a file in any case: DISK.IMG is the disk image too, and so
// is its full path with backslashes.
TEST(ReadMode, RefusesToOverwriteTheDiskImageUnderAnotherName) {
  Workspace ws;
  std::string full = ws.path("disk.img");
  // Gives the path the backslash form, so the image is named differently from the way the
  // workspace spells it.
  for (char& c : full) c = c == '/' ? '\\' : c;
  DiskImage image;
  image.add_file(0, "DISK.IMG", "upper", {0});
  image.add_file(1, "NEXT", "next", {1});
  ws.write_image(image);
  RunResult run = ws.run({"DISK.IMG", "NEXT"});
  EXPECT_EQ(run.out,
            "File DISK.IMG length 5\nCouldn't open DISK.IMG for writing\n"
            "File NEXT length 4\n");
  // Opening the image for writing would have truncated it, so comparing all its bytes proves that
  // the refusal came before the open.
  EXPECT_EQ(ws.image().bytes, image.bytes);
  // The variable names the image file for drive 0. A full path must work as well as the default
  // name, without any message.
  RunResult by_path = ws.run({"NEXT"}, {{"ZEDCOPY_DRIVE0", full}});
  EXPECT_EQ(by_path.out, "File NEXT length 4\n");
  EXPECT_EQ(by_path.err, "");
}
#endif

#ifndef _WIN32  // FIFOs, /dev/full, symbolic links
// Copying a disk file onto the image that holds the disk would truncate the
// disk while it is being read.
TEST(ReadMode, RefusesToOverwriteTheDiskImageItself) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "disk.img", "inner", {0});
  image.add_file(1, "NEXT", "next", {1});
  ws.write_image(image);
  // The link leads to the image under another name, so comparing names is not enough to notice it;
  // the check has to recognise the file itself.
  ASSERT_EQ(symlink("disk.img", ws.path("alias").c_str()), 0);
  image.add_file(2, "alias", "aliased", {2});
  // Writes the image again, now with the entry called alias, so that a disk file exists whose host
  // name is the link.
  ws.write_image(image);
  RunResult run = ws.run({"disk.img", "alias", "NEXT"});
  EXPECT_EQ(run.out,
            "File disk.img length 5\nCouldn't open disk.img for writing\n"
            "File alias length 7\nCouldn't open alias for writing\n"
            "File NEXT length 4\n");
  EXPECT_EQ(run.exit_code, 0);
  // Compared with the second version of the image, the one the run worked on. NEXT was copied
  // after both refusals, so the disk stayed readable.
  EXPECT_EQ(ws.image().bytes, image.bytes);
  EXPECT_EQ(ws.read_file("NEXT"), "next");
}
#endif

}  // namespace

// Write mode: the entry built for a DOS file, byte for byte; the chain and
// the sectors it takes; replacing a file of the same name; KDSK headers;
// host files that cannot be read; the disk traffic of one copy; a
// write-protected disk; damaged directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "disk/layout.h"
#include "filing/write.h"
#include "helpers.h"
#include "rules/family.h"
#include "test_support.h"

namespace {

std::string bytes_of(const uint8_t* at, size_t count) {
  return std::string(reinterpret_cast<const char*>(at), count);
}

std::vector<int> map_indexes(const uint8_t* entry) {
  std::vector<int> indexes;
  for (int i = 0; i < kDataSectorCount; ++i) {
    if (map_bit(entry + kEntrySectorMap, i)) indexes.push_back(i);
  }
  return indexes;
}

// Writes one host file onto `image` and returns the image afterwards.
DiskImage write_one(Workspace& ws, const DiskImage& image, const std::string& name,
                    const std::string& data, const std::string& expected_out = "") {
  ws.write_image(image);
  ws.write_file(name, data);
  RunResult run = ws.run({"/w", name});
  EXPECT_EQ(run.out, expected_out) << name;
  EXPECT_EQ(run.exit_code, 0);
  return ws.image();
}

TEST(WriteMode, PlainEntryByteForByte) {
  Workspace ws;
  DiskImage image;
  std::memcpy(image.entry(0) + 210, "DISK NAME!", 10);  // the disk's name
  DiskImage after = write_one(ws, image, "PROG", pattern(100000, 1));
  // 100000 = 186A0h in ceil(100009 / 510) = 197 sectors, map indexes 0..196.
  std::vector<uint8_t> expected(kEntryBytes, 0);
  expected[0] = 0x13;                              // type
  std::memcpy(&expected[1], "PROG      ", 10);      // name
  expected[11] = 0x00;                             // sector_count, high byte
  expected[12] = 0xC5;                             // first: 197
  expected[13] = 4;                                // first_track
  expected[14] = 1;                                // first_sector
  std::memset(&expected[15], 0xFF, 24);            // map indexes 0..191
  expected[39] = 0x1F;                             // 192..196
  const uint8_t header[9] = {0x13, 0xA0, 0x06, 0x00, 0x80, 0, 0, 0x06, 0x01};
  std::memcpy(&expected[211], header, 9);          // 210 is 0, then the FileHeader
  expected[220] = 0x20;
  expected[236] = 0x01;                            // start_page
  expected[237] = 0x00;                            // start_offset 8000h
  expected[238] = 0x80;
  expected[239] = 0x06;                            // length bits 14..21
  expected[240] = 0xA0;                            // length bits 0..13: 100000 mod 16384
  expected[241] = 0x06;
  expected[242] = expected[243] = expected[244] = 0xFF;
  expected[250] = expected[251] = expected[252] = 0xFF;
  EXPECT_EQ(bytes_of(after.entry(0), 256), bytes_of(expected.data(), 256));
  EXPECT_EQ(bytes_of(after.sector(4, 1), 9), bytes_of(header, 9));
  EXPECT_EQ(after.chain_data(0), pattern(100000, 1));
  EXPECT_TRUE(is_end_entry(after.entry(1)));
}

TEST(WriteMode, SectorCountAndLengthFields) {
  struct Case {
    size_t size;
    int sectors;
    uint8_t pages, low0, low1;  // bytes 239..241
  } cases[] = {
      {0, 1, 0, 0x00, 0x00},       {1, 1, 0, 0x01, 0x00},
      {501, 1, 0, 0xF5, 0x01},     {502, 2, 0, 0xF6, 0x01},
      {1011, 2, 0, 0xF3, 0x03},    {1012, 3, 0, 0xF4, 0x03},
      // Bit 14 and up live in the page byte alone: the Sam's DOS adds the
      // low bytes' bit 14 to the pages, so it must be 0 there.
      {16383, 33, 0, 0xFF, 0x3F},  {16384, 33, 1, 0x00, 0x00},
      {20000, 40, 1, 0x20, 0x0E},  {32768, 65, 2, 0x00, 0x00},
      {49152, 97, 3, 0x00, 0x00},  {49153, 97, 3, 0x01, 0x00},
  };
  for (const Case& c : cases) {
    Workspace ws;
    DiskImage after = write_one(ws, DiskImage(), "F", pattern(c.size, 2));
    const uint8_t* entry = after.entry(0);
    EXPECT_EQ(sector_count(entry), c.sectors) << c.size;
    EXPECT_EQ(map_indexes(entry), range(0, c.sectors)) << c.size;
    EXPECT_EQ(entry[239], c.pages) << c.size;
    EXPECT_EQ(entry[240], c.low0) << c.size;
    EXPECT_EQ(entry[241], c.low1) << c.size;
    EXPECT_EQ(after.chain_data(0), pattern(c.size, 2)) << c.size;
    // The last sector ends the chain and is zero behind the data.
    SectorAddress last = map_index_to_address(c.sectors - 1);
    const uint8_t* sector = after.sector(last.track_code, last.sector);
    size_t used = (c.size + 9) - 510 * (c.sectors - 1);
    EXPECT_EQ(bytes_of(sector + used, 512 - used), std::string(512 - used, '\0')) << c.size;
  }
}

TEST(WriteMode, EmptyFileIsHeaderAndZeros) {
  Workspace ws;
  DiskImage image;
  std::memset(image.sector(4, 1), 0xAA, 512);  // old data in the sector
  DiskImage after = write_one(ws, image, "EMPTY", "");
  const uint8_t header[9] = {0x13, 0, 0, 0x00, 0x80, 0, 0, 0, 0x01};
  EXPECT_EQ(bytes_of(after.sector(4, 1), 512), bytes_of(header, 9) + std::string(503, '\0'));
}

TEST(WriteMode, TakesTheLowestFreeSectorsAroundOtherFiles) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "A", pattern(10, 3), {0});
  image.add_file(1, "B", pattern(600, 4), {2, 3});
  image.add_file(2, "C", pattern(10, 5), {758});
  image.add_file(3, "D", pattern(10, 6), {760});
  image.add_file(4, "E", pattern(10, 7), {1});
  image.entry(4)[0] = 0;  // an erased file: its entry and sector are free
  std::vector<int> free_sectors = {1, 4};
  for (int i = 5; i < 758; ++i) free_sectors.push_back(i);
  free_sectors.push_back(759);
  free_sectors.push_back(761);
  // Fill every index up to 761: across other files and to side 1.
  size_t size = 510 * free_sectors.size() - 9;
  DiskImage after = write_one(ws, image, "NEW", pattern(size, 8));
  const uint8_t* entry = after.entry(4);
  EXPECT_EQ(bytes_of(entry + 1, 10), "NEW       ");
  EXPECT_EQ(map_indexes(entry), free_sectors);
  const uint8_t* at759 = after.sector(79, 10);
  EXPECT_EQ(at759[510], 128);  // 759 links past 760 to 761: (128, 2)
  EXPECT_EQ(at759[511], 2);
  EXPECT_EQ(after.chain_data(4), pattern(size, 8));
  for (int i : {0, 1, 2, 3}) {
    EXPECT_EQ(bytes_of(after.entry(i), 256), bytes_of(image.entry(i), 256));
  }
  EXPECT_EQ(after.chain_data(1), pattern(600, 4));
}

TEST(WriteMode, WholeDiskAndOneByteMore) {
  Workspace ws;
  DiskImage after = write_one(ws, DiskImage(), "FULL", pattern(795591, 9));
  EXPECT_EQ(sector_count(after.entry(0)), 1560);
  EXPECT_EQ(bytes_of(after.entry(0) + kEntrySectorMap, 195), std::string(195, '\xFF'));
  EXPECT_EQ(after.chain_data(0), pattern(795591, 9));
  EXPECT_EQ(after.sector(207, 10)[510], 0);
  EXPECT_EQ(after.sector(207, 10)[511], 0);

  Workspace ws2;
  DiskImage image;
  image.add_file(0, "OLD", "old", {5});
  ws2.write_image(image);
  ws2.write_file("TOOBIG", pattern(795592, 10));
  ws2.write_file("OLD", pattern(795591, 11));
  RunResult run = ws2.run({"/w", "TOOBIG", "OLD"});
  // OLD may take its own sector: it fits exactly.
  EXPECT_EQ(run.out, "No room for file TOOBIG\nOverwriting OLD       \n");
  EXPECT_EQ(ws2.image().chain_data(0), pattern(795591, 11));

  ws2.write_image(image);
  run = ws2.run({"/w", "TOOBIG"});
  EXPECT_EQ(run.out, "No room for file TOOBIG\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(ws2.image().bytes == image.bytes);
}

TEST(WriteMode, FileWhoseSectorCountWouldNotFit) {
  Workspace ws;
  DiskImage image;
  ws.write_image(image);
  // 32767 sectors hold 16711161 bytes; one more byte needs 32768. As 16-bit
  // counts, 65537 sectors would be 1; as 32-bit sizes, 4 GiB + 100 is 100.
  for (uint64_t size : {uint64_t{16711162}, uint64_t{33423400}, (uint64_t{1} << 32) + 100}) {
    std::string name = "HUGE" + std::to_string(size);
    ws.write_file(name, "");
    std::filesystem::resize_file(host_path(ws.path(name)), size);
    RunResult run = ws.run({"/w", name});
    EXPECT_EQ(run.out, "No room for file " + name + "\n");
    EXPECT_EQ(run.exit_code, 0);
    std::filesystem::remove(ws.path(name));
  }
  EXPECT_TRUE(ws.image().bytes == image.bytes);
}

TEST(WriteMode, ChoosesTheEntryToFill) {
  struct Case {
    const char* what;
    std::function<void(DiskImage&)> setup;
    int chosen;
    std::string out;
  } cases[] = {
      {"the end entry of an empty disk", [](DiskImage&) {}, 0, ""},
      {"a free entry before the end entry",
       [](DiskImage& d) {
         d.add_file(0, "A", "a", {0});
         d.add_file(1, "B", "b", {1});
         d.add_file(2, "C", "c", {2});
         d.entry(1)[0] = 0;
       },
       1, ""},
      {"a live entry of the name behind a free one",
       [](DiskImage& d) {
         d.add_file(0, "A", "a", {0});
         d.entry(0)[0] = 0;
         d.add_file(1, "F", "f", {1});
       },
       1, "Overwriting F         \n"},
      {"the end entry on a later track",
       [](DiskImage& d) {
         for (int i = 0; i < 45; ++i) d.add_file(i, "X" + std::to_string(i), "x", {i});
       },
       45, ""},
      {"names compared with their case",
       [](DiskImage& d) { d.add_file(0, "f", "x", {0}); }, 1, ""},
  };
  for (const Case& c : cases) {
    Workspace ws;
    DiskImage image;
    c.setup(image);
    DiskImage after = write_one(ws, image, "F", pattern(300, 16), c.out);
    EXPECT_EQ(bytes_of(after.entry(c.chosen) + 1, 10), "F         ") << c.what;
    EXPECT_EQ(after.chain_data(c.chosen), pattern(300, 16)) << c.what;
    for (int i = 0; i < 80; ++i) {
      if (i == c.chosen) continue;
      EXPECT_EQ(bytes_of(after.entry(i), 256), bytes_of(image.entry(i), 256))
          << c.what << ": entry " << i;
    }
  }
}

TEST(WriteMode, SeveralLiveEntriesOfTheName) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "TWICE", pattern(1500, 17), {0, 1, 2});
  image.add_file(1, "OTHER", pattern(10, 18), {3});
  image.add_file(30, "TWICE", pattern(600, 19), {4, 5});
  for (int i = 2; i < 30; ++i) image.add_file(i, "Y" + std::to_string(i), "y", {10 + i});
  DiskImage after = write_one(ws, image, "TWICE", pattern(2000, 20),
                              "Overwriting TWICE     \nOverwriting TWICE     \n");
  // The last one is replaced, in sectors neither holds; the first keeps its
  // sectors and its data.
  EXPECT_EQ(map_indexes(after.entry(30)), (std::vector<int>{6, 7, 8, 9}));
  EXPECT_EQ(after.chain_data(30), pattern(2000, 20));
  EXPECT_EQ(bytes_of(after.entry(0), 256), bytes_of(image.entry(0), 256));
  EXPECT_EQ(after.chain_data(0), pattern(1500, 17));
}

TEST(WriteMode, FullDirectoryWithoutAFreeEntry) {
  Workspace ws;
  DiskImage image;
  for (int i = 0; i < 80; ++i) image.add_file(i, "F" + std::to_string(i), "f", {i});
  ws.write_image(image);
  ws.write_file("NEW", "new");
  ws.write_file("F79", "replaced");
  RunResult run = ws.run({"/w", "NEW", "F79"});
  EXPECT_EQ(run.out, "No room for file NEW\nOverwriting F79       \n");
  EXPECT_EQ(run.exit_code, 0);
  DiskImage after = ws.image();
  EXPECT_EQ(after.chain_data(79), "replaced");
  // F79 took the first free sector; nothing else changed.
  EXPECT_EQ(map_indexes(after.entry(79)), (std::vector<int>{80}));
  DiskImage expected = image;
  SectorAddress own = map_index_to_address(80);
  std::memcpy(expected.entry(79), after.entry(79), 256);
  std::memcpy(expected.sector(own.track_code, own.sector),
              after.sector(own.track_code, own.sector), 512);
  EXPECT_TRUE(expected.bytes == after.bytes);
}

TEST(WriteMode, SamNameIsTheArgumentCutToTen) {
  Workspace ws;
  ws.write_image(DiskImage());
  std::filesystem::create_directory(ws.path("sub"));
  ws.write_file("sub/F", "in a folder");
  ws.write_file("LONGERNAME12", "long");
  ws.write_file("foo", "lower");
  RunResult run = ws.run({"/w", "sub/F", "LONGERNAME12", "foo"});
  EXPECT_EQ(run.out, "");
  ws.write_file("FOO", "upper");
  ws.write_file("LONGERNAMEXY", "again");
  run = ws.run({"/w", "FOO", "LONGERNAMEXY"});
  EXPECT_EQ(run.out, "Overwriting LONGERNAME\n");
  DiskImage after = ws.image();
  EXPECT_EQ(bytes_of(after.entry(0) + 1, 10), "sub/F     ");
  EXPECT_EQ(after.chain_data(0), "in a folder");
  EXPECT_EQ(bytes_of(after.entry(1) + 1, 10), "LONGERNAME");
  EXPECT_EQ(after.chain_data(1), "again");
  // foo and FOO are two files.
  EXPECT_EQ(bytes_of(after.entry(2) + 1, 10), "foo       ");
  EXPECT_EQ(after.chain_data(2), "lower");
  EXPECT_EQ(bytes_of(after.entry(3) + 1, 10), "FOO       ");
  EXPECT_EQ(after.chain_data(3), "upper");
}

// The 40-byte header of a file read out with /h.
std::string kdsk_header(uint8_t type, const char* name, uint32_t length) {
  std::string header = "KDSK";
  header += static_cast<char>(type);
  header += std::string(name) + std::string(10 - std::strlen(name), ' ');
  for (int i = 0; i < 11; ++i) header += static_cast<char>(0xB0 + i);  // bytes 221..231
  header += '\x05';                                                    // start_page
  header += "\x34\x12";                                                // start_offset
  header += static_cast<char>(length >> 14);                           // length_pages
  header += static_cast<char>(length);                                 // length_low
  header += static_cast<char>(length >> 8);
  for (int i = 0; i < 8; ++i) header += static_cast<char>(0xC0 + i);  // bytes 242..249
  return header;
}

TEST(WriteMode, KdskHeaderRoundTrip) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "SCREEN$", pattern(6912, 21), range(0, 14), 0x14);
  uint8_t* entry = image.entry(0);
  for (int i = 221; i <= 231; ++i) entry[i] = static_cast<uint8_t>(i * 3);
  for (int i = 242; i <= 249; ++i) entry[i] = static_cast<uint8_t>(i * 5);
  entry[236] = 0x07;
  entry[237] = 0x00;
  entry[238] = 0x40;
  ws.write_image(image);
  RunResult run = ws.run({"/h", "SCREEN$", "/e", "SCREEN$"});
  ASSERT_EQ(run.out, "File SCREEN$ length 6912\nErased SCREEN$   \n");
  ASSERT_EQ(ws.read_file("SCREEN$").size(), 6952u);
  std::filesystem::rename(ws.path("SCREEN$"), ws.path("copy"));

  ws.write_image(DiskImage());
  run = ws.run({"/w", "copy"});  // no /h: the magic is enough
  EXPECT_EQ(run.out, "");
  DiskImage after = ws.image();
  const uint8_t* copied = after.entry(0);
  EXPECT_EQ(bytes_of(copied, 11), bytes_of(entry, 11));  // type, name
  EXPECT_EQ(bytes_of(copied + 221, 11), bytes_of(entry + 221, 11));
  EXPECT_EQ(bytes_of(copied + 236, 14), bytes_of(entry + 236, 14));
  // The header is not data; the count comes from the whole host file:
  // ceil(6961 / 510) = 14 sectors, as for the data alone here.
  EXPECT_EQ(after.chain_data(0), pattern(6912, 21));
  EXPECT_EQ(sector_count(copied), 14);
  const uint8_t header[9] = {0x14, 0x00, 0x1B, 0x00, 0x40, 0, 0, 0x00, 0x07};
  EXPECT_EQ(bytes_of(copied + 210, 11), std::string(1, '\0') + bytes_of(header, 9) + " ");
  EXPECT_EQ(bytes_of(after.sector(4, 1), 9), bytes_of(header, 9));
  EXPECT_EQ(bytes_of(copied + 250, 6), "\xFF\xFF\xFF" + std::string(3, '\0'));
  EXPECT_EQ(bytes_of(copied + 232, 4), std::string(4, '\0'));

  run = ws.run({"/h", "SCREEN$"});
  EXPECT_EQ(ws.read_file("SCREEN$"), ws.read_file("copy"));
}

TEST(WriteMode, KdskSectorCountIncludesTheHeader) {
  Workspace ws;
  // 501 data bytes fill one sector, but the 40-byte header counts too.
  std::string file = kdsk_header(0x10, "CODE", 501) + pattern(501, 22);
  DiskImage after = write_one(ws, DiskImage(), "host", file);
  const uint8_t* entry = after.entry(0);
  EXPECT_EQ(bytes_of(entry + 1, 10), "CODE      ");
  EXPECT_EQ(entry[0], 0x10);
  EXPECT_EQ(sector_count(entry), 2);
  EXPECT_EQ(after.chain_data(0), pattern(501, 22));
  EXPECT_EQ(bytes_of(after.sector(4, 2), 512), std::string(512, '\0'));  // a sector of zeros
}

TEST(WriteMode, KdskHeadersThatAreNotTaken) {
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"shorter than four bytes", "KDS"},
      {"the magic alone", "KDSK"},
      {"shorter than a header", "KDSK\x10SHORT"},
      {"one byte short", kdsk_header(0x10, "NAME", 0).substr(0, 39)},
      {"a type of 0", kdsk_header(0x00, "NAME", 0) + "data"},
      {"lower case magic", "kdsk" + kdsk_header(0x10, "NAME", 0).substr(4)},
  };
  for (const Case& c : cases) {
    Workspace ws;
    DiskImage after = write_one(ws, DiskImage(), "plain", c.file);
    const uint8_t* entry = after.entry(0);
    EXPECT_EQ(entry[0], 0x13) << c.what;
    EXPECT_EQ(bytes_of(entry + 1, 10), "plain     ") << c.what;
    EXPECT_EQ(file_length(entry), c.file.size()) << c.what;
    EXPECT_EQ(after.chain_data(0), c.file) << c.what;
    EXPECT_TRUE(is_end_entry(after.entry(1))) << c.what;
  }
}

// A replacement is written into sectors the old copy does not hold while
// the disk has room for both, so that the old copy stays whole until the
// entry naming it is rewritten; without that room it reuses them.
TEST(WriteMode, ReplacementKeepsTheOldCopyWhileThereIsRoom) {
  auto three_files = [](DiskImage& d) {
    d.add_file(0, "KEEP", pattern(100, 12), {0});
    d.add_file(1, "GAME", pattern(1300, 13), {1, 2, 3});
    d.add_file(2, "AFTER", pattern(100, 14), {4});
  };
  // GAME in 0..2 and FILL up to `last`: the sectors behind it are free.
  auto full_disk = [](int last) {
    return [last](DiskImage& d) {
      d.add_file(0, "GAME", pattern(1300, 13), {0, 1, 2});
      d.add_file(1, "FILL", "fill", range(3, last + 1));
    };
  };
  std::string header_named_keep = kdsk_header(0x10, "KEEP", 600) + pattern(600, 25);
  struct Case {
    const char* what;
    std::function<void(DiskImage&)> setup;
    std::string host_data;             // the host file GAME
    std::vector<std::string> args;
    int entry;                         // the entry replaced
    std::string name;                  // its name afterwards
    std::vector<int> sectors;          // its map afterwards
    std::string data;                  // its data afterwards
    bool old_copy_whole;               // the old chain still reads back
  } cases[] = {
      {"room for both", three_files, pattern(1200, 15), {"/w", "GAME"}, 1, "GAME",
       {5, 6, 7}, pattern(1200, 15), true},
      {"exactly room for both", full_disk(1556), pattern(1200, 15), {"/w", "GAME"}, 0,
       "GAME", {1557, 1558, 1559}, pattern(1200, 15), true},
      {"no room for both: in place", full_disk(1557), pattern(1600, 15), {"/w", "GAME"}, 0,
       "GAME", {0, 1, 2, 1558}, pattern(1600, 15), false},
      // The second copy goes beside the first, and not into the sectors the
      // run freed, which the disk's directory names until the run commits.
      {"the same name twice on one command line", three_files, pattern(1200, 15),
       {"/w", "GAME", "GAME"}, 1, "GAME", {8, 9, 10}, pattern(1200, 15), true},
      // The argument names the file replaced, though the header names KEEP:
      // KEEP stays as it was, and the disk holds two entries of that name.
      {"a KDSK file replaces by its argument's name", three_files, header_named_keep,
       {"/w", "GAME"}, 1, "KEEP", {5, 6}, pattern(600, 25), true},
  };
  for (const Case& c : cases) {
    Workspace ws;
    DiskImage image;
    c.setup(image);
    ws.write_image(image);
    ws.write_file("GAME", c.host_data);
    RunResult run = ws.run(c.args);
    EXPECT_EQ(run.out, repeat("Overwriting GAME      \n", static_cast<int>(c.args.size()) - 1))
        << c.what;
    EXPECT_EQ(run.exit_code, 0) << c.what;
    DiskImage after = ws.image();
    EXPECT_EQ(bytes_of(after.entry(c.entry) + 1, 10),
              c.name + std::string(10 - c.name.size(), ' ')) << c.what;
    EXPECT_EQ(map_indexes(after.entry(c.entry)), c.sectors) << c.what;
    EXPECT_EQ(after.chain_data(c.entry), c.data) << c.what;
    for (int i = 0; i < 80; ++i) {
      if (i == c.entry) continue;
      EXPECT_EQ(bytes_of(after.entry(i), 256), bytes_of(image.entry(i), 256)) << c.what;
      if (is_live_entry(image.entry(i))) {
        EXPECT_EQ(after.chain_data(i), image.chain_data(i)) << c.what << ": entry " << i;
      }
    }
    // What a run stopped just before the entry was rewritten would leave.
    std::memcpy(after.entry(c.entry), image.entry(c.entry), 256);
    EXPECT_EQ(after.chain_data(c.entry) == image.chain_data(c.entry), c.old_copy_whole)
        << c.what;
  }
}

#ifndef _WIN32  // a FIFO, a symbolic link to /dev/zero
TEST(WriteMode, HostFilesThatCannotBeRead) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "DIR", pattern(10, 26), {0});
  ws.write_image(image);
  std::filesystem::create_directory(ws.path("DIR"));
  ASSERT_EQ(mkfifo(ws.path("PIPE").c_str(), 0644), 0);  // nobody writes it
  ASSERT_EQ(symlink("/dev/zero", ws.path("DEV").c_str()), 0);
  ws.write_file("GOOD", "good");
  RunResult run = ws.run({"/w", "MISSING", "DIR", "PIPE", "DEV", "GOOD"});
  EXPECT_EQ(run.out,
            "Couldn't open MISSING for reading\nCouldn't open DIR for reading\n"
            "Couldn't open PIPE for reading\nCouldn't open DEV for reading\n");
  EXPECT_EQ(run.exit_code, 0);
  DiskImage after = ws.image();
  EXPECT_EQ(after.chain_data(1), "good");
  std::memset(after.entry(1), 0, 256);
  std::memset(after.sector(4, 2), 0, 512);
  EXPECT_TRUE(after.bytes == image.bytes);
}
#endif

TEST(WriteMode, DiskTrafficOfOneCopy) {
  Workspace ws;
  ws.write_file("F", pattern(1500, 27));
  std::string path = ws.path("F");
  FakeBios bios;
  // The entry of the name on track 1, the end entry on track 3.
  for (int i = 0; i < 65; ++i) bios.disk.add_file(i, "X" + std::to_string(i), "x", {i});
  std::string sam_name = path.substr(0, 10);
  bios.disk.add_file(25, sam_name, "old", {25});
  std::string out = capture_stdout([&] { copy_to_disk(bios.run, path.c_str()); });
  EXPECT_EQ(out, "Overwriting " + sam_name + "\n");
  std::vector<Transfer> expected = {
      {2, 0, 1, 10}, {2, 1, 1, 10}, {2, 2, 1, 10}, {2, 3, 1, 10},  // the scan
      {2, 1, 1, 10},                                               // the chosen track
      {3, 10, 6, 1}, {3, 10, 7, 1}, {3, 10, 8, 1},                 // the chain, beside the old
      {3, 1, 1, 10},                                               // the entry, last
  };
  EXPECT_EQ(transfers(bios), expected);
  EXPECT_EQ(bios.disk.chain_data(25), pattern(1500, 27));
}

TEST(WriteMode, WriteProtectionShowsAtTheFirstDataSector) {
  Workspace ws;
  ws.write_file("F", pattern(600, 28));
  FakeBios bios;
  bios.status_for_request[2] = 0x03;
  int exit_code = 0;
  std::string out = capture_stdout(
      [&] { copy_to_disk(bios.run, ws.path("F").c_str()); }, &exit_code);
  EXPECT_EQ(out, "Disk is write protected!\n");
  EXPECT_EQ(exit_code, 1);
  std::vector<Transfer> expected = {{2, 0, 1, 10}, {2, 0, 1, 10}, {3, 4, 1, 1}};
  EXPECT_EQ(transfers(bios), expected);
}

// Runs zedcopy on an image the running user may read but not write: as
// root, which may write any file, under the unprivileged user nobody.
RunResult run_write_protected(const Workspace& ws, const std::vector<std::string>& args) {
  chmod(ws.image_path().c_str(), 0444);
  return ws.run(args, {}, RunAs::kNobodyWhenRoot);
}

TEST(WriteProtectedDisk, NothingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"/w", "NEW", "NEVER"}, "Disk is write protected!\n"},
      {{"/w", "OLD"}, "Overwriting OLD       \nDisk is write protected!\n"},
      {{"/e", "OLD", "NEVER"}, "Disk is write protected!\n"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    DiskImage image;
    image.add_file(0, "OLD", pattern(700, 29), {0, 1});
    ws.write_image(image);
    ws.write_file("NEW", pattern(2000, 30));
    ws.write_file("OLD", pattern(100, 31));
    chmod(ws.path("NEW").c_str(), 0644);
    chmod(ws.path("OLD").c_str(), 0644);
    RunResult run = run_write_protected(ws, c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(ws.image().bytes == image.bytes);
  }
}

TEST(WriteMode, RoundTripOnOneImage) {
  Workspace ws;
  ws.write_image(DiskImage());
  const std::vector<std::pair<std::string, std::string>> files = {
      {"A", pattern(700, 32)}, {"B", pattern(3000, 33)}, {"C", pattern(100, 34)}};
  for (const auto& [name, data] : files) ws.write_file(name, data);
  RunResult run = ws.run({"/w", "A", "B", "C", "/d"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("A         \tB         \tC         \t\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\033[32m9\033[37m sectors used"), std::string::npos) << run.out;
  for (const auto& [name, data] : files) {
    std::filesystem::rename(ws.path(name), ws.path(name + ".orig"));
  }
  run = ws.run({"A", "B", "C"});
  EXPECT_EQ(run.out, "File A length 700\nFile B length 3000\nFile C length 100\n");
  for (const auto& [name, data] : files) EXPECT_EQ(ws.read_file(name), data) << name;

  // D takes B's entry and the first five of B's six sectors.
  ws.write_file("D", pattern(2500, 35));
  run = ws.run({"/e", "B", "/w", "D", "/r", "D", "B", "C"});
  EXPECT_EQ(run.out,
            "Erased B         \nFile D length 2500\nFile B not found!\nFile C length 100\n");
  DiskImage after = ws.image();
  EXPECT_EQ(bytes_of(after.entry(1) + 1, 10), "D         ");
  EXPECT_EQ(map_indexes(after.entry(1)), range(2, 7));
  EXPECT_EQ(ws.read_file("D"), pattern(2500, 35));
  EXPECT_EQ(ws.read_file("C"), pattern(100, 34));
  EXPECT_TRUE(is_end_entry(after.entry(3)));
}

// Directories of random bytes: every run ends by itself with code 0 or 1,
// never by a signal or a hang; in process the sanitizers watch every access.
TEST(WriteMode, DamagedDirectoryNeverCrashes) {
  std::mt19937 random(4321);
  for (int round = 0; round < 10; ++round) {
    DiskImage image;
    for (auto& byte : image.bytes) byte = static_cast<uint8_t>(random());
    image.sector(0, 1)[511] = 0;  // not an MS-DOS disk
    // Some rounds with free entries and an end entry somewhere.
    if (round % 2 == 0) {
      for (int i = 0; i < 80; ++i) {
        if (random() % 4 == 0) image.entry(i)[0] = 0;
      }
      uint8_t* end = image.entry(static_cast<int>(random() % 80));
      end[0] = end[1] = 0;
    }
    Workspace ws;
    ws.write_image(image);
    size_t size = random() % 20000;
    ws.write_file("F", pattern(size, round));
    RunResult run = ws.run({"/w", "F", "F", "/e", "F", "/w", "F"});
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.exit_code;

    FakeBios bios;
    bios.disk = image;
    capture_stdout([&] { copy_to_disk(bios.run, ws.path("F").c_str()); });
    // A first entry that reads as MasterDOS's names added directory tracks,
    // read too so that their files keep their sectors.
    size_t added = static_cast<size_t>(rules::disk_kind(image.entry(0)).directory_tracks - 4);
    EXPECT_LE(bios.requests.size(), 5 + added + (size + 9 + 509) / 510 + 1);
  }
}

}  // namespace

// The disk layout: names, map indexes, entry fields, the directory-track
// reader and the KdskHeader.
#include "disk/kdsk_header.h"
#include "disk/layout.h"
#include "disk/disk_op_io.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace {

TEST(PadName, PadsCutsAndStopsAtZero) {
  // Inside its own initializer the lambda's name already hides the function, so the call needs the
  // leading :: to reach the global pad_name. The static buffer is overwritten by each call;
  // returning a std::string copy keeps earlier results intact.
  auto pad_name = [](const char* name) {
    static char padded[kPaddedNameBytes];
    return std::string(::pad_name(name, padded));
  };
  EXPECT_EQ(pad_name("AB"), "AB        ");
  EXPECT_EQ(pad_name("ABCDEFGHIJKL"), "ABCDEFGHIJ");
  EXPECT_EQ(pad_name(""), "          ");
  EXPECT_EQ(pad_name("a/b c"), "a/b c     ");
  // The zero at index 2 ends the name, so the Z bytes behind it must come out as spaces.
  const char field[10] = {'X', 'Y', 0, 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z'};
  EXPECT_EQ(pad_name(field), "XY        ");
  // No zero byte ends this array, so only the ten-byte limit stops the copy; X and Y must not
  // appear.
  const char unterminated[12] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'X', 'Y'};
  EXPECT_EQ(pad_name(unterminated), "0123456789");
}

// Indexes count ten sectors to a track, starting at track 4, sector 1. Index 759 is 75 * 10 + 9,
// hence track 4 + 75 = 79, sector 10. The second side starts at index 760 with track code 128, and
// 1559 lies 799 further on: 128 + 79 = 207, sector 10.
TEST(MapIndex, AddressesOfBothSides) {
  struct Case {
    int index, track_code, sector;
  } cases[] = {{0, 4, 1},     {9, 4, 10},     {10, 5, 1},      {759, 79, 10},
               {760, 128, 1}, {761, 128, 2},  {1559, 207, 10}, {1550, 207, 1}};
  for (const Case& c : cases) {
    SectorAddress address = map_index_to_address(c.index);
    EXPECT_EQ(address.track_code, c.track_code) << c.index;
    EXPECT_EQ(address.sector, c.sector) << c.index;
  }
}

// Bits fill each byte from the lowest up. Index 9 is byte 1, bit 1 (02h); index 1559 is byte 194,
// bit 7 (80h).
TEST(MapIndex, BitOrder) {
  uint8_t map[kSectorMapBytes] = {};
  set_map_bit(map, 9);
  EXPECT_EQ(map[1], 0x02);
  set_map_bit(map, 1559);
  EXPECT_EQ(map[194], 0x80);
  EXPECT_TRUE(map_bit(map, 9));
  EXPECT_FALSE(map_bit(map, 8));
}

TEST(EntryFields, CountsLengthsAndStates) {
  uint8_t entry[kEntryBytes] = {};
  EXPECT_TRUE(is_end_entry(entry));
  // A zero type alone does not end the directory: with a name byte still set the entry is neither
  // the end nor live, which is how an erased file looks.
  entry[1] = 'A';
  EXPECT_FALSE(is_end_entry(entry));
  EXPECT_FALSE(is_live_entry(entry));
  entry[0] = 0x13;
  EXPECT_TRUE(is_live_entry(entry));

  entry[kEntrySectorCount] = 0x01;
  entry[kEntrySectorCount + 1] = 0x2C;
  EXPECT_EQ(sector_count(entry), 300);

  // The length is the page count times 16384, ORed with the low word, whose first byte is the low
  // one. The two overlap in bits 14 and 15, so adding them would count those bits twice: 2 pages
  // and C000h give C000h, not 14000h.
  struct Case {
    uint8_t pages, low0, low1;
    uint32_t length;
  } lengths[] = {{1, 0, 0, 16384}, {2, 0x00, 0xC0, 0xC000}, {6, 0xA0, 0x86, 100000},
                 {0xFF, 0xFF, 0xFF, 0x3FFFFF}};
  for (const Case& c : lengths) {
    entry[kEntryLengthPages] = c.pages;
    entry[kEntryLengthLow] = c.low0;
    entry[kEntryLengthLow + 1] = c.low1;
    EXPECT_EQ(file_length(entry), c.length);
  }
}

TEST(LoadDirTrack, ReadsTheWholeTrack) {
  FakeBios bios;
  // Each sector's first byte carries its own number, so a sector loaded to the wrong place in the
  // buffer shows up.
  for (int s = 1; s <= 10; ++s) bios.disk.sector(2, s)[0] = static_cast<uint8_t>(s);
  static uint8_t track[kDirTrackBytes];
  std::string out = capture_stdout([&] { filing::refuse_msdos_disk(rules::load_dir_track(bios.run.io, 2, track)); });
  EXPECT_EQ(out, "");
  ASSERT_EQ(bios.requests.size(), 1u);
  EXPECT_EQ(bios.requests[0].regs.al, 10);
  EXPECT_EQ(bios.requests[0].regs.cl, 1);
  for (int s = 1; s <= 10; ++s) EXPECT_EQ(track[(s - 1) * 512], s);
}

TEST(LoadDirTrack, RefusesMsdosDiskOnTrackZeroOnly) {
  FakeBios bios;
  // Both tracks get the signature, so the differing results below can come only from the track
  // that was asked for.
  for (int track_code : {0, 1}) {
    bios.disk.sector(track_code, 1)[510] = 0x55;
    bios.disk.sector(track_code, 1)[511] = 0xAA;
  }
  static uint8_t track[kDirTrackBytes];
  int exit_code;
  std::string out = capture_stdout([&] { filing::refuse_msdos_disk(rules::load_dir_track(bios.run.io, 1, track)); }, &exit_code);
  EXPECT_EQ(out, "");
  EXPECT_EQ(exit_code, -1);
  out = capture_stdout([&] { filing::refuse_msdos_disk(rules::load_dir_track(bios.run.io, 0, track)); }, &exit_code);
  EXPECT_EQ(out, "This is an MSDOS format disk\n");
  EXPECT_EQ(exit_code, 1);
  // Only both bytes together are the signature.
  bios.disk.sector(0, 1)[511] = 0xAB;
  out = capture_stdout([&] { filing::refuse_msdos_disk(rules::load_dir_track(bios.run.io, 0, track)); }, &exit_code);
  EXPECT_EQ(exit_code, -1);
}

std::string write_header(const uint8_t* entry) {
  std::FILE* file = std::tmpfile();
  EXPECT_TRUE(write_kdsk_header(file, entry));
  std::rewind(file);
  // Larger than the forty bytes expected, so that a header that is too long shows in the size.
  char bytes[64];
  size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  return std::string(bytes, got);
}

TEST(KdskHeader, LayoutOfTheFortyBytes) {
  uint8_t entry[kEntryBytes];
  // Every byte holds its own offset, so a header byte tells which entry byte it was copied from.
  // The sizes add up to 4 + 11 + 11 + 14 = 40.
  for (int i = 0; i < kEntryBytes; ++i) entry[i] = static_cast<uint8_t>(i);
  std::string header = write_header(entry);
  ASSERT_EQ(header.size(), 40u);
  EXPECT_EQ(header.substr(0, 4), "KDSK");
  for (int i = 0; i < 11; ++i) EXPECT_EQ(uint8_t(header[4 + i]), i);          // type, name
  for (int i = 0; i < 11; ++i) EXPECT_EQ(uint8_t(header[15 + i]), 221 + i);   // 221..231
  for (int i = 0; i < 14; ++i) EXPECT_EQ(uint8_t(header[26 + i]), 236 + i);   // 236..249
}

TEST(KdskHeader, ReadBackFillsOnlyItsFields) {
  uint8_t source[kEntryBytes];
  // The XOR gives each offset its own value. The filler EEh used below would arise only at offset
  // 180, which the header does not carry, so a carried field left unread cannot pass by chance.
  for (int i = 0; i < kEntryBytes; ++i) source[i] = static_cast<uint8_t>(i ^ 0x5A);
  std::string header = write_header(source);
  std::FILE* file = std::tmpfile();
  std::fwrite(header.data(), 1, header.size(), file);
  // Data behind the header makes an overlong read visible in the file position.
  std::fputs("DATA", file);
  // The reader is called with the magic already passed. C also requires a reposition between
  // writing and reading the same stream.
  std::fseek(file, 4, SEEK_SET);
  uint8_t entry[kEntryBytes];
  std::memset(entry, 0xEE, sizeof entry);
  read_kdsk_header(file, entry);
  EXPECT_EQ(std::ftell(file), 40);
  for (int i = 0; i < kEntryBytes; ++i) {
    bool carried = i <= 10 || (i >= 221 && i <= 231) || (i >= 236 && i <= 249);
    EXPECT_EQ(entry[i], carried ? source[i] : 0xEE) << i;
  }
  std::fclose(file);
}

TEST(KdskHeader, ShortFileLeavesTheRestAsItWas) {
  std::FILE* file = std::tmpfile();
  // The literal is split because \x13AB would be read as one hex escape. Behind the magic the file
  // has three bytes: the type and two name characters.
  std::fputs("KDSK\x13" "AB", file);
  std::fseek(file, 4, SEEK_SET);
  uint8_t entry[kEntryBytes] = {};
  entry[5] = 0x77;
  entry[230] = 0x66;
  read_kdsk_header(file, entry);
  EXPECT_EQ(entry[0], 0x13);
  EXPECT_EQ(entry[1], 'A');
  EXPECT_EQ(entry[2], 'B');
  EXPECT_EQ(entry[5], 0x77);
  EXPECT_EQ(entry[230], 0x66);
  std::fclose(file);
}

}  // namespace

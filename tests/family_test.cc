// The directory model shared by both programs: the family told from entry 0,
// where each entry of a MasterDOS directory lies and which sectors it keeps
// from files, and what each type's entry bytes say.
#include <gtest/gtest.h>

#include <cstring>

#include "family_fixture.h"
#include "rules/family.h"

namespace {

// Entry counts follow from the track counts: 20 entries a track, less the two that track 4 sector
// 1 would hold once a track is added. So 5 tracks give 98, 39 give 778 and the limit of 80 gives
// 1598. A serial of -1 is expected for the families that keep none.
TEST(Family, ToldFromTheFirstEntry) {
  struct Case {
    const char* what;
    void (*make)(uint8_t* first);
    rules::Family family;
    std::string label;
    int serial;
    int directory_tracks;
    int entry_count;
  };
  const Case cases[] = {
      {"a blank disk", [](uint8_t*) {}, rules::Family::kSamdos, "", -1, 4, 80},
      {"SAMDOS's 7Fh", [](uint8_t* e) { e[210] = 0x7F; }, rules::Family::kSamdos, "", -1, 4, 80},
      {"FFh", [](uint8_t* e) { e[210] = 0xFF; }, rules::Family::kSamdos, "", -1, 4, 80},
      {"MasterDOS, no label, five tracks",
       [](uint8_t* e) {
         // An asterisk in byte 210 means no label: the family is still MasterDOS, but the expected
         // label is empty.
         std::memcpy(e + 210, "*         ", 10);
         e[252] = 0x34;
         e[253] = 0x12;
         e[255] = 1;
       },
       rules::Family::kMasterdos, "", 0x1234, 5, 98},
      {"MasterDOS label, bit 7 set in its bytes",
       [](uint8_t* e) {
         std::memcpy(e + 210, "GAMES     ", 10);
         // Turns the S of GAMES from 53h into D3h; the label must still read GAMES, so bit 7 may
         // not reach the text.
         e[214] |= 0x80;
         e[255] = 35;
       },
       rules::Family::kMasterdos, "GAMES", 0, 39, 778},
      {"an added-track count past the side: never past track 79",
       [](uint8_t* e) {
         e[210] = 'X';
         e[255] = 200;
       },
       rules::Family::kMasterdos, "X", 0, 80, 1598},
      {"BDOS: sixteen characters",
       [](uint8_t* e) {
         std::memcpy(e + 210, "HARD DISK ", 10);
         std::memcpy(e + 232, "BDOS", 4);
         // These six bytes continue the ten at 210, and the trailing space is dropped. They also
         // cover 252, 253 and 255, where MasterDOS has its serial and added tracks, so the
         // expected -1 and 4 show that label text is not taken for either.
         std::memcpy(e + 250, "VOL 1 ", 6);
       },
       rules::Family::kBdos, "HARD DISK VOL 1", -1, 4, 80},
  };
  for (const Case& c : cases) {
    uint8_t first[256] = {};
    c.make(first);
    rules::DiskKind kind = rules::disk_kind(first);
    EXPECT_EQ(kind.family, c.family) << c.what;
    EXPECT_EQ(kind.label, c.label) << c.what;
    EXPECT_EQ(kind.serial, c.serial) << c.what;
    EXPECT_EQ(kind.directory_tracks, c.directory_tracks) << c.what;
    EXPECT_EQ(kind.entry_count, c.entry_count) << c.what;
  }
}

TEST(Family, PlacesAndReservedSectorsOfAnAddedDirectory) {
  uint8_t first[256] = {};
  first[210] = 'M';
  first[255] = 2;  // tracks 0..5: 118 entries
  rules::DiskKind kind = rules::disk_kind(first);
  ASSERT_EQ(kind.entry_count, 118);
  DiskImage image;
  // Both ends of each stretch of the numbering: 0 and 79 on tracks 0 to 3, 80 and 97 on the
  // shortened track 4, 98 and 117 on track 5.
  for (int number : {0, 79, 80, 97, 98, 117}) {
    rules::Place place = rules::entry_place(number);
    EXPECT_EQ(place.number(), number);
    // The fixture's own account of where the entry lies.
    uint8_t* mine = masterdos_entry(image, number);
    EXPECT_EQ(entry_at(image, place.track_code, place.index), mine) << number;
  }
  uint8_t used[kSectorMapBytes] = {};
  rules::reserve_directory(kind, used);
  EXPECT_FALSE(map_bit(used, 0)) << "track 4 sector 1 stays a data sector";
  // Tracks 4 and 5 are map indexes 0 to 19; all but index 0 hold entries, which makes the 19
  // reserved sectors. Index 20 is track 6 sector 1, the first past the directory.
  for (int i = 1; i < 20; ++i) EXPECT_TRUE(map_bit(used, i)) << i;
  EXPECT_FALSE(map_bit(used, 20));
  EXPECT_EQ(rules::reserved_sector_count(kind), 19);
  first[255] = 0;
  // The marks of the larger directory must go first, or they would still count as used. With no
  // added track nothing is reserved and all data sectors are free.
  std::memset(used, 0, sizeof used);
  rules::reserve_directory(rules::disk_kind(first), used);
  EXPECT_EQ(rules::free_sector_count(used), kDataSectorCount);
}

// Each case writes one entry and states what entry_details must read from it; -1 marks a start,
// execute address or autorun line that the type or entry does not give. The same bytes mean
// different things by type: 221 is a name length for an array and a mode for a screen, and 242 to
// 244 hold an execute address for CODE but an autorun line for BASIC.
TEST(Family, EntryDetailsByType) {
  DiskImage image;
  struct Case {
    const char* what;
    void (*make)(DiskImage& image, uint8_t* e);
    std::string type_name;
    rules::DataForm form;
    uint32_t length;
    long start, execute, autorun;
    std::string array_name;
    int mode;
  };
  // In the ZX STRING ARRAY case the name comes from the start word D100h: the low five bits of D1h
  // are 17, and q is the 17th letter. In the ZX BASIC cases a last value of 9000 is an autorun
  // line, while 8000h means none.
  const Case cases[] = {
      {"SAM CODE as write mode stores it",
       [](DiskImage& d, uint8_t* e) { add_sam_file(d, e, "C", std::string(20000, 'c'), index_range(0, 40)); },
       "CODE", rules::DataForm::kSamChain, 20000, 32768, -1, -1, "", 0},
      {"SAM CODE with an execute address 491529",
       [](DiskImage& d, uint8_t* e) {
         add_sam_file(d, e, "C", "x", {0});
         // The start page counts from one lower than the execute page: 29 here and 30 in byte 242
         // both give 30 x 16384 + 9. Only the low five bits of 7Dh are the page.
         e[236] = 0x7D;  // page 29, offset 8009h: 491529
         e[237] = 0x09;
         e[242] = 30;    // 491529 = 30 x 16384 + 9
         e[243] = 0x09;
         e[244] = 0x80;
       },
       "CODE", rules::DataForm::kSamChain, 1, 491529, 491529, -1, "", 0},
      {"SAM BASIC, autorun line 10, protected and hidden",
       [](DiskImage& d, uint8_t* e) {
         // Type 16 with both flag bits set must still be named BASIC, so the flags are stripped
         // before the type is looked up.
         add_sam_file(d, e, "B", "b", {0}, 0x10 | 0x40 | 0x80);
         e[242] = 0;
         e[243] = 10;
         e[244] = 0;
       },
       "BASIC", rules::DataForm::kSamChain, 1, 32768, -1, 10, "", 0},
      {"SAM NUMBER ARRAY named abc",
       [](DiskImage& d, uint8_t* e) {
         add_sam_file(d, e, "A", "a", {0}, 17);
         e[221] = 3;
         std::memcpy(e + 222, "abc", 3);
       },
       "NUMBER ARRAY", rules::DataForm::kSamChain, 1, 32768, -1, -1, "abc", 0},
      {"SAM SCREEN$ in MODE 4",
       [](DiskImage& d, uint8_t* e) {
         add_sam_file(d, e, "S", "s", {0}, 20);
         // The stored mode is one less than the mode reported: 3 is MODE 4.
         e[221] = 3;
       },
       "SCREEN$", rules::DataForm::kSamChain, 1, 32768, -1, -1, "", 4},
      {"ZX BASIC, autorun 9000",
       [](DiskImage& d, uint8_t* e) { add_zx_file(d, e, 1, "Z", std::string(700, 'z'), {0, 1}, 0, 9000, 650); },
       "ZX BASIC", rules::DataForm::kZxChain, 700, -1, -1, 9000, "", 0},
      {"ZX BASIC, no autorun",
       [](DiskImage& d, uint8_t* e) { add_zx_file(d, e, 1, "Z", "z", {0}, 0, 0x8000, 1); },
       "ZX BASIC", rules::DataForm::kZxChain, 1, -1, -1, -1, "", 0},
      {"ZX STRING ARRAY q$",
       [](DiskImage& d, uint8_t* e) { add_zx_file(d, e, 3, "Z", "z", {0}, 0xD100); },
       "ZX STRING ARRAY", rules::DataForm::kZxChain, 1, -1, -1, -1, "q$", 0},
      {"ZX CODE at 32768 run at 32770",
       [](DiskImage& d, uint8_t* e) { add_zx_file(d, e, 4, "Z", std::string(70000, 'q'), index_range(0, 138), 32768, 32770); },
       "ZX CODE", rules::DataForm::kZxChain, 70000, 32768, 32770, -1, "", 0},
      {"ZX SCREEN$",
       [](DiskImage& d, uint8_t* e) { add_zx_file(d, e, 7, "Z", std::string(6912, 's'), index_range(0, 14), 16384); },
       "ZX SCREEN$", rules::DataForm::kZxChain, 6912, 16384, -1, -1, "", 0},
      {"a 48K snapshot with no length of its own",
       [](DiskImage& d, uint8_t* e) {
         add_zx_file(d, e, 5, "Z", std::string(49152, 'n'), index_range(0, 97));
         // With the length bytes cleared, the length must come from the type: 49152 is expected,
         // not the 97 x 510 = 49470 bytes the map's sectors could hold.
         e[210] = e[212] = e[213] = 0;
       },
       "ZX SNAPSHOT 48K", rules::DataForm::kZxChain, 49152, -1, -1, -1, "", 0},
      {"a 128K snapshot",
       [](DiskImage& d, uint8_t* e) {
         add_zx_file(d, e, 9, "Z", std::string(131073, 'n'), index_range(0, 258));
         e[210] = e[212] = e[213] = 0;
       },
       "ZX SNAPSHOT 128K", rules::DataForm::kZxChain, 131073, -1, -1, -1, "", 0},
      {"a microdrive file: its map's sectors",
       [](DiskImage& d, uint8_t* e) {
         add_zx_file(d, e, 6, "Z", "m", {0, 1, 2});
         // No length and no fixed size for the type, so the map's count decides: 3 sectors x 510
         // data bytes = 1530.
         e[210] = e[212] = e[213] = 0;
       },
       "ZX MICRODRIVE", rules::DataForm::kZxChain, 1530, -1, -1, -1, "", 0},
      {"a SPECIAL area: 512 bytes a sector",
       [](DiskImage& d, uint8_t* e) { add_area(d, e, 8, "CPM", "c", index_range(0, 40)); },
       "SPECIAL", rules::DataForm::kMapArea, 20480, -1, -1, -1, "", 0},
      {"a MasterDOS subdirectory",
       [](DiskImage&, uint8_t* e) {
         e[0] = 21;
         e[250] = 3;
       },
       "DIR", rules::DataForm::kNone, 0, -1, -1, -1, "", 0},
  };
  for (const Case& c : cases) {
    // Entry 1 is reused for each case and cleared first, so no byte of one case reaches the next.
    // Entry 0 stays free for add_sam_file to build in.
    uint8_t* e = masterdos_entry(image, 1);
    std::memset(e, 0, 256);
    c.make(image, e);
    rules::EntryDetails details = rules::entry_details(e);
    EXPECT_EQ(rules::type_name(details.type), c.type_name) << c.what;
    EXPECT_EQ(details.form, c.form) << c.what;
    EXPECT_EQ(details.length, c.length) << c.what;
    EXPECT_EQ(details.start, c.start) << c.what;
    EXPECT_EQ(details.execute, c.execute) << c.what;
    EXPECT_EQ(details.autorun_line, c.autorun) << c.what;
    EXPECT_EQ(details.array_name, c.array_name) << c.what;
    EXPECT_EQ(details.screen_mode, c.mode) << c.what;
  }
  uint8_t* e = image.entry(1);
  // The entry still holds the last case of the table, type 21, whose 40h bit is clear. A protected
  // case added at the end would fail here.
  EXPECT_TRUE(rules::is_protected(e) == false);
  e[0] = 0x10 | 0x40;
  EXPECT_TRUE(rules::entry_details(e).is_protected);
  EXPECT_FALSE(rules::entry_details(e).is_hidden);
}

TEST(Family, TheDateMasterdosKeeps) {
  uint8_t e[256] = {};
  e[0] = 19;
  // Day, month, year less 1900, hour, minute: 104 gives 2004.
  const uint8_t date[5] = {7, 9, 104, 12, 2};
  std::memcpy(e + 245, date, 5);
  EXPECT_EQ(rules::entry_details(e).date, "2004-09-07 12:02");
  e[246] = 13;  // no month 13: no date
  EXPECT_EQ(rules::entry_details(e).date, "");
}

TEST(Family, EveryTypeCodeHasAName) {
  EXPECT_EQ(rules::type_name(10), "OPENTYPE");
  EXPECT_EQ(rules::type_name(12), "UNIDOS DIR");
  EXPECT_EQ(rules::type_name(23), "DRIVER BOOT");
  EXPECT_EQ(rules::type_name(27), "TYPE 27");
  int known = 0;
  // Counts the known codes among 0 to 31, so a type added to the rules or taken from them must
  // change the 21 below. An unknown code such as 27 still gets a name made from its number.
  for (int type = 0; type < 32; ++type) known += rules::is_known_type(type);
  EXPECT_EQ(known, 21);
}

}  // namespace

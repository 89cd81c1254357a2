// Disks other Sam disk systems wrote, put through both programs: an erase
// and a write leave every other entry and every other file's bytes as they
// were, and the sectors of a MasterDOS directory's added tracks are never
// given to a file.
#include <gtest/gtest.h>

#include <cstring>

#include "disk/layout.h"
#include "family_fixture.h"

namespace {

// A MasterDOS disk whose directory has 4 + extra tracks, every entry a
// one-sector file: entry 0 in track 4 sector 1 (where a boot file begins),
// the others past the added tracks.
DiskImage full_masterdos_disk(int extra_tracks, int* entry_count) {
  DiskImage image;
  int count = (4 + extra_tracks) * 20 - 2;
  int first_free = extra_tracks * 10;  // the first map index past the directory
  for (int n = 0; n < count; ++n) {
    add_sam_file(image, masterdos_entry(image, n), "F" + std::to_string(n),
                 pattern_data(300, n), {n == 0 ? 0 : first_free + n - 1});
  }
  make_masterdos(image, "MD DISK", 0x4242, static_cast<uint8_t>(extra_tracks));
  *entry_count = count;
  return image;
}

std::string entry_bytes(DiskImage& image, int n) {
  return std::string(reinterpret_cast<const char*>(masterdos_entry(image, n)), 256);
}

bool in_added_directory(int extra_tracks, int track_code, int sector) {
  return track_code >= 4 && track_code < 4 + extra_tracks && !(track_code == 4 && sector == 1);
}

TEST(FamilyWrite, AnEraseAndAWriteLeaveTheAddedDirectoryWhole) {
  for (int extra : {1, 35}) {
    for (bool with_zeddisk : {false, true}) {
      SCOPED_TRACE("extra tracks " + std::to_string(extra) + (with_zeddisk ? ", zeddisk" : ", zedcopy"));
      Workspace ws;
      int count = 0;
      DiskImage before = full_masterdos_disk(extra, &count);
      ws.write_image(before);
      std::string data = pattern_data(5000, 99);  // ten sectors
      ws.write_file("NEWFILE", data);
      RunResult run;
      if (with_zeddisk) {
        ASSERT_EQ(ws.zeddisk({"rm", "disk.img", "F5"}).exit_code, 0);
        run = ws.zeddisk({"put", "disk.img", "NEWFILE"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
      } else {
        run = ws.run({"/e", "F5", "/w", "NEWFILE"});
        EXPECT_EQ(run.out, "Erased F5        \n");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "zedcopy: drive 0 holds a MasterDOS directory of " +
                               std::to_string(count) +
                               " entries; zedcopy sees the first 80 and keeps the others' "
                               "sectors (zeddisk shows them all)\n");
      }
      DiskImage after = ws.image();
      for (int n = 0; n < count; ++n) {
        if (n == 5) continue;
        EXPECT_EQ(entry_bytes(after, n), entry_bytes(before, n)) << "entry " << n;
        if (n == 0) continue;
        EXPECT_EQ(std::memcmp(map_sector(after, extra * 10 + n - 1),
                              map_sector(before, extra * 10 + n - 1), 512), 0)
            << "data of entry " << n;
      }
      // The new file took the freed entry and sectors outside the directory.
      uint8_t* entry = masterdos_entry(after, 5);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(entry + 1), 10), "NEWFILE   ");
      for (int i = 0; i < 1560; ++i) {
        if (!map_bit(entry + 15, i)) continue;
        int track = i / 10 + 4;
        EXPECT_FALSE(in_added_directory(extra, track, i % 10 + 1)) << "map index " << i;
      }
      ws.write_file("NEWFILE", "");
      RunResult back = ws.zeddisk({"cat", "disk.img", "NEWFILE"});
      EXPECT_EQ(back.out, data);
    }
  }
}

}  // namespace

namespace {

// One disk of every kind of file the families write, each sound.
struct Fixture {
  std::string path;  // as ls prints it
  std::string data;  // what cat gives
  std::string line;  // its ls -l line from the type on
};

DiskImage every_family_file(std::vector<Fixture>* fixtures) {
  DiskImage image;
  int next = 20;  // map indexes past a two-track added directory
  int number = 0;
  auto take = [&next](int count) {
    std::vector<int> indexes = index_range(next, next + count);
    next += count;
    return indexes;
  };
  auto zx = [&](uint8_t type, const std::string& name, size_t length, uint16_t start,
                uint16_t last, uint16_t program) {
    std::string data = pattern_data(length, type);
    add_zx_file(image, masterdos_entry(image, number++), type, name, data,
                take(static_cast<int>((length + 509) / 510)), start, last, program);
    fixtures->push_back({name, data, ""});
    return masterdos_entry(image, number - 1);
  };
  std::string boot = pattern_data(900, 1);
  add_sam_file(image, masterdos_entry(image, number++), "BOOT", boot, {0, 20});
  next = 21;
  fixtures->push_back({"BOOT", boot, ""});
  zx(1, "zxbasic", 700, 0, 10, 600);
  zx(2, "zxnums", 40, 0x8100, 0, 0);
  zx(3, "zxstrs", 30, 0xC200, 0, 0);
  zx(4, "zxcode", 70000, 32768, 32770, 0);
  zx(7, "zxscreen", 6912, 16384, 0, 0);
  zx(10, "opentype", 1200, 0, 0, 0);
  zx(13, "created", 100, 0, 0, 0);
  uint8_t* snapshot = zx(5, "snap48", 49152, 0, 0, 0);
  snapshot[210] = snapshot[212] = snapshot[213] = 0;
  snapshot = zx(9, "snap128", 131073, 0, 0, 0);
  snapshot[210] = snapshot[212] = snapshot[213] = 0;
  uint8_t* drive = zx(6, "micro", 1530, 0, 0, 0);
  drive[210] = drive[212] = drive[213] = 0;
  uint8_t* execute = zx(11, "execute", 510, 0, 0, 0);
  execute[210] = execute[212] = execute[213] = 0;
  // MasterBASIC's compression: the entry keeps the length once expanded.
  std::string packed = pattern_data(1521, 3);
  uint8_t* screen = masterdos_entry(image, number++);
  add_sam_file(image, screen, "PACKED", packed, take(3), 20);
  screen[220] |= 0x04;
  screen[239] = 1;  // 24617 bytes expanded
  screen[240] = 0x29;
  screen[241] = 0x20;
  fixtures->push_back({"PACKED", packed, ""});
  // A CP/M area: its sectors whole.
  std::string area = pattern_data(40 * 512, 4);
  add_area(image, masterdos_entry(image, number++), 8, "CPM", area, take(40));
  fixtures->push_back({"CPM", area, ""});
  // A subdirectory and a file in it, its date kept.
  uint8_t* games = masterdos_entry(image, number++);
  std::memset(games, 0, 256);
  games[0] = 21;
  std::memcpy(games + 1, "GAMES     ", 10);
  games[250] = 7;
  std::string elite = pattern_data(3000, 5);
  // Erased entries up to an added one (the type cleared, the name kept).
  for (int erased = number; erased < 85; ++erased) {
    std::memcpy(masterdos_entry(image, erased) + 1, "ERASED    ", 10);
  }
  uint8_t* in_games = masterdos_entry(image, 85);
  add_sam_file(image, in_games, "ELITE", elite, take(6));
  in_games[254] = 7;
  const uint8_t date[5] = {24, 12, 126, 9, 30};
  std::memcpy(in_games + 245, date, 5);
  fixtures->push_back({"GAMES/ELITE", elite, ""});
  make_masterdos(image, "FAMILIES", 0x1234, 2);
  return image;
}

TEST(FamilyRead, EveryFileAsItsSystemMeansIt) {
  Workspace ws;
  std::vector<Fixture> fixtures;
  DiskImage image = every_family_file(&fixtures);
  ws.write_image(image);
  RunResult run = ws.zeddisk({"ls", "-l", "disk.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "TYPE                       SECTORS   LENGTH TRACK SECTOR FLAGS NAME         DETAILS\n"
            "CODE (SAM)                       2      900     4      1 ---   BOOT         start 32768\n"
            "ZX BASIC (+D)                    2      700     6      2 ---   zxbasic      autorun 10\n"
            "ZX NUMBER ARRAY (+D)             1       40     6      4 ---   zxnums       array a\n"
            "ZX STRING ARRAY (+D)             1       30     6      5 ---   zxstrs       array b$\n"
            "ZX CODE (+D)                   138    70000     6      6 ---   zxcode       start 32768, execute 32770\n"
            "ZX SCREEN$ (+D)                 14     6912    20      4 ---   zxscreen     start 16384\n"
            "OPENTYPE (+D)                    3     1200    21      8 ---   opentype\n"
            "UNIDOS CREATE (UniDOS)           1      100    22      1 ---   created\n"
            "ZX SNAPSHOT 48K (+D)            97    49152    22      2 ---   snap48\n"
            "ZX SNAPSHOT 128K (+D)          258   131073    31      9 ---   snap128\n"
            "ZX MICRODRIVE (+D)               3     1530    57      7 ---   micro\n"
            "ZX EXECUTE (+D)                  1      510    57     10 ---   execute\n"
            "SCREEN$ (SAM)                    3    24617    58      1 --C   PACKED       start 32768, mode 1, compressed\n"
            "SPECIAL (+D)                    40    20480    58      4 ---   CPM\n"
            "DIR (MasterDOS)                  0        0     0      0 ---   GAMES        directory 7\n"
            "CODE (SAM)                       6     3000    62      4 ---   GAMES/ELITE  start 32768, 2026-12-24 09:30\n"
            "family: MasterDOS, directory of 6 tracks, 118 entries, serial 4660\n"
            "label: FAMILIES\n"
            "16 files, 570 sectors used, 971 free, 495201 bytes free for a new file\n");
  for (const Fixture& f : fixtures) {
    RunResult cat = ws.zeddisk({"cat", "disk.img", f.path});
    EXPECT_EQ(cat.exit_code, 0) << f.path << cat.err;
    EXPECT_EQ(cat.out.size(), f.data.size()) << f.path;
    EXPECT_TRUE(cat.out == f.data) << f.path;
  }
  run = ws.zeddisk({"check", "disk.img"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ws.image().bytes, image.bytes);
}

}  // namespace

namespace {

TEST(FamilyRead, JsonCarriesEachFamilysDetails) {
  Workspace ws;
  std::vector<Fixture> fixtures;
  ws.write_image(every_family_file(&fixtures));
  RunResult run = ws.zeddisk({"ls", "--json", "disk.img", "GAMES/*", "zxcode"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const char* part :
       {"\"family\": \"MasterDOS\", \"directory_tracks\": 6, \"entries\": 118, \"serial\": 4660",
        "{\"name\": \"zxcode\", \"name_hex\": \"7a78636f646520202020\", \"entry\": 4, "
        "\"type\": 4, \"type_name\": \"ZX CODE\", \"sectors\": 138, \"length\": 70000",
        "\"start\": 32768, \"execute\": 32770",
        "{\"name\": \"GAMES/ELITE\", \"name_hex\": \"454c4954452020202020\", \"entry\": 85",
        "\"date\": \"2026-12-24 09:30\", \"directory_number\": null, \"subdirectory\": 7}"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
}

TEST(FamilyCheck, DamageAndWhatTheSystemTolerates) {
  struct Case {
    const char* what;
    void (*damage)(DiskImage& image);
    std::string out;
    int exit_code;  // without --strict; with it, 1 for every case
  };
  const Case cases[] = {
      {"a ZX header that names more bytes than the chain holds",
       [](DiskImage& d) {
         uint8_t* e = masterdos_entry(d, 4);
         e[212] = 0x80;  // 80000 bytes
         e[213] = 0x38;
         e[210] = 1;
       },
       "zxcode: its ZX header's length 80000 is more than its 138 sectors hold\n", 1},
      {"a subdirectory inside itself",
       [](DiskImage& d) { masterdos_entry(d, 14)[254] = 7; },
       "GAMES: its subdirectories hold each other in a loop\n"
       "GAMES/ELITE: its subdirectories hold each other in a loop\n", 1},
      {"a ZX file whose map disagrees with its chain",
       [](DiskImage& d) { set_map_bit(masterdos_entry(d, 1) + 15, 1500); },
       "zxbasic: warning: its chain differs from its sector map\n", 0},
      {"a MasterDOS file whose count disagrees with its chain",
       [](DiskImage& d) { masterdos_entry(d, 0)[12] = 3; },
       "BOOT: warning: its chain has 2 sectors, its entry counts 3\n", 0},
      {"a map that claims the added directory",
       [](DiskImage& d) { set_map_bit(masterdos_entry(d, 13) + 15, 5); },
       "CPM: its map claims 1 sectors of the directory, the first at track 4, sector 6\n", 1},
      {"a chain that runs into the added directory",
       [](DiskImage& d) {
         uint8_t* last = map_sector(d, 20);  // BOOT's second sector
         last[510] = 5;
         last[511] = 3;
       },
       "BOOT: its chain links to track 5, sector 3, on the directory tracks\n", 1},
      {"more added tracks than MasterDOS writes",
       [](DiskImage& d) { d.entry(0)[255] = 36; },
       "", 1},
  };
  for (const Case& c : cases) {
    Workspace ws;
    std::vector<Fixture> fixtures;
    DiskImage image = every_family_file(&fixtures);
    c.damage(image);
    ws.write_image(image);
    RunResult run = ws.zeddisk({"check", "disk.img"});
    if (!c.out.empty()) {
      EXPECT_EQ(run.out, c.out) << c.what;
    }
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what << run.out;
    EXPECT_EQ(ws.zeddisk({"check", "--strict", "disk.img"}).exit_code, 1) << c.what;
    // Listing a damaged disk ends, whatever the damage.
    EXPECT_EQ(ws.zeddisk({"ls", "-l", "disk.img"}).exit_code, 0) << c.what;
  }
}

}  // namespace

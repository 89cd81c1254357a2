// Disks other Sam disk systems wrote, put through both programs: an erase
// and a write leave every other entry and every other file's bytes as they
// were, and the sectors of a MasterDOS directory's added tracks are never
// given to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

#include <zlib.h>

#include "disk/layout.h"
#include "family_fixture.h"

namespace {

// A MasterDOS disk whose directory has 4 + extra tracks, every entry a
// one-sector file: entry 0 in track 4 sector 1 (where a boot file begins),
// the others past the added tracks.
DiskImage full_masterdos_disk(int extra_tracks, int* entry_count) {
  // An entry takes 256 bytes, so a track of ten sectors holds 20. Track 4 sector 1 is no directory
  // sector, which costs two entries: one added track gives 5 * 20 - 2 = 98, and 35 give 778. The
  // formula needs at least one added track.
  DiskImage image;
  int count = (4 + extra_tracks) * 20 - 2;
  // Map index 0 is track 4 sector 1 and each track takes ten indexes, so the added tracks cover
  // 0..extra_tracks * 10 - 1. Entry 0 gets index 0, the one sector there that a file may use;
  // entry n gets first_free + n - 1.
  int first_free = extra_tracks * 10;  // the first map index past the directory
  for (int n = 0; n < count; ++n) {
    add_sam_file(image, masterdos_entry(image, n), "F" + std::to_string(n),
                 pattern_data(300, n), {n == 0 ? 0 : first_free + n - 1});
  }
  // The label and the count of added tracks sit in entry 0 beside its file, so they are set once
  // that file's entry has been laid out.
  make_masterdos(image, "MD DISK", 0x4242, static_cast<uint8_t>(extra_tracks));
  *entry_count = count;
  return image;
}

std::string entry_bytes(DiskImage& image, int n) {
  return std::string(reinterpret_cast<const char*>(masterdos_entry(image, n)), 256);
}

bool in_added_directory(int extra_tracks, int track_code, int sector) {
  // Track 4 sector 1 is left out because it belongs to files. With one added track, sectors 2..10
  // of track 4 are directory; with 35 the range runs to track 38, so it stays on side 0.
  return track_code >= 4 && track_code < 4 + extra_tracks && !(track_code == 4 && sector == 1);
}

TEST(FamilyWrite, AnEraseAndAWriteLeaveTheAddedDirectoryWhole) {
  // Entry 0 holds the added tracks' count too: a file written there keeps it.
  for (int victim : {5, 0}) {
  // One added track is the smallest case and 35 the largest that counts as sound: FamilyCheck
  // below expects a count of 36 to be reported as damage.
  for (int extra : {1, 35}) {
    for (bool with_zeddisk : {false, true}) {
      SCOPED_TRACE("extra tracks " + std::to_string(extra) + (with_zeddisk ? ", zeddisk" : ", zedcopy") +
                   ", entry " + std::to_string(victim));
      std::string victim_name = "F" + std::to_string(victim);
      Workspace ws;
      int count = 0;
      DiskImage before = full_masterdos_disk(extra, &count);
      ws.write_image(before);
      // The data and its nine-byte header make 5009 bytes. A chained sector carries 510 of them,
      // its last two bytes being the link, so the file needs ten sectors while the erased one
      // gives back just one. The other nine must be found among the free sectors, where a mistaken
      // allocation would hit the added directory.
      std::string data = pattern_data(5000, 99);  // ten sectors
      ws.write_file("NEWFILE", data);
      RunResult run;
      if (with_zeddisk) {
        ASSERT_EQ(ws.zeddisk({"rm", "disk.img", victim_name}).exit_code, 0);
        run = ws.zeddisk({"put", "disk.img", "NEWFILE"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
      } else {
        run = ws.run({"/e", victim_name, "/w", "NEWFILE"});
        EXPECT_EQ(run.out, "Erased " + victim_name + std::string(10 - victim_name.size(), ' ') + "\n");
        EXPECT_EQ(run.exit_code, 0);
        // zedcopy is expected to warn and go on: the exit code above is 0, and the count in the
        // message covers the added entries as well, 98 or 778 here.
        EXPECT_EQ(run.err, "zedcopy: drive 0 holds a MasterDOS directory of " +
                               std::to_string(count) +
                               " entries; zedcopy sees the first 80 and keeps the others' "
                               "sectors (zeddisk shows them all)\n");
      }
      DiskImage after = ws.image();
      for (int n = 0; n < count; ++n) {
        if (n == victim) continue;
        EXPECT_EQ(entry_bytes(after, n), entry_bytes(before, n)) << "entry " << n;
        // Entry 0 keeps its data at map index 0, outside the formula used below, which for n = 0
        // would name the last directory sector.
        if (n == 0) continue;
        EXPECT_EQ(std::memcmp(map_sector(after, extra * 10 + n - 1),
                              map_sector(before, extra * 10 + n - 1), 512), 0)
            << "data of entry " << n;
      }
      // The new file took the freed entry and sectors outside the directory.
      uint8_t* entry = masterdos_entry(after, victim);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(entry + 1), 10), "NEWFILE   ");
      // Bytes 252..255 of entry 0 hold values of the disk and not of its file, the count of added
      // tracks being byte 255. When the victim is entry 0 the loop above skips it, so this line
      // and the next are what shows that its count and label outlive the new file.
      EXPECT_EQ(std::memcmp(after.entry(0) + 252, before.entry(0) + 252, 4), 0);
      EXPECT_EQ(std::memcmp(after.entry(0) + 210, before.entry(0) + 210, 10), 0);
      // The map has 195 bytes, or 1560 bits: 760 for tracks 4..79 of side 0, then 800 for side 1.
      // From index 760 on, the track computed here is no real track code, but it is then 80 or
      // more and so lies past the added directory, which ends at track 38 at the latest.
      for (int i = 0; i < 1560; ++i) {
        if (!map_bit(entry + 15, i)) continue;
        int track = i / 10 + 4;
        EXPECT_FALSE(in_added_directory(extra, track, i % 10 + 1)) << "map index " << i;
      }
      // Emptying the host's copy first makes sure that the bytes compared next can come from the
      // image alone.
      ws.write_file("NEWFILE", "");
      RunResult back = ws.zeddisk({"cat", "disk.img", "NEWFILE"});
      EXPECT_EQ(back.out, data);
    }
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

// Builds one sound disk and records for each file that holds data the path and the bytes that cat
// must give. Entries are numbered in the order they are made: BOOT is 0, the ZX files 1..11,
// PACKED 12, CPM 13, GAMES 14 and ELITE 85. Tests below address them by these numbers, so a file
// added in the middle shifts their targets.
DiskImage every_family_file(std::vector<Fixture>* fixtures) {
  DiskImage image;
  int next = 20;  // map indexes past a two-track added directory
  int number = 0;
  // Hands out the next run of map indexes, so files lie one behind another and the order of the
  // calls fixes the start sectors in the expected listing. zxcode, for instance, begins at index
  // 25: track 25 / 10 + 4 = 6, sector 25 % 10 + 1 = 6.
  auto take = [&next](int count) {
    std::vector<int> indexes = index_range(next, next + count);
    next += count;
    return indexes;
  };
  // Adds one ZX file at the next entry and returns that entry, so that the caller can alter its
  // bytes. The sector count is the length over 510, rounded up: 700 bytes take 2 sectors, and 1530
  // bytes fill exactly 3, since no header precedes the data in the chain.
  auto zx = [&](uint8_t type, const std::string& name, size_t length, uint16_t start,
                uint16_t last, uint16_t program) {
    std::string data = pattern_data(length, type);
    add_zx_file(image, masterdos_entry(image, number++), type, name, data,
                take(static_cast<int>((length + 509) / 510)), start, last, program);
    fixtures->push_back({name, data, ""});
    return masterdos_entry(image, number - 1);
  };
  std::string boot = pattern_data(900, 1);
  // BOOT begins at map index 0, track 4 sector 1, inside the added tracks but open to files, and
  // goes on at index 20, the first sector past them. That uses up index 20, hence the step to 21
  // below.
  add_sam_file(image, masterdos_entry(image, number++), "BOOT", boot, {0, 20});
  next = 21;
  fixtures->push_back({"BOOT", boot, ""});
  zx(1, "zxbasic", 700, 0, 10, 600);
  // The high byte of the start value names an array: 0x81 is letter 1 of a number array, listed as
  // "a", and 0xC2 is letter 2 of a string array, listed as "b$".
  zx(2, "zxnums", 40, 0x8100, 0, 0);
  zx(3, "zxstrs", 30, 0xC200, 0, 0);
  // 70000 does not fit sixteen bits, so this file also covers the third length byte at 210: 70000
  // is 0x11170, with 0x1170 at bytes 212 and 213 and the 1 at 210.
  zx(4, "zxcode", 70000, 32768, 32770, 0);
  zx(7, "zxscreen", 6912, 16384, 0, 0);
  zx(10, "opentype", 1200, 0, 0, 0);
  zx(13, "created", 100, 0, 0, 0);
  uint8_t* snapshot = zx(5, "snap48", 49152, 0, 0, 0);
  // With its header length zeroed, the listing can reach 49152 only through the type: the 97
  // sectors could hold 49470 bytes. The 128K snapshot is treated alike, its 131073 bytes in 258
  // sectors that could hold 131580.
  snapshot[210] = snapshot[212] = snapshot[213] = 0;
  snapshot = zx(9, "snap128", 131073, 0, 0, 0);
  snapshot[210] = snapshot[212] = snapshot[213] = 0;
  uint8_t* drive = zx(6, "micro", 1530, 0, 0, 0);
  // No length is left here either, and for this type and the next it follows from the sectors: 3 *
  // 510 = 1530 and 1 * 510 = 510. Both files fill their last sector for that reason.
  drive[210] = drive[212] = drive[213] = 0;
  uint8_t* execute = zx(11, "execute", 510, 0, 0, 0);
  execute[210] = execute[212] = execute[213] = 0;
  // MasterBASIC's compression: the entry keeps the length once expanded.
  std::string packed = pattern_data(1521, 3);
  uint8_t* screen = masterdos_entry(image, number++);
  add_sam_file(image, screen, "PACKED", packed, take(3), 20);
  screen[220] |= 0x04;
  // The length is stored as a count of 16384-byte pages and a little-endian remainder: 1 * 16384 +
  // 0x2029 = 16384 + 8233 = 24617.
  screen[239] = 1;  // 24617 bytes expanded
  screen[240] = 0x29;
  screen[241] = 0x20;
  fixtures->push_back({"PACKED", packed, ""});
  // A CP/M area: its sectors whole.
  std::string area = pattern_data(40 * 512, 4);
  // An area has no links between its sectors, so each gives all of its 512 bytes, and 40 sectors
  // make 20480 bytes instead of 40 * 510.
  add_area(image, masterdos_entry(image, number++), 8, "CPM", area, take(40));
  fixtures->push_back({"CPM", area, ""});
  // A subdirectory and a file in it, its date kept.
  uint8_t* games = masterdos_entry(image, number++);
  std::memset(games, 0, 256);
  games[0] = 21;
  std::memcpy(games + 1, "GAMES     ", 10);
  // Byte 250 is the number a directory bears, and byte 254 of another entry names the directory it
  // lives in. ELITE below is tied to GAMES by the 7 in both places, not by its position.
  games[250] = 7;
  std::string elite = pattern_data(3000, 5);
  // Erased entries up to an added one (the type cleared, the name kept).
  for (int erased = number; erased < 85; ++erased) {
    std::memcpy(masterdos_entry(image, erased) + 1, "ERASED    ", 10);
  }
  uint8_t* in_games = masterdos_entry(image, 85);
  add_sam_file(image, in_games, "ELITE", elite, take(6));
  in_games[254] = 7;
  // Day, month, year counted from 1900, hour and minute: 126 stands for 2026, listed as 2026-12-24
  // 09:30.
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
  // The totals can be worked out by hand. Of 1560 sectors 570 are used, and the two added tracks
  // take 20 - 1 = 19 more, which leaves 971 free. One new file could fill 971 * 510 - 9 = 495201
  // bytes, the nine being its header. The 16 files are the listed entries, GAMES among them.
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
  // get copies every file but the subdirectory, each under its whole path.
  std::filesystem::create_directories(host_path(ws.path("out")));
  run = ws.zeddisk({"get", "-C", "out", "disk.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const Fixture& f : fixtures) {
    // The slash of the path is escaped in the host name, so the copy lands directly in "out" and
    // no GAMES folder is made, as the check below the loop confirms.
    std::string host = f.path == "GAMES/ELITE" ? "GAMES%2FELITE" : f.path;
    EXPECT_TRUE(ws.read_file("out/" + host) == f.data) << host;
  }
  EXPECT_FALSE(ws.exists("out/GAMES"));
  // Listing, reading, checking and copying out must leave the image byte for byte as it was.
  EXPECT_EQ(ws.image().bytes, image.bytes);
}

}  // namespace

namespace {

TEST(FamilyRead, JsonCarriesEachFamilysDetails) {
  Workspace ws;
  std::vector<Fixture> fixtures;
  ws.write_image(every_family_file(&fixtures));
  // Two patterns pick files out of the whole disk, one of them with a wildcard inside a
  // subdirectory. name_hex gives the ten raw name bytes of the entry, spaces included, so for
  // GAMES/ELITE it holds ELITE without the path.
  RunResult run = ws.zeddisk({"ls", "--json", "disk.img", "GAMES/*", "zxcode"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const char* part :
       {"\"family\": \"MasterDOS\", \"directory_tracks\": 6, \"entries\": 118, \"serial\": 4660",
        "{\"name\": \"zxcode\", \"name_hex\": \"7a78636f646520202020\", \"entry\": 4, "
        "\"type\": 4, \"type_name\": \"ZX CODE\", \"sectors\": 138, \"length\": 70000",
        "\"start\": 32768, \"execute\": 32770",
        "{\"name\": \"GAMES/ELITE\", \"name_hex\": \"454c4954452020202020\", \"entry\": 85",
        "\"date\": \"2026-12-24 09:30\", \"directory_number\": null, \"subdirectory\": 7, "
        "\"behind_end\": false}"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
}

TEST(FamilyCheck, DamageAndWhatTheSystemTolerates) {
  struct Case {
    const char* what;
    // Each damage alters a sound image in place before it is written. A plain function pointer is
    // enough because the lambdas in the table capture nothing.
    void (*damage)(DiskImage& image);
    std::string out;
    int exit_code;  // without --strict; with it, 1 for every case
  };
  // A disk that contradicts itself but still yields its files gets a warning and exit code 0; one
  // whose data cannot be trusted gets 1. Positions in the messages follow from the map index: bit
  // 5 is track 5 / 10 + 4 = 4, sector 5 % 10 + 1 = 6.
  const Case cases[] = {
      {"a ZX header that names more bytes than the chain holds",
       [](DiskImage& d) {
         // The three bytes make 0x13880, or 80000, against the 138 * 510 = 70380 bytes that the
         // chain of zxcode can hold.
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
       "zxbasic: warning: its map claims 1 sector its chain does not use\n", 0},
      {"a MasterDOS file whose count disagrees with its chain",
       [](DiskImage& d) { masterdos_entry(d, 0)[12] = 3; },
       "BOOT: warning: its chain has 2 sectors, its entry counts 3\n", 0},
      {"a map that claims the added directory",
       [](DiskImage& d) { set_map_bit(masterdos_entry(d, 13) + 15, 5); },
       "CPM: its map claims 1 sectors of the directory, the first at track 4, sector 6\n", 1},
      {"a chain that runs into the added directory",
       [](DiskImage& d) {
         // The last two bytes of a chained sector are the link, track and then sector. Track 5
         // belongs to the directory here, because two tracks were added.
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
    // A fresh workspace and image for each case keep one damage from adding to the next, so the
    // whole output of check can be compared.
    Workspace ws;
    std::vector<Fixture> fixtures;
    DiskImage image = every_family_file(&fixtures);
    c.damage(image);
    ws.write_image(image);
    RunResult run = ws.zeddisk({"check", "disk.img"});
    // The case with an empty text expects damage without pinning down the message, so its exit
    // code is what counts.
    if (!c.out.empty()) {
      EXPECT_EQ(run.out, c.out) << c.what;
    }
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what << run.out;
    EXPECT_EQ(ws.zeddisk({"check", "--strict", "disk.img"}).exit_code, 1) << c.what;
    // Listing a damaged disk ends, whatever the damage.
    RunResult ls = ws.zeddisk({"ls", "-l", "disk.img"});
    // The subdirectory that lies inside itself is the hard case: following its parents upwards
    // would go round for ever unless the listing notices the loop.
    EXPECT_EQ(ls.exit_code, 0) << c.what << ls.err;
  }
}

}  // namespace

namespace {

TEST(FamilyNotADisk, SaidAndLeftAlone) {
  std::string random_bytes(819200, '\0');
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. The
  // multiplication wraps at 32 bits, which is well defined for an unsigned type.
  uint32_t seed = 12345;
  for (char& byte : random_bytes) {
    seed = seed * 1103515245 + 12345;
    // Bits 16..23 are taken because the low bits of such a generator repeat after short cycles.
    byte = static_cast<char>(seed >> 16);
  }
  // An MS-DOS boot sector ends in 0x55 0xAA at bytes 510 and 511. Clearing the second makes sure
  // that chance cannot produce that signature and have the image refused for another reason than
  // the one expected.
  random_bytes[511] = 0;  // no MS-DOS signature
  struct Case {
    const char* what;
    std::string bytes;
    std::string why;
  };
  const Case cases[] = {
      {"10000 bytes of code", pattern_data(10000, 7),
       "10000 bytes, not a whole number of track sides of 5120 bytes"},
      {"819200 random bytes", random_bytes, "its files count "},
  };
  for (const Case& c : cases) {
    Workspace ws;
    ws.write_file("disk.img", c.bytes);
    ws.write_file("NEW", "new");
    // Reading and writing commands are put through the same refusal, which comes before anything
    // reaches standard output or the image.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"ls", "-l", "disk.img"}, {"check", "disk.img"},
          {"put", "disk.img", "NEW"}, {"rm", "disk.img", "*"}, {"label", "disk.img", "X"}}) {
      RunResult run = ws.zeddisk(args);
      EXPECT_EQ(run.exit_code, 1) << c.what << " " << args[0];
      EXPECT_EQ(run.out, "") << c.what << " " << args[0];
      EXPECT_EQ(run.err.find("zeddisk: disk.img: not a Sam disk: " + c.why), 0u)
          << c.what << " " << args[0] << ": " << run.err;
      EXPECT_NE(run.err.find("(--any reads it all the same)\n"), std::string::npos);
    }
    EXPECT_TRUE(ws.read_file("disk.img") == c.bytes) << c.what;
    RunResult any = ws.zeddisk({"ls", "--any", "disk.img"});
    // With --any the bytes are read as a directory whatever they are, so either exit code may come
    // out; what matters is that the refusal is gone.
    EXPECT_TRUE(any.exit_code == 0 || any.exit_code == 1) << c.what;
    EXPECT_EQ(any.err.find("not a Sam disk"), std::string::npos) << any.err;
    // The old spelling still reads it, and says the new one.
    RunResult forced = ws.zeddisk({"ls", "--force", "disk.img"});
    EXPECT_EQ(forced.exit_code, any.exit_code) << c.what;
    EXPECT_EQ(forced.out, any.out) << c.what;
    EXPECT_EQ(forced.err.find("zeddisk: note: --force here is now spelled --any"), 0u)
        << forced.err;
    // put's --force replaces files: it reads no such image.
    EXPECT_EQ(ws.zeddisk({"put", "--force", "disk.img", "NEW"}).exit_code, 1) << c.what;
  }
}

}  // namespace

namespace {

TEST(FamilyWrite, ProtectedFilesAndSubdirectoriesStay) {
  Workspace ws;
  std::vector<Fixture> fixtures;
  DiskImage image = every_family_file(&fixtures);
  // Bit 0x40 of the type byte marks a protected file, and the type itself stays in the lower bits.
  masterdos_entry(image, 0)[0] |= 0x40;  // BOOT protected
  ws.write_image(image);
  ws.write_file("BOOT", "a new boot");
  struct Step {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Step refused[] = {
      {{"rm", "disk.img", "BOOT"}, 1,
       "zeddisk: disk.img: BOOT is protected (--unprotect erases it all the same)\n"},
      {{"put", "--force", "disk.img", "BOOT"}, 1,
       "zeddisk: disk.img: BOOT is protected (--unprotect replaces it all the same)\n"},
      {{"rm", "disk.img", "GAMES"}, 1, "zeddisk: disk.img: GAMES is a directory that holds files\n"},
      {{"cat", "disk.img", "GAMES"}, 1,
       "zeddisk: disk.img: GAMES: a directory, which holds no data of its own\n"},
      {{"cat", "--header", "disk.img", "zxcode"}, 1,
       "zeddisk: disk.img: zxcode: a ZX CODE (+D) file has no KDSK header (--header is for the "
       "SAM types)\n"},
  };
  // The image is compared after each step, so a command that refuses only after a partial write
  // would fail here, and each step starts from the same disk.
  for (const Step& step : refused) {
    RunResult run = ws.zeddisk(step.args);
    EXPECT_EQ(run.exit_code, step.exit_code) << step.args[0];
    EXPECT_EQ(run.err, step.err) << step.args[0];
    EXPECT_TRUE(ws.image().bytes == image.bytes) << step.args[0];
  }
  // Asked for, they are done; the other files stay whole.
  RunResult run = ws.zeddisk({"put", "--force", "--unprotect", "disk.img", "BOOT"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "BOOT"}).out, "a new boot");
  // The file goes before its directory: GAMES alone was refused above while it held ELITE, and one
  // command may empty and then remove it.
  run = ws.zeddisk({"rm", "disk.img", "GAMES/ELITE", "GAMES"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const Fixture& f : fixtures) {
    if (f.path == "BOOT" || f.path == "GAMES/ELITE") continue;
    EXPECT_TRUE(ws.zeddisk({"cat", "disk.img", f.path}).out == f.data) << f.path;
  }
  EXPECT_EQ(ws.zeddisk({"check", "disk.img"}).exit_code, 0);
}

// A MasterDOS disk of one added track: GAMES (number 7) holds ELITE and
// ARCADE (number 9); a top-level ELITE beside them; entries 0..79 taken, so
// that what put adds lands in the added part.
DiskImage subdirectory_disk() {
  DiskImage image;
  // Turns an entry into a directory of type 21. The number goes to byte 250 and the directory it
  // lives in, 0 for the top level, to byte 254. Clearing the entry first also drops the sector map
  // of the file that stood there, so the sectors of F1 and F2 become free.
  auto directory = [&](int n, const char* name, uint8_t number, uint8_t inside) {
    uint8_t* entry = masterdos_entry(image, n);
    std::memset(entry, 0, 256);
    entry[0] = 21;
    std::memcpy(entry + 1, name, 10);
    entry[14] = 1;
    entry[250] = number;
    entry[254] = inside;
  };
  // The 80 files take map indexes 20..99, clear of the added track at 0..9, and fill entries
  // 0..79. Whatever put adds must then use entry 82 or a later one, as 80 and 81 hold the two
  // ELITE files.
  for (int n = 0; n < 80; ++n) {
    add_sam_file(image, masterdos_entry(image, n), "F" + std::to_string(n), pattern_data(100, n),
                 {20 + n});
  }
  directory(1, "GAMES     ", 7, 0);
  directory(2, "ARCADE    ", 9, 7);
  // Byte 254 alone moves a file into a subdirectory; neither its name nor its place in the
  // directory changes.
  masterdos_entry(image, 3)[254] = 7;  // F3 is GAMES/F3
  add_sam_file(image, masterdos_entry(image, 80), "ELITE", pattern_data(900, 80), {110, 111});
  masterdos_entry(image, 80)[254] = 7;
  add_sam_file(image, masterdos_entry(image, 81), "ELITE", pattern_data(700, 81), {112, 113});
  make_masterdos(image, "SUBDIRS", 0x2b2b, 1);
  return image;
}

// The image with entry n and the sectors of its map as they were before:
// what is left to differ is what else the write changed.
std::vector<uint8_t> all_but_entry(DiskImage after, DiskImage before, int n) {
  // Both images are taken by value, so the caller's copies stay as they are. The pointer reads the
  // map in the copy of the new image, which is why the entry may be put back only after the loop:
  // restored earlier, it would show the old map and the new file's sectors would be left in place.
  const uint8_t* map = masterdos_entry(after, n) + 15;
  for (int i = 0; i < 195 * 8; ++i) {
    if (map[i / 8] & (1 << (i % 8))) std::memcpy(map_sector(after, i), map_sector(before, i), 512);
  }
  std::memcpy(masterdos_entry(after, n), masterdos_entry(before, n), 256);
  return after.bytes;
}

// "GAMES/NEW" is NEW in the subdirectory GAMES, where MasterDOS saves a
// file: the entry as a top-level put makes it, byte 254 the subdirectory's
// number. "GAMES%2FNEW" is the one name "GAMES/NEW" outside every
// subdirectory, and the two never stand for each other.
TEST(FamilyWrite, PutIntoASubdirectory) {
  Workspace ws;
  DiskImage image = subdirectory_disk();
  ws.write_image(image);
  struct Put {
    std::string name;
    int entry;       // the entry it lands in
    int subdirectory;
    bool force;
  };
  const Put puts[] = {
      // Its first sector is track 4 sector 1, on the track of its entry.
      {"GAMES/NEW", 82, 7, false},
      {"GAMES/ARCADE/PAC", 83, 9, false},
      {"GAMES%2FNEW", 84, 0, false},
      {"GAMES/ELITE", 80, 7, true},  // replaces GAMES/ELITE alone
      {"ELITE", 81, 0, true},        // and the top-level ELITE alone
  };
  for (const Put& put : puts) {
    // Taken anew for each put, so a comparison covers the changes of that one command and not
    // those of the puts before it.
    DiskImage before = ws.image();
    ws.write_file("data", pattern_data(1500, put.entry));
    std::vector<std::string> args{"put", "--name", put.name, "disk.img", "data"};
    if (put.force) args.insert(args.begin() + 1, "--force");
    RunResult run = ws.zeddisk(args);
    ASSERT_EQ(run.exit_code, 0) << put.name << run.err;
    DiskImage after = ws.image();
    uint8_t* entry = masterdos_entry(after, put.entry);
    EXPECT_EQ(entry[254], put.subdirectory) << put.name;
    EXPECT_EQ(entry[0], 0x13) << put.name;
    // With the entry and the sectors it now claims set back, nothing may differ. This also shows
    // that a replacement leaves the other ELITE and its data alone.
    EXPECT_TRUE(all_but_entry(after, before, put.entry) == before.bytes) << put.name;
  }
  // Read back once all puts are done, so a later file that overwrote an earlier one would be
  // noticed. The pattern is seeded with the entry number, which makes the files differ.
  for (const Put& put : puts) {
    EXPECT_TRUE(ws.zeddisk({"cat", "disk.img", put.name}).out == pattern_data(1500, put.entry))
        << put.name;
  }
  // The same entry as a top-level put of the same file, but for byte 254.
  DiskImage final_image = ws.image();
  const uint8_t* top = masterdos_entry(final_image, 84);
  const uint8_t* inside = masterdos_entry(final_image, 82);
  for (int i = 0; i < 256; ++i) {
    // The names differ by intent, and so do the first track and sector at 13 and 14 and the map at
    // 15..209, as the files lie in different sectors. The sector count at 11 and 12 is compared,
    // since both files hold 1500 bytes.
    if (i == 254 || (i >= 1 && i <= 10) || (i >= 13 && i <= 209)) continue;
    EXPECT_EQ(inside[i], top[i]) << "byte " << i;
  }
  // The star also matches across a slash, and the names come in directory order: entries 1, 2, 3,
  // 80, 82, 83 and 84.
  RunResult run = ws.zeddisk({"ls", "disk.img", "GAMES*"});
  EXPECT_EQ(run.out, "GAMES\nGAMES/ARCADE\nGAMES/F3\nGAMES/ELITE\nGAMES/NEW\n"
                     "GAMES/ARCADE/PAC\nGAMES%2FNEW\n");
  EXPECT_EQ(ws.zeddisk({"ls", "disk.img", "GAMES/N*"}).out, "GAMES/NEW\n");
  EXPECT_EQ(ws.zeddisk({"ls", "disk.img", "GAMES%2F*"}).out, "GAMES%2FNEW\n");
  EXPECT_TRUE(ws.zeddisk({"cat", "disk.img", "GAMES/F3"}).out == pattern_data(100, 3));
  // F3 now lives in GAMES, so its bare name no longer finds it.
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "F3"}).exit_code, 1);
  EXPECT_EQ(ws.zeddisk({"check", "disk.img"}).out, "");
}

TEST(FamilyWrite, PutIntoNoSuchSubdirectoryChangesNothing) {
  Workspace ws;
  DiskImage image = subdirectory_disk();
  ws.write_image(image);
  ws.write_file("data", "x");
  const std::pair<std::string, std::string> refused[] = {
      {"NOPE/X", "zeddisk: disk.img: no subdirectory NOPE to put NOPE/X into\n"},
      // ARCADE lives in GAMES, not at the top.
      {"ARCADE/X", "zeddisk: disk.img: no subdirectory ARCADE to put ARCADE/X into\n"},
      // F3 is a file, not a subdirectory.
      {"GAMES/F3/X", "zeddisk: disk.img: no subdirectory GAMES/F3 to put GAMES/F3/X into\n"},
      {"GAMES/ELITE",
       "zeddisk: disk.img: GAMES/ELITE is already on the disk (--force replaces it)\n"},
      {"GAMES/", "zeddisk: GAMES/: a name in a subdirectory is SUBDIR/NAME, no part of it empty\n"},
      {"/X", "zeddisk: /X: a name in a subdirectory is SUBDIR/NAME, no part of it empty\n"},
      {"GAMES//X",
       "zeddisk: GAMES//X: a name in a subdirectory is SUBDIR/NAME, no part of it empty\n"},
      {"GAMES/ELEVENCHARS",
       "zeddisk: GAMES/ELEVENCHARS: a disk name has ten characters at most\n"},
  };
  for (const auto& [name, err] : refused) {
    // Each name is tried against the same untouched image, so the refusals do not depend on their
    // order. The messages name the path as it was given.
    RunResult run = ws.zeddisk({"put", "--name", name, "disk.img", "data"});
    EXPECT_EQ(run.exit_code, 1) << name;
    EXPECT_EQ(run.err, err) << name;
    EXPECT_TRUE(ws.image().bytes == image.bytes) << name;
  }
  // A directory numbered 0 marks no subdirectory a file can live in.
  masterdos_entry(image, 1)[250] = 0;
  ws.write_image(image);
  RunResult run = ws.zeddisk({"put", "--name", "GAMES/X", "disk.img", "data"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("GAMES bears the number 0"), std::string::npos) << run.err;
  EXPECT_TRUE(ws.image().bytes == image.bytes);
}

// With the 80 entries of tracks 0..3 taken, a new file goes into an added
// entry, and its sectors outside the added tracks.
TEST(FamilyWrite, PutFillsTheWholeDirectory) {
  Workspace ws;
  int count = 0;
  DiskImage image = full_masterdos_disk(1, &count);
  // One added track gives entries 0..97, all in use until now. Clearing 90 makes room for the new
  // file; clearing 91 too leaves an end entry behind it once 90 is taken.
  std::memset(masterdos_entry(image, 90), 0, 256);  // a free added entry
  std::memset(masterdos_entry(image, 91), 0, 256);
  ws.write_image(image);
  ws.write_file("ADDED", pattern_data(2000, 3));
  RunResult run = ws.zeddisk({"put", "disk.img", "ADDED"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  DiskImage after = ws.image();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(masterdos_entry(after, 90) + 1), 10), "ADDED     ");
  // The entries behind the end, 92..97, are compared as well: put must neither clear them nor
  // close the gap at 91.
  for (int n = 0; n < count; ++n) {
    if (n != 90) {
      EXPECT_EQ(entry_bytes(after, n), entry_bytes(image, n)) << n;
    }
  }
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "ADDED"}).out, pattern_data(2000, 3));
  run = ws.zeddisk({"ls", "disk.img"});
  // 0..90; 91 is the end, and 92..97 are listed behind it.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 97);
  EXPECT_EQ(ws.zeddisk({"check", "disk.img"}).exit_code, 0);  // entries past the end: notes
}

TEST(FamilyLabel, EachFamilysLabel) {
  Workspace ws;
  DiskImage image;
  // These four bytes in entry 0 mark the disk as BDOS, whose label has room for 16 characters: ten
  // at bytes 210..219 and six more at 250..255. "SIXTEEN CHARS OK" is therefore split after
  // "SIXTEEN CH", and 17 characters are refused.
  std::memcpy(image.entry(0) + 232, "BDOS", 4);
  ws.write_image(image);
  RunResult run = ws.zeddisk({"label", "disk.img", "SIXTEEN CHARS OK"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  DiskImage after = ws.image();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after.entry(0) + 210), 10), "SIXTEEN CH");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after.entry(0) + 250), 6), "ARS OK");
  EXPECT_EQ(ws.zeddisk({"label", "disk.img"}).out, "SIXTEEN CHARS OK\n");
  run = ws.zeddisk({"ls", "-l", "disk.img"});
  // On an empty disk all 1560 sectors past the directory are free, and one file could hold 1560 *
  // 510 - 9 = 795591 bytes.
  EXPECT_EQ(run.out,
            "family: BDOS, directory of 4 tracks, 80 entries\n"
            "label: SIXTEEN CHARS OK\n"
            "0 files, 0 sectors used, 1560 free, 795591 bytes free for a new file\n");
  EXPECT_EQ(ws.zeddisk({"label", "disk.img", "SEVENTEEN CHARS!!"}).exit_code, 1);
  EXPECT_EQ(ws.zeddisk({"check", "disk.img"}).exit_code, 0);
  // A label of control bytes is shown escaped, never sent to the terminal.
  DiskImage controls;
  // The bytes after 0x01 are the terminal sequence that clears the screen. The output keeps its
  // printable part and escapes the two control bytes, so the sequence loses its effect, and the
  // spaces that pad the label are dropped.
  std::memcpy(controls.entry(0) + 210, "\x01\x1b[2JXY     ", 10);
  ws.write_image(controls);
  EXPECT_EQ(ws.zeddisk({"label", "disk.img"}).out, "%01%1B[2JXY\n");
  EXPECT_NE(ws.zeddisk({"ls", "-l", "disk.img"}).out.find("label: %01%1B[2JXY\n"), std::string::npos);
}

// An empty label takes the label away, the family kept.
TEST(FamilyLabel, AnEmptyLabelKeepsTheFamily) {
  Workspace ws;
  DiskImage masterdos;
  make_masterdos(masterdos, "OLD NAME", 0x1234, 0);
  ws.write_image(masterdos);
  EXPECT_EQ(ws.zeddisk({"label", "disk.img", ""}).exit_code, 0);
  DiskImage after = ws.image();
  // A star followed by spaces stands for no label while the field stays in use, and the listing
  // then shows the default name. A disk without a family mark has nothing to keep, so the last
  // check finds its image unchanged.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after.entry(0) + 210), 10), "*         ");
  RunResult run = ws.zeddisk({"ls", "-l", "disk.img"});
  EXPECT_NE(run.out.find("family: MasterDOS"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("label: Masterdos\n"), std::string::npos) << run.out;  // as zedcopy shows it
  DiskImage samdos;
  ws.write_image(samdos);
  EXPECT_EQ(ws.zeddisk({"label", "disk.img", ""}).exit_code, 0);
  EXPECT_EQ(ws.image().bytes, samdos.bytes);
}

}  // namespace

namespace {

TEST(FamilyOrder, SideMajorImagesReadAndWrittenInTheirOwnOrder) {
  DiskImage image;
  image.add_file(0, "FIRST", pattern_data(3000, 1), index_range(0, 6));
  // Side 1 begins at map index 760, so 780 is its track 2, sector 1. Files on both sides are
  // needed because the two orders place the tracks differently: a reader that took one order for
  // the other would miss BACK.
  image.add_file(1, "BACK", pattern_data(4000, 2), index_range(780, 788));  // side 1
  Workspace ws;
  ws.write_image(image);
  RunResult run = ws.zeddisk({"convert", "--side-major", "disk.img", "plus-d.img"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(ws.read_file("plus-d.img") == side_major(image));
  for (const char* path : {"plus-d.img", "disk.img"}) {
    EXPECT_EQ(ws.zeddisk({"cat", path, "BACK"}).out, pattern_data(4000, 2)) << path;
    EXPECT_EQ(ws.zeddisk({"check", path}).exit_code, 0) << path;
  }
  // zedcopy reads it as the same disk.
  run = ws.run({"FIRST"}, {{"ZEDCOPY_DRIVE0", "plus-d.img"}});
  EXPECT_EQ(run.out, "File FIRST length 3000\n");
  EXPECT_EQ(ws.read_file("FIRST"), pattern_data(3000, 1));
  // A write lands in its own order: the same bytes as on the usual image.
  ws.write_file("NEW", pattern_data(1200, 9));
  ASSERT_EQ(ws.zeddisk({"put", "plus-d.img", "NEW"}).exit_code, 0);
  ASSERT_EQ(ws.zeddisk({"put", "disk.img", "NEW"}).exit_code, 0);
  // The same put was made on both images, so rearranging the usual one must give the other
  // exactly, directory, data and free sectors included.
  EXPECT_TRUE(ws.read_file("plus-d.img") == side_major(ws.image()));
  // And convert turns it back.
  ASSERT_EQ(ws.zeddisk({"convert", "plus-d.img", "back.img"}).exit_code, 0);
  EXPECT_TRUE(ws.read_file("back.img") == ws.read_file("disk.img"));
  EXPECT_EQ(ws.zeddisk({"convert", "--side-major", "disk.img", "x.dsk"}).exit_code, 1);
}

}  // namespace

namespace {

// Every name ls prints is taken back by cat, get, rm and put --name, and
// JSON gives both that text and the bytes.
TEST(FamilyNames, WhatLsPrintsIsAcceptedBack) {
  Workspace ws;
  DiskImage image;
  // The name holds a slash, a control byte and the escape sign itself. The percent sign has to be
  // escaped too, as %25, or a name that contained "%2F" could not be told from an escaped slash.
  // The second file covers a leading dot, printed as %2E.
  image.add_file(0, std::string("A/B\x01%"), "odd", {0});
  image.add_file(1, ".hidden", "dot", {1});
  ws.write_image(image);
  RunResult run = ws.zeddisk({"ls", "disk.img"});
  ASSERT_EQ(run.out, "A%2FB%01%25\n%2Ehidden\n");
  run = ws.zeddisk({"ls", "--json", "disk.img", "A%2FB%01%25"});
  EXPECT_NE(run.out.find("\"name\": \"A%2FB%01%25\", \"name_hex\": \"412f4201252020202020\""),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "A%2FB%01%25"}).out, "odd");
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "%2Ehidden"}).out, "dot");
  ws.write_file("new", "replaced");
  run = ws.zeddisk({"put", "--force", "--name", "A%2FB%01%25", "disk.img", "new"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "A%2FB%01%25"}).out, "replaced");
  // The escaped text given to put is turned back into the raw bytes before it is stored, padded
  // with spaces to ten.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ws.image().entry(0) + 1), 10),
            std::string("A/B\x01%     "));
  EXPECT_EQ(ws.zeddisk({"rm", "disk.img", "A%2FB%01%25", "%2Ehidden"}).exit_code, 0);
  EXPECT_EQ(ws.zeddisk({"ls", "disk.img"}).out, "");
}

}  // namespace

namespace {

// Appends the low byte first: the value 20 in two bytes becomes 0x14 0x00. With at most four bytes
// the shift stays at 24 or below, within the width of the type.
void put_le(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

struct ZipMember {
  std::string name;
  std::string data;
  bool deflated = false;
};

std::string raw_deflate(const std::string& data) {
  // The braces zero the allocator fields, which makes zlib use its own. The negative window size
  // asks for a bare deflate stream without the zlib header and checksum, the form a zip member
  // has.
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives an upper limit for the packed size, so a single call with Z_FINISH can
  // complete the stream. The string is then cut to what was written.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A zip archive, written here byte by byte: each member stored or deflated.
std::string zip_of(const std::vector<ZipMember>& members) {
  // Builds both halves in one pass: each member goes to the archive as header, name and data,
  // while its directory entry collects in a second string that is appended behind the last member.
  std::string out;
  std::string central;
  for (const ZipMember& member : members) {
    const std::string& data = member.data;
    std::string packed = member.deflated ? raw_deflate(data) : data;
    // The checksum covers the unpacked data, whether the member is stored or deflated.
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // Taken before anything of this member is appended, since the directory entry must name the
    // offset of the local header.
    uint32_t at = static_cast<uint32_t>(out.size());
    // These 26 bytes are the same in the local header and in the directory entry, so writing them
    // in one place keeps the two in agreement. They make a local header of 30 bytes and a
    // directory entry of 46, each followed by the name.
    auto common = [&](std::string& to) {
      put_le(to, 20, 2);  // version needed
      put_le(to, 0, 2);   // flags
      put_le(to, member.deflated ? 8 : 0, 2);
      put_le(to, 0, 4);   // time, date
      put_le(to, crc, 4);
      put_le(to, static_cast<uint32_t>(packed.size()), 4);
      put_le(to, static_cast<uint32_t>(data.size()), 4);
      put_le(to, static_cast<uint32_t>(member.name.size()), 2);
      put_le(to, 0, 2);   // extra
    };
    put_le(out, 0x04034b50, 4);
    common(out);
    out += member.name + packed;
    put_le(central, 0x02014b50, 4);
    put_le(central, 20, 2);  // version made by
    common(central);
    put_le(central, 0, 2);   // comment
    put_le(central, 0, 2);   // disk
    put_le(central, 0, 2);   // internal attributes
    put_le(central, 0, 4);   // external attributes
    put_le(central, at, 4);
    central += member.name;
  }
  uint32_t central_at = static_cast<uint32_t>(out.size());
  out += central;
  put_le(out, 0x06054b50, 4);
  // Two 16-bit disk numbers, both 0 in an archive of one part. The end record comes to 22 bytes, a
  // size the damage test below relies on.
  put_le(out, 0, 4);
  put_le(out, static_cast<uint32_t>(members.size()), 2);
  put_le(out, static_cast<uint32_t>(members.size()), 2);
  put_le(out, static_cast<uint32_t>(central.size()), 4);
  put_le(out, central_at, 4);
  put_le(out, 0, 2);
  return out;
}

// Overwrites bytes in place where put_le appends, so the whole range must already exist in the
// string.
void set_le(std::string& bytes, size_t at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

TEST(FamilyZip, OneDiskImageReadFromAnArchive) {
  DiskImage image;
  image.add_file(0, "GAME", pattern_data(3000, 4), index_range(0, 6));
  std::string raw(image.bytes.begin(), image.bytes.end());
  Workspace ws;
  ws.write_file("game.zip", zip_of({{"readme.txt", "hello"}, {"game.mgt", raw}}));
  std::string archive = ws.read_file("game.zip");
  RunResult run = ws.zeddisk({"cat", "game.zip", "GAME"});
  // A build without zip support answers with this advice, which is how the test learns of it and
  // skips instead of failing.
  if (run.err.find("unpack the disk image first") != std::string::npos) {
    GTEST_SKIP() << "built without zip archives";
  }
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out == pattern_data(3000, 4));
  EXPECT_EQ(run.err,
            "zeddisk: game.zip: a zip archive holding game.mgt (raw): read-only; zeddisk convert "
            "writes it out as an image of its own\n");
  run = ws.run({"GAME"}, {{"ZEDCOPY_DRIVE0", "game.zip"}});
  EXPECT_EQ(run.out, "File GAME length 3000\n");
  EXPECT_TRUE(ws.read_file("GAME") == pattern_data(3000, 4));
  // Nothing is written into the archive.
  ws.write_file("NEW", "new");
  EXPECT_EQ(ws.zeddisk({"put", "game.zip", "NEW"}).exit_code, 1);
  EXPECT_TRUE(ws.read_file("game.zip") == archive);
  // convert writes the disk out.
  ASSERT_EQ(ws.zeddisk({"convert", "game.zip", "out.img"}).exit_code, 0);
  EXPECT_TRUE(ws.read_file("out.img") == raw);

  struct Refused {
    const char* what;
    std::string archive;
    std::string why;
  };
  // Names are used to tell images from other members. The folder "notes/" is left out of the
  // message, and with two images none is picked on the user's behalf.
  const Refused refused[] = {
      {"no image", zip_of({{"readme.txt", "hello"}, {"notes/", ""}}),
       "a zip archive holding no disk image (readme.txt)"},
      {"two images", zip_of({{"a.mgt", raw}, {"b.mgt", raw}}),
       "a zip archive holding several disk images (a.mgt, b.mgt): unpack the one wanted first"},
  };
  for (const Refused& r : refused) {
    ws.write_file("other.zip", r.archive);
    run = ws.zeddisk({"ls", "other.zip"});
    EXPECT_EQ(run.exit_code, 1) << r.what;
    EXPECT_NE(run.err.find(r.why), std::string::npos) << r.what << ": " << run.err;
    EXPECT_TRUE(ws.read_file("other.zip") == r.archive) << r.what;
  }
}

// A deflated member is read as a stored one is; an archive whose entries do
// not hold together is no disk and is left as it was.
TEST(FamilyZip, DeflatedMembersAndArchivesThatDoNotHoldTogether) {
  DiskImage image;
  image.add_file(0, "GAME", pattern_data(3000, 7), index_range(0, 6));
  std::string raw(image.bytes.begin(), image.bytes.end());
  const std::string sound = zip_of({{"game.mgt", raw, true}});
  Workspace ws;
  ws.write_file("game.zip", sound);
  RunResult run = ws.zeddisk({"cat", "game.zip", "GAME"});
  if (run.err.find("unpack the disk image first") != std::string::npos) {
    GTEST_SKIP() << "built without zip archives";
  }
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out == pattern_data(3000, 7));

  // Counted back from the end: 22 bytes of end record, then 46 bytes of directory entry and the
  // eight letters of "game.mgt". The archive has no trailing comment, so these offsets are exact.
  const size_t entry = sound.size() - 22 - 46 - 8;  // the one central directory entry
  const size_t end = sound.size() - 22;
  // Works on a copy, so each damaged archive differs from the sound one in a single field. The
  // local header keeps its right values, and the damage lies in the directory alone.
  auto with = [&](size_t at, uint32_t value, int count) {
    std::string archive = sound;
    set_le(archive, at, value, count);
    return archive;
  };
  // The same entry 300 times over, each naming the one deflated member.
  std::string repeated = sound.substr(0, entry);
  for (int i = 0; i < 300; ++i) repeated += sound.substr(entry, 46 + 8);
  repeated += sound.substr(end);
  // The end record has to agree with the repeated entries or the archive would fail for another
  // reason: the two counts become 300 and the directory size 300 * 54 = 16200. Its offset still
  // holds, as the first entry has not moved.
  set_le(repeated, repeated.size() - 22 + 8, 300, 2);
  set_le(repeated, repeated.size() - 22 + 10, 300, 2);
  set_le(repeated, repeated.size() - 22 + 12, 300 * 54, 4);

  const std::string none = "a zip archive holding no disk image (game.mgt)";
  struct Damaged {
    const char* what;
    std::string archive;
    std::string why;
  };
  // Offsets into a directory entry are 8 flags, 10 method, 16 checksum, 20 packed size, 24
  // unpacked size and 42 local header; 16 in the end record is where the directory begins. The
  // first two false sizes stay whole multiples of 5120, so it takes unpacking to find them wrong.
  const Damaged damaged[] = {
      {"a CRC that does not check", with(entry + 16, 0x12345678, 4), none},
      {"longer than its stream unpacks to", with(entry + 24, 819200 + 5120, 4), none},
      {"shorter than its stream unpacks to", with(entry + 24, 819200 - 5120, 4), none},
      {"more than 16 MiB", with(entry + 24, (16 << 20) + 5120, 4), none},
      {"a method that is not deflate", with(entry + 10, 12, 2), none},
      {"encrypted", with(entry + 8, 1, 2), none},
      {"a local header past the end", with(entry + 42, 0xFFFFFF00, 4), none},
      {"packed data running past the end", with(entry + 20, 0x7FFFFFFF, 4), none},
      {"a central directory past the end", with(end + 16, 0xFFFFFF00, 4),
       "a zip archive holding no disk image (nothing)"},
      {"no end of the central directory", sound.substr(0, end),
       "a zip archive that cannot be read"},
      {"300 entries naming one member", repeated, "holding several disk images (game.mgt, "},
  };
  for (const Damaged& d : damaged) {
    ws.write_file("other.zip", d.archive);
    run = ws.zeddisk({"ls", "other.zip"});
    EXPECT_EQ(run.exit_code, 1) << d.what;
    EXPECT_NE(run.err.find(d.why), std::string::npos) << d.what << ": " << run.err;
    EXPECT_TRUE(ws.read_file("other.zip") == d.archive) << d.what;
  }
}

}  // namespace

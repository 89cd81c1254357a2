// Getting back what a disk has lost, run as a user runs zeddisk on images
// built here: erased files listed and put back, broken chains salvaged, a
// whole disk rescued into a new image, and a failing floppy imaged with
// retries through a scripted disk service.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>

#include "fake_bios.h"
#include "family_fixture.h"
#include "helpers.h"
#include "rules/salvage.h"
#include "test_support.h"
#include "zeddisk/floppy_read.h"

namespace {

// Only the type byte at the start of the directory entry is cleared. The name, length, sector map
// and data stay on the disk, and the undelete tests depend on finding them there.
void erase(DiskImage& image, int entry) { image.entry(entry)[0] = 0; }

// Sets the link of the sector at map index `index`.
void set_link(DiskImage& image, int index, int track_code, int sector) {
  // The last two bytes of a 512-byte sector link to the next one, track code first, then sector,
  // which leaves 510 bytes for the file. A link of 0, 0 ends the chain.
  uint8_t* at = map_sector(image, index);
  at[510] = static_cast<uint8_t>(track_code);
  at[511] = static_cast<uint8_t>(sector);
}

// An erased file whole, one partly overwritten by LATER, one whose first
// sector TAKER took.
DiskImage erased_disk(const std::string& game, const std::string& part) {
  // The order matters: LATER and TAKER are added only after the erasing, on sectors that the
  // erased entries still claim.
  DiskImage image;
  image.add_file(0, "KEEP", pattern(400, 1), {0});
  // A 9-byte header goes before the data, so 3000 bytes take 3009 / 510, rounded up, = 6 sectors.
  // The end of range is not included: 1 to 6 here.
  image.add_file(1, "GAME", game, range(1, 7));
  image.add_file(2, "PART", part, range(10, 16));
  image.add_file(4, "GONE", pattern(700, 4), {20, 21});
  erase(image, 1);
  erase(image, 2);
  erase(image, 4);
  // Map index 0 is track 4 sector 1, with ten sectors to a track, so 13 and 14 are track 5 sectors
  // 4 and 5: PART's fourth and fifth. The three before them hold 501 + 510 + 510 = 1521 bytes of
  // PART.
  image.add_file(3, "LATER", pattern(900, 5), {13, 14});
  // Index 20 is GONE's first sector, where its header was. Index 21 is untouched, yet the file
  // counts as gone rather than partly overwritten.
  image.add_file(5, "TAKER", pattern(300, 6), {20});
  return image;
}

TEST(ZeddiskErased, ListsEachErasedFileWithWhatIsLeft) {
  Workspace ws;
  ws.write_image(erased_disk(pattern(3000, 2), pattern(3000, 3)));
  RunResult run = ws.zeddisk({"ls", "--erased", "disk.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "STATE              TYPE                       SECTORS   LENGTH NAME        DETAILS\n"
            "whole              CODE                             6     3000 GAME\n"
            "partly overwritten CODE                             6     3000 PART        taken: "
            "track 5 side 0 sector 4 (LATER), track 5 side 0 sector 5 (LATER); 1521 bytes left "
            "before the first lost sector\n"
            "gone               CODE                             2      700 GONE        its first "
            "sector is taken by a later file; taken: track 6 side 0 sector 1 (TAKER)\n");
  // The pattern picks among the erased files by name: GAME and GONE match, PART must not show up
  // at all.
  RunResult some = ws.zeddisk({"ls", "--erased", "disk.img", "G*"});
  EXPECT_EQ(some.out.find("PART"), std::string::npos);
  EXPECT_NE(some.out.find("GONE"), std::string::npos);
  RunResult json = ws.zeddisk({"ls", "--erased", "--json", "disk.img"});
  EXPECT_EQ(json.exit_code, 0);
  // The type is 19 (CODE) although the entry's own type byte is now 0. The text compared stops
  // after the first taken sector, so the rest of the list is not checked here.
  EXPECT_NE(json.out.find("{\"name\": \"PART\", \"entry\": 2, \"state\": \"partly overwritten\", "
                          "\"type\": 19, \"type_name\": \"CODE\", \"sectors\": 6, \"length\": "
                          "3000, \"restorable_bytes\": 1521, \"taken\": [{\"track\": 5, \"side\": "
                          "0, \"sector\": 4, \"file\": \"LATER\"}"),
            std::string::npos)
      << json.out;
}

TEST(ZeddiskErased, UndeleteRestoresWholeAndRefusesWhatIsNot) {
  std::string game = pattern(3000, 2), part = pattern(3000, 3);
  Workspace ws;
  DiskImage before = erased_disk(game, part);
  ws.write_image(before);
  // Five names in one run: GAME can be restored and the other four are refused. A refusal makes
  // the exit code 1 but does not stop GAME from being restored. KEEP is refused because it is a
  // live file, not an erased one.
  RunResult run = ws.zeddisk({"undelete", "disk.img", "GAME", "PART", "GONE", "NONE", "KEEP"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "zeddisk: disk.img: PART: partly overwritten (taken: track 5 side 0 sector 4 (LATER), "
            "track 5 side 0 sector 5 (LATER); 1521 bytes left before the first lost sector): "
            "--partial restores what is left as a shorter file\n"
            "zeddisk: disk.img: GONE: cannot be restored: its first sector is taken by a later "
            "file; taken: track 6 side 0 sector 1 (TAKER)\n"
            "zeddisk: disk.img: no erased file named NONE\n"
            "zeddisk: disk.img: no erased file named KEEP\n");
  // GAME alone is back: its type byte, nothing else of the disk changed.
  DiskImage after = ws.image();
  // Starting from the image before the run and changing one byte also proves that the refused
  // names left no trace. 0x13 is 19, the CODE type.
  DiskImage expected = before;
  expected.entry(1)[0] = 0x13;
  EXPECT_TRUE(after.bytes == expected.bytes);
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "GAME"}).out, game);

  // PART is cut before its first lost sector. Its sixth sector is still intact, but is not used,
  // as the bytes before it are gone.
  RunResult partial = ws.zeddisk({"undelete", "--partial", "disk.img", "PART"});
  EXPECT_EQ(partial.exit_code, 0) << partial.err;
  EXPECT_EQ(partial.err,
            "zeddisk: disk.img: PART: restored shorter: 1521 of its 3000 bytes, in "
            "3 sectors\n");
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "PART"}).out, part.substr(0, 1521));
  // PART's old entry claimed two sectors that LATER now holds. A check with nothing to say shows
  // that the shortened file no longer conflicts with it.
  RunResult check = ws.zeddisk({"check", "disk.img"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
  // A live file of the name stands in the way.
  RunResult again = ws.zeddisk({"undelete", "disk.img", "GAME"});
  // GAME's type byte is set again, so it gets the same answer as a name that was never erased.
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "zeddisk: disk.img: no erased file named GAME\n");
}

TEST(ZeddiskErased, TheTypeIsToldFromTheFirstSector) {
  // A +D CODE file opens with its tape header: tape type 3 first.
  DiskImage image;
  // With the header, 1015 bytes come to 1024, just over two sectors of 510: the third sector holds
  // the last 4 bytes. The type to be restored is 4, the directory's number for what the tape
  // header calls 3.
  add_zx_file(image, image.entry(0), 4, "ZXCODE", pattern(1015, 9), {0, 1, 2}, 32768);
  add_sam_file(image, image.entry(1), "SCREEN", pattern(6912, 10), range(3, 17), 0x14);
  image.add_file(2, "ODD", pattern(100, 11), {17});
  map_sector(image, 17)[0] = 0x55;  // no type, and not what its header copy says
  // The erasing comes last, after ODD's first sector has been spoilt, so all three entries have
  // type 0 when undelete sees them.
  for (int e = 0; e < 3; ++e) erase(image, e);
  Workspace ws;
  ws.write_image(image);
  RunResult run = ws.zeddisk({"undelete", "disk.img", "ZXCODE", "SCREEN", "ODD"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "zeddisk: disk.img: ODD: cannot be restored: no type can be told from its "
            "first sector\n");
  DiskImage after = ws.image();
  // ODD's failure does not hold back the two named before it. Its own type byte stays 0, so it is
  // still an erased file.
  EXPECT_EQ(after.entry(0)[0], 4);
  EXPECT_EQ(after.entry(1)[0], 0x14);
  EXPECT_EQ(after.entry(2)[0], 0);
  EXPECT_TRUE(ws.zeddisk({"cat", "disk.img", "SCREEN"}).out == pattern(6912, 10));
  EXPECT_TRUE(ws.zeddisk({"cat", "disk.img", "ZXCODE"}).out == pattern(1015, 9));

  // The first entry's header copy holds the disk's label: the FileHeader's
  // length and start tell it is the file's.
  DiskImage labelled;
  labelled.add_file(0, "FIRST", pattern(800, 12), {0, 1});
  // The label takes ten characters, padded with blanks, at offset 210 of the first entry. Undelete
  // has to bring the file back without touching them, which the label command confirms at the end.
  std::memcpy(labelled.entry(0) + 210, "MYDISK    ", 10);
  erase(labelled, 0);
  ws.write_image(labelled);
  EXPECT_EQ(ws.zeddisk({"undelete", "disk.img", "FIRST"}).exit_code, 0);
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "FIRST"}).out, pattern(800, 12));
  EXPECT_EQ(ws.zeddisk({"label", "disk.img"}).out, "MYDISK\n");
}

// A 3000-byte file in map indexes 0..5 whose chain breaks after its third
// sector, each way a chain breaks.
TEST(ZeddiskSalvage, FollowsTheChainThenTheMap) {
  // The first three sectors hold bytes 0 to 1520 (501 + 510 + 510). What follows the break, 1521
  // to 2999, can only be found through the sector map in the directory entry.
  std::string data = pattern(3000, 7);
  // Index 2 is the file's third sector. Side 0 ends at track 79 and side 1 starts at code 128, so
  // 90 is no track at all.
  auto outside = [](DiskImage& d) { set_link(d, 2, 90, 1); };
  auto directory = [](DiskImage& d) { set_link(d, 2, 1, 3); };
  // Track 4 sector 2 is index 1, the file's own second sector. Following this link without
  // remembering the sectors passed would never end.
  auto loop = [](DiskImage& d) { set_link(d, 2, 4, 2); };
  // This is a valid end of chain, wrong only because 1521 of the 3000 bytes have been read by
  // then.
  auto early = [](DiskImage& d) { set_link(d, 2, 0, 0); };
  // Here the links into the sector are good but its contents are lost, its own link included. Its
  // 510 bytes become zeros, so that later bytes keep their offsets, and 3000 - 510 = 2490 are
  // salvaged.
  auto marked = [](DiskImage& d) { rules::fill_unreadable_mark(map_sector(d, 3)); };
  struct Case {
    const char* what;
    std::function<void(DiskImage&)> damage;
    int exit_code;
    std::string err;
    std::string recovered;
  } cases[] = {
      {"outside", outside, 0,
       "zeddisk: disk.img: F: its chain links outside the disk, to track 90, sector 1; salvaged "
       "3000 of 3000 bytes: 0-1520 from the chain, 1521-2999 from the map\n",
       data},
      {"directory", directory, 0,
       "zeddisk: disk.img: F: its chain links into the directory, to track 1, sector 3; salvaged "
       "3000 of 3000 bytes: 0-1520 from the chain, 1521-2999 from the map\n",
       data},
      {"loop", loop, 0,
       "zeddisk: disk.img: F: its chain links back to track 4, sector 2, a sector it has passed; "
       "salvaged 3000 of 3000 bytes: 0-1520 from the chain, 1521-2999 from the map\n",
       data},
      {"short", early, 0,
       "zeddisk: disk.img: F: its chain ends early; salvaged 3000 of 3000 bytes: 0-1520 from the "
       "chain, 1521-2999 from the map\n",
       data},
      {"unreadable", marked, 1,
       "zeddisk: disk.img: F: its sector at track 4, sector 4 cannot be read; salvaged 2490 of "
       "3000 bytes: 0-1520 from the chain, 1521-2030 missing (zeros), 2031-2999 from the map\n",
       data.substr(0, 1521) + std::string(510, '\0') + data.substr(2031)},
  };
  for (const Case& c : cases) {
    DiskImage image;
    image.add_file(0, "F", data, range(0, 6));
    c.damage(image);
    Workspace ws;
    ws.write_image(image);
    // Without --salvage a broken chain is an error and no file is left behind, not even a short
    // one.
    RunResult plain = ws.zeddisk({"get", "disk.img", "F"});
    EXPECT_EQ(plain.exit_code, 1) << c.what;
    EXPECT_FALSE(ws.exists("F")) << c.what;
    RunResult check = ws.zeddisk({"check", "disk.img"});
    EXPECT_EQ(check.exit_code, 1) << c.what;
    EXPECT_NE(check.err.find("zeddisk: disk.img: F: zeddisk get --salvage gets back what is left "
                             "of it\n"),
              std::string::npos)
        << c.what << check.err;
    RunResult run = ws.zeddisk({"get", "--salvage", "disk.img", "F"});
    // Salvage exits with 0 when it found every byte, even if the map had to help, and with 1 when
    // some are missing.
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_TRUE(ws.read_file("F") == c.recovered) << c.what;
    EXPECT_TRUE(ws.image().bytes == image.bytes) << c.what;
  }
}

TEST(ZeddiskSalvage, AWholeFileIsGotAsGetGetsIt) {
  DiskImage image;
  image.add_file(0, "F", pattern(1200, 8), range(0, 3));
  Workspace ws;
  ws.write_image(image);
  RunResult run = ws.zeddisk({"get", "--salvage", "disk.img", "F"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ws.read_file("F"), pattern(1200, 8));
}

TEST(ZeddiskRescue, EveryRecoverableFileIntoANewImage) {
  std::map<std::string, std::string> written = {
      {"WHOLE", pattern(1200, 11)},  {"BROKEN", pattern(3000, 12)}, {"CROSS1", pattern(1500, 13)},
      {"CROSS2", pattern(1500, 14)}, {"ERASED", pattern(900, 15)},  {"LOST1", pattern(2000, 16)},
      {"ZXCODE", pattern(1000, 17)}, {"AREA", pattern(1024, 18)},
  };
  DiskImage image;
  image.add_file(0, "WHOLE", written["WHOLE"], range(0, 3));
  // BROKEN starts at index 3, so index 5 is its third sector and the split falls at byte 1521
  // again.
  image.add_file(1, "BROKEN", written["BROKEN"], range(3, 9));
  set_link(image, 5, 90, 1);
  image.add_file(2, "CROSS1", written["CROSS1"], range(20, 23));
  // CROSS2's chain runs through CROSS1's last sector, which now holds its
  // data: CROSS1 is the one whose bytes are lost there.
  image.add_file(3, "CROSS2", written["CROSS2"], {30, 22, 31});
  image.add_file(4, "ERASED", written["ERASED"], {40, 41});
  erase(image, 4);
  add_zx_file(image, image.entry(5), 4, "ZXCODE", written["ZXCODE"], {60, 61}, 32768);
  // 1024 bytes fill two 512-byte sectors completely, which leaves no room for a header or links:
  // this file cannot be followed by a chain.
  add_area(image, image.entry(6), 8, "AREA", written["AREA"], {70, 71});
  image.add_file(7, "GONE", written["LOST1"], range(50, 54));
  // The name GONE is wiped along with the sector map. Rescue must find the chain by itself, from
  // index 50 (track 9 sector 1), and gives it the name LOST1, under which the expected bytes are
  // kept.
  std::memset(image.entry(7), 0, 256);  // the chain outlives its entry
  Workspace ws;
  ws.write_image(image);
  RunResult run = ws.zeddisk({"rescue", "disk.img", "out.img"});
  // Exit code 0 although files were damaged, because no byte was missing. The report lists the
  // live files first, then the erased one, then the lost chain, so ERASED comes after AREA despite
  // its lower entry.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "WHOLE: whole, 1200 of 1200 bytes\n"
            "BROKEN: salvaged, 3000 of 3000 bytes; its chain links outside the disk, to track 90, "
            "sector 1: 0-1520 from the chain, 1521-2999 from the map\n"
            "CROSS1: whole, 1500 of 1500 bytes; shares sectors with CROSS2: they are copied to "
            "each\n"
            "CROSS2: whole, 1500 of 1500 bytes; shares sectors with CROSS1: they are copied to "
            "each\n"
            "ZXCODE: whole, 1000 of 1000 bytes\n"
            "AREA: whole, 1024 of 1024 bytes\n"
            "ERASED: erased, 900 of 900 bytes; an erased file, whole\n"
            "LOST1: lost, 2000 of 2000 bytes; a lost chain from track 9 side 0 sector 1, CODE\n"
            "8 files rescued into out.img\n");
  EXPECT_TRUE(ws.image().bytes == image.bytes);
  // Kept for the last line of the test: equal bytes alone would not show that the image was
  // rewritten with the same contents.
  auto stamp = std::filesystem::last_write_time(ws.image_path());
  // The new image gives CROSS1 and CROSS2 sectors of their own, so the check finds no sharing in
  // it.
  RunResult check = ws.zeddisk({"check", "out.img"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  for (const auto& [name, bytes] : written) {
    // CROSS1's third sector starts at byte 501 + 510 = 1011 and holds its last 489 bytes. CROSS2's
    // second sector starts at its byte 501.
    std::string expected = bytes;
    // CROSS1's third sector holds CROSS2's second: its bytes there are CROSS2's.
    if (name == "CROSS1") expected = bytes.substr(0, 1011) + written["CROSS2"].substr(501, 489);
    EXPECT_TRUE(ws.zeddisk({"cat", "out.img", name}).out == expected) << name;
  }
  RunResult json = ws.zeddisk({"rescue", "--json", "--force", "disk.img", "out.img"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_NE(json.out.find("{\"name\": \"BROKEN\", \"source\": \"salvaged\", \"length\": 3000, "
                          "\"recovered\": 3000, \"note\": \"its chain links outside the disk, to "
                          "track 90, sector 1\", \"ranges\": [{\"from\": 0, \"to\": 1520, "
                          "\"source\": \"chain\"}, {\"from\": 1521, \"to\": 2999, \"source\": "
                          "\"map\"}]}"),
            std::string::npos)
      << json.out;
  // --force allows an existing image to be replaced, but not the one being rescued.
  RunResult into_itself = ws.zeddisk({"rescue", "--force", "disk.img", "disk.img"});
  EXPECT_EQ(into_itself.exit_code, 1);
  EXPECT_TRUE(ws.image().bytes == image.bytes);
  EXPECT_TRUE(std::filesystem::last_write_time(ws.image_path()) == stamp);
}

// A drive whose weak sectors fail a number of times before they read, and
// whose dead ones never do.
class FailingDrive : public FakeBios {
 public:
  // A positive number is the failures still to come, and each failed read takes one off. A
  // negative number is never counted down, so the sector stays dead. Sectors at 0 or not listed
  // read normally.
  std::map<std::tuple<int, int, int>, int> failures;  // (track, head, sector): times
  void disk_service(pc::Registers& regs) override {
    // The registers follow the BIOS disk service: function 2 in AH reads AL sectors. The sector
    // number is the low six bits of CL, as the top two belong to the track number.
    int track = regs.ch, head = regs.dh, sector = regs.cl & 0x3F;
    if (regs.ah == 2) {
      // A read of several sectors fails as a whole at the first bad one. With sectors 2 and 5 both
      // bad, a read of the full track uses up one failure of sector 2 and never gets to sector 5.
      for (int s = sector; s < sector + regs.al; ++s) {
        auto weak = failures.find({track, head, s});
        if (weak == failures.end() || weak->second == 0) continue;
        if (weak->second > 0) --weak->second;
        // A failed read does not reach the base class, so it is recorded here. This must come
        // before AH is overwritten with the status, since reads_of looks for requests with AH
        // still 2.
        requests.push_back({regs, 0x10});
        regs.ah = 0x10;
        return;
      }
    }
    FakeBios::disk_service(regs);
  }
  // Counts only reads of a single sector, failed ones included. Reads of a whole track are left
  // out.
  int reads_of(int track, int head, int sector) const {
    int count = 0;
    for (const Request& r : requests) {
      if (r.regs.ah == 2 && r.regs.ch == track && r.regs.dh == head && r.sector() == sector &&
          r.regs.al == 1) {
        ++count;
      }
    }
    return count;
  }
};

TEST(ZeddiskFloppy, RetriesFailingSectorsAndReportsTheDeadOnes) {
  FailingDrive drive;
  drive.disk.add_file(0, "GAME", pattern(3000, 21), range(0, 6));
  drive.failures[{4, 0, 2}] = 3;    // weak: GAME's second sector
  drive.failures[{4, 0, 5}] = -1;   // dead: GAME's fifth
  drive.failures[{40, 1, 7}] = -1;  // dead: no file's
  DiskImage original = drive.disk;
  zeddisk::FloppyRead read = zeddisk::read_floppy(drive.machine, 5);
  // Dead sectors do not end the reading: they are collected in unreadable, while failed_status
  // stays 0. The weak sector is not among them, since it read in the end.
  EXPECT_EQ(read.failed_status, 0);
  ASSERT_EQ(read.unreadable.size(), 2u);
  EXPECT_EQ(drive.reads_of(4, 0, 2), 3);  // the track read failed once, it twice more
  EXPECT_EQ(drive.reads_of(4, 0, 5), 5);
  EXPECT_EQ(drive.reads_of(4, 0, 6), 1);  // the rest of the track, each once
  std::vector<std::string> report = zeddisk::unreadable_report(read, 5);
  EXPECT_EQ(report, (std::vector<std::string>{
                        "track 4 side 0 sector 5: CRC error after 5 tries; in GAME",
                        "track 40 side 1 sector 7: CRC error after 5 tries; in no file"}));
  DiskImage expected = original;
  rules::fill_unreadable_mark(expected.sector(4, 5));
  // Side 1 is the track code plus 128. The marks fill the dead sectors, and the rest of the image
  // must match the floppy exactly.
  rules::fill_unreadable_mark(expected.sector(128 + 40, 7));
  EXPECT_TRUE(read.bytes == expected.bytes);

  // The image read tells its unreadable sectors: check and map show them,
  // and a salvage calls their bytes missing.
  Workspace ws;
  ws.write_image(expected);
  RunResult check = ws.zeddisk({"check", "disk.img"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("disk.img: track 4 side 0 sector 5 could not be read off the floppy "
                           "(GAME)\ndisk.img: track 40 side 1 sector 7 could not be read off the "
                           "floppy (no file)\n"),
            std::string::npos)
      << check.out;
  RunResult map = ws.zeddisk({"map", "disk.img"});
  EXPECT_EQ(map.exit_code, 1);
  // The fifth row starts more than 300 characters in, so this part ends before it and must show no
  // unreadable sector.
  EXPECT_EQ(map.out.substr(0, 200).find('x'), std::string::npos);
  // A row is one sector number across 80 tracks, 81 characters with its line end. Skipping the
  // heading and four rows gives sector 5: tracks 0 to 3 in use by the directory, x at track 4,
  // track 5 free.
  std::string row5 = map.out.substr(map.out.find('\n') + 1 + 4 * 81, 80);
  EXPECT_EQ(row5.substr(0, 6), "####x.") << map.out;
  // Sector 5 holds GAME's bytes from 501 + 3 * 510 = 2031 to 2540. The link to sector 6 was lost
  // with it, so the last 459 bytes come from the map.
  RunResult get = ws.zeddisk({"get", "--salvage", "disk.img", "GAME"});
  EXPECT_EQ(get.exit_code, 1);
  EXPECT_EQ(get.err,
            "zeddisk: disk.img: GAME: its sector at track 4, sector 5 cannot be read; "
            "salvaged 2490 of 3000 bytes: 0-2030 from the chain, 2031-2540 missing "
            "(zeros), 2541-2999 from the map\n");
}

TEST(ZeddiskFloppy, NoDiskEndsTheReading) {
  FakeBios bios;
  // Status 0x80 means that the drive does not answer. Unlike a CRC error it is not retried: one
  // request is made, although five tries are allowed.
  bios.otherwise = 0x80;
  zeddisk::FloppyRead read = zeddisk::read_floppy(bios.machine, 5);
  EXPECT_EQ(read.failed_status, 0x80);
  EXPECT_EQ(bios.requests.size(), 1u);
}

}  // namespace

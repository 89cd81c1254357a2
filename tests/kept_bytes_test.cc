// Writes onto disks other systems wrote, by both programs: what those
// systems keep in entry 0, behind the end of the directory and past a
// file's map stays byte for byte, and lengths are stored as the Sam's own
// DOS stores them, so that every file loads there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/layout.h"
#include "family_fixture.h"
#include "helpers.h"

namespace {

std::string bytes_at(const uint8_t* from, int first, int last) {
  return std::string(reinterpret_cast<const char*>(from + first), last - first + 1);
}

// Bytes 239..241 of entry `index`: the page byte, then the low bytes.
std::vector<int> length_bytes(DiskImage image, int index) {
  const uint8_t* entry = image.entry(index);
  return {entry[239], entry[240], entry[241]};
}

std::string kdsk_header(uint8_t pages, uint16_t low) {
  std::string header(40, '\0');
  std::memcpy(&header[0], "KDSK", 4);
  header[4] = 0x13;
  std::memcpy(&header[5], "WITHHEAD  ", 10);
  header[26] = 0x01;  // entry 236..238: page 1, offset 8000h
  header[28] = static_cast<char>(0x80);
  header[29] = static_cast<char>(pages);  // 239
  header[30] = static_cast<char>(low & 0xFF);
  header[31] = static_cast<char>(low >> 8);
  header[32] = header[33] = header[34] = static_cast<char>(0xFF);
  return header;
}

// The DOS reads pages x 16384 + (low AND 7FFFh): bit 14 must not be in the
// low bytes. Every way of writing a file stores it there the same way.
TEST(SamLengths, EveryWayOfWritingStoresTheSamsForm) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // zedcopy's, or zeddisk's after "zeddisk"
    bool zeddisk;
    std::string host;               // the host file F's bytes
    std::string disk_name;
    std::vector<int> stored;        // bytes 239..241
  };
  const std::string plain = pattern(20000, 1);
  // Written before lengths took the Sam's form: 20000 with bit 14 in 241.
  const std::string old_header = kdsk_header(1, 0x4E20) + plain;
  const Case cases[] = {
      {"zedcopy, a plain file", {"/w", "F"}, false, plain, "F", {1, 0x20, 0x0E}},
      {"zeddisk put", {"put", "disk.img", "F"}, true, plain, "F", {1, 0x20, 0x0E}},
      {"zeddisk put --code", {"put", "--code", "32768", "disk.img", "F"}, true, plain, "F",
       {1, 0x20, 0x0E}},
      {"zedcopy, a KDSK header: stored as it is", {"/w", "F"}, false, old_header, "WITHHEAD",
       {1, 0x20, 0x4E}},
      {"zeddisk put, a KDSK header: the Sam's form", {"put", "disk.img", "F"}, true, old_header,
       "WITHHEAD", {1, 0x20, 0x0E}},
      {"zedcopy, 49153 bytes", {"/w", "F"}, false, pattern(49153, 2), "F", {3, 0x01, 0x00}},
      {"zeddisk put, 16384 bytes", {"put", "disk.img", "F"}, true, pattern(16384, 3), "F",
       {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Workspace ws;
    ws.write_image(DiskImage());
    ws.write_file("F", c.host);
    RunResult run = c.zeddisk ? ws.zeddisk(c.args) : ws.run(c.args);
    EXPECT_EQ(run.exit_code, 0) << c.what << run.err;
    DiskImage image = ws.image();
    EXPECT_EQ(length_bytes(image, 0), c.stored) << c.what;
    // The FileHeader carries the same bytes, and the data reads back whole.
    const uint8_t* header = image.sector(4, 1);
    EXPECT_EQ((std::vector<int>{header[7], header[1], header[2]}), c.stored) << c.what;
    std::string data = c.host.compare(0, 4, "KDSK") == 0 ? c.host.substr(40) : c.host;
    EXPECT_TRUE(ws.zeddisk({"cat", "disk.img", c.disk_name}).out == data) << c.what;
  }
}

// A MasterDOS disk whose entry 0 was erased: label, serial and the count
// of added tracks stay in its bytes 210..219, 252..253, 255, and a file
// written there keeps them (zedcopy where the disk has added tracks, as
// MasterDOS's own SAVE does; zeddisk always). Byte 254 is the new file's.
TEST(KeptBytes, AFileInEntryZeroOfAMasterdosDiskKeepsItsMarks) {
  struct Case {
    const char* what;
    uint8_t extra_tracks;
    bool zeddisk;
    bool kept;
  };
  const Case cases[] = {
      {"zedcopy, added tracks", 1, false, true},
      {"zeddisk, added tracks", 1, true, true},
      {"zedcopy, four tracks: the label goes with the entry, as SAMDOS's SAVE does", 0, false,
       false},
      {"zeddisk, four tracks", 0, true, true},
  };
  for (const Case& c : cases) {
    DiskImage image;
    int first_free = c.extra_tracks * 10;
    add_sam_file(image, masterdos_entry(image, 0), "GONE", pattern_data(300, 1), {0});
    for (int n = 1; n < 80 + c.extra_tracks * 18; n += 9) {
      add_sam_file(image, masterdos_entry(image, n), "F" + std::to_string(n),
                   pattern_data(300, n), {first_free + n});
    }
    make_masterdos(image, "MD DISK", 0x4242, c.extra_tracks);
    image.entry(0)[0] = 0;    // erased: its other bytes stay
    image.entry(0)[254] = 7;  // the erased file's subdirectory
    Workspace ws;
    ws.write_image(image);
    ws.write_file("NEW", pattern_data(700, 9));
    RunResult run = c.zeddisk ? ws.zeddisk({"put", "disk.img", "NEW"}) : ws.run({"/w", "NEW"});
    ASSERT_EQ(run.exit_code, 0) << c.what << run.err;
    DiskImage after = ws.image();
    const uint8_t* entry = after.entry(0);
    EXPECT_EQ(bytes_at(entry, 1, 10), "NEW       ") << c.what;
    if (c.kept) {
      EXPECT_EQ(bytes_at(entry, 210, 219), "MD DISK   ") << c.what;
      EXPECT_EQ(bytes_at(entry, 252, 253), "\x42\x42") << c.what;
      EXPECT_EQ(entry[255], c.extra_tracks) << c.what;
    } else {
      EXPECT_EQ(entry[210], 0) << c.what;
    }
    EXPECT_NE(entry[254], 7) << c.what;
    for (int n = 1; n < 80 + c.extra_tracks * 18; ++n) {
      EXPECT_EQ(bytes_at(masterdos_entry(after, n), 0, 255),
                bytes_at(masterdos_entry(image, n), 0, 255)) << c.what << " entry " << n;
    }
    RunResult ls = ws.zeddisk({"ls", "disk.img"});
    EXPECT_NE(ls.out.find(c.extra_tracks > 0 ? "F91" : "F73"), std::string::npos) << c.what;
    EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "NEW"}).out, pattern_data(700, 9)) << c.what;
  }
}

// Bytes 210..219 of a +D / UniDOS file in entry 0 are its ZX header and
// length: naming the disk would destroy the file, so nothing is written.
TEST(KeptBytes, NoLabelOverAZxFileInEntryZero) {
  DiskImage image;
  add_zx_file(image, image.entry(0), 4, "zxcode", pattern_data(189, 4), {0}, 32768);
  Workspace ws;
  ws.write_image(image);
  RunResult run = ws.run({"/n", "MYDISK"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("+D / UniDOS file"), std::string::npos) << run.err;
  EXPECT_EQ(ws.image().bytes, image.bytes);
  run = ws.zeddisk({"label", "disk.img", "MYDISK"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("+D / UniDOS file"), std::string::npos) << run.err;
  EXPECT_EQ(ws.image().bytes, image.bytes);
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "zxcode"}).out, pattern_data(189, 4));
}

// A released disk's boot file behind an emptied entry 1: the disk's own DOS
// boots it, so once the file in entry 0 is erased, a new file still gets
// none of its sectors; zeddisk lists it.
TEST(KeptBytes, AFileBehindTheEndKeepsItsSectors) {
  DiskImage image;
  image.add_file(0, "FIRST", pattern(1500, 1), {0, 1, 2});
  image.add_file(2, "AUTO", pattern(2000, 2), {3, 4, 5, 6}, 0x90);
  Workspace ws;
  for (bool zeddisk : {false, true}) {
    ws.write_image(image);
    ws.write_file("NEW", pattern(3000, 3));
    RunResult erase = zeddisk ? ws.zeddisk({"rm", "disk.img", "FIRST"}) : ws.run({"/e", "FIRST"});
    ASSERT_EQ(erase.exit_code, 0) << erase.err;
    RunResult put = zeddisk ? ws.zeddisk({"put", "disk.img", "NEW"}) : ws.run({"/w", "NEW"});
    ASSERT_EQ(put.exit_code, 0) << put.err;
    DiskImage after = ws.image();
    EXPECT_EQ(bytes_at(after.entry(2), 0, 255), bytes_at(image.entry(2), 0, 255));
    EXPECT_EQ(after.chain_data(2), pattern(2000, 2)) << zeddisk;
    EXPECT_EQ(after.chain_data(0), pattern(3000, 3)) << zeddisk;
  }
  RunResult ls = ws.zeddisk({"ls", "-l", "disk.img"});
  EXPECT_NE(ls.out.find("-H-   AUTO        start 32768, hidden behind the end of the directory"),
            std::string::npos) << ls.out;
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "AUTO"}).out, pattern(2000, 2));
  EXPECT_EQ(ws.zeddisk({"check", "disk.img"}).exit_code, 0);
}

// A chain that runs past its map (161 sectors, a 160-sector map, on a
// cross-assembler's disks): the DOS loads the last sector too, so zeddisk
// never gives it to another file.
TEST(KeptBytes, ASectorTheChainReachesOutsideItsMapStaysItsOwn) {
  DiskImage image;
  image.add_file(0, "LONG", pattern(1500, 1), {0, 1, 2});
  image.entry(0)[15] &= 0xFB;  // the map forgets index 2; the chain still ends there
  image.entry(0)[12] = 2;
  Workspace ws;
  ws.write_image(image);
  ws.write_file("NEW", pattern(600, 3));
  RunResult put = ws.zeddisk({"put", "disk.img", "NEW"});
  ASSERT_EQ(put.exit_code, 0) << put.err;
  DiskImage after = ws.image();
  EXPECT_EQ(after.chain_data(0), pattern(1500, 1));
  EXPECT_EQ(after.chain_data(1), pattern(600, 3));
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "LONG"}).out, pattern(1500, 1));
}

// On a BDOS disk bytes 250..255 of entry 0 are the label's last six
// characters: byte 254 is no subdirectory, so the file there is found by
// its name like any other.
TEST(KeptBytes, ABdosLabelIsNoSubdirectory) {
  DiskImage image;
  image.add_file(0, "GAME", pattern(700, 1), {0, 1});
  std::memcpy(image.entry(0) + 210, "HARD DISK ", 10);
  std::memcpy(image.entry(0) + 232, "BDOS", 4);
  std::memcpy(image.entry(0) + 250, "VOLUME", 6);  // byte 254 is 'M', 77
  Workspace ws;
  ws.write_image(image);
  ws.write_file("GAME", pattern(800, 2));
  RunResult put = ws.zeddisk({"put", "disk.img", "GAME"});
  EXPECT_EQ(put.exit_code, 1);
  EXPECT_NE(put.err.find("already on the disk"), std::string::npos) << put.err;
  EXPECT_EQ(ws.image().bytes, image.bytes);
  put = ws.zeddisk({"put", "--force", "disk.img", "GAME"});
  EXPECT_EQ(put.exit_code, 0) << put.err;
  DiskImage after = ws.image();
  EXPECT_EQ(bytes_at(after.entry(0), 210, 219), "HARD DISK ");
  EXPECT_EQ(bytes_at(after.entry(0), 232, 235), "BDOS");
  EXPECT_EQ(bytes_at(after.entry(0), 250, 255), "VOLUME");
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "GAME"}).out, pattern(800, 2));
  EXPECT_TRUE(is_end_entry(after.entry(1)));
}

}  // namespace

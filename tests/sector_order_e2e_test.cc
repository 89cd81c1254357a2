// A raw image's sector order told from its content: disks in the usual
// order whose first sector, read side-major, happens to look like a file's
// start are read in the usual order, and a real DISCiPLE / +D disk is read
// side-major, through both programs and in later runs after an erase and a
// write.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "container_fixture.h"
#include "family_fixture.h"

namespace {

void zero_header_copy(DiskImage& image, int index) {
  std::memset(image.entry(index) + 211, 0, 9);
}

// A +D file as those disks hold it: the ZX header in entry bytes 210..219,
// and again in front of the data in its first sector.
void add_plus_d_file(DiskImage& image, int index, uint8_t type, const std::string& name,
                     const std::string& data, int first_map_index) {
  uint8_t* e = image.entry(index);
  std::memset(e, 0, 256);
  e[0] = type;
  std::memset(e + 1, ' ', 10);
  std::memcpy(e + 1, name.data(), name.size());
  uint32_t length = static_cast<uint32_t>(data.size());
  e[210] = static_cast<uint8_t>(length >> 16);
  e[211] = static_cast<uint8_t>(type == 7 ? 3 : type - 1);  // the tape type
  e[212] = static_cast<uint8_t>(length);
  e[213] = static_cast<uint8_t>(length >> 8);
  e[214] = 0x00;
  e[215] = type == 7 ? 0x40 : 0x80;
  std::string chain = std::string(reinterpret_cast<char*>(e + 211), 9) + data;
  int sectors = static_cast<int>((chain.size() + 509) / 510);
  e[11] = static_cast<uint8_t>(sectors >> 8);
  e[12] = static_cast<uint8_t>(sectors);
  for (int k = 0; k < sectors; ++k) {
    int i = first_map_index + k;
    e[15 + i / 8] |= static_cast<uint8_t>(1 << (i % 8));
    uint8_t* s = map_sector(image, i);
    std::memset(s, 0, 512);
    size_t from = static_cast<size_t>(k) * 510;
    std::memcpy(s, chain.data() + from, std::min<size_t>(510, chain.size() - from));
    int track = (i + 1) / 10 + 4;
    if (k + 1 < sectors) {
      s[510] = static_cast<uint8_t>(track > 79 ? track + 48 : track);
      s[511] = static_cast<uint8_t>((i + 1) % 10 + 1);
    }
  }
  e[13] = 4 + first_map_index / 10;  // the tests keep to side 0 here
  e[14] = static_cast<uint8_t>(first_map_index % 10 + 1);
}

// Disks in the usual order that a first look at track 4 sector 1, read
// side-major, took for DISCiPLE / +D: their first file, FIRST, must read
// as it is.
struct UsualCase {
  const char* what;
  std::function<void(DiskImage&)> build;
  size_t first_length;  // of kFirst
};

const std::string kFirst = pattern_data(1200, 3);  // three sectors

const UsualCase kUsualCases[] = {
    // Side-major order puts directory track 2 sector 1 at track 4 sector
    // 1, a free entry of zeros, the same as the zero header copy; the chain
    // is not in turn (4,1 then 4,3).
    {"a cross-assembler's bootable disk (header copies zero)",
     [](DiskImage& image) {
       image.add_file(0, "FIRST", kFirst, {0, 2, 4});
       image.add_file(1, "SECOND", pattern_data(700, 4), {10, 11});
       zero_header_copy(image, 0);
       zero_header_copy(image, 1);
     },
     1200},
    // Erased entry 41's bytes 254..255 are the side-major sector's link:
    // 4,2, a sector of the driver's own map.
    {"a MasterDOS driver disk (header copies zero, a link by chance)",
     [](DiskImage& image) {
       image.add_file(0, "FIRST", kFirst, {0, 2, 1}, 0x17);
       zero_header_copy(image, 0);
       for (int n = 1; n < 42; ++n) {
         image.add_file(n, "D" + std::to_string(n), "x", {10 + n}, 0x16);
         zero_header_copy(image, n);
       }
       image.entry(41)[0] = 0;
       image.entry(41)[254] = 4;
       image.entry(41)[255] = 2;
     },
     1200},
    // One generated SAMDOS disk in 500: a one-sector first file whose
    // header copy is zero, and directory track 2 sector 1 free.
    {"a SAMDOS disk whose first header copy is zero",
     [](DiskImage& image) {
       image.add_file(0, "FIRST", std::string(kFirst, 0, 400), {0});
       zero_header_copy(image, 0);
       image.add_file(1, "SECOND", pattern_data(300, 5), {1});
     },
     400},
    // The first file's header copy is entry 40's first bytes, a BASIC
    // program's, which side-major order puts at track 4 sector 1; the file
    // is CODE. No other entry tells the order.
    {"a header copy whose type is not its entry's",
     [](DiskImage& image) {
       image.add_file(0, "FIRST", std::string(kFirst, 0, 400), {0});
       image.add_file(40, "PROGRAM", pattern_data(300, 6), {1}, 0x10);
       std::memcpy(image.entry(0) + 211, image.entry(40), 9);
       zero_header_copy(image, 40);
     },
     400},
};

TEST(SectorOrder, DisksInTheUsualOrderThatLookSideMajorAtFirstReadInTheirOwn) {
  for (const UsualCase& c : kUsualCases) {
    SCOPED_TRACE(c.what);
    DiskImage image;
    c.build(image);
    Workspace ws;
    ws.write_image(image);
    std::string first(kFirst, 0, c.first_length);
    EXPECT_TRUE(ws.zeddisk({"cat", "disk.img", "FIRST"}).out == first);
    RunResult run = ws.zeddisk({"get", "-C", ws.path(), "disk.img", "FIRST"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(ws.read_file("FIRST") == first);
    std::remove(ws.path("FIRST").c_str());
    run = ws.run({"FIRST"});
    EXPECT_EQ(run.out, "File FIRST length " + std::to_string(first.size()) + "\n");
    EXPECT_TRUE(ws.read_file("FIRST") == first);
    // A write goes where the usual order puts it: the other files stay.
    ws.write_file("NEW", pattern_data(900, 7));
    run = ws.zeddisk({"put", "disk.img", "NEW"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(ws.zeddisk({"cat", "disk.img", "NEW"}).out == pattern_data(900, 7));
    EXPECT_TRUE(ws.zeddisk({"cat", "disk.img", "FIRST"}).out == first);
  }
}

// A +D disk: ZX files of types 1, 2, 3, 4 and 7, each chain opening with
// its header as entry bytes 211..219 hold it, erased entries, and a SAM
// file in directory track 1, which the usual order would look for on
// side-major track 2.
const std::string kZxCode = pattern_data(3000, 11);
const std::string kSamFile = pattern_data(2500, 12);

DiskImage plus_d_disk() {
  DiskImage image;
  add_plus_d_file(image, 0, 1, "prog", pattern_data(189, 13), 0);  // one sector
  add_plus_d_file(image, 1, 4, "code", kZxCode, 10);
  add_plus_d_file(image, 2, 2, "numbers", pattern_data(600, 14), 20);
  add_plus_d_file(image, 3, 3, "chars", pattern_data(40, 15), 30);
  add_plus_d_file(image, 4, 7, "screen", pattern_data(6912, 16), 40);
  for (int n = 5; n < 25; ++n) image.entry(n)[1] = 'x';
  image.add_file(25, "SAMFILE", kSamFile, index_range(60, 65));
  return image;
}

void expect_plus_d_files(const Workspace& ws, const std::string& path) {
  EXPECT_EQ(ws.zeddisk({"ls", path}).out, "prog\ncode\nnumbers\nchars\nscreen\nSAMFILE\n");
  EXPECT_TRUE(ws.zeddisk({"cat", path, "SAMFILE"}).out == kSamFile);
  std::remove(ws.path("SAMFILE").c_str());
  EXPECT_EQ(ws.zeddisk({"get", "-C", ws.path(), path, "SAMFILE"}).exit_code, 0);
  EXPECT_TRUE(ws.read_file("SAMFILE") == kSamFile);
  // The ZX file's bytes, with or without the header in front of them.
  std::string code = ws.zeddisk({"cat", path, "code"}).out;
  EXPECT_NE(code.find(kZxCode.substr(0, 2900)), std::string::npos);
  RunResult run = ws.zeddisk({"check", path});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
}

TEST(SectorOrder, APlusDDiskReadsSideMajorInEveryProgram) {
  Workspace ws;
  DiskImage image = plus_d_disk();
  ws.write_file("plus-d.img", side_major(image));
  expect_plus_d_files(ws, "plus-d.img");
  RunResult run = ws.run({"SAMFILE"}, {{"ZEDCOPY_DRIVE0", "plus-d.img"}});
  EXPECT_EQ(run.out, "File SAMFILE length 2500\n");
  EXPECT_TRUE(ws.read_file("SAMFILE") == kSamFile);
  // The same disk in the usual order reads the same.
  ws.write_image(image);
  expect_plus_d_files(ws, "disk.img");
  // Held in gzip, it is read and written back side-major.
  std::string bytes = side_major(image);
  Bytes zipped = gzip(Bytes(bytes.begin(), bytes.end()));
  ws.write_file("plus-d.img.gz", std::string(zipped.begin(), zipped.end()));
  expect_plus_d_files(ws, "plus-d.img.gz");
  ws.write_file("NEW", pattern_data(1100, 20));
  ASSERT_EQ(ws.zeddisk({"put", "plus-d.img.gz", "NEW"}).exit_code, 0);
  ASSERT_EQ(ws.zeddisk({"put", "disk.img", "NEW"}).exit_code, 0);
  std::string written = ws.read_file("plus-d.img.gz");
  Bytes unzipped = gunzip(Bytes(written.begin(), written.end()));
  EXPECT_TRUE(std::string(unzipped.begin(), unzipped.end()) == side_major(ws.image()));
}

// Read in the usual order, a large file's first sector is one of its own
// sectors, whose link stays in its map for a step or two: no evidence.
TEST(SectorOrder, APlusDDiskOfOneLargeFileReadsSideMajor) {
  Workspace ws;
  DiskImage image;
  std::string data = pattern_data(70000, 21);  // tracks 4..17
  add_plus_d_file(image, 0, 4, "big", data, 0);
  ws.write_file("plus-d.img", side_major(image));
  std::string read = ws.zeddisk({"cat", "plus-d.img", "big"}).out;
  EXPECT_NE(read.find(data.substr(0, 69000)), std::string::npos);
}

// The order outlives an erase of the first file (whose entry keeps its
// first sector and header copy; the file is one sector, so no link tells
// the order either) and a new file in its place, run after run and by
// either program: the image is the side-major form of the usual one put
// through the same.
TEST(SectorOrder, ASideMajorImageStaysSideMajorAfterAnEraseAndAWrite) {
  for (bool with_zeddisk : {true, false}) {
    SCOPED_TRACE(with_zeddisk ? "zeddisk" : "zedcopy");
    Workspace ws;
    DiskImage image = plus_d_disk();
    image.add_file(5, "SAMFIRST", pattern_data(800, 17), index_range(70, 72));
    ws.write_image(image);
    ws.write_file("plus-d.img", side_major(image));
    ws.write_file("NEWFILE", pattern_data(1500, 18));
    for (const char* path : {"disk.img", "plus-d.img"}) {
      std::map<std::string, std::string> env = {{"ZEDCOPY_DRIVE0", path}};
      RunResult run;
      if (with_zeddisk) {
        run = ws.zeddisk({"rm", path, "prog"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        run = ws.zeddisk({"rm", path, "SAMFIRST"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        run = ws.zeddisk({"put", path, "NEWFILE"});
      } else {
        run = ws.run({"/e", "prog"}, env);
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
        run = ws.run({"/e", "SAMFIRST"}, env);
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
        run = ws.run({"/w", "NEWFILE"}, env);
      }
      ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    }
    EXPECT_TRUE(ws.read_file("plus-d.img") == side_major(ws.image()));
    EXPECT_TRUE(ws.zeddisk({"cat", "plus-d.img", "NEWFILE"}).out == pattern_data(1500, 18));
    EXPECT_TRUE(ws.zeddisk({"cat", "plus-d.img", "SAMFILE"}).out == kSamFile);
    RunResult run = ws.zeddisk({"check", "plus-d.img"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // And a further write in a later run still lands in side-major order.
    ws.write_file("LATER", pattern_data(600, 19));
    ASSERT_EQ(ws.zeddisk({"put", "plus-d.img", "LATER"}).exit_code, 0);
    ASSERT_EQ(ws.zeddisk({"put", "disk.img", "LATER"}).exit_code, 0);
    EXPECT_TRUE(ws.read_file("plus-d.img") == side_major(ws.image()));
  }
}

}  // namespace

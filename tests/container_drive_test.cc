// Containers as drive 0 of the real binary: damaged sectors and damaged
// files, new images made by /f, and what a commit keeps of the file. Every
// container is built and read back by the tests' own codecs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "container_fixture.h"
#include "test_support.h"

namespace {

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes file_bytes(const Workspace& ws, const std::string& name) {
  return bytes_of(ws.read_file(name));
}

std::string failing(const std::string& message, int track_code, int sector) {
  return repeat(message + " at " + std::to_string(track_code) + ", " +
                    std::to_string(sector) + ", retrying\n",
                4) +
         "Fatal\n";
}

DiskImage two_file_disk() {
  DiskImage image;
  image.add_file(0, "FIRST", repeat("first ", 200), {0, 1, 2});
  image.add_file(1, "SECOND", "second", {10});
  return image;
}

// A sector missing, one with a data CRC error and one without its address
// mark, all on track 4 side 0 (map indexes 0..9).
TEST(ContainerDrive, DamagedSectorsOfAnExtendedDsk) {
  DiskImage image = two_file_disk();
  std::vector<DskTrack> tracks;
  for (int i = 0; i < 160; ++i) tracks.push_back(sam_track(image, i % 2, i / 2));
  DskTrack& track4 = tracks[8];
  track4.sectors[3].r = 11;                                         // sector 4 missing
  track4.sectors[1].status1 = track4.sectors[1].status2 = 0x20;     // sector 2: CRC
  track4.sectors[2].status1 = 0x01;                                 // sector 3: no mark
  Workspace ws;
  Bytes dsk = extended_dsk(80, 2, tracks);
  ws.write_file("disk.dsk", text_of(dsk));
  std::map<std::string, std::string> drive0 = {{"ZEDCOPY_DRIVE0", "disk.dsk"}};

  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"/o", "4", "4"}, failing("Sector not found", 4, 4)},
      {{"/o", "4", "3"}, failing("Address mark not found", 4, 3)},
      {{"/o", "4", "2"}, failing("Bad CRC/ECC on disk read", 4, 2)},
      {{"FIRST"}, "File FIRST length 1200\n" + failing("Bad CRC/ECC on disk read", 4, 2)},
  };
  for (const Case& c : cases) {
    RunResult run = ws.run(c.args, drive0);
    EXPECT_EQ(run.out, c.out) << c.args[0] << c.args.back();
    EXPECT_EQ(run.exit_code, 1);
  }
  // Reads leave the file as it was.
  EXPECT_EQ(file_bytes(ws, "disk.dsk"), dsk);

  // A write finds the missing sector 4 after the three free sectors before
  // it (the two files hold 0, 1, 2 and 10), and nothing is committed.
  ws.write_file("NEW", std::string(2000, 'n'));
  RunResult write = ws.run({"/w", "NEW"}, drive0);
  EXPECT_EQ(write.out, failing("Sector not found", 4, 4));
  DiskImage after = from_dsk(file_bytes(ws, "disk.dsk"));
  EXPECT_EQ(std::memcmp(after.entry(2), image.entry(2), 256), 0);
}

// What a damaged container still holds can be read; nothing is written to
// it, and one note says what is damaged.
TEST(ContainerDrive, DamagedContainersAreReadOnly) {
  DiskImage image = two_file_disk();
  Workspace ws;
  ws.write_image(image);
  RunResult listing = ws.run({"/d"});

  Bytes edsk = to_extended_dsk(image);
  Bytes bad_crc = gzip(image.bytes);
  bad_crc[bad_crc.size() - 8] ^= 0xFF;
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"an Extended DSK cut short", Bytes(edsk.begin(), edsk.begin() + 200 * 1024)},
      {"a SAD cut short", [&] { Bytes sad = to_sad(image); sad.resize(500000); return sad; }()},
      {"a gzip stream with a wrong CRC", bad_crc},
  };
  ws.write_file("NEW", "new");
  for (const Case& c : cases) {
    ws.write_file("damaged", text_of(c.file));
    struct stat before;
    ASSERT_EQ(stat(ws.path("damaged").c_str(), &before), 0);
    std::map<std::string, std::string> drive0 = {{"ZEDCOPY_DRIVE0", "damaged"}};
    RunResult run = ws.run({"/d"}, drive0);
    EXPECT_EQ(run.out, listing.out) << c.what;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what;
    EXPECT_NE(run.err.find("zedcopy: drive 0 is damaged: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": read-only\n"), std::string::npos) << run.err;
    RunResult write = ws.run({"/w", "NEW"}, drive0);
    EXPECT_EQ(write.out, "Disk is write protected!\n") << c.what;
    EXPECT_EQ(write.exit_code, 1);
    struct stat after;
    ASSERT_EQ(stat(ws.path("damaged").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(file_bytes(ws, "damaged"), c.file) << c.what;
  }
}

// Every cut of an Extended DSK at a 4 KB boundary: no crash, no hang, one
// note, and the file never written.
TEST(ContainerDrive, ExtendedDskCutAtEvery4KBoundary) {
  DiskImage image = two_file_disk();
  Bytes edsk = to_extended_dsk(image);
  Workspace ws;
  std::map<std::string, std::string> drive0 = {{"ZEDCOPY_DRIVE0", "cut.dsk"}};
  ws.write_file("NEW", "new");
  for (size_t length = 4096; length < edsk.size(); length += 4096) {
    Bytes cut(edsk.begin(), edsk.begin() + static_cast<long>(length));
    ws.write_file("cut.dsk", text_of(cut));
    RunResult run = ws.run({"/d", "/w", "NEW"}, drive0);
    ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1) << length;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << length;
    EXPECT_TRUE(file_bytes(ws, "cut.dsk") == cut) << length;
  }
}

// A gzip stream that would inflate past 16 MiB is not unpacked further.
TEST(ContainerDrive, GzipThatInflatesPast16MiB) {
  Bytes zeros(17 << 20, 0);
  z_stream stream = {};
  ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes bomb(deflateBound(&stream, zeros.size()));
  stream.next_in = zeros.data();
  stream.avail_in = static_cast<uInt>(zeros.size());
  stream.next_out = bomb.data();
  stream.avail_out = static_cast<uInt>(bomb.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  bomb.resize(stream.total_out);
  deflateEnd(&stream);
  Workspace ws;
  ws.write_file("bomb.gz", text_of(bomb));
  RunResult run = ws.run({"/d"}, {{"ZEDCOPY_DRIVE0", "bomb.gz"}});
  EXPECT_EQ(run.err.substr(0, 30), "zedcopy: drive 0 is bomb.gz: g");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  EXPECT_TRUE(file_bytes(ws, "bomb.gz") == bomb);
}

#ifndef _WIN32  // symbolic links and permission bits
// A commit replaces the file a link names and keeps its permission bits.
TEST(ContainerDrive, CommitKeepsTheLinkAndThePermissions) {
  Workspace ws;
  DiskImage image = two_file_disk();
  ASSERT_EQ(mkdir(ws.path("images").c_str(), 0755), 0);
  ws.write_file("images/real.sad", text_of(to_sad(image)));
  ASSERT_EQ(chmod(ws.path("images/real.sad").c_str(), 0640), 0);
  ASSERT_EQ(symlink("images/real.sad", ws.path("link.sad").c_str()), 0);
  ws.write_file("NEW", "new file");
  RunResult run = ws.run({"/w", "NEW"}, {{"ZEDCOPY_DRIVE0", "link.sad"}});
  EXPECT_EQ(run.exit_code, 0);
  struct stat link, real;
  ASSERT_EQ(lstat(ws.path("link.sad").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(stat(ws.path("images/real.sad").c_str(), &real), 0);
  EXPECT_EQ(real.st_mode & 07777, 0640u);
  DiskImage after = from_sad(file_bytes(ws, "images/real.sad"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after.entry(2)) + 1, 10), "NEW       ");
  // No temporary file is left beside it.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(ws.path("images"))) {
    left.push_back(entry.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{"real.sad"});
}
#endif

}  // namespace

// Host files and arguments that a careless copy would trip over, run through
// the real binary: names at the host's length limits and past them, pipes
// with a process at the other end, devices, and files that begin with
// "KDSK" at every length up to a whole header. No run may hang or crash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "disk/layout.h"
#include "test_support.h"

namespace {

[[maybe_unused]] std::string patterned(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + seed * 7) % 251);
  return data;
}

[[maybe_unused]] std::vector<int> first_indexes(int count) {
  std::vector<int> indexes;
  for (int i = 0; i < count; ++i) indexes.push_back(i);
  return indexes;
}

#ifndef _WIN32  // arguments that are not UTF-8 (Windows passes UTF-16)
// A live entry whose bytes 1..255 hold neither a 0 nor a "/", so that those
// 255 bytes are both an argument that matches it in read mode and a valid
// host file name of the longest length the host allows. Its first sector
// and length stay real: 16641 bytes (length_pages 1, length_low 0101h).
std::string make_entry_of_255_name_bytes(DiskImage& image) {
  image.add_file(0, "LONGNAME", patterned(16641, 1), first_indexes(33));
  uint8_t* entry = image.entry(0);
  for (int i = 1; i < 256; ++i) {
    if (entry[i] == 0 || entry[i] == '/') entry[i] = static_cast<uint8_t>('a' + i % 26);
  }
  return std::string(reinterpret_cast<char*>(entry + 1), 255);
}

TEST(HostileHostFiles, NamesAtTheLengthLimitAndPast) {
  Workspace ws;
  DiskImage image;
  std::string name255 = make_entry_of_255_name_bytes(image);
  ASSERT_EQ(image.entry(0)[13], 4);  // the first sector is still real
  ws.write_image(image);
  std::string name256 = name255 + "x";
  std::string name5000(5000, 'q');
  RunResult run = ws.run({name255, name256, name5000});
  EXPECT_EQ(run.out, "File " + name255 + " length 16641\n" + "File " + name256 +
                         " not found!\n" + "File " + name5000 + " not found!\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ws.read_file(name255), patterned(16641, 1));

  // Write mode opens the whole argument; the disk keeps its first ten.
  Workspace blank;
  blank.write_image(DiskImage());
  std::string w255(255, 'W'), w256(256, 'W');
  std::string deep_path;
  while (deep_path.size() < 4200) deep_path += "d/";
  deep_path += "F";
  blank.write_file(w255, "longest");
  run = blank.run({"/w", w255, w256, deep_path, "/d"});
  EXPECT_EQ(run.out.substr(0, run.out.find("\033[36m")),
            "Couldn't open " + w256 + " for reading\n" + "Couldn't open " + deep_path +
                " for reading\n");
  EXPECT_EQ(run.exit_code, 0);
  DiskImage after = blank.image();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after.entry(0) + 1), 10), "WWWWWWWWWW");
  EXPECT_EQ(after.chain_data(0), "longest");
  EXPECT_TRUE(is_end_entry(after.entry(1)));
}
#endif

#ifndef _WIN32  // FIFOs, devices, symbolic links
// A pipe is not a regular file: write mode refuses one even while a process
// holds it open for writing. Read mode writes into a pipe that a process
// reads, and refuses, without waiting, one that nobody reads.
TEST(HostileHostFiles, PipesWithAProcessAtTheOtherEnd) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "PIPE", patterned(3000, 2), first_indexes(6));
  image.add_file(1, "LONELY", patterned(100, 3), {6});
  ws.write_image(image);
  ASSERT_EQ(mkfifo(ws.path("PIPE").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(ws.path("LONELY").c_str(), 0644), 0);
  // Both ends held here: a writer for write mode to find, a reader for read
  // mode. 3000 bytes fit in the pipe, so the copy need not wait for a read.
  int held = ::open(ws.path("PIPE").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::write(held, "waiting", 7), 7);
  RunResult run = ws.run({"/w", "PIPE", "/r", "LONELY", "PIPE"});
  EXPECT_EQ(run.out,
            "Couldn't open PIPE for reading\n"
            "File LONELY length 100\nCouldn't open LONELY for writing\n"
            "File PIPE length 3000\n");
  EXPECT_EQ(run.exit_code, 0);
  std::string through;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(held, chunk, sizeof chunk)) > 0) through.append(chunk, got);
  ::close(held);
  EXPECT_EQ(through, "waiting" + patterned(3000, 2));
  EXPECT_TRUE(ws.image().bytes == image.bytes);
}

TEST(HostileHostFiles, DevicesInBothDirections) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "NULL", patterned(2000, 4), first_indexes(4));
  ws.write_image(image);
  ASSERT_EQ(symlink("/dev/null", ws.path("NULL").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", ws.path("ZERO").c_str()), 0);
  // The workspace lies two levels below the root: the path names /dev/zero
  // itself, not through a link.
  std::string zero = "../../dev/zero";
  ASSERT_EQ(std::filesystem::canonical(ws.path(zero)), "/dev/zero");
  RunResult run = ws.run({"NULL", "/h", "NULL", "/w", "NULL", "ZERO", zero});
  EXPECT_EQ(run.out,
            "File NULL length 2000\nFile NULL length 2000\n"
            "Couldn't open NULL for reading\nCouldn't open ZERO for reading\n"
            "Couldn't open " + zero + " for reading\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(ws.image().bytes == image.bytes);
}
#endif

// A header is taken only from a file of at least 40 bytes whose type byte
// is not 0; every shorter start of one is a plain file of that many bytes.
TEST(HostileHostFiles, KdskStartsOfEveryLength) {
  std::string header = "KDSK";
  header += '\x10';                                   // type
  header += "HEADED    ";                             // name
  header += std::string(11, '\xB1');                  // entry bytes 221..231
  header += std::string("\x02\x00\x90\x00\x00\x00", 6);  // start page, offset, length 0
  header += std::string(8, '\xC2');                   // entry bytes 242..249
  ASSERT_EQ(header.size(), 40u);
  std::string typeless = header;
  typeless[4] = '\0';
  struct Case {
    std::string file;
    bool header_taken;
  };
  std::vector<Case> cases;
  for (size_t n = 0; n <= 40; ++n) cases.push_back({header.substr(0, n), n == 40});
  cases.push_back({typeless, false});
  cases.push_back({typeless + "more", false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.size());
    Workspace ws;
    ws.write_image(DiskImage());
    ws.write_file("F", c.file);
    RunResult run = ws.run({"/w", "F"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exit_code, 0);
    DiskImage after = ws.image();
    const uint8_t* entry = after.entry(0);
    std::string name(reinterpret_cast<const char*>(entry + 1), 10);
    if (c.header_taken) {
      EXPECT_EQ(entry[0], 0x10);
      EXPECT_EQ(name, "HEADED    ");
      EXPECT_EQ(entry[236], 0x02);
      EXPECT_EQ(after.chain_data(0), "");
    } else {
      EXPECT_EQ(entry[0], 0x13);
      EXPECT_EQ(name, "F         ");
      EXPECT_EQ(after.chain_data(0), c.file);
    }
    EXPECT_TRUE(is_end_entry(after.entry(1)));
  }
}

}  // namespace

// Host names in any language go both ways: the disk holds the name's UTF-8
// bytes, and the file read back gets the very name it was written from.
TEST(HostNames, NonAsciiNamesBothWays) {
  Workspace ws;
  ws.write_image(DiskImage());
  const std::string names[] = {"\xC3\x84rger", "\xCE\xB1\xCE\xB2\xCE\xB3", "\xE6\x97\xA5\xE6\x9C\xAC"};
  for (const std::string& name : names) ws.write_file(name, "data of " + name);
  RunResult written = ws.run({"/w", names[0], names[1], names[2]});
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.exit_code, 0);
  DiskImage image = ws.image();
  for (int i = 0; i < 3; ++i) {
    std::string sam_name(reinterpret_cast<char*>(image.entry(i) + 1), 10);
    EXPECT_EQ(sam_name, names[i] + std::string(10 - names[i].size(), ' '));
    EXPECT_EQ(image.chain_data(i), "data of " + names[i]);
    std::filesystem::remove(host_path(ws.path(names[i])));
  }
  RunResult read = ws.run({names[0], names[1], names[2]});
  EXPECT_EQ(read.exit_code, 0);
  for (const std::string& name : names) {
    EXPECT_NE(read.out.find("File " + name + " length"), std::string::npos) << read.out;
    EXPECT_EQ(ws.read_file(name), "data of " + name);
  }
}

// Read mode writes the name as typed where the host keeps it so. Windows
// would take NUL for its device and drop END.'s dot: there the device is
// refused as a file that cannot be opened, and END. is written in its
// escaped form, which standard error names.
TEST(HostNames, ReadModeNamesTheHostWouldChange) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "NUL", "null data", {0});
  image.add_file(1, "END.", "end data", {1});
  ws.write_image(image);
  RunResult run = ws.run({"NUL", "END."});
  EXPECT_EQ(run.exit_code, 0);
#ifdef _WIN32
  EXPECT_EQ(run.out, "File NUL length 9\nCouldn't open NUL for writing\nFile END. length 8\n");
  EXPECT_EQ(run.err, "zedcopy: END. is written as END%2E\n");
  EXPECT_EQ(ws.read_file("END%2E"), "end data");
#else
  EXPECT_EQ(run.out, "File NUL length 9\nFile END. length 8\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ws.read_file("NUL"), "null data");
  EXPECT_EQ(ws.read_file("END."), "end data");
#endif
}

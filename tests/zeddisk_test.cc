// zeddisk, run as a user runs it on images built here: put leaves the image
// as zedcopy's write mode does; get and cat give zedcopy's bytes for exact
// names, escape host names, keep host files and refuse damaged chains; ls,
// check, convert, label, format and the command-line conventions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "container_fixture.h"
#include "disk/layout.h"
#include "test_support.h"

namespace {

std::string data_of(size_t length, int seed) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>(i * 11 + i / 510 + seed);
  return data;
}

std::vector<int> range(int from, int to) {  // from..to - 1
  std::vector<int> indexes;
  for (int i = from; i < to; ++i) indexes.push_back(i);
  return indexes;
}

// The 40-byte header of a file read out with /h.
std::string kdsk_header(uint8_t type, const std::string& name, uint32_t length) {
  std::string header = "KDSK";
  header += static_cast<char>(type);
  header += name + std::string(10 - name.size(), ' ');
  header += std::string(11, '\x21');                      // bytes 221..231
  header += "\x05\x34\x12";                               // start_page, start_offset
  header += static_cast<char>(length >> 14);              // length_pages
  header += static_cast<char>(length);                    // length_low
  header += static_cast<char>(length >> 8);
  header += std::string(8, '\x42');                       // bytes 242..249
  return header;
}

std::vector<std::string> folder_listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// --- put ---------------------------------------------------------------

TEST(ZeddiskPut, LeavesTheImageAsZedcopyWriteMode) {
  auto three_files = [](DiskImage& d) {
    d.add_file(0, "KEEP", data_of(100, 1), {0});
    d.add_file(1, "GAME", data_of(1300, 2), {1, 2, 3});
    d.add_file(2, "AFTER", data_of(100, 3), {4});
  };
  auto room_only_in_place = [](DiskImage& d) {
    d.add_file(0, "GAME", data_of(1300, 2), {0, 1, 2});
    d.add_file(1, "FILL", "fill", range(3, 1558));
  };
  struct Case {
    const char* what;
    std::function<void(DiskImage&)> setup;
    std::string name;
    std::string data;
    bool force;  // a replacement
  } cases[] = {
      {"0 bytes", [](DiskImage&) {}, "F", "", false},
      {"1 byte", [](DiskImage&) {}, "F", "x", false},
      {"501 bytes", [](DiskImage&) {}, "F", data_of(501, 4), false},
      {"502 bytes", [](DiskImage&) {}, "F", data_of(502, 4), false},
      {"1011 bytes", [](DiskImage&) {}, "F", data_of(1011, 4), false},
      {"100000 bytes between other files", three_files, "BIG", data_of(100000, 5), false},
      {"795591 bytes: the whole disk", [](DiskImage&) {}, "FULL", data_of(795591, 6), false},
      {"a KDSK file", three_files, "SCREEN$",
       kdsk_header(0x14, "SCREEN$", 6912) + data_of(6912, 7), false},
      {"a replacement", three_files, "GAME", data_of(2000, 8), true},
      {"room only for an in-place replacement", room_only_in_place, "GAME",
       data_of(1600, 9), true},
  };
  for (const Case& c : cases) {
    DiskImage image;
    c.setup(image);
    Workspace by_zedcopy, by_zeddisk;
    for (Workspace* ws : {&by_zedcopy, &by_zeddisk}) {
      ws->write_image(image);
      ws->write_file(c.name, c.data);
    }
    RunResult zedcopy = by_zedcopy.run({"/w", c.name});
    ASSERT_EQ(zedcopy.exit_code, 0) << c.what;
    std::vector<std::string> args = {"put", "disk.img", c.name};
    if (c.force) args.insert(args.begin() + 1, "--force");
    RunResult zeddisk = by_zeddisk.zeddisk(args);
    EXPECT_EQ(zeddisk.exit_code, 0) << c.what << ": " << zeddisk.err;
    EXPECT_EQ(zeddisk.out, "") << c.what;
    EXPECT_TRUE(by_zeddisk.image().bytes == by_zedcopy.image().bytes) << c.what;
    EXPECT_NE(by_zeddisk.image().bytes, image.bytes) << c.what;
  }
}

TEST(ZeddiskPut, NamesAndRefusals) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "OLD", "old", {0});
  ws.write_image(image);
  std::filesystem::create_directories(ws.path("a"));
  std::filesystem::create_directories(ws.path("b"));
  ws.write_file("a/F", "first");
  ws.write_file("b/F", "second");
  ws.write_file("OLD", "new");
  ws.write_file("ELEVENCHARS", "long");
  RunResult run = ws.zeddisk({"put", "disk.img", "a/F", "b/F", "OLD", "ELEVENCHARS"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "zeddisk: b/F: would get the same disk name as a/F\n"
            "zeddisk: ELEVENCHARS: a disk name has one to ten characters (--name gives another)\n"
            "zeddisk: disk.img: OLD is already on the disk (--force replaces it)\n");
  DiskImage after = ws.image();
  // a/F went on under its base name; OLD is as it was.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after.entry(1)) + 1, 10), "F         ");
  EXPECT_EQ(after.chain_data(1), "first");
  EXPECT_EQ(after.chain_data(0), "old");
  EXPECT_TRUE(is_end_entry(after.entry(2)));

  run = ws.zeddisk({"put", "--force", "-v", "disk.img", "OLD"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "OLD -> OLD (1 sectors), replaced\n");
  EXPECT_EQ(ws.image().chain_data(0), "new");

  run = ws.zeddisk({"put", "--name", "SHORT", "disk.img", "ELEVENCHARS"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ws.image().chain_data(2), "long");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ws.image().entry(2)) + 1, 10), "SHORT     ");
  run = ws.zeddisk({"put", "--name", "TOOLONGNAME", "disk.img", "ELEVENCHARS"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: TOOLONGNAME: a disk name has ten characters at most\n");
}

TEST(ZeddiskPut, NoRoomSaysWhatIsNeededAndFree) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "FILL", "fill", range(0, 1550));
  ws.write_image(image);
  ws.write_file("BIG", data_of(20000, 10));
  RunResult run = ws.zeddisk({"put", "disk.img", "BIG"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: disk.img: BIG: no room: it needs 40 sectors, 10 are free\n");
  EXPECT_TRUE(ws.image().bytes == image.bytes);
}

// --- get and cat -------------------------------------------------------

TEST(ZeddiskGet, SameBytesAsZedcopyForExactNames) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "PASS", data_of(600, 11), {0, 1});
  image.add_file(1, "PASS1", data_of(1500, 12), {2, 3, 4});
  image.add_file(2, "EMPTY", "", {5});
  image.add_file(3, "SCREEN$", data_of(6912, 13), range(6, 20), 0x14);
  ws.write_image(image);
  std::filesystem::create_directories(ws.path("by_zeddisk"));
  RunResult run = ws.zeddisk({"get", "-C", "by_zeddisk", "disk.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  for (const char* name : {"PASS", "PASS1", "EMPTY", "SCREEN$"}) {
    ws.run({name});  // zedcopy's read mode, into the workspace
    EXPECT_EQ(ws.read_file(std::string("by_zeddisk/") + name), ws.read_file(name)) << name;
    EXPECT_EQ(ws.zeddisk({"cat", "disk.img", name}).out, ws.read_file(name)) << name;
    ws.run({"/h", name});
    RunResult header = ws.zeddisk({"get", "--force", "--header", "-C", "by_zeddisk", "disk.img", name});
    EXPECT_EQ(header.exit_code, 0) << header.err;
    EXPECT_EQ(ws.read_file(std::string("by_zeddisk/") + name), ws.read_file(name)) << name;
    EXPECT_EQ(ws.zeddisk({"cat", "--header", "disk.img", name}).out, ws.read_file(name)) << name;
  }
  EXPECT_EQ(folder_listing(ws.path("by_zeddisk")),
            (std::vector<std::string>{"EMPTY", "PASS", "PASS1", "SCREEN$"}));

  // With PASS1 first, zedcopy's PASS takes PASS1; zeddisk's takes PASS.
  DiskImage swapped;
  swapped.add_file(0, "PASS1", data_of(1500, 12), {2, 3, 4});
  swapped.add_file(1, "PASS", data_of(600, 11), {0, 1});
  ws.write_image(swapped);
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "PASS"}).out, data_of(600, 11));
  run = ws.zeddisk({"cat", "disk.img", "PAS"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "zeddisk: disk.img: no file named PAS\n");
}

TEST(ZeddiskGet, WildcardsAndHostNames) {
  DiskImage image;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"GAME.BIN", "GAME.BIN"}, {"TOOLS.BIN", "TOOLS.BIN"}, {"PASS", "PASS"},
      {"BASS", "BASS"},         {"CODE", "CODE"},           {"MY GAME", "MY GAME"},
      {"A/B", "A%2FB"},         {"\x01" "CTL", "%01CTL"},   {".HIDDEN", "%2EHIDDEN"},
      {"-DASH", "%2DDASH"},     {"50%", "50%25"},           {"DEL\x7F", "DEL%7F"},
  };
  for (size_t i = 0; i < files.size(); ++i) {
    image.add_file(static_cast<int>(i), files[i].first, "data " + files[i].first,
                   {static_cast<int>(i)});
  }
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> host_names;  // sorted
  } cases[] = {
      {{"*.BIN"}, {"GAME.BIN", "TOOLS.BIN"}},
      {{"?ASS"}, {"BASS", "PASS"}},
      {{"[A-C]*"}, {"A%2FB", "BASS", "CODE"}},
      {{"[!A-Z]*"}, {"%01CTL", "%2DDASH", "%2EHIDDEN", "50%25"}},
      {{"MY GAME", "A/B", "DEL\x7F"}, {"A%2FB", "DEL%7F", "MY GAME"}},
  };
  for (const Case& c : cases) {
    Workspace ws;
    ws.write_image(image);
    std::filesystem::create_directories(ws.path("out"));
    std::vector<std::string> args = {"get", "-C", "out", "disk.img", "--"};
    args.insert(args.end(), c.patterns.begin(), c.patterns.end());
    RunResult run = ws.zeddisk(args);
    EXPECT_EQ(run.exit_code, 0) << c.patterns[0] << run.err;
    EXPECT_EQ(folder_listing(ws.path("out")), c.host_names) << c.patterns[0];
  }
  Workspace ws;
  ws.write_image(image);
  RunResult run = ws.zeddisk({"get", "disk.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const auto& [name, host] : files) EXPECT_EQ(ws.read_file(host), "data " + name) << host;
  run = ws.zeddisk({"get", "--force", "disk.img", "*.BAS", "PASS"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: disk.img: no file matches *.BAS\n");
}

TEST(ZeddiskGet, KeepsHostFilesUnlessForced) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "ONE", "disk one", {0});
  image.add_file(1, "TWO", "disk two", {1});
  ws.write_image(image);
  ws.write_file("ONE", "host one");
  RunResult run = ws.zeddisk({"get", "-v", "disk.img"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: ./ONE: exists (--force overwrites it)\n");
  EXPECT_EQ(run.out, "TWO -> ./TWO (8 bytes)\n");
  EXPECT_EQ(ws.read_file("ONE"), "host one");
  EXPECT_EQ(ws.read_file("TWO"), "disk two");
  run = ws.zeddisk({"get", "--force", "disk.img", "ONE"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ws.read_file("ONE"), "disk one");
  // Never the image itself, forced or not.
  ws.write_image(image);
  ws.write_file("disk.img", std::string(image.bytes.begin(), image.bytes.end()));
  DiskImage named;
  named.add_file(0, "disk.img", "would erase the disk", {0});
  ws.write_image(named);
  run = ws.zeddisk({"get", "--force", "disk.img"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: ./disk.img: is the disk image itself\n");
  EXPECT_TRUE(ws.image().bytes == named.bytes);
}

TEST(ZeddiskGet, DamagedChainsLeaveNoHostFile) {
  struct Case {
    const char* what;
    std::function<void(DiskImage&)> damage;  // on BAD, 1500 bytes in 0, 1, 2
    std::string err;
  } cases[] = {
      {"ends early", [](DiskImage& d) { d.sector(4, 2)[511] = 0; },
       "zeddisk: disk.img: BAD: its chain ends 489 bytes early\n"},
      {"runs past its length",
       [](DiskImage& d) {
         d.entry(0)[12] = 2;  // count and length say two sectors, the chain has three
         d.entry(0)[240] = 0xE8;
         d.entry(0)[241] = 0x03;  // 1000 bytes
       },
       "zeddisk: disk.img: BAD: its chain runs past its length, on to track 4, sector 3\n"},
      {"links outside the disk",
       [](DiskImage& d) {
         d.sector(4, 2)[510] = 90;
         d.sector(4, 2)[511] = 1;
       },
       "zeddisk: disk.img: BAD: its chain links outside the disk, to track 90, sector 1\n"},
      {"links into itself",
       [](DiskImage& d) {
         d.sector(4, 2)[510] = 4;
         d.sector(4, 2)[511] = 1;
       },
       "zeddisk: disk.img: BAD: its chain loops back to track 4, sector 1\n"},
      {"links into the directory",
       [](DiskImage& d) {
         d.sector(4, 1)[510] = 2;
         d.sector(4, 1)[511] = 5;
       },
       "zeddisk: disk.img: BAD: its chain links into the directory, to track 2, sector 5\n"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    DiskImage image;
    image.add_file(0, "BAD", data_of(1500, 14), {0, 1, 2});
    image.add_file(1, "GOOD", data_of(700, 15), {3, 4});
    c.damage(image);
    ws.write_image(image);
    std::filesystem::create_directories(ws.path("out"));
    RunResult run = ws.zeddisk({"get", "-C", "out", "disk.img"});
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(folder_listing(ws.path("out")), std::vector<std::string>{"GOOD"}) << c.what;
    EXPECT_EQ(ws.read_file("out/GOOD"), data_of(700, 15)) << c.what;
    run = ws.zeddisk({"cat", "disk.img", "BAD"});
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
  }
}

// A file zedcopy wrote from a KDSK file can end in a sector of zeros more
// than its data needs: its chain is as long as its count, and it is whole.
TEST(ZeddiskGet, KdskFileWithOneSectorMoreIsWhole) {
  Workspace ws;
  ws.write_image(DiskImage());
  ws.write_file("CODE", kdsk_header(0x13, "CODE", 1000) + data_of(1000, 16));
  ASSERT_EQ(ws.run({"/w", "CODE"}).exit_code, 0);
  ASSERT_EQ(sector_count(ws.image().entry(0)), 3);
  RunResult run = ws.zeddisk({"cat", "disk.img", "CODE"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, data_of(1000, 16));
  EXPECT_EQ(ws.zeddisk({"check", "disk.img"}).exit_code, 0);
}

}  // namespace

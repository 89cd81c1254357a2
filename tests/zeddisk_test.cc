// zeddisk, run as a user runs it on images built here: put leaves the image
// as zedcopy's write mode does; get and cat give zedcopy's bytes for exact
// names, escape host names, keep host files and refuse damaged chains; ls,
// check, convert, label, format and the command-line conventions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "zeddisk/drive.h"
#include "container_fixture.h"
#include "disk/layout.h"
#include "host/host.h"
#include "helpers.h"
#include "test_support.h"

namespace {

// The 40-byte header of a file read out with /h.
std::string kdsk_header(uint8_t type, const std::string& name, uint32_t length) {
  // The fields follow one another in file order: 4 + 1 + 10 + 11 + 3 + 3 + 8 = 40 bytes. The order
  // of these statements is the layout, so none can be moved alone.
  std::string header = "KDSK";
  header += static_cast<char>(type);
  // The name must have ten characters at most. With more, the unsigned subtraction wraps to a huge
  // count and std::string throws.
  header += name + std::string(10 - name.size(), ' ');
  // This filler and the one at the end are not zero, so header bytes that were dropped or cleared
  // on the way to the disk would show in a comparison of images.
  header += std::string(11, '\x21');                      // bytes 221..231
  // Page 5, then the offset 1234h with its low byte first.
  header += "\x05\x34\x12";                               // start_page, start_offset
  // The callers pass lengths below 16384, so this page count is 0 for them. 6912 is 1B00h and
  // gives 00 00 1B; 1000 is 03E8h and gives 00 E8 03.
  header += static_cast<char>(length >> 14);              // length_pages
  header += static_cast<char>(length);                    // length_low
  header += static_cast<char>(length >> 8);
  header += std::string(8, '\x42');                       // bytes 242..249
  return header;
}

// Gives the names directly in the folder, without their path. They are sorted because a directory
// iterator has no defined order, so expected lists must be written in byte order too. A folder
// that does not exist makes the iterator throw.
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
  // Leaves live files before and after GAME, so a new file has to find free sectors and a free
  // entry behind them, and a replacement lies between neighbours that must not change.
  auto three_files = [](DiskImage& d) {
    d.add_file(0, "KEEP", pattern(100, 1), {0});
    d.add_file(1, "GAME", pattern(1300, 2), {1, 2, 3});
    d.add_file(2, "AFTER", pattern(100, 3), {4});
  };
  // GAME and FILL take 3 + 1555 = 1558 of the 1560 data sectors, which leaves two. The new GAME
  // has 1600 bytes and with its 9-byte header needs four, so it fits only when the old one's three
  // are used again.
  auto room_only_in_place = [](DiskImage& d) {
    d.add_file(0, "GAME", pattern(1300, 2), {0, 1, 2});
    d.add_file(1, "FILL", "fill", range(3, 1558));
  };
  // One row is a starting disk, a host file to put on it, and whether it takes the place of a file
  // already there. The sizes sit on sector limits: 510 - 9 = 501 bytes fill one sector and 502
  // need a second, 1011 fill two, and 795591 is 1560 * 510 - 9, the largest file a disk can hold.
  struct Case {
    const char* what;
    std::function<void(DiskImage&)> setup;
    std::string name;
    std::string data;
    bool force;  // a replacement
  } cases[] = {
      {"0 bytes", [](DiskImage&) {}, "F", "", false},
      {"1 byte", [](DiskImage&) {}, "F", "x", false},
      {"501 bytes", [](DiskImage&) {}, "F", pattern(501, 4), false},
      {"502 bytes", [](DiskImage&) {}, "F", pattern(502, 4), false},
      {"1011 bytes", [](DiskImage&) {}, "F", pattern(1011, 4), false},
      {"100000 bytes between other files", three_files, "BIG", pattern(100000, 5), false},
      {"795591 bytes: the whole disk", [](DiskImage&) {}, "FULL", pattern(795591, 6), false},
      {"a KDSK file", three_files, "SCREEN$",
       kdsk_header(0x14, "SCREEN$", 6912) + pattern(6912, 7), false},
      {"a replacement", three_files, "GAME", pattern(2000, 8), true},
      {"room only for an in-place replacement", room_only_in_place, "GAME",
       pattern(1600, 9), true},
  };
  for (const Case& c : cases) {
    DiskImage image;
    c.setup(image);
    // Both programs start from the same image and the same host file, each in its own folder, so
    // any difference afterwards comes from the program.
    Workspace by_zedcopy, by_zeddisk;
    for (Workspace* ws : {&by_zedcopy, &by_zeddisk}) {
      ws->write_image(image);
      ws->write_file(c.name, c.data);
    }
    RunResult zedcopy = by_zedcopy.run({"/w", c.name});
    // An assertion, since without zedcopy's own success there is no image to compare with.
    ASSERT_EQ(zedcopy.exit_code, 0) << c.what;
    std::vector<std::string> args = {"put", "disk.img", c.name};
    // begin() + 1 puts the option right after the command, giving put --force disk.img NAME.
    // zedcopy's command line stays the same for a replacement.
    if (c.force) args.insert(args.begin() + 1, "--force");
    RunResult zeddisk = by_zeddisk.zeddisk(args);
    EXPECT_EQ(zeddisk.exit_code, 0) << c.what << ": " << zeddisk.err;
    EXPECT_EQ(zeddisk.out, "") << c.what;
    EXPECT_TRUE(by_zeddisk.image().bytes == by_zedcopy.image().bytes) << c.what;
    // Without this check two programs that both wrote nothing would pass as equal.
    EXPECT_NE(by_zeddisk.image().bytes, image.bytes) << c.what;
  }
}

TEST(ZeddiskPut, NamesAndRefusals) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "OLD", "old", {0});
  ws.write_image(image);
  // Two folders give two host files with the same base name, which is what becomes the name on the
  // disk.
  std::filesystem::create_directories(ws.path("a"));
  std::filesystem::create_directories(ws.path("b"));
  ws.write_file("a/F", "first");
  ws.write_file("b/F", "second");
  ws.write_file("OLD", "new");
  ws.write_file("ELEVENCHARS", "long");
  // Four files, three of them refused for different reasons. The good one still goes on the disk
  // and the exit code is 1 all the same. The two faults that show from the names alone are
  // reported before the one that needs the disk.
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
  // Entry 1 is the first free one after OLD in entry 0.
  EXPECT_EQ(after.chain_data(1), "first");
  EXPECT_EQ(after.chain_data(0), "old");
  // An end entry here shows that nothing was written for the three refused files.
  EXPECT_TRUE(is_end_entry(after.entry(2)));

  // With -v the run reports the host name, the disk name, the size in sectors and that a file was
  // replaced. The new file is found in entry 0 again, where the old one was.
  run = ws.zeddisk({"put", "--force", "-v", "disk.img", "OLD"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "OLD -> OLD (1 sector), replaced\n");
  EXPECT_EQ(ws.image().chain_data(0), "new");

  run = ws.zeddisk({"put", "--name", "SHORT", "disk.img", "ELEVENCHARS"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The entry after a/F's, so the earlier refusals used up no entries.
  EXPECT_EQ(ws.image().chain_data(2), "long");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ws.image().entry(2)) + 1, 10), "SHORT     ");
  // The name from the option has eleven characters. The message is about that name and not the
  // host file's, and it does not suggest --name again.
  run = ws.zeddisk({"put", "--name", "TOOLONGNAME", "disk.img", "ELEVENCHARS"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: TOOLONGNAME: a disk name has ten characters at most\n");
}

// A program listed into loader.bas goes back as loader: .bas and .txt are
// the host's mark of a listing, not part of the disk name.
TEST(ZeddiskPut, AListingGoesBackUnderTheNameItCameFrom) {
  Workspace ws;
  ws.write_image(DiskImage());
  // The first program comes from a file without a suffix, so its disk name has to come from
  // --name; the listing written next gets the suffix.
  ws.write_file("text", "10 PRINT \"hi\"\n");
  ASSERT_EQ(ws.zeddisk({"put", "--basic", "--name", "loader", "disk.img", "text"}).exit_code, 0);
  ws.write_file("loader.bas", ws.zeddisk({"list", "disk.img", "loader"}).out);
  // --force is needed because the stripped name, loader, is already on the disk. If the suffix
  // were kept, a second entry would show up in the listing below.
  RunResult run = ws.zeddisk({"put", "--basic", "--line", "10", "--force", "disk.img", "loader.bas"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The suffix is recognised in capitals too, and the rest of the name keeps its case.
  ws.write_file("TITLE.TXT", "10 PRINT \"title\"\n");
  EXPECT_EQ(ws.zeddisk({"put", "--basic", "disk.img", "TITLE.TXT"}).exit_code, 0);
  EXPECT_EQ(ws.zeddisk({"ls", "disk.img"}).out, "loader\nTITLE\n");
  // Without --basic the name is the whole base name.
  EXPECT_EQ(ws.zeddisk({"put", "disk.img", "loader.bas"}).exit_code, 0);
  // loader.bas is exactly ten characters, so it can stand as a disk name, and it sits beside
  // loader as a file of its own.
  EXPECT_EQ(ws.zeddisk({"ls", "disk.img"}).out, "loader\nTITLE\nloader.bas\n");
  // Taking .bas away still leaves 18 characters, so the limit is applied after the suffix is
  // removed and the message names the host file in full.
  ws.write_file("a-much-longer-name.bas", "10 REM\n");
  run = ws.zeddisk({"put", "--basic", "disk.img", "a-much-longer-name.bas"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: a-much-longer-name.bas: a disk name has ten characters at most "
                     "(--name gives another)\n");
}

TEST(ZeddiskPut, NoRoomSaysWhatIsNeededAndFree) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "FILL", "fill", range(0, 1550));
  ws.write_image(image);
  // 20000 bytes and the 9-byte header are 20009, and 39 sectors hold 19890, so it takes 40. FILL
  // leaves 1560 - 1550 = 10.
  ws.write_file("BIG", pattern(20000, 10));
  RunResult run = ws.zeddisk({"put", "disk.img", "BIG"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: disk.img: BIG: no room: it needs 40 sectors, 10 are free\n");
  // The image must be untouched, with no half-written file or entry for BIG.
  EXPECT_TRUE(ws.image().bytes == image.bytes);
}

// --- get and cat -------------------------------------------------------

TEST(ZeddiskGet, SameBytesAsZedcopyForExactNames) {
  Workspace ws;
  DiskImage image;
  // PASS is the beginning of PASS1, so taking a name as a prefix would show. EMPTY has a sector
  // but no data, and SCREEN$ has a type other than the default.
  image.add_file(0, "PASS", pattern(600, 11), {0, 1});
  image.add_file(1, "PASS1", pattern(1500, 12), {2, 3, 4});
  image.add_file(2, "EMPTY", "", {5});
  image.add_file(3, "SCREEN$", pattern(6912, 13), range(6, 20), 0x14);
  ws.write_image(image);
  // zedcopy writes into the workspace and zeddisk into this folder, so the same names can be
  // compared without one overwriting the other.
  std::filesystem::create_directories(ws.path("by_zeddisk"));
  RunResult run = ws.zeddisk({"get", "-C", "by_zeddisk", "disk.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  for (const char* name : {"PASS", "PASS1", "EMPTY", "SCREEN$"}) {
    ws.run({name});  // zedcopy's read mode, into the workspace
    EXPECT_EQ(ws.read_file(std::string("by_zeddisk/") + name), ws.read_file(name)) << name;
    EXPECT_EQ(ws.zeddisk({"cat", "disk.img", name}).out, ws.read_file(name)) << name;
    // This replaces zedcopy's plain copy by one with the 40-byte header, so the two comparisons
    // below are against the header form. zeddisk's own copy is there from the first get, hence its
    // --force.
    ws.run({"/h", name});
    RunResult header = ws.zeddisk({"get", "--force", "--header", "-C", "by_zeddisk", "disk.img", name});
    EXPECT_EQ(header.exit_code, 0) << header.err;
    EXPECT_EQ(ws.read_file(std::string("by_zeddisk/") + name), ws.read_file(name)) << name;
    EXPECT_EQ(ws.zeddisk({"cat", "--header", "disk.img", name}).out, ws.read_file(name)) << name;
  }
  // The listing shows that the runs made these four files and nothing else, such as a temporary
  // file left behind.
  EXPECT_EQ(folder_listing(ws.path("by_zeddisk")),
            (std::vector<std::string>{"EMPTY", "PASS", "PASS1", "SCREEN$"}));

  // With PASS1 first, zedcopy's PASS takes PASS1; zeddisk's takes PASS.
  DiskImage swapped;
  // The same two files in the same sectors, with their directory entries exchanged.
  swapped.add_file(0, "PASS1", pattern(1500, 12), {2, 3, 4});
  swapped.add_file(1, "PASS", pattern(600, 11), {0, 1});
  ws.write_image(swapped);
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "PASS"}).out, pattern(600, 11));
  // PAS begins both names but is neither, so it must not match and nothing may reach standard
  // output.
  run = ws.zeddisk({"cat", "disk.img", "PAS"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "zeddisk: disk.img: no file named PAS\n");
}

TEST(ZeddiskGet, WildcardsAndHostNames) {
  DiskImage image;
  // Pairs of a disk name and the host name get must give it. A character that is escaped becomes %
  // and two hexadecimal digits, and % itself becomes %25, so an escaped name cannot be mistaken
  // for a real one. A dot or dash is escaped at the start of a name: .HIDDEN changes, GAME.BIN
  // does not.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"GAME.BIN", "GAME.BIN"}, {"TOOLS.BIN", "TOOLS.BIN"}, {"PASS", "PASS"},
      {"BASS", "BASS"},         {"CODE", "CODE"},           {"MY GAME", "MY GAME"},
      {"A/B", "A%2FB"},         {"\x01" "CTL", "%01CTL"},   {".HIDDEN", "%2EHIDDEN"},
      {"-DASH", "%2DDASH"},     {"50%", "50%25"},           {"DEL\x7F", "DEL%7F"},
  };
  for (size_t i = 0; i < files.size(); ++i) {
    // Each file has one sector of its own, and its data repeats its disk name, so a file written
    // under the wrong host name would be noticed.
    image.add_file(static_cast<int>(i), files[i].first, "data " + files[i].first,
                   {static_cast<int>(i)});
  }
  // Patterns are matched against names on the disk, not host names: A/B is asked for with its
  // slash and arrives as A%2FB. The expected lists are in the order folder_listing sorts them.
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
    // The -- ends the options, so that what follows is taken as patterns however it begins.
    std::vector<std::string> args = {"get", "-C", "out", "disk.img", "--"};
    args.insert(args.end(), c.patterns.begin(), c.patterns.end());
    RunResult run = ws.zeddisk(args);
    EXPECT_EQ(run.exit_code, 0) << c.patterns[0] << run.err;
    EXPECT_EQ(folder_listing(ws.path("out")), c.host_names) << c.patterns[0];
  }
  Workspace ws;
  ws.write_image(image);
  // Without a pattern get takes the whole disk.
  RunResult run = ws.zeddisk({"get", "disk.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const auto& [name, host] : files) EXPECT_EQ(ws.read_file(host), "data " + name) << host;
  // A pattern that matches nothing makes the exit code 1, but it is the only complaint: PASS
  // beside it is fetched without a message. --force is there because the run before left PASS in
  // the folder.
  run = ws.zeddisk({"get", "--force", "disk.img", "*.BAS", "PASS"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: disk.img: no file matches *.BAS\n");
}

// Names that Windows would take for a device, change or merge get the same
// escaped host names on every system, each file its own.
TEST(ZeddiskGet, HostNamesNoSystemSwallows) {
  // For a device name the first letter alone is escaped, which is enough to make it another name:
  // CON becomes %43ON, and PRN.BAS counts as a device despite its suffix. Bytes 80h and 81h are
  // not valid UTF-8 and are escaped so that they stay different, while the valid UTF-8 of the last
  // name is kept.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"CON", "%43ON"},     {"NUL", "%4EUL"},    {"AUX", "%41UX"},
      {"COM1", "%43OM1"},   {"PRN.BAS", "%50RN.BAS"}, {"con.txt", "%63on.txt"},
      {"END.", "END%2E"},   {"A\x80", "A%80"},   {"A\x81", "A%81"},
      {"A:B", "A%3AB"},     {"WHY?", "WHY%3F"},  {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
  };
  DiskImage image;
  for (size_t i = 0; i < files.size(); ++i) {
    // The data is the file's number, since several names differ only in a byte or in case and a
    // mix-up has to be visible.
    image.add_file(static_cast<int>(i), files[i].first, "data " + std::to_string(i),
                   {static_cast<int>(i)});
  }
  Workspace ws;
  ws.write_image(image);
  std::filesystem::create_directories(ws.path("out"));
  RunResult run = ws.zeddisk({"get", "-C", "out", "disk.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(ws.read_file("out/" + files[i].second), "data " + std::to_string(i))
        << files[i].second;
  }
  // As many files as names: if two names had been merged into one, the count would be short.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ws.path("out")),
                          std::filesystem::directory_iterator()),
            static_cast<long>(files.size()));
  // And again without --force: each one is there now, and kept.
  run = ws.zeddisk({"get", "-C", "out", "disk.img", "CON", "END."});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: out/%43ON: exists (--force overwrites it)\n"
                     "zeddisk: out/END%2E: exists (--force overwrites it)\n");
}

TEST(ZeddiskGet, KeepsHostFilesUnlessForced) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "ONE", "disk one", {0});
  image.add_file(1, "TWO", "disk two", {1});
  ws.write_image(image);
  // This host file has the name of a disk file but other contents.
  ws.write_file("ONE", "host one");
  RunResult run = ws.zeddisk({"get", "-v", "disk.img"});
  // One kept file makes the exit code 1, yet TWO is still written, and -v reports just the file
  // that was.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: ONE: exists (--force overwrites it)\n");
  EXPECT_EQ(run.out, "TWO -> TWO (8 bytes)\n");
  EXPECT_EQ(ws.read_file("ONE"), "host one");
  EXPECT_EQ(ws.read_file("TWO"), "disk two");
  run = ws.zeddisk({"get", "--force", "disk.img", "ONE"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ws.read_file("ONE"), "disk one");
  // Never the image itself, forced or not.
  ws.write_image(image);
  ws.write_file("disk.img", std::string(image.bytes.begin(), image.bytes.end()));
  // The disk now holds a file with the name of its own image. Writing it out would replace the
  // disk while it is being read, so --force must not allow it.
  DiskImage named;
  named.add_file(0, "disk.img", "would erase the disk", {0});
  ws.write_image(named);
  run = ws.zeddisk({"get", "--force", "disk.img"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: disk.img: is the disk image itself\n");
  EXPECT_TRUE(ws.image().bytes == named.bytes);
}

TEST(ZeddiskGet, MakesTheFolderOfMinusC) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "ONE", "disk one", {0});
  ws.write_image(image);
  // Three levels of folders are made in one go.
  RunResult run = ws.zeddisk({"get", "-C", "backup/2027/jan", "disk.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ws.read_file("backup/2027/jan/ONE"), "disk one");
  ws.write_file("plain", "a file");
  // The message names the part of the path that is in the way, plain, and then the whole folder
  // that was asked for.
  run = ws.zeddisk({"get", "-C", "plain/sub", "disk.img"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: plain: not a folder, for -C plain/sub\n");
  // A disk that cannot be read makes no folder.
  ws.write_file("bad.img", "not a disk");
  EXPECT_EQ(ws.zeddisk({"get", "-C", "never", "bad.img"}).exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(ws.path() + "/never"));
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
         // Two sectors hold 2 * 510 - 9 = 1011 bytes, enough for the 1000 now claimed, so the link
         // from the second to the third is what is wrong.
         d.entry(0)[12] = 2;  // count and length say two sectors, the chain has three
         d.entry(0)[240] = 0xE8;
         d.entry(0)[241] = 0x03;  // 1000 bytes
       },
       "zeddisk: disk.img: BAD: its chain runs past its length, on to track 4, sector 3\n"},
      {"links outside the disk",
       [](DiskImage& d) {
         // The codes of side 0 end at 79 and those of side 1 begin at 128, so 90 is no track at
         // all.
         d.sector(4, 2)[510] = 90;
         d.sector(4, 2)[511] = 1;
       },
       "zeddisk: disk.img: BAD: its chain links outside the disk, to track 90, sector 1\n"},
      {"links into itself",
       [](DiskImage& d) {
         // The second sector now links back to the first, and following it without a check would
         // never end.
         d.sector(4, 2)[510] = 4;
         d.sector(4, 2)[511] = 1;
       },
       "zeddisk: disk.img: BAD: its chain loops back to track 4, sector 1\n"},
      {"links into the directory",
       [](DiskImage& d) {
         // Track 2 exists but belongs to the directory, whose tracks are 0 to 3; file data begins
         // on track 4.
         d.sector(4, 1)[510] = 2;
         d.sector(4, 1)[511] = 5;
       },
       "zeddisk: disk.img: BAD: its chain links into the directory, to track 2, sector 5\n"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    DiskImage image;
    image.add_file(0, "BAD", pattern(1500, 14), {0, 1, 2});
    // A sound file beside the damaged one, to show that get goes on after the failure.
    image.add_file(1, "GOOD", pattern(700, 15), {3, 4});
    // The damage comes after both files are in place, because the cases change link and entry
    // bytes that add_file has written.
    c.damage(image);
    ws.write_image(image);
    std::filesystem::create_directories(ws.path("out"));
    RunResult run = ws.zeddisk({"get", "-C", "out", "disk.img"});
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    // GOOD alone in the folder means that no part of BAD was left there, not even the sectors that
    // could be read.
    EXPECT_EQ(folder_listing(ws.path("out")), std::vector<std::string>{"GOOD"}) << c.what;
    EXPECT_EQ(ws.read_file("out/GOOD"), pattern(700, 15)) << c.what;
    run = ws.zeddisk({"cat", "disk.img", "BAD"});
    EXPECT_EQ(run.exit_code, 1) << c.what;
    // cat must print nothing either, so the chain has to be found whole before the first byte goes
    // out.
    EXPECT_EQ(run.out, "") << c.what;
  }
}

// A file zedcopy wrote from a KDSK file can end in a sector of zeros more
// than its data needs: its chain is as long as its count, and it is whole.
TEST(ZeddiskGet, KdskFileWithOneSectorMoreIsWhole) {
  Workspace ws;
  ws.write_image(DiskImage());
  // 1000 bytes and the 9-byte header are 1009 and would fit in two sectors, which hold 1020.
  // zedcopy gives this file three.
  ws.write_file("CODE", kdsk_header(0x13, "CODE", 1000) + pattern(1000, 16));
  ASSERT_EQ(ws.run({"/w", "CODE"}).exit_code, 0);
  // Makes sure that the extra sector is really there; with two sectors the rest of the test would
  // show nothing.
  ASSERT_EQ(sector_count(ws.image().entry(0)), 3);
  RunResult run = ws.zeddisk({"cat", "disk.img", "CODE"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The length decides where the data ends, so the zeros of the third sector are not printed.
  EXPECT_EQ(run.out, pattern(1000, 16));
  EXPECT_EQ(ws.zeddisk({"check", "disk.img"}).exit_code, 0);
}


// --- ls ----------------------------------------------------------------

// Files of each type, an erased one between them, and a disk name.
DiskImage typed_disk() {
  DiskImage image;
  // The last argument is the file type: 16 to 20 are the SAM types and 7 is a Spectrum screen. The
  // sectors follow one another, so the files have known first sectors, as PIC in index 8 has track
  // 4, sector 9.
  image.add_file(0, "PROG", pattern(600, 20), {0, 1}, 16);
  image.add_file(1, "NUMS", pattern(100, 21), {2}, 17);
  image.add_file(2, "GONE", pattern(100, 22), {3});
  // A zero in byte 0 marks the entry as erased. The entry stays between the live ones, so readers
  // have to step over it, and its sector 3 counts as free again.
  image.entry(2)[0] = 0;
  image.add_file(3, "STRS", pattern(10, 23), {4}, 18);
  image.add_file(4, "CODE", pattern(1500, 24), {5, 6, 7}, 19);
  image.add_file(5, "PIC", pattern(6912, 25), range(8, 22), 20);
  image.add_file(6, "ODD", pattern(10, 26), {22}, 7);
  // The disk's name lies in bytes 210 to 219 of the first entry, which is also the entry of PROG.
  // It has to be written after add_file has filled that entry.
  std::memcpy(image.entry(0) + 210, "MYDISK    ", 10);
  return image;
}

TEST(ZeddiskLs, NamesLongFormAndJson) {
  Workspace ws;
  ws.write_image(typed_disk());
  RunResult run = ws.zeddisk({"ls", "disk.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // GONE is erased and not listed, and the files after it are.
  EXPECT_EQ(run.out, "PROG\nNUMS\nSTRS\nCODE\nPIC\nODD\n");
  run = ws.zeddisk({"ls", "-l", "disk.img"});
  EXPECT_EQ(run.out,
            "TYPE                       SECTORS   LENGTH TRACK SECTOR FLAGS NAME        DETAILS\n"
            "BASIC (SAM)                      2      600     4      1 ---   PROG        start 32768\n"
            "NUMBER ARRAY (SAM)               1      100     4      3 ---   NUMS        start 32768\n"
            "STRING ARRAY (SAM)               1       10     4      5 ---   STRS        start 32768\n"
            "CODE (SAM)                       3     1500     4      6 ---   CODE        start 32768\n"
            "SCREEN$ (SAM)                   14     6912     4      9 ---   PIC         start 32768, mode 1\n"
            "ZX SCREEN$ (+D)                  1       10     6      3 ---   ODD         start 32768\n"
            "family: MasterDOS, directory of 4 tracks, 80 entries, serial 255\n"
            "label: MYDISK\n"
            "6 files, 22 sectors used, 1538 free, 784371 bytes free for a new file\n");
  // The pattern limits the files in the list, but file_count and the sector counts in this form
  // stay those of the whole disk: 6 files and 22 sectors, though two files are shown. Free are
  // 1560 - 22 = 1538 sectors, or 1538 * 510 - 9 = 784371 bytes for a single new file.
  run = ws.zeddisk({"ls", "--json", "disk.img", "P*"});
  // The fields that are the same for both files, kept in one place; the ones that differ are
  // written out below.
  const std::string no_details =
      "\"protected\": false, \"hidden\": false, \"compressed\": false, \"start\": 32768, "
      "\"execute\": null, \"autorun_line\": null, \"array_name\": null, ";
  EXPECT_EQ(run.out,
            "{\"label\": \"MYDISK\", \"family\": \"MasterDOS\", \"directory_tracks\": 4, "
            "\"entries\": 80, \"serial\": 255, \"files\": [\n"
            "  {\"name\": \"PROG\", \"name_hex\": \"50524f47202020202020\", \"entry\": 0, "
            "\"type\": 16, \"type_name\": \"BASIC\", \"sectors\": 2, "
            "\"length\": 600, \"first_track\": 4, \"first_sector\": 1, \"system\": \"SAM\", " +
                no_details +
                "\"screen_mode\": null, \"date\": null, \"directory_number\": null, "
                "\"subdirectory\": null, \"behind_end\": false},\n"
                "  {\"name\": \"PIC\", \"name_hex\": \"50494320202020202020\", \"entry\": 5, "
                "\"type\": 20, \"type_name\": \"SCREEN$\", \"sectors\": 14, "
                "\"length\": 6912, \"first_track\": 4, \"first_sector\": 9, \"system\": \"SAM\", " +
                no_details +
                "\"screen_mode\": 1, \"date\": null, \"directory_number\": null, "
                "\"subdirectory\": null, \"behind_end\": false}\n"
                "], \"file_count\": 6, \"sectors_used\": 22, \"sectors_free\": 1538, "
                "\"free_bytes\": 784371}\n");
  // The totals are those of zedcopy's listing.
  EXPECT_NE(ws.run({"/d"}).out.find("\033[32m22\033[37m sectors used. \033[36m769k\033[37m free."),
            std::string::npos);
  run = ws.zeddisk({"ls", "disk.img", "NOPE"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: disk.img: no file matches NOPE\n");
}

// TRACK as the user counts it: side 1's tracks after "1:", not by their
// codes.
TEST(ZeddiskLs, TracksOfSideOneAsSideAndTrack) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "NEAR", "side 0", {0});
  // Side 0 has 76 data tracks, 4 to 79, and so 760 data sectors. Index 810 is 50 sectors into side
  // 1, five whole tracks, and the code of track 5 there is 128 + 5 = 133.
  image.add_file(1, "FAR", "side 1", {810});  // side 1, track 5, sector 1: code 133
  ws.write_image(image);
  RunResult run = ws.zeddisk({"ls", "-l", "disk.img"});
  EXPECT_NE(run.out.find("     6     4      1 ---   NEAR"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("     6   1:5      1 ---   FAR"), std::string::npos) << run.out;
}

TEST(ZeddiskLs, Labels) {
  // The first of the ten bytes decides: a star (with or without bit 7) stands for the name
  // Masterdos, 7Fh for Samdos and zero for no name. Otherwise the bytes are the name, with bit 7
  // ignored, so C5h reads as E.
  struct Case {
    const char* what;
    std::string name_bytes;  // entry 0 bytes 210..219
    std::string label;
    const char* family;
  } cases[] = {
      {"a name", "GAMES     ", "GAMES", "MasterDOS"},
      {"a Masterdos disk", "*GAMES    ", "Masterdos", "MasterDOS"},
      {"a Masterdos disk, bit 7 set", "\xAA" "GAMES    ", "Masterdos", "MasterDOS"},
      {"a name, bit 7 set in it", "GAM\xC5S     ", "GAMES", "MasterDOS"},
      {"a Samdos disk", "\x7F" "GAMES    ", "Samdos", "SAMDOS"},
      {"none", std::string(10, '\0'), "", "SAMDOS"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    DiskImage image;
    // Copies ten bytes without looking at the length, so name_bytes must have ten in each row.
    std::memcpy(image.entry(0) + 210, c.name_bytes.data(), 10);
    ws.write_image(image);
    std::string out = ws.zeddisk({"ls", "-l", "disk.img"}).out;
    // With no files there is no table: the first line is the family, and everything after it is
    // compared here. An empty disk has 1560 * 510 - 9 = 795591 bytes for a new file.
    EXPECT_EQ(out.substr(out.find('\n') + 1),
              "label: " + c.label + "\n0 files, 0 sectors used, 1560 free, 795591 bytes free for a new file\n")
        << c.what;
    // The first line up to its comma, which leaves out the directory size that follows the family.
    EXPECT_EQ(out.substr(0, out.find(',')), std::string("family: ") + c.family) << c.what;
    EXPECT_EQ(ws.zeddisk({"label", "disk.img"}).out, c.label + "\n") << c.what;
  }
}

TEST(ZeddiskLabel, SetsTheDiskName) {
  Workspace ws;
  ws.write_image(DiskImage());
  RunResult run = ws.zeddisk({"label", "disk.img", "NEWNAME"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  DiskImage after = ws.image();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after.entry(0)) + 210, 10), "NEWNAME   ");
  // A blank image with just the ten name bytes set. Comparing it whole shows that label changes
  // nothing else, and that a short name is filled up with spaces.
  DiskImage expected;
  std::memcpy(expected.entry(0) + 210, "NEWNAME   ", 10);
  EXPECT_TRUE(after.bytes == expected.bytes);
  run = ws.zeddisk({"label", "disk.img", "ELEVENCHARS"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: ELEVENCHARS: a label has ten characters at most\n");
}

// --- check -------------------------------------------------------------

TEST(ZeddiskCheck, EachFaultInOneLine) {
  // BAD: 1500 bytes in 0, 1, 2; GOOD: 700 bytes in 3, 4.
  struct Case {
    // A row gives the damage, the exact lines check prints and the exit code. The rows with 0
    // print a warning and the disk still counts as sound; the others make it fail.
    const char* what;
    std::function<void(DiskImage&)> damage;
    std::string out;
    int exit_code = 1;  // 0: what the disk's own DOS loads all the same
  } cases[] = {
      {"a link out of range",
       [](DiskImage& d) { d.sector(4, 2)[510] = 212; },
       "BAD: its chain links to track 212, sector 3, outside the disk\n"},
      {"a sector number out of range",
       [](DiskImage& d) { d.sector(4, 2)[511] = 11; },
       "BAD: its chain links to track 4, sector 11, outside the disk\n"},
      {"a loop",
       [](DiskImage& d) {
         // The third sector was the end of the chain. Linked back to the second, it makes a loop
         // that does not include the first.
         d.sector(4, 3)[510] = 4;
         d.sector(4, 3)[511] = 2;
       },
       "BAD: its chain loops back to track 4, sector 2\n"},
      {"a map that misses a sector of the chain, which a write could give away",
       [](DiskImage& d) { d.entry(0)[15] &= 0xFB; },
       "BAD: its chain uses 1 sector its map does not claim, the first at track 4, sector 3\n"},
      {"a map that claims a sector the chain does not use: room lost, nothing more",
       [](DiskImage& d) { set_map_bit(d.entry(0) + 15, 9); },
       "BAD: warning: its map claims 1 sector its chain does not use\n", 0},
      {"a chain one sector longer than its count, which the length needs",
       [](DiskImage& d) { d.entry(0)[12] = 2; },
       "BAD: warning: its chain has 3 sectors, its entry counts 2\n", 0},
      {"a count that differs", [](DiskImage& d) { d.entry(0)[12] = 4; },
       "BAD: its chain has 3 sectors, its entry counts 4\n"},
      {"a length the chain cannot hold",
       [](DiskImage& d) {
         // 05F4h is 1524, three bytes more than 3 * 510 - 9 = 1521.
         d.entry(0)[240] = 0xF4;
         d.entry(0)[241] = 0x05;  // 1524 bytes; three sectors hold 1521
       },
       "BAD: its length 1524 is more than its 3 sectors hold\n"},
      {"a sector claimed twice",
       [](DiskImage& d) {
         // TWIN is GOOD's last sector alone, a sound file of its own.
         uint8_t* twin = d.entry(2);
         // Starts from a copy of GOOD's entry so that the fields not set below hold sound values.
         std::memcpy(twin, d.entry(1), 256);
         std::memcpy(twin + 1, "TWIN      ", 10);
         // The sector map is 195 bytes from byte 15, one bit for each of the 195 * 8 = 1560 data
         // sectors. It is cleared first, or the twin would claim GOOD's first sector as well.
         std::memset(twin + 15, 0, 195);
         // Bit 4 is data sector 4, which is track 4, sector 5, the same sector that byte 14 names
         // as the first.
         set_map_bit(twin + 15, 4);
         // Bytes 11 and 12 are the number of sectors, high byte first, and 239 to 241 the length
         // as pages, low byte and high byte. One sector with 10 bytes keeps the twin consistent,
         // so the shared sector is its one fault.
         twin[11] = 0;
         twin[12] = 1;
         twin[14] = 5;
         twin[239] = twin[241] = 0;
         twin[240] = 10;
       },
       "GOOD: claims 1 sectors that TWIN claims too, the first at track 4, sector 5\n"},
      {"a directory-track sector in a chain",
       [](DiskImage& d) {
         // Track 3 is the last directory track, and the first sector of BAD now links to its last
         // sector.
         d.sector(4, 1)[510] = 3;
         d.sector(4, 1)[511] = 10;
       },
       "BAD: its chain links to track 3, sector 10, on the directory tracks\n"},
      {"a first sector on the directory tracks",
       [](DiskImage& d) { d.entry(1)[13] = 0; },
       "GOOD: its first sector is track 0, sector 4, on the directory tracks\n"},
      {"a hidden live entry behind the end of the directory",
       [](DiskImage& d) {
         // Entry 3 holds a live file, and the zeroed entry 2 before it ends the directory, so a
         // reader that stops at the end never sees it.
         d.add_file(3, "HIDDEN", "hidden", {10});
         std::memset(d.entry(2), 0, 256);
       },
       "HIDDEN: warning: entry 3 is live but hidden behind the end of the directory\n", 0},
      {"a file behind the end whose sectors another file claims",
       [](DiskImage& d) {
         // The copy keeps GOOD's map, so both claim data sectors 3 and 4. The hidden entry is a
         // warning by itself, but sectors claimed by two files are a fault, and the exit code is
         // 1.
         std::memcpy(d.entry(3), d.entry(1), 256);
         std::memcpy(d.entry(3) + 1, "HIDDEN    ", 10);
         std::memset(d.entry(2), 0, 256);
       },
       "HIDDEN: warning: entry 3 is live but hidden behind the end of the directory\n"
       "GOOD: claims 2 sectors that HIDDEN claims too, the first at track 4, sector 4\n"},
      {"a name twice",
       [](DiskImage& d) { d.add_file(2, "GOOD", "again", {10}); },
       "GOOD: 2 files bear this name\n"},
      {"the MS-DOS signature",
       [](DiskImage& d) {
         // The signature is 55h AAh in the last two bytes of the disk's first sector. It is
         // expected alone: the message is about the whole image, and no file is reported after it.
         d.sector(0, 1)[510] = 0x55;
         d.sector(0, 1)[511] = 0xAA;
       },
       "disk.img: the disk carries the MS-DOS boot signature: not a Sam disk\n"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    // A new disk for each row, since the damage is done in place and would otherwise add up.
    DiskImage image;
    image.add_file(0, "BAD", pattern(1500, 27), {0, 1, 2});
    image.add_file(1, "GOOD", pattern(700, 28), {3, 4});
    c.damage(image);
    ws.write_image(image);
    RunResult run = ws.zeddisk({"check", "disk.img"});
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    run = ws.zeddisk({"check", "--json", "disk.img"});
    // Both texts are 30 characters long. The one for a sound disk ends with a line end after the
    // bracket, which an empty list does not have, so it also shows that the warning is listed.
    EXPECT_EQ(run.out.substr(0, 30), c.exit_code == 1 ? "{\"sound\": false, \"problems\": ["
                                                      : "{\"sound\": true, \"problems\": [\n")
        << c.what;
  }
}

TEST(ZeddiskCheck, SoundDisks) {
  Workspace ws;
  ws.write_image(DiskImage());
  EXPECT_EQ(ws.zeddisk({"check", "disk.img"}).exit_code, 0);
  ws.write_image(typed_disk());
  RunResult run = ws.zeddisk({"check", "disk.img"});
  EXPECT_EQ(run.exit_code, 0);
  // A sound disk gives no output at all; the exit code says it.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ws.zeddisk({"check", "--json", "disk.img"}).out,
            "{\"sound\": true, \"problems\": []}\n");
  // Every entry live, no end entry: a full directory is sound.
  DiskImage full;
  // 80 files of one sector each fill the 80 entries. A reader that looks for an end entry must
  // stop at the last one by itself.
  for (int i = 0; i < 80; ++i) full.add_file(i, "F" + std::to_string(i), "f", {i});
  ws.write_image(full);
  EXPECT_EQ(ws.zeddisk({"check", "disk.img"}).exit_code, 0);
}

// Several images: each one's lines after its name, in the order given,
// whichever thread finishes first; exit 1 when any image fails.
TEST(ZeddiskImages, EachImageAfterItsName) {
  Workspace ws;
  DiskImage sound;
  sound.add_file(0, "ONE", pattern(700, 31), {0, 1});
  ws.write_image(sound);
  ws.write_file("a.img", ws.read_file("disk.img"));
  DiskImage damaged;
  damaged.add_file(0, "BAD", pattern(1500, 32), {0, 1, 2});
  // TWO is added later and takes sector 2 over, writing its own link to sector 3. So BAD's chain
  // now runs 0, 1, 2, 3: four sectors where its entry counts three, the last one not in its map,
  // and sector 2 claimed by both. These are the three lines expected for b.img.
  damaged.add_file(1, "TWO", pattern(700, 33), {2, 3});
  ws.write_image(damaged);
  ws.write_file("b.img", ws.read_file("disk.img"));
  std::vector<std::string> images;
  // Sound and damaged images alternate, so output that came in the wrong order could not match.
  for (int i = 0; i < 6; ++i) images.push_back(i % 2 ? "b.img" : "a.img");
  std::string expected;
  for (int i = 0; i < 6; ++i) {
    // Each image gets its name and a colon, and an empty line goes before each one but the first.
    // A sound image has its heading and nothing under it.
    expected += std::string(i ? "\n" : "") + images[i] + ":\n" +
                (i % 2 ? "BAD: its chain uses 1 sector its map does not claim, the first at track 4, sector 4\n"
                         "BAD: its chain has 4 sectors, its entry counts 3\n"
                         "BAD: claims 1 sectors that TWO claims too, the first at track 4, "
                         "sector 3\n"
                       : "");
  }
  std::vector<std::string> args{"check"};
  args.insert(args.end(), images.begin(), images.end());
  RunResult run = ws.zeddisk(args);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ws.zeddisk({"check", "a.img", "a.img"}).exit_code, 0);
  // An image that cannot be opened keeps its heading on standard output and does not stop the run;
  // the exit code tells of it.
  run = ws.zeddisk({"check", "a.img", "missing.img"});
  EXPECT_EQ(run.out, "a.img:\n\nmissing.img:\n");
  EXPECT_EQ(run.exit_code, 1);
  // With several images the JSON is one object with the image names as keys. A name given twice
  // appears twice, in the order given.
  EXPECT_EQ(ws.zeddisk({"check", "--json", "a.img", "a.img"}).out,
            "{\"a.img\": {\"sound\": true, \"problems\": []},\n"
            " \"a.img\": {\"sound\": true, \"problems\": []}}\n");
  // ls takes later arguments as patterns, unless --images.
  EXPECT_EQ(ws.zeddisk({"ls", "a.img", "ONE"}).out, "ONE\n");
  run = ws.zeddisk({"ls", "--images", "a.img", "b.img"});
  EXPECT_EQ(run.out, "a.img:\nONE\n\nb.img:\nBAD\nTWO\n");
  EXPECT_EQ(run.exit_code, 0);
  // In b.img BAD claims three sectors and TWO claims two, with one in common. That makes 3 of a
  // single file, 1 claimed by two and 1556 free, together the 1560 data sectors; the 40 of the
  // directory are counted apart.
  run = ws.zeddisk({"map", "--summary", "a.img", "b.img"});
  EXPECT_EQ(run.out,
            "a.img:\n1 file; 2 sectors of files, 1558 free, 40 directory, 0 claimed by two "
            "files, 0 missing or damaged\n\nb.img:\n2 files; 3 sectors of files, 1556 free, 40 "
            "directory, 1 claimed by two files, 0 missing or damaged\n");
}

// --- convert -----------------------------------------------------------

TEST(ZeddiskConvert, BetweenContainers) {
  Workspace ws;
  DiskImage image = typed_disk();
  ws.write_image(image);
  // Raw, DSK and SAD images, two of them packed with gzip; the suffix of the name chooses the
  // form.
  for (const char* name : {"copy.img", "copy.img.gz", "copy.dsk", "copy.sad", "copy.dsk.gz"}) {
    RunResult run = ws.zeddisk({"convert", "disk.img", name});
    EXPECT_EQ(run.exit_code, 0) << name << run.err;
    std::string bytes = ws.read_file(name);
    // from_container is the tests' own reader, so a mistake that zeddisk made the same way in
    // writing and reading would still be found here. The way back below tests its reading.
    EXPECT_TRUE(from_container(Bytes(bytes.begin(), bytes.end())).bytes == image.bytes) << name;
    // And back to raw, through the program's own reading of each.
    std::string back = std::string("back-") + name + ".img";
    EXPECT_EQ(ws.zeddisk({"convert", name, back}).exit_code, 0) << name;
    EXPECT_EQ(ws.read_file(back), std::string(image.bytes.begin(), image.bytes.end())) << name;
  }
  EXPECT_EQ(ws.read_file("copy.img"), std::string(image.bytes.begin(), image.bytes.end()));
  RunResult run = ws.zeddisk({"convert", "disk.img", "copy.img"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: copy.img: exists (--force replaces it)\n");
  // disk.img is blank from here on, so the forced run shows that the old contents of copy.img were
  // really replaced.
  ws.write_image(DiskImage());
  EXPECT_EQ(ws.zeddisk({"convert", "--force", "disk.img", "copy.img"}).exit_code, 0);
  EXPECT_EQ(ws.read_file("copy.img"), std::string(kImageBytes, '\0'));
}

// OUT's name chooses its container: a suffix that names none is refused
// (nothing written), not taken for raw, unless --raw asks for raw.
TEST(ZeddiskConvert, ASuffixThatNamesNoContainerIsRefused) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "ONE", "disk one", {0});
  ws.write_image(image);
  // The last suffix counts: e.mgt.zip is refused although .mgt before it would do.
  for (const char* out : {"e.zip", "e.txt", "e.mgt.zip"}) {
    RunResult run = ws.zeddisk({"convert", "disk.img", out});
    EXPECT_EQ(run.exit_code, 2) << out;
    // A find result of 0 means that the message begins with this text; the rest of it is not
    // compared.
    EXPECT_EQ(run.err.find(std::string("zeddisk: ") + out + ": zeddisk writes no container named ."),
              0u)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(ws.path() + "/" + out)) << out;
  }
  RunResult run = ws.zeddisk({"convert", "--raw", "disk.img", "e.zip"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::string raw = ws.read_file("e.zip");
  EXPECT_TRUE(std::vector<uint8_t>(raw.begin(), raw.end()) == image.bytes);
  // A name without a suffix is accepted, and so is one in capitals.
  for (const char* out : {"plain", "e.MGT", "e.img.gz", "e.raw"}) {
    EXPECT_EQ(ws.zeddisk({"convert", "disk.img", out}).exit_code, 0) << out;
  }
}

TEST(ZeddiskConvert, MissingSectorsAreSaid) {
  Workspace ws;
  DiskImage image = typed_disk();
  std::vector<DskTrack> tracks;
  // Track by track with both sides together, so side h of track t is element 2 * t + h of the
  // list.
  for (int track = 0; track < 80; ++track) {
    for (int head = 0; head < 2; ++head) tracks.push_back(sam_track(image, head, track));
  }
  // Element 8 is side 0 of track 4, and the second sector in it is sector 2. Taking it from the
  // list makes a DSK that lacks the sector, not one with an empty sector.
  tracks[4 * 2].sectors.erase(tracks[4 * 2].sectors.begin() + 1);  // track 4 side 0 sector 2
  Bytes dsk = extended_dsk(80, 2, tracks);
  ws.write_file("in.dsk", std::string(dsk.begin(), dsk.end()));
  RunResult run = ws.zeddisk({"convert", "in.dsk", "out.img"});
  // The exit code is 1, but the image is written all the same, so what can be read is not lost.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: in.dsk: track 4 side 0 sector 2 is missing\n");
  DiskImage expected = image;
  // A raw image has no way to say that a sector is missing, so it gets zeros in its place.
  std::memset(expected.sector(4, 2), 0, 512);
  EXPECT_EQ(ws.read_file("out.img"), std::string(expected.bytes.begin(), expected.bytes.end()));
  // A DSK holds it missing.
  EXPECT_EQ(ws.zeddisk({"convert", "in.dsk", "out.dsk"}).exit_code, 1);
  std::string out = ws.read_file("out.dsk");
  // from_container counts the sectors it does not find. One shows that the gap was passed on as a
  // gap, while the bytes compare equal because it reads as zeros.
  int missing = 0;
  EXPECT_TRUE(from_container(Bytes(out.begin(), out.end()), &missing).bytes == expected.bytes);
  EXPECT_EQ(missing, 1);
}

// --- format ------------------------------------------------------------

TEST(ZeddiskFormat, NewImagesAndDisksWithFiles) {
  Workspace ws;
  RunResult run = ws.zeddisk({"format", "--label", "FRESH", "new.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  DiskImage expected;
  std::memcpy(expected.entry(0) + 210, "FRESH     ", 10);
  // A new disk is zeros apart from the label, with no files and the end of the directory in its
  // first entry.
  EXPECT_EQ(ws.read_file("new.img"), std::string(expected.bytes.begin(), expected.bytes.end()));
  // The same layout as zedcopy's /f.
  ws.run({"/f"}, {{"ZEDCOPY_DRIVE0", "by_zedcopy.img"}});
  EXPECT_EQ(ws.zeddisk({"format", "by_zeddisk.img"}).exit_code, 0);
  EXPECT_EQ(ws.read_file("by_zeddisk.img"), ws.read_file("by_zedcopy.img"));
  EXPECT_EQ(ws.read_file("by_zeddisk.img").size(), static_cast<size_t>(kImageBytes));

  EXPECT_EQ(ws.zeddisk({"format", "new.sad"}).exit_code, 0);
  std::string sad = ws.read_file("new.sad");
  // A SAD file begins with this signature of 18 characters.
  EXPECT_EQ(sad.substr(0, 18), "Aley's disk backup");
  EXPECT_TRUE(from_container(Bytes(sad.begin(), sad.end())).bytes == DiskImage().bytes);

  ws.write_image(typed_disk());
  run = ws.zeddisk({"format", "disk.img"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: disk.img: holds files (--force formats it all the same)\n");
  // The refusal comes before anything is written.
  EXPECT_TRUE(ws.image().bytes == typed_disk().bytes);
  EXPECT_EQ(ws.zeddisk({"format", "--force", "disk.img"}).exit_code, 0);
  // After --force the disk equals a blank one, so the old label is gone as well as the files.
  EXPECT_TRUE(ws.image().bytes == DiskImage().bytes);
}

// --- the command line ----------------------------------------------------

TEST(ZeddiskCommandLine, ExitCodesHelpAndErrors) {
  Workspace ws;
  ws.write_image(typed_disk());
  // Exit code 2 is for a command line that cannot be understood, 1 for a command that was tried
  // and failed, 0 for success.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{}, 2},
      {{"nosuchcommand"}, 2},
      {{"ls"}, 2},
      {{"ls", "--nosuchoption", "disk.img"}, 2},
      {{"cat", "disk.img"}, 2},
      {{"convert", "disk.img"}, 2},
      {{"ls", "missing.img"}, 1},
      {{"ls", "disk.img"}, 0},
      {{"--version"}, 0},
  };
  for (const Case& c : cases) {
    RunResult run = ws.zeddisk(c.args);
    // The first row has no arguments, so args[0] is guarded.
    EXPECT_EQ(run.exit_code, c.exit_code) << (c.args.empty() ? "" : c.args[0]);
    if (c.exit_code != 0) {
      // Nine characters are the program's name, the colon and the space that begin each message.
      EXPECT_EQ(run.err.substr(0, 9), "zeddisk: ") << run.err;
    }
  }
  EXPECT_EQ(ws.zeddisk({"ls", "missing.img"}).err,
            "zeddisk: missing.img: No such file or directory\n");
  // A usage error points to the command's own help.
  EXPECT_EQ(ws.zeddisk({"ls"}).err, "zeddisk: IMAGE is required\nzeddisk: see zeddisk ls --help\n");
  // There is no host file x here, which alone would give 1. The 2 shows that the option's value is
  // checked first. Modes are 1 to 4, and 100 in the next line is below the first SAM address,
  // 16384.
  EXPECT_EQ(ws.zeddisk({"put", "--screen", "5", "disk.img", "x"}).exit_code, 2);
  EXPECT_EQ(ws.zeddisk({"put", "--code", "100", "disk.img", "x"}).exit_code, 2);
  EXPECT_EQ(ws.zeddisk({"put", "--help"}).out.find("INT"), std::string::npos);
  EXPECT_EQ(ws.zeddisk({"--version"}).out, "zeddisk 1.0.0\n");
  for (const char* command :
       {"ls", "get", "cat", "put", "rm", "label", "format", "check", "convert", "map"}) {
    RunResult run = ws.zeddisk({command, "--help"});
    EXPECT_EQ(run.exit_code, 0) << command;
    EXPECT_NE(run.out.find(std::string("Usage: zeddisk ") + command), std::string::npos)
        << run.out;
  }
  // -- ends the options: a file named -X.
  ws.write_file("-X", "dash");
  RunResult run = ws.zeddisk({"put", "--name", "DASH", "disk.img", "--", "-X"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "DASH"}).out, "dash");
  // rm takes several names in one run: the file put just now and one that was on the disk.
  run = ws.zeddisk({"rm", "disk.img", "DASH", "ODD"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ws.zeddisk({"ls", "disk.img"}).out, "PROG\nNUMS\nSTRS\nCODE\nPIC\n");
}

TEST(ZeddiskMap, LettersWithoutATerminal) {
  Workspace ws;
  DiskImage image;
  // Ten sectors make a track, so indexes 0 to 2 are sectors 1 to 3 of track 4, and index 760 below
  // is the first sector of side 1.
  image.add_file(0, "ONE", pattern(1500, 29), {0, 1, 2});
  image.add_file(1, "TWO", pattern(10, 30), {760});
  image.add_file(2, "THREE", pattern(10, 31), {2});  // claims ONE's third sector
  ws.write_image(image);
  RunResult run = ws.zeddisk({"map", "disk.img"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Colours need the escape character; its absence shows that the plain form is used when the
  // output is not a terminal.
  EXPECT_EQ(run.out.find('\033'), std::string::npos);
  std::vector<std::string> lines;
  size_t start = 0;
  // Cuts the output at line ends. Text after the last line end would not be collected, and the
  // line count below is of complete lines.
  for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(run.out.substr(start, end - start));
  }
  // A title and ten rows for each side are 22 lines, then the legend and one line for each of the
  // three files.
  ASSERT_EQ(lines.size(), 26u);
  // A row is one sector number across the 80 tracks: four directory tracks, track 4, and 75 more.
  EXPECT_EQ(lines[1], "####A" + std::string(75, '.'));       // sector 1 of side 0
  EXPECT_EQ(lines[3], "####!" + std::string(75, '.'));       // sector 3: two files
  EXPECT_EQ(lines[12], "B" + std::string(79, '.'));          // side 1, track 0, sector 1
  EXPECT_EQ(lines[22], "# directory  . free  ! claimed by two files  x missing or damaged");
  EXPECT_EQ(lines[23], "A ONE");
  // THREE gets its letter in the list although no C is drawn in the map, since its one sector is
  // also ONE's and shows as an exclamation mark.
  EXPECT_EQ(lines[25], "C THREE");
  for (const auto& line : lines) EXPECT_LE(line.size(), 80u);
}



// --- sectors that cannot be read -----------------------------------------

TEST(ZeddiskRequestIo, RetriesAndSaysWhy) {
  FakeBios bios;
  zeddisk::RequestIo io(bios.machine);
  uint8_t buffer[512];
  // The answer to the requests that status_for_request does not list: at first a CRC error each
  // time.
  bios.otherwise = 0x10;
  EXPECT_FALSE(io.read(5, 3, 1, buffer));
  EXPECT_EQ(bios.requests.size(), 4u);  // four attempts, as zedcopy makes
  EXPECT_EQ(io.failure(), "track 5, sector 3: CRC error");
  // The list is emptied before each part, so that the counts are those of one call.
  bios.requests.clear();
  bios.otherwise = 0x03;
  EXPECT_FALSE(io.write(130, 1, 1, buffer));
  EXPECT_EQ(bios.requests.size(), 1u);  // write protection ends them at once
  // Codes from 128 are side 1, so 130 is its track 2; the message gives both forms.
  EXPECT_EQ(io.failure(), "side 1 track 2 (code 130), sector 1: the disk is write-protected");
  bios.requests.clear();
  bios.otherwise = -1;
  // The first request fails and the next succeeds. The read counts as good after two requests, so
  // it stops trying as soon as it has the sector.
  bios.status_for_request = {{0, 0x10}};
  EXPECT_TRUE(io.read(4, 1, 1, buffer));
  EXPECT_EQ(bios.requests.size(), 2u);
}

// An image that ends after track 1: the rest of the disk is missing.
TEST(ZeddiskShortImage, MissingSectorsAreReported) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "LOST", pattern(100, 32), {0});
  // A raw image holds side 0 and side 1 of a track one after the other, so four times ten sectors
  // are tracks 0 and 1 of both sides. The entry of LOST is in the part that is kept, its data on
  // track 4 is not.
  ws.write_file("disk.img", std::string(image.bytes.begin(), image.bytes.begin() + 4 * 10 * 512));
  RunResult run = ws.zeddisk({"get", "disk.img"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "zeddisk: disk.img: LOST: cannot read track 4, sector 1: sector not found\n");
  EXPECT_FALSE(ws.exists("LOST"));
  run = ws.zeddisk({"check", "disk.img"});
  EXPECT_EQ(run.exit_code, 1);
  // The directory itself is cut off after track 1, and check reports that instead of calling the
  // disk sound.
  EXPECT_EQ(run.out, "disk.img: directory track 2 cannot be read\n");
  run = ws.zeddisk({"map", "disk.img"});
  EXPECT_EQ(run.exit_code, 1);
  // Tracks 0 and 1 are there; from track 2 on every sector is missing.
  std::string top = "side 0, tracks 0..79 left to right, sectors 1..10 down\n##" +
                    std::string(78, 'x') + "\n";
  EXPECT_EQ(run.out.substr(0, top.size()), top);
}

#ifndef _WIN32  // a pseudo-terminal
// Runs zeddisk in the workspace with its standard output and error on a
// terminal 80 columns wide; what the terminal shows.
std::string run_on_terminal(const Workspace& ws, const std::vector<std::string>& args,
                            bool no_colour) {
  // The width is fixed because ls and map lay out their lines for the terminal they find.
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  int terminal = -1;
  // Text still in the buffer would be copied into the child by the fork and could come out twice.
  std::fflush(stdout);
  // The child gets the new terminal as its standard input, output and error, and this process
  // reads what it shows from the other end.
  pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    // _exit ends the child without running the test program's own exit handlers or writing its
    // buffers.
    if (chdir(ws.path().c_str()) != 0) _exit(126);
    // The child's environment is changed here, after the fork, so the tests that follow are not
    // affected. The variable is also removed when colour is wanted, in case the caller's
    // environment has it.
    if (no_colour) {
      setenv("NO_COLOR", "1", 1);
    } else {
      unsetenv("NO_COLOR");
    }
    // The alarm outlives the exec, so a zeddisk that hangs is ended by the signal and the reading
    // loop below comes to its end.
    alarm(kRunSeconds);
    exec_binary(ZEDDISK_BINARY, args);
  }
  std::string shown;
  char chunk[4096];
  // Signed, because at the end of the child read can give an error instead of 0: Linux reports EIO
  // once the other end of a terminal is closed. The loop takes both as the end.
  ssize_t got;
  while ((got = read(terminal, chunk, sizeof chunk)) > 0) shown.append(chunk, got);
  close(terminal);
  // Collects the child so that it does not stay behind as a zombie; its exit status is not used.
  waitpid(child, nullptr, 0);
  return shown;
}

TEST(ZeddiskTerminal, ColourOnlyOnATerminalWithoutNoColor) {
  Workspace ws;
  DiskImage image;
  // Twelve files of one sector: ten fill track 4 and two go on to track 5.
  for (int i = 0; i < 12; ++i) image.add_file(i, "FILE" + std::to_string(i), "x", {i});
  ws.write_image(image);
  std::string map = run_on_terminal(ws, {"map", "disk.img"}, false);
  EXPECT_NE(map.find("\033[30;41mA\033[0m"), std::string::npos) << map;
  map = run_on_terminal(ws, {"map", "disk.img"}, true);
  EXPECT_EQ(map.find('\033'), std::string::npos) << map;
  // Sector 1 of side 0: files A (map index 0) and K (index 10, track 5).
  EXPECT_NE(map.find("\n####AK" + std::string(74, '.') + "\r"), std::string::npos) << map;
  // Names in columns on a terminal, down each column first; one a line
  // elsewhere.
  EXPECT_EQ(run_on_terminal(ws, {"ls", "disk.img"}, true).substr(0, 22), "FILE0   FILE2   FILE4 ");
  // The longest name, FILE10, and two spaces make columns of 8. Ten of them fit in 80, so 12 names
  // need two rows, and FILE2 stands beside FILE0.
  EXPECT_EQ(ws.zeddisk({"ls", "disk.img"}).out.substr(0, 12), "FILE0\nFILE1\n");
}

TEST(ZeddiskTerminal, ShowWritesNoPictureToATerminal) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "pic", std::string(24617, '\0'), range(0, 50), 20);
  ws.write_image(image);
  // The whole output is compared, so not one byte of a picture reached the terminal. The \r comes
  // from the terminal, which turns each line end into a carriage return and a line feed.
  EXPECT_EQ(run_on_terminal(ws, {"show", "disk.img", "pic"}, true),
            "zeddisk: a PNG picture is not for a terminal: give -o FILE.png or redirect "
            "standard output\r\n");
}
#endif

}  // namespace

namespace {

// --- what a new user meets ----------------------------------------------

TEST(ZeddiskPut, SaysWhyAHostFileCannotBeRead) {
  Workspace ws;
  ws.write_image(DiskImage());
  std::filesystem::create_directories(ws.path("somedir"));
  // The text for a missing file is taken from host::error_text, so the test does not depend on the
  // system's wording. A folder gets words of zeddisk's own.
  struct Case {
    const char* file;
    std::string err;
  } cases[] = {
      {"nosuch.bin", "zeddisk: nosuch.bin: cannot be opened for reading: " +
                         host::error_text(ENOENT) + "\n"},
      {"somedir", "zeddisk: somedir: cannot be opened for reading: is a folder, not a file\n"},
  };
  for (const Case& c : cases) {
    RunResult run = ws.zeddisk({"put", "disk.img", c.file});
    EXPECT_EQ(run.exit_code, 1) << c.file;
    EXPECT_EQ(run.err, c.err);
  }
  // Neither failure may leave an entry behind for a file that could not be read.
  EXPECT_EQ(ws.image().bytes, DiskImage().bytes);
}

// The disk's name shares the first entry with the first file's fields:
// zeddisk keeps a name the disk has, zedcopy's write mode clears it.
TEST(ZeddiskPut, KeepsTheLabel) {
  Workspace ws;
  ASSERT_EQ(ws.zeddisk({"format", "--label", "GAMES", "disk.img"}).exit_code, 0);
  ws.write_file("ONE", "first");
  ws.write_file("TWO", "second");
  // ONE takes entry 0, the one that carries the label in its bytes 210 to 219.
  RunResult run = ws.zeddisk({"put", "disk.img", "ONE", "TWO"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ws.zeddisk({"label", "disk.img"}).out, "GAMES\n");
  EXPECT_EQ(ws.zeddisk({"cat", "disk.img", "ONE"}).out, "first");
  EXPECT_EQ(ws.zeddisk({"check", "disk.img"}).exit_code, 0);
  ws.write_file("THREE", "third");
  // Entries 0 and 1 are in use, so zedcopy writes THREE into the next one and the label stays.
  ASSERT_EQ(ws.run({"/w", "THREE"}).exit_code, 0);
  EXPECT_EQ(ws.zeddisk({"label", "disk.img"}).out, "GAMES\n");  // not in entry 0
  // Erasing ONE frees entry 0, so the file zedcopy writes next goes there and its fields take the
  // place of the label.
  ASSERT_EQ(ws.zeddisk({"rm", "disk.img", "ONE"}).exit_code, 0);
  ASSERT_EQ(ws.run({"/w", "ONE"}).exit_code, 0);
  EXPECT_EQ(ws.zeddisk({"label", "disk.img"}).out, "\n");
}

TEST(Zeddisk, MessagesSayWhy) {
  Workspace ws;
  // Just the four bytes that begin a zip archive and some zeros: enough to be recognised as one,
  // but with nothing in it to read.
  ws.write_file("g.zip", std::string("PK\x03\x04", 4) + std::string(60, '\0'));
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int exit_code;
  } cases[] = {
      {{"lss", "disk.img"},
       "zeddisk: lss is not a command (did you mean ls?)\nzeddisk: see zeddisk --help\n", 2},
      {{"frmat", "disk.img"},
       "zeddisk: frmat is not a command (did you mean format?)\nzeddisk: see zeddisk --help\n",
       2},
      {{"xyzzy", "disk.img"}, "zeddisk: xyzzy is not a command\nzeddisk: see zeddisk --help\n",
       2},
      {{"format", "nodir/x.mgt"}, "zeddisk: nodir/x.mgt: cannot be created: its folder does not exist\n", 1},
  };
  for (const Case& c : cases) {
    RunResult run = ws.zeddisk(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
  }
  // The missing folder is reported, not made, unlike the folder that get makes for -C.
  EXPECT_FALSE(ws.exists("nodir"));
  // The drive says what the file is (its words depend on whether zip
  // archives are read); nothing more follows.
  RunResult run = ws.zeddisk({"ls", "g.zip"});
  EXPECT_EQ(run.exit_code, 1);
  // rfind with position 0 looks only at the start, so this asks whether the message begins so. The
  // count of line ends after it makes sure that there is a single line.
  EXPECT_EQ(run.err.rfind("zeddisk: g.zip: a zip archive", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// ls -l totals what it lists; what is free is the whole disk's.
TEST(ZeddiskLs, TotalsTheMatchedFiles) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "ONE", "1", {0});
  image.add_file(1, "TWO", std::string(600, '2'), {1, 2});
  image.add_file(2, "THREE", std::string(1100, '3'), {3, 4, 5});
  ws.write_image(image);
  // The sectors used are those of the matched files, 5 for T* (2 + 3), while the free ones stay
  // 1560 - 6 = 1554 throughout, with room for 1554 * 510 - 9 = 792531 bytes.
  struct Case {
    std::vector<std::string> patterns;
    std::string totals;
  } cases[] = {
      {{}, "3 files, 6 sectors used, 1554 free, 792531 bytes free for a new file\n"},
      {{"T*"}, "2 files, 5 sectors used, 1554 free, 792531 bytes free for a new file\n"},
      {{"ONE"}, "1 file, 1 sector used, 1554 free, 792531 bytes free for a new file\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"ls", "-l", "disk.img"};
    args.insert(args.end(), c.patterns.begin(), c.patterns.end());
    std::string out = ws.zeddisk(args).out;
    // The disk has no name, so its line is the 7 characters of the label field and a line end.
    // Eight characters on is the start of the totals line.
    EXPECT_EQ(out.substr(out.rfind("label: ") + 8), c.totals);
  }
  ws.write_file("BIG", std::string(2000, 'b'));
  // FILL takes 6 to 1558 and leaves index 1559 alone free. BIG needs four, as 2009 bytes with the
  // header are more than the 1521 of three, and the message has to say is for a single free
  // sector.
  image.add_file(3, "FILL", "fill", range(6, 1559));
  ws.write_image(image);
  RunResult run = ws.zeddisk({"put", "disk.img", "BIG"});
  EXPECT_EQ(run.err, "zeddisk: disk.img: BIG: no room: it needs 4 sectors, 1 is free\n");
}

}  // namespace

namespace {

// Faults found in review, each a line: names that would collide, a name
// no container has, a refusal said once, each image's output under it.
TEST(ZeddiskImages, WhatSeveralImagesMustNotDo) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "ONE", pattern(700, 41), {0, 1});
  ws.write_image(image);
  // Two images whose names differ only in the suffix, so both would become x.dsk.
  ws.write_file("x.mgt", ws.read_file("disk.img"));
  ws.write_file("x.img", ws.read_file("disk.img"));
  RunResult run = ws.zeddisk({"convert", "--to", "dsk", "x.mgt", "x.img"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("would be converted into x.dsk"), std::string::npos) << run.err;
  // The clash is found before the first image is converted, so not even one x.dsk is written.
  EXPECT_FALSE(ws.exists("x.dsk"));
  EXPECT_EQ(ws.zeddisk({"convert", "--to", "zip", "x.mgt", "disk.img"}).exit_code, 2);
  run = ws.zeddisk({"rescue", "x.mgt", "out.zip"});
  // rescue also refuses a suffix that names no container, and leaves no file.
  EXPECT_NE(run.exit_code, 0);
  EXPECT_FALSE(ws.exists("out.zip"));
  ws.write_file("short.img", "not a disk");
  ws.write_file("A", "a");
  ws.write_file("B", "b");
  run = ws.zeddisk({"put", "short.img", "A", "B"});
  EXPECT_EQ(run.exit_code, 1);
  // The first and the last place of the text are the same, so the reason is not repeated for each
  // of the two files.
  EXPECT_EQ(run.err.find("not a Sam disk"), run.err.rfind("not a Sam disk")) << run.err;
  run = ws.zeddisk({"ls", "--images", "--erased", "--json", "x.mgt", "x.img"});
  // The image names are the keys here too, each with its own list of erased files.
  EXPECT_EQ(run.out.substr(0, 22), "{\"x.mgt\": {\"erased\": [") << run.out;
}

}  // namespace

// zeddisk list, show and put's own files, run as a user runs them on images
// built here: a program listed and tokenised back to its bytes, screens
// drawn as PNG pictures read by the tests' own decoder, CODE given the
// entry a KDSK header would give it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <cstring>

#include "basic_fixture.h"
#include "family_fixture.h"
#include "png_decode.h"
#include "screen_fixture.h"
#include "test_support.h"

namespace {

// The numbers are data-sector indexes for add_file, where index 0 is track 4, sector 1, just after
// the directory tracks. The range is half-open: range(10, 24) gives 14 sectors, 10 to 23, and a
// from that is not below to gives an empty list.
std::vector<int> range(int from, int to) {  // from..to - 1
  std::vector<int> indexes;
  for (int i = from; i < to; ++i) indexes.push_back(i);
  return indexes;
}

// A BASIC file of the program and its variables, as SAVE leaves it.
void add_basic(DiskImage& disk, int index, const std::string& name, const std::string& program,
               const std::string& variables, int first_sector) {
  std::string data = program + variables;
  // Ten sectors are handed over whatever the length, so files placed this way need first sectors
  // at least ten apart. A sector carries 510 bytes of file and the first one begins with a 9-byte
  // header, so ten hold 10 * 510 - 9 = 5091 bytes. Type 16 is SAM BASIC.
  disk.add_file(index, name, data, range(first_sector, first_sector + 10), 16);
  uint8_t* entry = disk.entry(index);
  // Three offsets from the start of the file go into bytes 221 to 229 as page, low byte, and high
  // byte within the page with bit 7 set. An offset of 20000 is page 1 and 3616 (0E20h) in it,
  // stored as 01 20 8E.
  for (int i = 0; i < 3; ++i) {  // numeric variables, gap, strings: page form
    // The first offset is the end of the program; the other two are both the end of the data. So
    // the gap and the strings are empty, and everything passed as variables counts as numeric
    // variables.
    size_t at = program.size() + (i == 0 ? 0 : variables.size());
    entry[221 + 3 * i] = static_cast<uint8_t>(at / 16384);
    entry[222 + 3 * i] = static_cast<uint8_t>(at);
    entry[223 + 3 * i] = static_cast<uint8_t>(((at % 16384) >> 8) | 0x80);
  }
}

// Adds a SAM SCREEN$ (type 20) whose mode is kept in byte 221 as mode - 1, so MODE 4 is stored as
// 3. The data goes in as given, even when its size does not fit the mode, which the refusal tests
// rely on. Fifty sectors hold 50 * 510 - 9 = 25491 bytes, enough for the 24617 of a MODE 4 screen;
// screens on one disk must start 50 indexes apart.
void add_screen(DiskImage& disk, int index, const std::string& name, int mode,
                const std::string& screen, int first_sector) {
  disk.add_file(index, name, screen, range(first_sector, first_sector + 50), 20);
  disk.entry(index)[221] = static_cast<uint8_t>(mode - 1);
}

#ifdef ZEDCOPY_HAVE_PNG
// Tests that decode a picture look at this first, so the rest of the suite still runs in a build
// without libpng.
constexpr bool kDrawsPng = true;
#else
constexpr bool kDrawsPng = false;
#endif

TEST(ZeddiskList, ListsAProgramSavedBySamAndPutBasicGivesItsBytesBack) {
  Workspace w;
  DiskImage disk;
  // The 100 bytes of 5Bh stand for variables that list must not show unless asked, and they are
  // easy to recognise in its hexadecimal dump below.
  add_basic(disk, 0, "prog", kSavedBySam, std::string(100, '\x5b'), 0);
  w.write_image(disk);
  RunResult list = w.zeddisk({"list", "disk.img", "prog"});
  EXPECT_EQ(list.out, kSamList);
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.exit_code, 0);
  // The listing itself is the input of put, so this closes the circle: tokens to text, then text
  // to tokens. Saving under another name keeps prog on the disk beside it.
  w.write_file("prog.bas", list.out);
  RunResult put = w.zeddisk({"put", "--basic", "--name", "again", "disk.img", "prog.bas"});
  EXPECT_EQ(put.err, "");
  EXPECT_EQ(put.exit_code, 0);
  // The program byte for byte, then the variables as CLEAR leaves them.
  EXPECT_EQ(w.zeddisk({"cat", "disk.img", "again"}).out.substr(0, kSavedBySam.size() + 1),
            kSavedBySam + "\xff");
  // Its variables after it, when asked for.
  std::string with = w.zeddisk({"list", "--variables", "disk.img", "prog"}).out;
  // The variables are added after an unchanged listing, so the plain output has to be a prefix of
  // this one.
  EXPECT_EQ(with.substr(0, list.out.size()), list.out);
  // 41 characters cover the empty line and heading (22 with their line ends) and the first 19 of
  // the dump line, up to its fourth byte.
  EXPECT_EQ(with.substr(list.out.size(), 41),
            "\nvariables: 100 bytes\n     0  5B 5B 5B 5B");
}

TEST(ZeddiskList, ListsASpectrumProgramAndShowsASpectrumScreen) {
  Workspace w;
  DiskImage disk;
  // 10 FOR n=1 TO 2: PRINT AT 0,0;"x": NEXT n, then its variable n.
  std::string program = from_hex(
      "000a2c00eb6e3d310e0000010000cc320e00000200003af5ac300e00000000002c300e0000000000"
      "3b2278223af36e0d");
  // The last argument is the length of the program alone, without what is appended after it, and
  // the listing below must stop there.
  add_zx_file(disk, disk.entry(0), 1, "zxprog", program + "\x6e\x00\x00\x03\x00\x00", {0},
              0, 10, static_cast<uint16_t>(program.size()));
  // The screen takes sectors 10 to 23, clear of the program in sector 0.
  add_zx_file(disk, disk.entry(1), 7, "zxscreen", screen_pattern(1), range(10, 24), 16384);
  w.write_image(disk);
  RunResult list = w.zeddisk({"list", "disk.img", "zxprog"});
  EXPECT_EQ(list.out, "   10 FOR n=1 TO 2: PRINT AT 0,0;\"x\": NEXT n\n");
  EXPECT_EQ(list.exit_code, 0) << list.err;
  // A plain return, not a skip: the listing half above has been tested by now and should count as
  // passed in a build without libpng.
  if (!kDrawsPng) return;
  RunResult show = w.zeddisk({"show", "--phase", "2", "disk.img", "zxscreen"});
  ASSERT_EQ(show.exit_code, 0) << show.err;
  DecodedPng png = decode_png(show.out);
  ASSERT_TRUE(png.ok) << png.error;
  // One count covers the 256 * 192 = 49152 pixels, so a bad picture fails once, with the number of
  // wrong pixels, and not once for each pixel. The phase given to show and to expected_zx_pixel
  // must be the same.
  int wrong = 0;
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 256; ++x) wrong += png.at(x, y) != expected_zx_pixel(x, y, 2);
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ZeddiskList, PutBasicMakesTheEntryAsSaveDoes) {
  Workspace w;
  w.write_image(DiskImage());
  w.write_file("hello.txt", "10 print \"hi\"\n20 goto 10\n");
  ASSERT_EQ(w.zeddisk({"put", "--basic", "--line", "20", "disk.img", "hello.txt"}).exit_code, 0);
  DiskImage image = w.image();
  const uint8_t* entry = image.entry(0);
  const uint8_t kExpected[][2] = {
      {0, 16},                       // BASIC
      {221, 0x00}, {222, 0x19}, {223, 0x80},  // the variables begin where it ends: 25 bytes
      {224, 0x00}, {225, 0x75}, {226, 0x80},  // the gap, 92 bytes on
      {227, 0x00}, {228, 0x75}, {229, 0x82},  // the strings, 512 bytes on: none
      {230, 0x20}, {231, 0xFF},
      {236, 0x00}, {237, 0xD5}, {238, 0x9C},  // start 23765, as SAVE gives it
      {239, 0}, {240, 0x75}, {241, 0x02},     // the length, 629
      {242, 0x00}, {243, 20}, {244, 0},       // autorun line 20
      // Bytes SAVE sets: the file header's 5 and 6 (in its copy too), the
      // four after its MGT fields, none of the three after the date.
      {216, 0xFF}, {217, 0xFF}, {232, 0xFF}, {233, 0xFF}, {234, 0xFF}, {235, 0xFF},
      {250, 0x00}, {251, 0x00}, {252, 0x00},
  };
  // Both columns are uint8_t, which a stream would print as a character; int{at} makes the failure
  // name the byte by its number. Offsets fit the type because an entry is 256 bytes long.
  for (const auto& [at, value] : kExpected) EXPECT_EQ(entry[at], value) << "byte " << int{at};
  // Bytes 13 and 14 hold the track and sector where the file begins. Its first 9 bytes there are
  // the file header, which the entry repeats from byte 211, and the two copies must agree.
  const uint8_t* header = image.sector(entry[13], entry[14]);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), 9),
            std::string(reinterpret_cast<const char*>(entry + 211), 9));
  // As SAVE wrote them after CLEAR on the Sam (its variables' table, and
  // XOS, YOS, XRG, YRG), then the gap.
  std::string variables = w.zeddisk({"cat", "disk.img", "hello"}).out.substr(25);
  // The 25 bytes cut off above are the program with its end marker. What is left is 46 bytes of
  // FFh, 46 given in hexadecimal and 512 zeros: 92 + 512 = 604, and with the 25 this is the length
  // of 629 in the entry.
  EXPECT_EQ(variables,
            std::string(46, '\xff') +
                from_hex("19000300ffff0208006f730000000000" "02ffff72670000c000000208006f7300"
                         "00000000" "02ffff72670000000100") +
                std::string(512, '\0'));
  // The listing shows keywords in the Sam's own spelling, so print and goto come back as PRINT and
  // GO TO.
  EXPECT_EQ(w.zeddisk({"list", "disk.img", "hello"}).out,
            "   10 PRINT \"hi\"\n   20 GO TO 10\n");
  EXPECT_NE(w.zeddisk({"ls", "-l", "disk.img"}).out.find("start 23765, autorun 20"),
            std::string::npos);
}

TEST(ZeddiskList, RefusesWhatIsNotAProgramAndSaysWhereOneIsDamaged) {
  Workspace w;
  DiskImage disk;
  disk.add_file(0, "code", "abc", {0});
  // Line 20 says it runs on past the end of the program.
  add_basic(disk, 1, "broken", std::string("\x00\x0a\x02\x00\xbb\x0d\x00\x14\x50\x00\xbb", 11), "",
            20);
  w.write_image(disk);
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* err;
  } cases[] = {
      {{"list", "disk.img", "code"}, "",
       "zeddisk: disk.img: code is CODE (SAM), not a BASIC program\n"},
      {{"list", "disk.img", "none"}, "", "zeddisk: disk.img: no file named none\n"},
      {{"list", "disk.img", "broken"}, "   10 PRINT\n",
       "zeddisk: disk.img: broken: line 20 runs past the end of the program; the lines before "
       "it are listed\n"},
  };
  for (const Case& c : cases) {
    RunResult run = w.zeddisk(c.args);
    EXPECT_EQ(run.out, c.out) << c.args[2];
    EXPECT_EQ(run.err, c.err) << c.args[2];
    EXPECT_EQ(run.exit_code, 1) << c.args[2];
  }
}

TEST(ZeddiskList, PutBasicRefusesALineThatDoesNotTokeniseAndWritesNothing) {
  Workspace w;
  w.write_image(DiskImage());
  w.write_file("bad.txt", "10 PRINT 1\nPRINT 2\n");
  // A copy of the whole image; the comparison after the second refusal covers both runs, so a
  // change made by either would show.
  std::vector<uint8_t> before = w.image().bytes;
  RunResult put = w.zeddisk({"put", "--basic", "disk.img", "bad.txt"});
  EXPECT_EQ(put.err,
            "zeddisk: bad.txt: text line 2: a line begins with its number; nothing was put on "
            "the disk\n");
  EXPECT_EQ(put.exit_code, 1);
  // The file itself holds \q, an escape that does not exist. This line has a number, so the
  // message can give both it and the text line; the unnumbered line before could be named by its
  // text line alone.
  w.write_file("bad.txt", "10 PRINT 1\n20 PRINT \"\\q\"\n");
  put = w.zeddisk({"put", "--basic", "disk.img", "bad.txt"});
  EXPECT_EQ(put.err,
            "zeddisk: bad.txt: line 20 (text line 2): a backslash begins an escape: \\xHH (two "
            "hex digits) or \\\\; nothing was put on the disk\n");
  EXPECT_EQ(put.exit_code, 1);
  EXPECT_EQ(w.image().bytes, before);
}

TEST(ZeddiskList, SaysWhatListLeavesOutAndWhatPutBasicChanged) {
  Workspace w;
  DiskImage disk;
  // INK 3 in a string, and 4 bytes after the end marker.
  add_basic(disk, 0, "prog", from_hex("000a0800bb221003486922" "0d" "ff" "01020304"), "", 0);
  w.write_image(disk);
  RunResult list = w.zeddisk({"list", "disk.img", "prog"});
  // The line's length of 8 counts the two control bytes 10h 03h, which the plain listing drops.
  // The four bytes after the FFh marker are still shown, as a last line of escapes without a line
  // number.
  EXPECT_EQ(list.out, "   10 PRINT \"Hi\"\n\\x01\\x02\\x03\\x04\n");
  EXPECT_EQ(list.err,
            "zeddisk: disk.img: prog: 1 line holds control codes, left out as LIST leaves them: "
            "--codes shows them as escapes\n"
            "zeddisk: disk.img: prog: 4 bytes after the program's end marker, listed after its "
            "lines as escapes (put --basic puts them back)\n");
  EXPECT_EQ(list.exit_code, 0);
  RunResult codes = w.zeddisk({"list", "--codes", "disk.img", "prog"});
  EXPECT_EQ(codes.out, "   10 PRINT \"\\x10\\x03Hi\"\n\\x01\\x02\\x03\\x04\n");
  w.write_file("prog.bas", codes.out + "5 CLS\n10 STOP\n5\n");
  RunResult put = w.zeddisk({"put", "--basic", "--name", "again", "disk.img", "prog.bas"});
  EXPECT_EQ(put.err,
            "zeddisk: prog.bas: text line 4: line 10 replaces the one of text line 1, as the "
            "Sam's editor does\n"
            "zeddisk: prog.bas: text line 5: line 5 alone deletes the line 5 of text line 3, as "
            "the Sam's editor does\n");
  EXPECT_EQ(w.zeddisk({"cat", "disk.img", "again"}).out.substr(0, 11),
            from_hex("000a0200b10d" "ff" "01020304"));
}

TEST(ZeddiskPutCode, GivesTheEntryAndHeaderAKdskHeaderWithTheAddressesGives) {
  std::string data(1000, '\0');
  // A pattern that repeats after 256 bytes, so data shifted by a few bytes, as by a header left
  // in, would not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  // As SAVE "blob" CODE 32768,1000,32768 writes it: page 1 with bits 5
  // and 6 set, offsets in section C, the execute address's page 2.
  std::string kdsk = "KDSK\x13" "blob      " + std::string(10, ' ') + "\xff" +
                     std::string("\x61\x00\x80\x00\xe8\x03\x02\x00\x80", 9) + std::string(5, '\0');
  // 4 bytes of signature, 1 of type, 10 of name, 11 up to the FFh, 9 of addresses and length, 5
  // zeros. The count guards the pieces above: a zero byte lost from one of them would move every
  // field after it.
  ASSERT_EQ(kdsk.size(), 40u);
  // Two disks, because the same name goes to the first entry of each and the images are then
  // compared whole.
  Workspace by_header, by_code;
  by_header.write_image(DiskImage());
  by_code.write_image(DiskImage());
  by_header.write_file("blob", kdsk + data);
  by_code.write_file("blob", data);
  ASSERT_EQ(by_header.zeddisk({"put", "disk.img", "blob"}).exit_code, 0);
  RunResult put = by_code.zeddisk({"put", "--code", "32768,32768", "disk.img", "blob"});
  EXPECT_EQ(put.err, "");
  ASSERT_EQ(put.exit_code, 0);
  EXPECT_TRUE(by_code.image().bytes == by_header.image().bytes);
  EXPECT_NE(by_code.zeddisk({"ls", "-l", "disk.img"}).out.find("start 32768, execute 32768"),
            std::string::npos);
  EXPECT_EQ(by_code.zeddisk({"cat", "disk.img", "blob"}).out, data);
}

TEST(ZeddiskPutCode, RefusesAddressesOutsideSamMemory) {
  Workspace w;
  w.write_image(DiskImage());
  w.write_file("blob", std::string(1000, 'x'));
  std::vector<uint8_t> before = w.image().bytes;
  // Inside this test the name hides the range function above. The limits are 4000h and 83FFFh, so
  // 540672 and 0x84000 below are the same address, one past the end.
  const std::string range = ": an address of SAM memory is 16384..540671 (&4000..&83FFF)\n";
  const std::string form = ": give ADDRESS or ADDRESS,EXEC, each in decimal or in hexadecimal "
                           "after 0x, & or $\n";
  const std::string help = "zeddisk: see zeddisk put --help\n";
  // The first seven cases are errors in the option itself, with exit code 2 and a pointer to the
  // help. The last address is valid alone; it fails with 1 because the file's 1000 bytes from
  // 540000 would end at 540999.
  struct Case {
    const char* code;
    std::string err;
    int exit_code;
  } cases[] = {
      {"32768,16383", "zeddisk: --code: 32768,16383" + range + help, 2},
      {"16383", "zeddisk: --code: 16383" + range + help, 2},
      {"32768,540672", "zeddisk: --code: 32768,540672" + range + help, 2},
      {"0x84000", "zeddisk: --code: 0x84000" + range + help, 2},
      {"0x8000g", "zeddisk: --code: 0x8000g" + form + help, 2},
      {"32768,", "zeddisk: --code: 32768," + form + help, 2},
      {"&", "zeddisk: --code: &" + form + help, 2},
      {"540000", "zeddisk: blob: 1000 bytes at 540000 run past the end of SAM memory (540671)\n", 1},
  };
  for (const Case& c : cases) {
    RunResult put = w.zeddisk({"put", "--code", c.code, "disk.img", "blob"});
    EXPECT_EQ(put.err, c.err);
    EXPECT_EQ(put.exit_code, c.exit_code) << c.code;
  }
  EXPECT_EQ(w.image().bytes, before);
}

// The address forms Sam users write: decimal, 0x, & and $ hexadecimal.
TEST(ZeddiskPutCode, AddressesInDecimalOrHexadecimal) {
  // The four spell one pair of addresses: 8000h is 32768 and 9C40h is 40000. The third also has a
  // lower-case digit.
  for (const char* code : {"32768,40000", "0x8000,0x9C40", "&8000,&9c40", "$8000,$9C40"}) {
    // A fresh disk for each form, since a second put of blob on the same one would be refused
    // without --force.
    Workspace w;
    w.write_image(DiskImage());
    w.write_file("blob", "bytes");
    RunResult put = w.zeddisk({"put", "--code", code, "disk.img", "blob"});
    EXPECT_EQ(put.exit_code, 0) << code << ": " << put.err;
    EXPECT_NE(w.zeddisk({"ls", "-l", "disk.img"}).out.find("start 32768, execute 40000"),
              std::string::npos)
        << code;
  }
}

#ifndef _WIN32
TEST(ZeddiskPutCode, ReadsStandardInputUnderTheNameGiven) {
  Workspace w;
  w.write_image(DiskImage());
  w.write_file("data", "from standard input");
  // A shell is needed for the redirection, and the cd lets disk.img and data be given as relative
  // names. The quotes keep a workspace path with spaces in one piece.
  std::string command = "cd '" + w.path() + "' && " + shell_words_for(ZEDDISK_BINARY) +
                        " put --code 40000 --name piped disk.img - < data";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(w.zeddisk({"cat", "disk.img", "piped"}).out, "from standard input");
  EXPECT_NE(w.zeddisk({"ls", "-l", "disk.img"}).out.find("start 40000"), std::string::npos);
  RunResult unnamed = w.zeddisk({"put", "disk.img", "-"});
  EXPECT_EQ(unnamed.err, "zeddisk: standard input has no name: give it one with --name\n");
  EXPECT_EQ(unnamed.exit_code, 1);
}
#endif

TEST(ZeddiskShow, DrawsEachModePutWithScreenInBothPhases) {
  if (!kDrawsPng) GTEST_SKIP() << "built without libpng";
  // The same list goes into sam_screen and expected_pixel; the picture and what is expected of it
  // agree only while both get it.
  const std::vector<LineChange> changes = {{64, 2, 0x70, 0x07}};
  for (int mode = 1; mode <= 4; ++mode) {
    Workspace w;
    w.write_image(DiskImage());
    w.write_file("pic", sam_screen(mode, screen_pattern(mode), first_clut(), second_clut(), changes));
    RunResult put = w.zeddisk({"put", "--screen", std::to_string(mode), "disk.img", "pic"});
    ASSERT_EQ(put.exit_code, 0) << put.err;
    EXPECT_NE(w.zeddisk({"ls", "-l", "disk.img"}).out.find("mode " + std::to_string(mode)),
              std::string::npos);
    for (int phase = 1; phase <= 2; ++phase) {
      RunResult show = w.zeddisk({"show", "--phase", std::to_string(phase), "disk.img", "pic"});
      ASSERT_EQ(show.exit_code, 0) << show.err;
      DecodedPng png = decode_png(show.out);
      ASSERT_TRUE(png.ok) << png.error;
      // MODE 3 is drawn 512 pixels wide, the others 256. Asserting the width first makes the loop
      // below cover full lines.
      ASSERT_EQ(png.width, mode == 3 ? 512 : 256);
      int wrong = 0;
      for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < png.width; ++x) {
          if (png.at(x, y) != expected_pixel(mode, x, y, phase, changes)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "MODE " << mode << " phase " << phase;
    }
  }
}

TEST(ZeddiskShow, WritesThePictureToTheFileNamedAndKeepsAnExistingOne) {
  if (!kDrawsPng) GTEST_SKIP() << "built without libpng";
  Workspace w;
  DiskImage disk;
  add_screen(disk, 0, "pic", 4, sam_screen(4, screen_pattern(4), first_clut(), second_clut(), {}),
             0);
  w.write_image(disk);
  ASSERT_EQ(w.zeddisk({"show", "-o", "pic.png", "disk.img", "pic"}).exit_code, 0);
  DecodedPng png = decode_png(w.read_file("pic.png"));
  ASSERT_TRUE(png.ok) << png.error;
  // One pixel is enough here, as the test before compares whole pictures; this one is about where
  // the picture goes.
  EXPECT_EQ(png.at(17, 3), expected_pixel(4, 17, 3, 1, {}));
  RunResult again = w.zeddisk({"show", "-o", "pic.png", "disk.img", "pic"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("pic.png"), std::string::npos);
  EXPECT_EQ(w.zeddisk({"show", "--force", "-o", "pic.png", "disk.img", "pic"}).exit_code, 0);
}

#ifndef _WIN32
TEST(ZeddiskShow, NeverRenamesANewFileOverAPipeOrDevice) {
  Workspace w;
  DiskImage disk;
  add_screen(disk, 0, "pic", 4, sam_screen(4, screen_pattern(4), first_clut(), second_clut(), {}),
             0);
  disk.add_file(1, "pipe", "data", {60});
  w.write_image(disk);
  // Opening a pipe for writing normally waits for a reader, and there is none here, so the type of
  // the file has to be found out before it is opened.
  ASSERT_EQ(mkfifo(w.path("pipe").c_str(), 0600), 0);
  // get meets the pipe because the disk has a file of that name, in sector 60, clear of the screen
  // in 0 to 49. Both runs use --force, which must not help.
  const std::vector<std::string> kRuns[] = {
      {"show", "--force", "-o", "pipe", "disk.img", "pic"},
      {"get", "--force", "disk.img", "pipe"},
  };
  for (const auto& args : kRuns) {
    RunResult run = w.zeddisk(args);
    EXPECT_EQ(run.err,
              "zeddisk: pipe: is not a regular file (a device, a pipe or a socket), so it is not "
              "replaced\n");
    EXPECT_EQ(run.exit_code, 1);
    struct stat info;
    // lstat looks at the name itself and follows no link, so a regular file put in the pipe's
    // place would be seen. The second run needs the pipe left by the first.
    ASSERT_EQ(lstat(w.path("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << args[0];
  }
}
#endif

// There is no skip for libpng here: the refusals have to come before any drawing, with the same
// words in a build that cannot draw.
TEST(ZeddiskShow, RefusesWhatIsNotAScreenOrDoesNotFitItsMode) {
  Workspace w;
  DiskImage disk;
  std::string mode4 = sam_screen(4, screen_pattern(4), first_clut(), second_clut(), {});
  add_screen(disk, 0, "short", 4, mode4.substr(0, 24000), 0);
  add_screen(disk, 1, "asmode1", 1, mode4, 50);
  disk.add_file(2, "code", "abc", {100});
  // The packed file is also too short for MODE 4, so its expected message shows that compression
  // is looked at before the size. Its 9000 bytes would otherwise be reported like those of short.
  add_screen(disk, 3, "packed", 4, mode4.substr(0, 9000), 110);
  disk.entry(3)[220] |= 0x04;  // MasterBASIC's compression
  w.write_image(disk);
  struct Case {
    const char* name;
    const char* err;
  } cases[] = {
      {"packed",
       "zeddisk: disk.img: packed: saved with MasterBASIC's compression, which zeddisk cannot "
       "expand\n"},
      {"short",
       "zeddisk: disk.img: short: a MODE 4 SCREEN$ is 24617 bytes, and 4 more for each line "
       "interrupt, ending with FFh; this one is 24000 bytes\n"},
      {"asmode1",
       "zeddisk: disk.img: asmode1: a MODE 1 SCREEN$ is 6953 bytes, and 4 more for each line "
       "interrupt, ending with FFh; this one is 24617 bytes\n"},
      {"code", "zeddisk: disk.img: code is CODE (SAM), not a SCREEN$\n"},
  };
  for (const Case& c : cases) {
    RunResult show = w.zeddisk({"show", "-o", "out.png", "disk.img", c.name});
    EXPECT_EQ(show.err, c.err);
    EXPECT_EQ(show.exit_code, 1);
    // A refusal must not leave an empty or partial picture behind.
    EXPECT_FALSE(w.exists("out.png"));
  }
  // The size rule holds on the way in as well: put --screen refuses the cut screen with the same
  // explanation that show gives.
  w.write_file("pic", mode4.substr(0, 24000));
  RunResult put = w.zeddisk({"put", "--screen", "4", "disk.img", "pic"});
  EXPECT_EQ(put.err,
            "zeddisk: pic: not a SCREEN$: a MODE 4 SCREEN$ is 24617 bytes, and 4 more for each "
            "line interrupt, ending with FFh; this one is 24000 bytes\n");
  EXPECT_EQ(put.exit_code, 1);
}

}  // namespace

// The command line, run on the real binary.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Compared byte for byte with everything the run prints, so a changed space, tab or line end here
// or in the program fails the test.
const char kUsageText[] =
    "Usage:\n"
    "zedcopy /f | [/d] [/h] [/o t s] {[/r] [/w] [/e] filename}\n"
    "/h\tUse KDSK headers when storing on MS-Dos\n"
    "/r\tRead mode\n"
    "/w\tWrite mode\n"
    "/e\tErase mode\n"
    "/d\tDirectory\n"
    "/o t s\tOutput sector to screen\n"
    "/f\tFormat disk to Sam format (doesn't work yet)\n"
    "Note that /r, /w and /e continue up until the next /r, /w or /e\n"
    "\n"
    "Default mode is /r\n";

TEST(CommandLine, NoArgumentsPrintsUsageAndTouchesNoDisk) {
  Workspace ws;
  // A drive path whose folder is not there would be created by no request;
  // a FIFO would hang an open. Neither is ever opened.
  RunResult run = ws.run({}, {{"ZEDCOPY_DRIVE0", ws.path("nowhere/disk.img")}});
  EXPECT_EQ(run.out, kUsageText);
  EXPECT_EQ(run.exit_code, 1);
}

TEST(CommandLine, UnknownSwitchesNameTheirCharacter) {
  Workspace ws;
  // Switch letters are case-sensitive, which is why /D and /W count as unknown. A lone slash is
  // reported too: the character after it is the string's terminating zero.
  RunResult run = ws.run({"/D", "/W", "/x", "/1", "/"});
  const char expected[] =
      "Unknown switch D\nUnknown switch W\nUnknown switch x\n"
      "Unknown switch 1\nUnknown switch \0\n";
  // The expected text holds a zero byte in its last line, so the string is built from an explicit
  // length. A plain conversion would stop at that byte; the 1 taken off is the literal's own
  // terminator.
  EXPECT_EQ(run.out, std::string(expected, sizeof expected - 1));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(ws.exists("disk.img"));
}

TEST(CommandLine, OnlyTheCharacterAfterTheSlashCounts) {
  Workspace ws;
  ws.write_image(DiskImage());  // /dir lists it
  // /write selects write mode and prints nothing, so the refusal of NAME and the complaint about
  // /xyz stand next to each other in the output.
  RunResult run = ws.run({"/dir", "NAME", "/write", "/xyz"});
  // /dir lists and selects directory mode, so NAME is refused there.
  EXPECT_NE(run.out.find("Invalid command 2\nUnknown switch x\n"),
            std::string::npos);
  EXPECT_EQ(run.exit_code, 0);
}

TEST(CommandLine, NameWithoutArgumentStops) {
  Workspace ws;
  // Arguments are acted on from left to right, not checked beforehand: the unknown /x is reported
  // and passed over before /n, with nothing behind it, ends the run with status 1.
  RunResult run = ws.run({"/x", "/n"});
  EXPECT_EQ(run.out, "Unknown switch x\nNo name specified!!!\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(ws.exists("disk.img"));
}

TEST(CommandLine, OutputSectorWithoutBothArgumentsStops) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"/o"}, std::vector<std::string>{"/o", "4"}}) {
    // A fresh folder for each case, so that a disk.img left by the first could not decide the
    // check of the second.
    Workspace ws;
    RunResult run = ws.run(args);
    EXPECT_EQ(run.out, "No track and sector specified!!!\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(ws.exists("disk.img"));
  }
}

TEST(CommandLine, InvalidCommandInDirectoryModeOnly) {
  Workspace ws;
  DiskImage image;
  ws.write_image(image);
  // Only a slash starts a switch, so -x is a name and is refused like A. /e leaves directory mode
  // silently, and the second /d lists again before B is refused.
  RunResult run = ws.run({"/d", "A", "-x", "/e", "/d", "B"});
  std::string listing = "\033[36m          \n\033[37m"
                        "\033[32m0\033[37m sectors used. \033[36m780k\033[37m free.\n";
  EXPECT_EQ(run.out, listing + "Invalid command 2\nInvalid command 2\n" + listing +
                         "Invalid command 2\n");
  EXPECT_EQ(run.exit_code, 0);
}

TEST(CommandLine, OutputSectorConsumesArgumentsThatLookLikeSwitches) {
  Workspace ws;
  DiskImage image;
  image.sector(0, 1)[0] = 0xAB;
  ws.write_image(image);
  // "/r" converts to track code 0; "/d" is taken as the sector and gives 0.
  RunResult run = ws.run({"/o", "/r", "1", "/o", "0", "/d"});
  // The 21 characters are three colour codes of 5, the offset 000, and a blank with the first
  // byte, AB. They show that /o /r 1 dumped track 0, sector 1, where the test put that byte.
  EXPECT_EQ(run.out.substr(0, 21), "\033[36m000\033[37m AB\033[32m");
  EXPECT_NE(run.out.find("Sector not found at 0, 0, retrying\n"), std::string::npos);
  EXPECT_EQ(run.exit_code, 1);
}

}  // namespace

namespace {

// A blank disk: ten blanks for the disk name, no files, and 1560 free sectors of 512 bytes, which
// make 780k.
const char kEmptyListing[] =
    "\033[36m          \n\033[37m"
    "\033[32m0\033[37m sectors used. \033[36m780k\033[37m free.\n";

TEST(CommandLine, WorkedExampleWriteThenRead) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "NOTES", "notes on the disk", {0});
  ws.write_image(image);
  ws.write_file("GAME", "game data");
  ws.write_file("DEMO", std::string(700, 'd'));
  // The writes print nothing, so the line for NOTES is the whole output. GAME and DEMO land in
  // entries 1 and 2 because NOTES holds entry 0.
  RunResult run = ws.run({"/w", "GAME", "DEMO", "/r", "NOTES"});
  EXPECT_EQ(run.out, "File NOTES length 17\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ws.read_file("NOTES"), "notes on the disk");
  DiskImage after = ws.image();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after.entry(1) + 1), 10), "GAME      ");
  EXPECT_EQ(after.chain_data(1), "game data");
  // 700 bytes need two sectors, as the first holds 501 bytes of data behind its 9-byte header;
  // this follows the link between them.
  EXPECT_EQ(after.chain_data(2), std::string(700, 'd'));
}

TEST(CommandLine, WorkedExampleEndingInFormat) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "GAME", "game", {0});
  image.add_file(1, "NOTES", "notes", {1});
  ws.write_image(image);
  // /f ends the run. Otherwise TEXT would be reported as not found in erase mode, and /n without a
  // name would give status 1.
  RunResult run = ws.run({"GAME", "/h", "/d", "DEMO", "/e", "NOTES", "/f", "TEXT", "/n"});
  // Two used sectors take 1k from the 780k. The listing comes before the erase, so NOTES is still
  // in it.
  std::string listing = "\033[36m          \n\033[37mGAME      \tNOTES     \t\n"
                        "\033[32m2\033[37m sectors used. \033[36m779k\033[37m free.\n";
  std::string progress;
  for (int track = 0; track < 80; ++track) {
    for (int head = 0; head < 2; ++head) {
      // Each progress message ends in a carriage return, not a line feed, so on a screen the next
      // one overwrites it.
      progress += "Successfully formatted track \033[32m" + std::to_string(track) +
                  "\033[37m head \033[32m" + std::to_string(head) + "\033[37m\r";
    }
  }
  EXPECT_EQ(run.out, "File GAME length 4\n" + listing + "Invalid command 2\n" +
                         "Erased NOTES     \n" + progress);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ws.read_file("GAME"), "game");  // no header: /h came after it
  EXPECT_FALSE(ws.exists("TEXT"));
  EXPECT_EQ(ws.image().bytes, DiskImage().bytes);
}

TEST(CommandLine, HeaderSwitchAffectsOnlyLaterReads) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "A", "aaa", {0});
  image.add_file(1, "B", "bbb", {1});
  ws.write_image(image);
  ws.write_file("C", "ccc");
  // The second /h does not switch headers off again: C, read after it, still gets one.
  RunResult run = ws.run({"A", "/h", "/w", "C", "/r", "B", "/h", "C"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ws.read_file("A"), "aaa");
  // 40 bytes of header and the 3 of data.
  EXPECT_EQ(ws.read_file("B").size(), 43u);
  EXPECT_EQ(ws.read_file("B").substr(0, 4), "KDSK");
  // The read replaced the C that the test had put in the folder, so its data now starts behind a
  // header.
  EXPECT_EQ(ws.read_file("C").substr(40), "ccc");
  // /h has no effect on the write: C went onto the disk as a plain file.
  EXPECT_EQ(ws.image().entry(2)[0], 0x13);
}

TEST(CommandLine, DirectoryThenReadMode) {
  Workspace ws;
  DiskImage image;
  ws.write_image(image);
  RunResult run = ws.run({"/d", "/r", "NAME", "/d", "/d"});
  EXPECT_EQ(run.out, std::string(kEmptyListing) + "File NAME not found!\n" +
                         kEmptyListing + kEmptyListing);
  EXPECT_EQ(run.exit_code, 0);
}

TEST(CommandLine, NameConsumesASwitchLikeArgument) {
  Workspace ws;
  ws.write_image(DiskImage());
  // /n takes the next argument whatever it looks like. No listing appears, and -x is looked up in
  // the default read mode.
  RunResult run = ws.run({"/n", "/d", "-x"});
  // The disk name lies at byte 210 of the first directory entry, padded with blanks to 10.
  EXPECT_EQ(run.out, "File -x not found!\n");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ws.image().entry(0) + 210), 10),
            "/d        ");
}

TEST(CommandLine, DumpThenFileNameContinuesOnTheLastLine) {
  Workspace ws;
  ws.write_image(DiskImage());
  RunResult run = ws.run({"/o", "4", "1", "NAME"});
  const std::string tail = "00\033[32m \033[37mFile NAME not found!\n";
  // Without this check a shorter output would make the subtraction below wrap round, and substr
  // would throw.
  ASSERT_GT(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
}

TEST(CommandLine, EveryNameNotFoundStillExitsZero) {
  Workspace ws;
  ws.write_image(DiskImage());
  RunResult run = ws.run({"A", "B", "/e", "C"});
  // Reading reports the name as typed, erasing reports it padded to ten characters, hence the gap
  // after C.
  EXPECT_EQ(run.out, "File A not found!\nFile B not found!\nFile C          not found!\n");
  EXPECT_EQ(run.exit_code, 0);
}

TEST(CommandLine, AnyArgumentTextIsSafe) {
  Workspace ws;
  ws.write_image(DiskImage());
  std::vector<std::string> args = {"/", "//", "/\x01", "/\xff", "\xff\xfe", std::string(5000, 'A'),
                                   "/o", "-99999999999999999999999", "x", "%s%n%d"};
  RunResult run = ws.run(args);
  EXPECT_EQ(run.exit_code, 1);  // the dump's track code is not on the disk
  // strtol saturates at LONG_MIN, whose low 16 bits are 0.
  EXPECT_NE(run.out.find("Sector not found at 0, 0, retrying\n"), std::string::npos);
  // The percent signs must come out as typed in all three modes, which fails if a name is ever
  // used as a format string.
  RunResult names = ws.run({"%s%n%d", "/w", "%s%n", "/e", "%n%n"});
  EXPECT_EQ(names.out, "File %s%n%d not found!\nCouldn't open %s%n for reading\n"
                       "File %n%n       not found!\n");
  EXPECT_EQ(names.exit_code, 0);
}

}  // namespace

namespace {

// Every operation on the directory meets the MS-DOS signature first and
// ends the run, before any output of its own and with nothing written.
TEST(MsdosDisk, EveryDirectoryOperationIsRefused) {
  // The later arguments would leave a trace if the run went on: /x its complaint, TWIN a second
  // message, the last /d a listing.
  const std::vector<std::vector<std::string>> runs = {
      {"/d", "/x"}, {"GAME"}, {"/w", "NEW"}, {"/e", "GAME", "TWIN"}, {"/n", "GAMES", "/d"},
  };
  for (const std::vector<std::string>& args : runs) {
    DiskImage image;
    image.add_file(0, "GAME", std::string(700, 'g'), {0, 1});
    // The signature is the last two bytes of the first directory sector, 55 then AA; the files on
    // the disk are otherwise in order.
    image.sector(0, 1)[510] = 0x55;
    image.sector(0, 1)[511] = 0xAA;
    Workspace ws;
    ws.write_image(image);
    ws.write_file("NEW", "new");
    RunResult run = ws.run(args);
    EXPECT_EQ(run.out, "This is an MSDOS format disk\n") << args[0];
    EXPECT_EQ(run.exit_code, 1) << args[0];
    EXPECT_TRUE(ws.image().bytes == image.bytes) << args[0];
    // The refused read must not leave even an empty GAME in the folder.
    EXPECT_FALSE(ws.exists("GAME")) << args[0];
  }
}

}  // namespace

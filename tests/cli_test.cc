// The command line, run on the real binary.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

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
  RunResult run = ws.run({"/D", "/W", "/x", "/1", "/"});
  const char expected[] =
      "Unknown switch D\nUnknown switch W\nUnknown switch x\n"
      "Unknown switch 1\nUnknown switch \0\n";
  EXPECT_EQ(run.out, std::string(expected, sizeof expected - 1));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(ws.exists("disk.img"));
}

TEST(CommandLine, OnlyTheCharacterAfterTheSlashCounts) {
  Workspace ws;
  ws.write_image(DiskImage());  // /dir lists it
  RunResult run = ws.run({"/dir", "NAME", "/write", "/xyz"});
  // /dir lists and selects directory mode, so NAME is refused there.
  EXPECT_NE(run.out.find("Invalid command 2\nUnknown switch x\n"),
            std::string::npos);
  EXPECT_EQ(run.exit_code, 0);
}

TEST(CommandLine, NameWithoutArgumentStops) {
  Workspace ws;
  RunResult run = ws.run({"/x", "/n"});
  EXPECT_EQ(run.out, "Unknown switch x\nNo name specified!!!\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(ws.exists("disk.img"));
}

TEST(CommandLine, OutputSectorWithoutBothArgumentsStops) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"/o"}, std::vector<std::string>{"/o", "4"}}) {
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
  EXPECT_EQ(run.out.substr(0, 21), "\033[36m000\033[37m AB\033[32m");
  EXPECT_NE(run.out.find("Sector not found at 0, 0, retrying\n"), std::string::npos);
  EXPECT_EQ(run.exit_code, 1);
}

}  // namespace

// A write-protected disk (an image the user may read but not write) for the
// writing operations that the write-mode tests leave out: naming and
// formatting. Each stops at its first write with "Disk is write protected!"
// and exit code 1, and the image is not changed.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(WriteProtectedDisk, NamingAndFormattingWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string out_before;  // what the run prints before the stop
  } cases[] = {
      {{"/n", "NAME", "/d"}, ""},
      {{"MISSING", "/n", "NAME"}, "File MISSING not found!\n"},
      {{"/f"}, ""},
      {{"/h", "/f", "/d"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
    Workspace ws;
    DiskImage image;
    image.add_file(0, "OLD", std::string(700, 'o'), {0, 1});
    ws.write_image(image);
    chmod(ws.image_path().c_str(), 0444);
    RunResult run = ws.run(c.args, {}, RunAs::kNobodyWhenRoot);
    EXPECT_EQ(run.out, c.out_before + "Disk is write protected!\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(ws.image().bytes == image.bytes);
  }
}

}  // namespace

// Disks other Sam disk systems wrote, put through both programs: an erase
// and a write leave every other entry and every other file's bytes as they
// were, and the sectors of a MasterDOS directory's added tracks are never
// given to a file.
#include <gtest/gtest.h>

#include <cstring>

#include "disk/layout.h"
#include "family_fixture.h"

namespace {

// A MasterDOS disk whose directory has 4 + extra tracks, every entry a
// one-sector file: entry 0 in track 4 sector 1 (where a boot file begins),
// the others past the added tracks.
DiskImage full_masterdos_disk(int extra_tracks, int* entry_count) {
  DiskImage image;
  int count = (4 + extra_tracks) * 20 - 2;
  int first_free = extra_tracks * 10;  // the first map index past the directory
  for (int n = 0; n < count; ++n) {
    add_sam_file(image, masterdos_entry(image, n), "F" + std::to_string(n),
                 pattern_data(300, n), {n == 0 ? 0 : first_free + n - 1});
  }
  make_masterdos(image, "MD DISK", 0x4242, static_cast<uint8_t>(extra_tracks));
  *entry_count = count;
  return image;
}

std::string entry_bytes(DiskImage& image, int n) {
  return std::string(reinterpret_cast<const char*>(masterdos_entry(image, n)), 256);
}

bool in_added_directory(int extra_tracks, int track_code, int sector) {
  return track_code >= 4 && track_code < 4 + extra_tracks && !(track_code == 4 && sector == 1);
}

TEST(FamilyWrite, AnEraseAndAWriteLeaveTheAddedDirectoryWhole) {
  for (int extra : {1, 35}) {
    for (bool with_zeddisk : {false, true}) {
      SCOPED_TRACE("extra tracks " + std::to_string(extra) + (with_zeddisk ? ", zeddisk" : ", zedcopy"));
      Workspace ws;
      int count = 0;
      DiskImage before = full_masterdos_disk(extra, &count);
      ws.write_image(before);
      std::string data = pattern_data(5000, 99);  // ten sectors
      ws.write_file("NEWFILE", data);
      RunResult run;
      if (with_zeddisk) {
        ASSERT_EQ(ws.zeddisk({"rm", "disk.img", "F5"}).exit_code, 0);
        run = ws.zeddisk({"put", "disk.img", "NEWFILE"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
      } else {
        run = ws.run({"/e", "F5", "/w", "NEWFILE"});
        EXPECT_EQ(run.out, "Erased F5        \n");
        EXPECT_EQ(run.exit_code, 0);
      }
      DiskImage after = ws.image();
      for (int n = 0; n < count; ++n) {
        if (n == 5) continue;
        EXPECT_EQ(entry_bytes(after, n), entry_bytes(before, n)) << "entry " << n;
        if (n == 0) continue;
        EXPECT_EQ(std::memcmp(map_sector(after, extra * 10 + n - 1),
                              map_sector(before, extra * 10 + n - 1), 512), 0)
            << "data of entry " << n;
      }
      // The new file took the freed entry and sectors outside the directory.
      uint8_t* entry = masterdos_entry(after, 5);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(entry + 1), 10), "NEWFILE   ");
      for (int i = 0; i < 1560; ++i) {
        if (!map_bit(entry + 15, i)) continue;
        int track = i / 10 + 4;
        EXPECT_FALSE(in_added_directory(extra, track, i % 10 + 1)) << "map index " << i;
      }
      ws.write_file("NEWFILE", "");
      RunResult back = ws.zeddisk({"cat", "disk.img", "NEWFILE"});
      EXPECT_EQ(back.out, data);
    }
  }
}

}  // namespace

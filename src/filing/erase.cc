// Erase mode: the first live entry of the padded name is made free by
// clearing its type; its name, map and data stay where they are.
#include "filing/erase.h"

#include <cstdio>
#include <cstring>

#include "disk/disk_op.h"
#include "disk/layout.h"

void erase_file(const char* argument, uint8_t* dir_track) {
  char padded[kNameBytes + 1];
  std::memcpy(padded, pad_name(argument), sizeof padded);
  for (int track_code = 0; track_code < kDirectoryTrackCount; ++track_code) {
    load_dir_track(track_code, dir_track);
    for (int k = 0; k < kEntriesPerTrack; ++k) {
      uint8_t* entry = dir_track + k * kEntryBytes;
      if (is_end_entry(entry)) {
        std::printf("File %s not found!\n", padded);
        return;
      }
      if (is_live_entry(entry) &&
          std::memcmp(entry + kEntryName, padded, kNameBytes) == 0) {
        entry[kEntryType] = 0;
        disk_op(kCommandWrite, dir_track, kRetries, track_code, 1,
                kSectorsPerTrack);
        std::printf("Erased %s\n", padded);
        return;
      }
    }
  }
}

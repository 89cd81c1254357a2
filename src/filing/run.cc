/*
 * Passes the run's sector transfers on to disk_op, checking the directory's size as its first
 * sector is read, and ends the run on an MS-DOS disk.
 */
#include "filing/run.h"

#include <cstdio>

#include "pc/exit.h"
#include "rules/family.h"

namespace filing {

bool RunIo::read(int track_code, int sector, int count, uint8_t* buffer) {
  disk_.read(track_code, sector, count, buffer);
  // Only a read starting at track 0 sector 1 has the first entry at the start of buffer.
  if (track_code != 0 || sector != 1 || noted_ || rules::is_msdos_disk(buffer)) return true;
  rules::DiskKind kind = rules::disk_kind(buffer);
  // 4 tracks of 20 entries give 80, so a count of 80 prints nothing.
  int listed = kDirectoryTrackCount * kEntriesPerTrack;
  if (kind.entry_count <= listed) return true;
  noted_ = true;
  std::fprintf(stderr,
               "zedcopy: drive 0 holds a MasterDOS directory of %d entries; zedcopy sees the "
               "first %d and keeps the others' sectors (zeddisk shows them all)\n",
               kind.entry_count, listed);
  return true;
}

bool RunIo::write(int track_code, int sector, int count, uint8_t* buffer) {
  return disk_.write(track_code, sector, count, buffer);
}

void refuse_msdos_disk(rules::Load load) {
  if (load != rules::Load::kMsdos) return;
  std::printf("This is an MSDOS format disk\n");
  pc::end_program(1);
}

}  // namespace filing

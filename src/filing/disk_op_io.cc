/*
 * Carries the rules' sector transfers to disk_op on one machine, and looks at the first directory
 * sector as it passes to warn once about entries zedcopy won't list.
 */
#include "filing/disk_op_io.h"

#include <cstdio>

#include "disk/disk_op.h"
#include "pc/exit.h"
#include "rules/family.h"

bool DiskOpIo::read(int track_code, int sector, int count, uint8_t* buffer) {
  disk_op(machine_, pc::kFunctionRead, buffer, kRetries, track_code, sector, count);
  // Only a transfer that starts at sector 1 has that sector at the front of buffer, where the
  // checks look.
  if (track_code == 0 && sector == 1 && !directory_noted_) note_added_directory(buffer);
  return true;
}

// zedcopy keeps to the 80 entries of tracks 0..3; a MasterDOS directory
// may hold more, which only zeddisk shows.
void DiskOpIo::note_added_directory(const uint8_t* first_sector) {
  if (rules::is_msdos_disk(first_sector)) return;
  rules::DiskKind kind = rules::disk_kind(first_sector);
  // With a limit of 80, a count of 80 returns silently and 81 prints the notice.
  if (kind.entry_count <= kDirectoryTrackCount * kEntriesPerTrack) return;
  // Set only when the notice prints, so a smaller directory is examined again on the next such
  // read.
  directory_noted_ = true;
  std::fprintf(stderr,
               "zedcopy: drive 0 holds a MasterDOS directory of %d entries; zedcopy sees the "
               "first %d and keeps the others' sectors (zeddisk shows them all)\n",
               kind.entry_count, kDirectoryTrackCount * kEntriesPerTrack);
}

bool DiskOpIo::write(int track_code, int sector, int count, uint8_t* buffer) {
  disk_op(machine_, pc::kFunctionWrite, buffer, kRetries, track_code, sector, count);
  return true;
}

void refuse_msdos_disk(rules::Load load) {
  if (load != rules::Load::kMsdos) return;
  std::printf("This is an MSDOS format disk\n");
  pc::end_program(1);
}

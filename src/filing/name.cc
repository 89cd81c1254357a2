#include "filing/name.h"

#include <cstdio>
#include <cstring>

#include "disk/disk_op.h"
#include "disk/layout.h"

// The name lives in the first directory sector alone, so only that sector is
// read and written back, not the whole track.
void name_disk(const char* name, uint8_t* dir_track) {
  disk_op(kCommandRead, dir_track, kRetries, 0, 1, 1);
  // A PC boot sector has other data where the name would go.
  refuse_msdos_disk(dir_track);
  std::memcpy(dir_track + kEntryDiskName, pad_name(name), kNameBytes);
  disk_op(kCommandWrite, dir_track, kRetries, 0, 1, 1);
}

// The host files a disk's files are copied from and to: opened so that a
// pipe or a folder cannot hang a run, and never the disk image itself.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pc/machine.h"

namespace rules {

struct HostFile {
  std::FILE* file;  // open for reading
  uint64_t size;    // its size when opened
  bool as_saved = false;  // the entry's other bytes as SAM BASIC's SAVE writes them
};

// Opens a host file to be copied onto the disk: only a regular file, and a
// FIFO that nobody writes cannot hang the run. Its size comes from the open
// file.
bool open_dos_file(const char* name, HostFile* dos);

// Creates (or truncates) a host file to copy a disk file into, unbuffered,
// so that each write is checked as it is made. A pipe that nobody reads
// fails at once instead of hanging the run. A name that is the disk image
// itself is refused: truncating it would erase the disk being read. So is
// one the host takes for a device, whose output would vanish; one the host
// would change is written in its escaped form (host::typed_file_name),
// which a note on standard error names.
std::FILE* create_dos_file(const pc::Machine& machine, const char* name);

}  // namespace rules

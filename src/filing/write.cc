// Write mode: a DOS file is copied onto the disk by the disk's rules for
// putting a file (rules/write.h), under the argument cut or padded to ten
// characters, replacing the file of that padded name; its messages are
// zedcopy's own.
#include "filing/write.h"

#include <cstdio>
#include <cstring>

#include "disk/layout.h"
#include "rules/host_file.h"
#include "rules/write.h"

namespace filing {

void copy_to_disk(Run& run, const char* argument) {
  char padded[kPaddedNameBytes];
  pad_name(argument, padded);
  rules::HostFile dos;
  if (!rules::open_dos_file(argument, &dos)) {
    std::printf("Couldn't open %s for reading\n", argument);
    return;
  }
  rules::PutWay way;
  way.freed_in_run = run.freed_in_run;
  rules::PutResult result =
      rules::put_file(run.io, run.dir_track, padded, dos, way,
                      [&padded] { std::printf("Overwriting %s\n", padded); });
  switch (result.put) {
    case rules::Put::kMsdos:
      refuse_msdos_disk(rules::Load::kMsdos);
      break;
    case rules::Put::kNoEntry:
    case rules::Put::kNoRoom:
      std::printf("No room for file %s\n", argument);
      break;
    case rules::Put::kReadFailed:
      // The directory stays as it was; the sectors written belong to no
      // entry (or, when a file was being replaced, its old entry stands).
      std::printf("Couldn't read %s\n", argument);
      break;
    case rules::Put::kWritten:
    case rules::Put::kExists:  // replacing is allowed here
    case rules::Put::kDiskFailed:  // disk_op has ended the run before
      break;
  }
  std::fclose(dos.file);
}

}  // namespace filing

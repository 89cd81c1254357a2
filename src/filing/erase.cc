// Erase mode: the first live entry of the padded name is made free by
// clearing its type; its name, map and data stay where they are.
#include "filing/erase.h"

#include <cstdio>
#include <cstring>

#include "disk/layout.h"
#include "rules/erase.h"

namespace filing {

void erase_file(Run& run, const char* argument) {
  char padded[kPaddedNameBytes];
  pad_name(argument, padded);
  rules::Found found = rules::find_entry(run.io, run.dir_track, padded);
  refuse_msdos_disk(found.load);
  if (found.place.track_code >= 0) {
    rules::erase_entry(run.io, run.dir_track, found.place);
    std::printf("Erased %s\n", padded);
  } else if (found.end_met) {
    std::printf("File %s not found!\n", padded);
  }
}

}  // namespace filing

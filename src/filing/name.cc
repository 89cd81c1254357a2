/*
 * Pads the name, hands it to the disk's rules, and ends the run with status 1 when the first entry
 * cannot take it.
 */
#include "filing/name.h"

#include <cstdio>

#include "disk/layout.h"
#include "pc/exit.h"
#include "rules/name.h"

namespace filing {

void name_disk(Run& run, const char* name) {
  char padded[kPaddedNameBytes];
  rules::Load load = rules::name_disk(run.io, run.dir_track, pad_name(name, padded));
  refuse_msdos_disk(load);
  // Other results need no message: a failed transfer has already ended the run.
  if (load != rules::Load::kZxFileFirst) return;
  std::fprintf(stderr,
               "zedcopy: the disk's first entry holds a +D / UniDOS file, whose ZX header lies "
               "where the disk's name would go: the disk is not named\n");
  pc::end_program(1);
}

}  // namespace filing

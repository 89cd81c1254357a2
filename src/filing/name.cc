/*
 * Pads the name, has the rules store it, and refuses MS-DOS disks.
 */
#include "filing/name.h"

#include "disk/layout.h"
#include "rules/name.h"

void name_disk(Run& run, const char* name) {
  char padded[kPaddedNameBytes];
  refuse_msdos_disk(rules::name_disk(run.io, run.dir_track, pad_name(name, padded)));
}

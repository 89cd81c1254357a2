#include "filing/name.h"

#include "disk/layout.h"
#include "filing/directory.h"
#include "rules/name.h"

void name_disk(const char* name, uint8_t* dir_track) {
  refuse_msdos_disk(rules::name_disk(disk_op_io(), dir_track, pad_name(name)));
}

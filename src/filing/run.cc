#include "filing/run.h"

#include <cstdio>

#include "pc/exit.h"

void refuse_msdos_disk(rules::Load load) {
  if (load != rules::Load::kMsdos) return;
  std::printf("This is an MSDOS format disk\n");
  pc::end_program(1);
}

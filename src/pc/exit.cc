#include "pc/exit.h"

#include <cstdio>
#include <cstdlib>

namespace pc {

void end_program(int exit_code) {
  std::fflush(stdout);
  std::exit(exit_code);
}

}  // namespace pc

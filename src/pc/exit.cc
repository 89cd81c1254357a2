#include "pc/exit.h"

#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {

Shutdown shutdown_in_force = nullptr;

}  // namespace

void set_shutdown(Shutdown shutdown) { shutdown_in_force = shutdown; }

void end_program(int exit_code) {
  // A failure met while shutting down ends the program again: the shutdown
  // is not run twice.
  Shutdown shutdown = shutdown_in_force;
  shutdown_in_force = nullptr;
  if (shutdown != nullptr) exit_code = shutdown(exit_code);
  std::fflush(stdout);
  std::exit(exit_code);
}

}  // namespace pc

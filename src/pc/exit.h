#pragma once

namespace pc {

// What the program does last, in order, before it exits: given the exit
// code it is ending with, it returns the one to exit with.
using Shutdown = int (*)(int exit_code);
void set_shutdown(Shutdown shutdown);

// Ends the program: the shutdown runs once, standard output is written out
// and the process exits. Kept in its own file so that an in-process harness
// can link its own version.
[[noreturn]] void end_program(int exit_code);

}  // namespace pc

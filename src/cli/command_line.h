#pragma once

#include "filing/run.h"

namespace cli {

// The current mode: what a file-name argument does. MODE_DIRECTORY's value
// is shown to the user by "Invalid command %d".
constexpr short MODE_READ = 0;
constexpr short MODE_WRITE = 1;
constexpr short MODE_DIRECTORY = 2;
constexpr short MODE_ERASE = 3;

// Walks the arguments once, left to right, and returns the exit code of a
// run that reaches its last argument. Other ends leave the process directly.
int run_command_line(filing::Run& run, int argc, char** argv);

// The end of every run, in order: the diskette parameter table put back
// when a format changed it (which resets the drive), then drive 0 made
// durable or committed. Returns the exit code, 1 when the commit failed.
int finish_run(filing::Run& run, int exit_code);

}  // namespace cli

#pragma once

namespace zeddisk {

// Parses the command line and runs its command; the exit status: 0 when
// everything asked was done, 1 when anything failed, 2 for a wrong command
// line.
int run(int argc, char** argv, const char* version);

}  // namespace zeddisk

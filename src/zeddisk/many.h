// One command over several images (zeddisk check *.mgt).
#pragma once

#include <string>
#include <vector>

#include "zeddisk/commands.h"
#include "zeddisk/text.h"

namespace zeddisk {

// Writes to standard output, as printf does; while one of several images is
// worked on, into what that image prints instead.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void out(const char* format, ...);
// What this thread's out() writes into from now on; null: standard output.
void gather_output(std::string* output);

// Runs `one` on each image, its options' image set to it. One image is run
// as it is; several at once, a thread each up to the machine's cores, and
// what each prints comes after its name ("IMAGE:", a blank line between
// images; with --json one document holding each image's under its name;
// not named, what each prints alone). 0 when every image gave 0, else 1.
int run_each(const Options& options, const std::vector<std::string>& images,
             int (*one)(const Options& options), bool named = true);

}  // namespace zeddisk

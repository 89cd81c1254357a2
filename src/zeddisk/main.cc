#include <cstdio>
#include <string>
#include <vector>

#include "zeddisk/zeddisk.h"
#include "host/host.h"

int main(int argc, char** argv) {
  // Before anything is opened: the image must never become standard output.
  host::protect_standard_descriptors();
  host::catch_stop_signals();
  // In UTF-8 on every system (Windows passes them as UTF-16).
  std::vector<std::string> arguments = host::arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  int status = zeddisk::run(static_cast<int>(arguments.size()), pointers.data(), ZEDDISK_VERSION);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zeddisk: cannot write standard output\n");
    if (status == 0) status = 1;
  }
  return status;
}

#include <cstdio>

#include "cli/zeddisk.h"
#include "host/host.h"

int main(int argc, char** argv) {
  // Before anything is opened: the image must never become standard output.
  host::protect_standard_descriptors();
  host::catch_stop_signals();
  int status = zeddisk::run(argc, argv, ZEDDISK_VERSION);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zeddisk: cannot write standard output\n");
    if (status == 0) status = 1;
  }
  return status;
}

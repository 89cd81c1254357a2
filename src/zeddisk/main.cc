#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zeddisk/zeddisk.h"
#include "host/host.h"

int main(int argc, char** argv) {
  // Before anything is opened: the image must never become standard output.
  // A closed standard output fails every write, which is said: the
  // output of cat, ls or map is the command's whole point.
  host::protect_standard_descriptors(true);
  host::catch_stop_signals();
  // In UTF-8 on every system (Windows passes them as UTF-16).
  std::vector<std::string> arguments = host::arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  int status = zeddisk::run(static_cast<int>(arguments.size()), pointers.data(), ZEDDISK_VERSION);
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zeddisk: cannot write standard output%s%s\n", errno != 0 ? ": " : "",
                 errno != 0 ? std::strerror(errno) : "");
    if (status == 0) status = 1;
  }
  return status;
}

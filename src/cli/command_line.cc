#include "cli/command_line.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "filing/format.h"
#include "disk/layout.h"
#include "filing/dump.h"
#include "filing/erase.h"
#include "filing/listing.h"
#include "filing/name.h"
#include "filing/read.h"
#include "filing/write.h"
#include "host/host.h"
#include "pc/exit.h"

namespace cli {

using filing::HeaderMode;
using filing::Run;

namespace {

constexpr char kUsage[] =
    "Usage:\n"
    "zedcopy /f | [/d] [/h] [/o t s] {[/r] [/w] [/e] filename}\n"
    "/h\tUse KDSK headers when storing on MS-Dos\n"
    "/r\tRead mode\n"
    "/w\tWrite mode\n"
    "/e\tErase mode\n"
    "/d\tDirectory\n"
    "/o t s\tOutput sector to screen\n"
    "/f\tFormat disk to Sam format (doesn't work yet)\n"
    "Note that /r, /w and /e continue up until the next /r, /w or /e\n"
    "\n"
    "Default mode is /r";

struct CommandLine {
  int argc;
  char** argv;
  int index;  // the argument being handled
  short mode;
};

void switch_directory(Run& run, CommandLine& line) {
  line.mode = MODE_DIRECTORY;
  list_directory(run);
}

void switch_erase(Run&, CommandLine& line) { line.mode = MODE_ERASE; }

void switch_format(Run& run, CommandLine&) {
  format_disk(run);
  pc::end_program(0);
}

void switch_header(Run& run, CommandLine&) { run.header_mode = HeaderMode::kKdsk; }

// /n and /o take the arguments after them as data, whatever they look like.
void switch_name(Run& run, CommandLine& line) {
  ++line.index;
  if (line.index == line.argc) {
    std::printf("No name specified!!!\n");
    pc::end_program(1);
  }
  name_disk(run, line.argv[line.index]);
}

void switch_output_sector(Run& run, CommandLine& line) {
  if (line.index + 2 >= line.argc) {
    std::printf("No track and sector specified!!!\n");
    pc::end_program(1);
  }
  int16_t track_code = filing::dump_argument(line.argv[++line.index]);
  int16_t sector = filing::dump_argument(line.argv[++line.index]);
  dump_sector(run, track_code, sector);
}

void switch_read(Run&, CommandLine& line) { line.mode = MODE_READ; }

void switch_write(Run&, CommandLine& line) { line.mode = MODE_WRITE; }

struct Switch {
  char name;  // the character after the slash; the rest is ignored
  void (*handle)(Run& run, CommandLine& line);
};

constexpr Switch kSwitches[] = {
    {'d', switch_directory},  {'e', switch_erase}, {'f', switch_format},
    {'h', switch_header},     {'n', switch_name},  {'o', switch_output_sector},
    {'r', switch_read},       {'w', switch_write},
};

void handle_switch(Run& run, CommandLine& line) {
  char name = line.argv[line.index][1];
  for (const Switch& entry : kSwitches) {
    if (entry.name == name) {
      entry.handle(run, line);
      return;
    }
  }
  // For a lone "/" this prints the terminating NUL byte itself.
  std::printf("Unknown switch %c\n", name);
}

void handle_file_name(Run& run, short mode, const char* name) {
  switch (mode) {
    case MODE_READ:
      read_mode_search(run, name);
      break;
    case MODE_WRITE:
      copy_to_disk(run, name);
      break;
    case MODE_ERASE:
      erase_file(run, name);
      break;
    default:
      std::printf("Invalid command %d\n", mode);
      break;
  }
}

// Writes standard output out; the first failure of the run is reported on
// standard error, and the run goes on. stdio drops what it could not write,
// so the reason is that of this flush when it fails; when only an earlier
// write inside a printf failed, it is the error number that write left.
void flush_standard_output(Run& run) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  int error = errno;
  std::clearerr(stdout);
  // The reader is gone: the run ends as the broken pipe would have ended
  // it, once the disk holds every argument it has done.
  if (error == EPIPE && host::output_pipe_broken()) {
    run.machine.commit();
    host::end_by_broken_pipe();
  }
  if (run.output_failed) return;
  run.output_failed = true;
  std::fprintf(stderr, "zedcopy: cannot write standard output: %s\n",
               std::strerror(error));
}

// Each argument is done whole before a stop asked for by a signal is
// answered, so the lines printed say what was done.
void end_of_argument(Run& run) {
  flush_standard_output(run);
  if (int signal_number = host::stop_requested()) {
    pc::end_program(128 + signal_number);
  }
}

}  // namespace

int finish_run(Run& run, int exit_code) {
  flush_standard_output(run);
  restore_disk_params_at_exit(run);
  if (!run.machine.commit() && exit_code == 0) exit_code = 1;
  flush_standard_output(run);
  if (run.output_failed && exit_code == 0) exit_code = 1;
  return exit_code;
}

int run_command_line(Run& run, int argc, char** argv) {
  CommandLine line{argc, argv, 1, MODE_READ};
  if (argc < 2) {
    std::printf("%s\n", kUsage);
    pc::end_program(1);
  }
  for (; line.index < line.argc; ++line.index) {
    if (line.argv[line.index][0] == '/') {
      handle_switch(run, line);
    } else {
      handle_file_name(run, line.mode, argv[line.index]);
    }
    end_of_argument(run);
  }
  return 0;
}

}  // namespace cli

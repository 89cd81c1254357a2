#include <string>
#include <vector>

#include "cli/command_line.h"
#include "filing/run.h"
#include "host/host.h"
#include "pc/drive.h"
#include "pc/exit.h"
#include "pc/machine.h"

int main(int argc, char** argv) {
  // Before anything is opened: drive 0 must never become standard output.
  host::protect_standard_descriptors();
  host::catch_stop_signals();
  host::catch_broken_pipe();
  // Static: the shutdown reaches them from wherever the program ends.
  static std::vector<std::string> arguments = host::arguments(argc, argv);
  static std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  static pc::Drive drive(pc::drive0_from_environment());
  static pc::Machine machine(drive);
  static filing::Run run(machine);
  pc::set_shutdown([](int exit_code) { return cli::finish_run(run, exit_code); });
  pc::end_program(
      cli::run_command_line(run, static_cast<int>(arguments.size()), pointers.data()));
}

// zedcopy's format: the Sam layout of rules/format.h, each track side
// through disk_op (which retries, and ends the run on a failure), a progress
// line each, a refused media type the end of the run.
#include "filing/format.h"

#include <cstring>

#include <cstdio>

#include "disk/disk_op.h"
#include "host/host.h"
#include "pc/exit.h"
#include "pc/geometry.h"
#include "rules/format.h"

namespace filing {

namespace {

class ZedcopyFormat : public rules::FormatSteps {
 public:
  explicit ZedcopyFormat(pc::Machine& machine) : machine_(machine) {}

  bool media_type_refused(int status) override {
    std::printf("Status error %d on ram controller (biosdisk 0x18)\n", status);
    pc::end_program(1);
  }
  void disk_type_refused(int status) override {
    std::printf("Status error %d on drive calibration (biosdisk 0x17)\n", status);
  }
  // A stop asked for by a signal is answered between track sides.
  bool may_go_on() override {
    if (int signal_number = host::stop_requested()) {
      pc::end_program(128 + signal_number);
    }
    return true;
  }
  bool format_track(int track_code, uint8_t* address_fields) override {
    disk_op(machine_, pc::kFunctionFormat, address_fields, kRetries, track_code, 0, pc::kSectorsPerTrack);
    return true;
  }
  void formatted(int track, int head) override {
    std::printf(
        "Successfully formatted track \033[32m%d\033[37m head "
        "\033[32m%d\033[37m\r",
        track, head);
  }

 private:
  pc::Machine& machine_;
};

}  // namespace

void format_disk(Run& run) {
  ZedcopyFormat steps(run.machine);
  rules::format_disk(run.machine, run.format_table, steps);
  // A new disk names none of them.
  std::memset(run.freed_in_run, 0, sizeof run.freed_in_run);
}

void restore_disk_params_at_exit(Run& run) {
  if (run.format_table.old_disk_params != nullptr) {
    rules::restore_disk_params(run.machine, run.format_table);
  }
}

}  // namespace filing

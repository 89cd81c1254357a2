// What the tests share: a disk image built in memory, a workspace in which
// the real zedcopy binary runs on an image, a scripted fake BIOS for the
// code above the disk service, and the capture of standard output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/drive.h"

constexpr int kImageBytes = 819200;

// A path the tests spell in UTF-8, as the host's file functions take it.
std::filesystem::path host_path(const std::string& utf8);

// Byte offset of a sector in a raw image.
long image_offset(int track_code, int sector);

// A whole disk in memory, in raw image order.
struct DiskImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kImageBytes, 0);

  uint8_t* sector(int track_code, int sector);
  // Directory entry 0..79 in directory order.
  uint8_t* entry(int index);
  // Writes a live file as write mode lays it out: its entry at `index` and
  // its data chained through the given map indexes (enough of them for the
  // data; FileHeader in the first sector).
  void add_file(int index, const std::string& name, const std::string& data,
                const std::vector<int>& map_indexes, uint8_t type = 0x13);
  // The data of a file read back by following its entry's chain.
  std::string chain_data(int index);
};

// Thrown in place of ending the process: the test binary links its own
// pc::end_program.
struct ProgramEnd {
  int exit_code;
};

// Standard output written while `body` runs (a ProgramEnd is caught and
// its code stored in *exit_code, or -1 when the body returned).
std::string capture_stdout(const std::function<void()>& body,
                           int* exit_code = nullptr);

struct RunResult {
  std::string out;  // standard output, byte for byte
  int exit_code;    // or 128 + signal
  std::string err;  // standard error
};

// Who runs the binary. Root may write any file, so a write-protected image
// (mode 0444) needs the unprivileged user nobody when the tests run as root.
enum class RunAs { kSelf, kNobodyWhenRoot };

// A run that takes longer than this is ended by SIGALRM (exit code 142), so
// that a hang fails its test instead of blocking the suite.
constexpr unsigned kRunSeconds = 60;

// A temporary folder in which zedcopy runs, with drive 0 at disk.img.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  std::string path(const std::string& name = "") const;
  std::string image_path() const { return path("disk.img"); }

  void write_file(const std::string& name, const std::string& bytes) const;
  std::string read_file(const std::string& name) const;
  bool exists(const std::string& name) const;

  void write_image(const DiskImage& image) const;
  DiskImage image() const;

  // Runs zedcopy in this folder. ZEDCOPY_DRIVE0 is disk.img unless `env`
  // names it (an empty value unsets it).
  RunResult run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {},
                RunAs who = RunAs::kSelf) const;
  // Runs zeddisk in this folder, with the same environment.
  RunResult zeddisk(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}) const;

 private:
  RunResult run_binary(const char* binary, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, RunAs who) const;
  std::string dir_;
};

#ifndef _WIN32
// Replaces this process (a child just forked) with the binary and its
// arguments; in a cross build, through the emulator that runs the tests.
[[noreturn]] void exec_binary(const char* binary, const std::vector<std::string>& args);
#endif

// A disk service that holds a disk in memory, records every request and
// answers scripted statuses. Unscripted requests move data like a drive
// with the Sam geometry.
class FakeBios : public pc::Bios {
 public:
  struct Request {
    pc::Registers regs;  // as passed
    int status;          // as answered
    // The track code and first sector the registers name.
    int track_code() const { return regs.dh * 128 + regs.ch; }
    int sector() const { return regs.cl & 0x3F; }
  };

  DiskImage disk;
  std::vector<Request> requests;
  // Status for request n (from 0); any request not named gets `otherwise`
  // when that is set, else it is carried out.
  std::map<int, int> status_for_request;
  int otherwise = -1;
  // Called for every request before it is answered (to look at the
  // platform's state at that moment).
  std::function<void(const pc::Registers&)> on_request;

  FakeBios();
  ~FakeBios() override;
  void disk_service(pc::Registers& regs) override;
};

// Drive 0 at path, for a test that drives it request by request.
pc::DriveName drive_name(const std::string& path, bool missing_is_blank = true);

std::string repeat(const std::string& text, int times);

// What the tests share: a workspace in which the real zedcopy binary runs on
// an image, the capture of standard output, and (fake_bios.h) a disk image
// built in memory with a scripted fake BIOS over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_bios.h"
#include "pc/drive.h"

// A path the tests spell in UTF-8, as the host's file functions take it.
std::filesystem::path host_path(const std::string& utf8);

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

// The binary as a shell command's first words, quoted; in a cross build,
// behind the emulator that runs the tests.
std::string shell_words_for(const char* binary);
#endif

// Drive 0 at path, for a test that drives it request by request.
pc::DriveName drive_name(const std::string& path, bool missing_is_blank = true);

std::string repeat(const std::string& text, int times);

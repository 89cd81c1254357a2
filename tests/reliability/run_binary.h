// Runs the real zedcopy binary the way Workspace::run does, with two more
// things the reliability tests need: a time limit (a run that hangs is ended
// by SIGALRM and shows as exit code 128 + 14 instead of hanging the tests),
// and, when the tests run as root, the unprivileged user nobody, for whom an
// image of mode 0444 is a write-protected disk.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

enum class RunAs { kSelf, kNobodyWhenRoot };

constexpr int kHangExitCode = 128 + 14;  // SIGALRM

inline RunResult run_binary(const Workspace& ws, const std::vector<std::string>& args,
                            RunAs who = RunAs::kSelf, unsigned seconds = 20) {
  bool as_nobody = who == RunAs::kNobodyWhenRoot && geteuid() == 0;
  const passwd* nobody = getpwnam("nobody");
  uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
  gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
  if (as_nobody) chmod(ws.path().c_str(), 0755);
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return {"pipe failed", -1};
  pid_t child = fork();
  if (child == 0) {
    dup2(out_pipe[1], 1);
    close(out_pipe[0]);
    close(out_pipe[1]);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      _exit(125);
    }
    if (chdir(ws.path().c_str()) != 0) _exit(126);
    setenv("ZEDCOPY_DRIVE0", "disk.img", 1);
    std::vector<char*> argv = {const_cast<char*>(ZEDCOPY_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    alarm(seconds);  // kept across exec
    execv(ZEDCOPY_BINARY, argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  RunResult result;
  char chunk[4096];
  ssize_t got;
  while ((got = read(out_pipe[0], chunk, sizeof chunk)) > 0) result.out.append(chunk, got);
  close(out_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

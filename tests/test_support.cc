/*
 * Gives tests two ways to exercise the programs: calling code inside the test process with its
 * output captured, or starting a real binary in a temporary folder. In the first, ending the
 * program becomes an exception that the capture turns back into an exit code. In the second, a
 * Workspace owns the folder, holds the disk image under a fixed name and starts the binary there
 * with a time limit, returning its output, errors and exit code. The Windows and POSIX halves
 * differ in mechanism but keep the same conventions for environment changes and for a run that
 * hangs.
 */
#include "test_support.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h.
#include <io.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "host/host.h"
#include "pc/exit.h"

namespace pc {

// Throws where a program would exit, so the test process survives and the stack unwinds to the
// handler in capture_stdout.
void end_program(int exit_code) {
  std::fflush(stdout);
  throw ProgramEnd{exit_code};
}

}  // namespace pc

#ifdef _WIN32
// The tests compare bytes, so the test binary's standard streams are not
// translated either.
static const bool kBinaryStandardStreams = [] {
  // The lambda runs during static initialisation, before main; the bool exists only to trigger it.
  host::protect_standard_descriptors();
  return true;
}();
#endif

// Names are UTF-8 throughout the tests; on Windows a plain narrow string would be read in the
// system code page instead.
std::filesystem::path host_path(const std::string& utf8) {
  return std::filesystem::u8path(utf8);
}

#ifdef _WIN32
// A file of the test's own in the temporary folder, removed when closed
// (the C library's tmpfile writes to the root of drive C).
static FILE* scratch_file() {
  // The process id separates test processes, and the counter separates captures within one
  // process.
  static std::atomic<int> counter{0};
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("zedcopy-capture-" + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(counter++));
  // T asks for the data to be kept in memory where possible, and D deletes the file on close.
  return _wfopen(path.wstring().c_str(), L"w+bTD");
}
#define dup _dup
#define dup2 _dup2
#define fileno _fileno
#define close _close
#else
static FILE* scratch_file() { return std::tmpfile(); }
#endif

// Redirects descriptor 1 itself, so output that bypasses stdio is caught as well. The exit code
// stays -1 when the body returns without ending the program.
std::string capture_stdout(const std::function<void()>& body, int* exit_code) {
  // Text already buffered belongs to the real output; without this flush it would land in the
  // capture.
  std::fflush(stdout);
  FILE* sink = scratch_file();
  if (sink == nullptr) throw std::runtime_error("no scratch file");
  int saved = dup(1);
  dup2(fileno(sink), 1);
  int code = -1;
  try {
    body();
  } catch (const ProgramEnd& end) {
    code = end.exit_code;
  }
  // Must come before descriptor 1 is restored, or the tail of the body's output would go to the
  // real stdout.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  if (exit_code != nullptr) *exit_code = code;
  std::string out;
  // The duplicated descriptor shares its file position with the sink, which therefore stands at
  // the end of what was written.
  std::rewind(sink);
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, sink)) > 0) out.append(chunk, got);
  std::fclose(sink);
  return out;
}

#ifdef _WIN32
#undef dup
#undef dup2
#undef fileno
#undef close
#endif

#ifdef _WIN32
// Process ids repeat under wine, so the name is random.
Workspace::Workspace() {
  static std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path made = std::filesystem::temp_directory_path() /
                                 ("zedcopy-test-" + std::to_string(random()));
    std::error_code error;
    // False means that the name is taken or the folder could not be made; either way another
    // random name is tried.
    if (std::filesystem::create_directory(made, error)) {
      dir_ = made.generic_u8string();
      return;
    }
  }
  throw std::runtime_error("no workspace");
}
#else
Workspace::Workspace() {
  char pattern[] = "/tmp/zedcopy-test-XXXXXX";
  // Fills in the X's in place and makes the folder with mode 0700, open to its owner alone.
  char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = made;
}
#endif

Workspace::~Workspace() {
  std::error_code ignored;
#ifdef _WIN32
  // A read-only file cannot be removed there.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(host_path(dir_), ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  }
#endif
  // A test may have taken rights from the folder; without write and search permission its entries
  // could not be removed.
  std::filesystem::permissions(host_path(dir_), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(host_path(dir_), ignored);
}

// An empty name stands for the folder itself.
std::string Workspace::path(const std::string& name) const {
  return name.empty() ? dir_ : dir_ + "/" + name;
}

void Workspace::write_file(const std::string& name, const std::string& bytes) const {
  std::ofstream file(host_path(path(name)), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, so use exists() to tell it from an empty
// file.
std::string Workspace::read_file(const std::string& name) const {
  std::ifstream file(host_path(path(name)), std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Looks at the link and not its target, so a dangling symbolic link counts as existing.
bool Workspace::exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(host_path(path(name))));
}

// The name must match the value run_binary gives ZEDCOPY_DRIVE0, which is relative to this folder.
void Workspace::write_image(const DiskImage& image) const {
  write_file("disk.img",
             std::string(image.bytes.begin(), image.bytes.end()));
}

DiskImage Workspace::image() const {
  std::string bytes = read_file("disk.img");
  DiskImage image;
  image.bytes.assign(bytes.begin(), bytes.end());
  return image;
}

RunResult Workspace::run(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         RunAs who) const {
  return run_binary(ZEDCOPY_BINARY, args, env, who);
}

RunResult Workspace::zeddisk(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env) const {
  return run_binary(ZEDDISK_BINARY, args, env, RunAs::kSelf);
}

#ifdef _WIN32
namespace {

std::wstring wide(const std::string& text) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text is handled apart.
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0],
                      length);
  return out;
}

// Quoted so that the program's CommandLineToArgvW reads it back as it was.
std::wstring command_line_word(const std::wstring& argument) {
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      // These backslashes stand before the closing quote, so they are doubled to keep it from
      // being read as an escaped one.
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      // Before a quote, each backslash is doubled and one more escapes the quote: one backslash
      // and a quote become three backslashes and a quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(argument[i]);
  }
  out.push_back(L'"');
  return out;
}

// Windows ignores case in variable names, so a change to PATH must replace an inherited Path and
// not stand beside it.
struct NoCaseLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

// This process's environment with the changes made, sorted as Windows
// wants it.
std::wstring environment_block(const std::map<std::string, std::string>& changes) {
  std::map<std::wstring, std::wstring, NoCaseLess> variables;
  wchar_t* current = GetEnvironmentStringsW();
  // The block is a row of zero-terminated strings, ended by an empty one.
  for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
    std::wstring text = entry;
    size_t equals = text.find(L'=', 1);  // "=C:=C:\\..." names a drive's folder
    if (equals == std::wstring::npos) continue;
    variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  FreeEnvironmentStringsW(current);
  // Set before the changes are applied, so that a test can override or remove it.
  variables[L"ZEDCOPY_DRIVE0"] = L"disk.img";
  for (const auto& [name, value] : changes) {
    // An empty value means that the variable is removed, as in the POSIX half.
    if (value.empty()) {
      variables.erase(wide(name));
    } else {
      variables[wide(name)] = wide(value);
    }
  }
  std::wstring block;
  for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
  block += L'\0';
  return block;
}

// The security attributes mark the handle inheritable; without that the child could not use it as
// a standard stream.
HANDLE inheritable(const std::wstring& path, DWORD rights, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), rights,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string read_and_remove(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  // Closed first, since the open stream would keep the file from being deleted.
  file.close();
  DeleteFileW(path.c_str());
  return content.str();
}

}  // namespace

// Standard output and standard error go to files beside the folder; the
// program gets the null device for input. Root and nobody are not
// Windows's: every run is the user's own.
RunResult Workspace::run_binary(const char* binary, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env, RunAs) const {
  static std::atomic<int> counter{0};
  // The files lie beside the folder and not in it, so a test that looks through the folder does
  // not find them.
  std::wstring stem = wide(dir_) + L"." + std::to_wstring(counter++);
  std::wstring out_path = stem + L".stdout", err_path = stem + L".stderr";
  HANDLE out = inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  std::wstring program = wide(binary);
  std::wstring command = command_line_word(program);
  for (const std::string& arg : args) command += L" " + command_line_word(wide(arg));
  std::wstring environment = environment_block(env);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  std::fflush(stdout);
  // wine on a busy machine now and then fails to start a process; a start
  // that fails is tried again before the test gives up.
  BOOL started = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    // CreateProcessW may write to the command line, so it gets the string's own buffer. The flag
    // tells it that the environment block is wide text.
    started = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT, &environment[0],
                             wide(dir_).c_str(), &startup, &process);
    if (!started) error = GetLastError();
  }
  // The child has its own inherited copies, so the parent's are closed whether or not the start
  // succeeded.
  CloseHandle(out);
  CloseHandle(err);
  CloseHandle(in);
  if (!started) {
    throw std::runtime_error("CreateProcessW failed: error " + std::to_string(error));
  }
  RunResult result;
  // A run that hangs is ended as the alarm ends it elsewhere.
  if (WaitForSingleObject(process.hProcess, kRunSeconds * 1000) == WAIT_TIMEOUT) {
    // 142 is 128 + 14, the code that a SIGALRM death gives in the POSIX half.
    TerminateProcess(process.hProcess, 142);
    // Termination is asynchronous; the wait makes sure the process has ended before its exit code
    // and files are read.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.exit_code = static_cast<int>(code);
  result.out = read_and_remove(out_path);
  result.err = read_and_remove(err_path);
  return result;
}
#else
// Replaces the calling process and does not return. With an emulator, that becomes the program
// started and the binary its first argument.
void exec_binary(const char* binary, const std::vector<std::string>& args) {
  std::vector<char*> argv;
#ifdef ZEDCOPY_TEST_EMULATOR
  argv.push_back(const_cast<char*>(ZEDCOPY_TEST_EMULATOR));
#endif
  argv.push_back(const_cast<char*>(binary));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers copied from
  // the test process.
  _exit(127);
}

// Gives the same command as exec_binary in shell form, each part in single quotes so that spaces
// do not split it.
std::string shell_words_for(const char* binary) {
  std::string words = "'" + std::string(binary) + "'";
#ifdef ZEDCOPY_TEST_EMULATOR
  words = "'" ZEDCOPY_TEST_EMULATOR "' " + words;
#endif
  return words;
}

RunResult Workspace::run_binary(const char* binary, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env,
                                RunAs who) const {
  // Only root can switch users; in any other case the run keeps the caller's identity.
  bool as_nobody = who == RunAs::kNobodyWhenRoot && geteuid() == 0;
  const passwd* nobody = getpwnam("nobody");
  uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
  gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
  // mkdtemp left the folder closed to others, so nobody could not enter it without this.
  if (as_nobody) chmod(dir_.c_str(), 0755);
  std::fflush(stdout);
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  // Standard error goes to a file beside the folder, so that neither pipe
  // can fill while the other is read.
  std::string err_path = dir_ + ".stderr";
  pid_t child = fork();
  if (child == 0) {
    dup2(out_pipe[1], 1);
    int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err_fd >= 0) dup2(err_fd, 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    // The order matters: once setuid has given up root, the groups can no longer be changed. Exit
    // codes 125, 126 and 127 tell a failed user switch, chdir and exec apart.
    if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      _exit(125);
    }
    if (chdir(dir_.c_str()) != 0) _exit(126);
    setenv("ZEDCOPY_DRIVE0", "disk.img", 1);
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    // An unhandled SIGALRM ends the process, which the parent reports as 128 + 14 = 142.
    alarm(kRunSeconds);  // kept across exec
    exec_binary(binary, args);
  }
  // While the parent holds a write end, the read loop below would never see the end of the output.
  close(out_pipe[1]);
  RunResult result;
  char chunk[4096];
  ssize_t got;
  while ((got = read(out_pipe[0], chunk, sizeof chunk)) > 0) result.out.append(chunk, got);
  close(out_pipe[0]);
  int status = 0;
  // Waits only after the pipe is drained; a child blocked on a full pipe would otherwise never
  // exit.
  waitpid(child, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read after the child has ended, so its error output is complete.
  std::ifstream err_file(err_path, std::ios::binary);
  std::ostringstream err;
  err << err_file.rdbuf();
  result.err = err.str();
  std::remove(err_path.c_str());
  return result;
}

#endif

// A count of zero or less gives an empty string.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

pc::DriveName drive_name(const std::string& path, bool missing_is_blank) {
  pc::DriveName name;
  name.path = path;
  name.shown = path;
  name.missing_is_blank = missing_is_blank;
  return name;
}

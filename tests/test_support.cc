#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pc/exit.h"

namespace pc {

void end_program(int exit_code) {
  std::fflush(stdout);
  throw ProgramEnd{exit_code};
}

}  // namespace pc

long image_offset(int track_code, int sector) {
  int head = track_code >= 128 ? 1 : 0;
  int track = track_code & 0x7F;
  return ((track * 2L + head) * 10 + sector - 1) * 512;
}

uint8_t* DiskImage::sector(int track_code, int sector) {
  return bytes.data() + image_offset(track_code, sector);
}

uint8_t* DiskImage::entry(int index) {
  return sector(index / 20, index % 20 / 2 + 1) + 256 * (index % 2);
}

static void map_address(int index, int* track_code, int* sector) {
  int track = index / 10 + 4;
  *track_code = track > 79 ? track + 48 : track;
  *sector = index % 10 + 1;
}

void DiskImage::add_file(int index, const std::string& name,
                         const std::string& data,
                         const std::vector<int>& map_indexes, uint8_t type) {
  uint8_t* e = entry(index);
  std::memset(e, 0, 256);
  size_t size = data.size();
  size_t sectors = (size + 9 + 509) / 510;
  if (map_indexes.size() < sectors) throw std::logic_error("too few sectors");
  e[0] = type;
  std::memset(e + 1, ' ', 10);
  std::memcpy(e + 1, name.data(), std::min<size_t>(name.size(), 10));
  e[11] = static_cast<uint8_t>(map_indexes.size() >> 8);
  e[12] = static_cast<uint8_t>(map_indexes.size());
  for (int i : map_indexes) e[15 + i / 8] |= static_cast<uint8_t>(1 << (i % 8));
  e[236] = 1;
  e[237] = 0x00;
  e[238] = 0x80;
  e[239] = static_cast<uint8_t>(size >> 14);
  e[240] = static_cast<uint8_t>(size);
  e[241] = static_cast<uint8_t>(size >> 8);
  e[242] = e[243] = e[244] = 0xFF;
  e[250] = e[251] = e[252] = 0xFF;
  uint8_t header[9] = {e[0], e[240], e[241], e[237], e[238], 0, 0, e[239], e[236]};
  std::memcpy(e + 211, header, 9);
  e[220] = 0x20;

  size_t taken = 0;
  for (size_t k = 0; k < map_indexes.size(); ++k) {
    int track_code, sector_number;
    map_address(map_indexes[k], &track_code, &sector_number);
    if (k == 0) {
      e[13] = static_cast<uint8_t>(track_code);
      e[14] = static_cast<uint8_t>(sector_number);
    }
    uint8_t* s = sector(track_code, sector_number);
    std::memset(s, 0, 512);
    size_t start = k == 0 ? 9 : 0;
    if (k == 0) std::memcpy(s, header, 9);
    size_t n = std::min(data.size() - taken, 510 - start);
    std::memcpy(s + start, data.data() + taken, n);
    taken += n;
    if (k + 1 < map_indexes.size()) {
      map_address(map_indexes[k + 1], &track_code, &sector_number);
      s[510] = static_cast<uint8_t>(track_code);
      s[511] = static_cast<uint8_t>(sector_number);
    }
  }
}

std::string DiskImage::chain_data(int index) {
  const uint8_t* e = entry(index);
  uint32_t length = static_cast<uint32_t>(e[239]) << 14 | e[240] | e[241] << 8;
  std::string data;
  int track_code = e[13], sector_number = e[14];
  bool first = true;
  for (int guard = 0; guard < 1600 && data.size() < length; ++guard) {
    if (sector_number < 1 || sector_number > 10) break;
    const uint8_t* s = sector(track_code, sector_number);
    size_t start = first ? 9 : 0;
    size_t n = std::min<size_t>(length - data.size(), 510 - start);
    data.append(reinterpret_cast<const char*>(s + start), n);
    track_code = s[510];
    sector_number = s[511];
    first = false;
  }
  return data;
}

std::string capture_stdout(const std::function<void()>& body, int* exit_code) {
  std::fflush(stdout);
  FILE* sink = std::tmpfile();
  int saved = dup(1);
  dup2(fileno(sink), 1);
  int code = -1;
  try {
    body();
  } catch (const ProgramEnd& end) {
    code = end.exit_code;
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  if (exit_code != nullptr) *exit_code = code;
  std::string out;
  std::rewind(sink);
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, sink)) > 0) out.append(chunk, got);
  std::fclose(sink);
  return out;
}

Workspace::Workspace() {
  char pattern[] = "/tmp/zedcopy-test-XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = made;
}

Workspace::~Workspace() {
  std::error_code ignored;
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

std::string Workspace::path(const std::string& name) const {
  return name.empty() ? dir_ : dir_ + "/" + name;
}

void Workspace::write_file(const std::string& name, const std::string& bytes) const {
  std::ofstream file(path(name), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Workspace::read_file(const std::string& name) const {
  std::ifstream file(path(name), std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

bool Workspace::exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(path(name)));
}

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

RunResult Workspace::run_binary(const char* binary, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env,
                                RunAs who) const {
  bool as_nobody = who == RunAs::kNobodyWhenRoot && geteuid() == 0;
  const passwd* nobody = getpwnam("nobody");
  uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
  gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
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
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    alarm(kRunSeconds);  // kept across exec
    execv(binary, argv.data());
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
  std::ifstream err_file(err_path, std::ios::binary);
  std::ostringstream err;
  err << err_file.rdbuf();
  result.err = err.str();
  std::remove(err_path.c_str());
  return result;
}

FakeBios::FakeBios() { pc::set_bios(this); }

FakeBios::~FakeBios() {
  pc::set_bios(nullptr);
  pc::reset_platform_state();
}

void FakeBios::disk_service(pc::Registers& regs) {
  if (on_request) on_request(regs);
  int n = static_cast<int>(requests.size());
  int status = 0;
  auto scripted = status_for_request.find(n);
  if (scripted != status_for_request.end()) {
    status = scripted->second;
  } else if (otherwise >= 0) {
    status = otherwise;
  } else {
    int track = regs.ch + 256 * (regs.cl >> 6);
    int sector = regs.cl & 0x3F;
    int head = regs.dh;
    bool moves = regs.ah == 2 || regs.ah == 3;
    if (moves) {
      if (head > 1 || track > 79 || sector < 1 || regs.al == 0 ||
          sector + regs.al - 1 > 10) {
        status = 4;
      } else {
        uint8_t* at = disk.sector(head * 128 + track, sector);
        size_t length = regs.al * 512u;
        if (regs.ah == 2) {
          std::memcpy(regs.buffer, at, length);
        } else {
          std::memcpy(at, regs.buffer, length);
        }
      }
    }
  }
  requests.push_back({regs, status});
  regs.ah = static_cast<uint8_t>(status);
}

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

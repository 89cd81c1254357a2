// Read mode: the file found by the prefix of its name is copied out of its
// sector chain into a host file named as typed.
//
// The host file is written unbuffered, so that each write is checked as it is
// made: the first one that fails (a full disk, an I/O error) is reported and
// ends that copy, instead of being lost in a buffer. The chain is followed as
// linked; the walk is bounded by the bytes still to come, so a chain that
// loops ends too.
#include "filing/read.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "disk/layout.h"
#include "filing/directory.h"
#include "rules/chain.h"
#include "host/host.h"
#include "pc/bios.h"

int16_t kdsk_flag = 0;

namespace {

// The longest argument whose bytes 1..n still lie within one entry.
constexpr size_t kLongestMatch = kEntryBytes - kEntryName;

bool name_matches(const uint8_t* entry, const char* argument, size_t length) {
  return length <= kLongestMatch &&
         std::memcmp(entry + kEntryName, argument, length) == 0;
}

// A pipe that nobody reads fails at once instead of hanging the run. A name
// that is the disk image itself is refused: truncating it would erase the
// disk being read. So is one the host takes for a device, whose output
// would vanish; one the host would change is written in its escaped form,
// which a note names.
std::FILE* create_dos_file(const char* name) {
  std::string host_name;
  if (!host::typed_file_name(name, &host_name)) return nullptr;
  if (pc::is_drive0_file(host_name.c_str())) return nullptr;
  if (host_name != name) {
    std::fprintf(stderr, "zedcopy: %s is written as %s\n", name, host_name.c_str());
  }
  host::Handle fd = host::create_for_writing(host_name.c_str());
  if (fd == host::kNoHandle) return nullptr;
  std::FILE* file = host::stream_for(fd, "wb");
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool write_bytes(std::FILE* file, const uint8_t* bytes, uint32_t count) {
  return std::fwrite(bytes, 1, count, file) == count;
}

// Writes the file's data from its chain; false at the first failed write.
bool copy_chain(const uint8_t* entry, std::FILE* file) {
  rules::ChainRead read = rules::read_chain(
      disk_op_io(), entry, rules::ChainWalk::kAsLinked,
      [file](const uint8_t* bytes, uint32_t count) { return write_bytes(file, bytes, count); });
  switch (read.end) {
    case rules::ChainRead::End::kSinkFailed:
      return false;
    case rules::ChainRead::End::kEndedEarly:
      std::printf("File ended prematurely: length remains at %ld\n",
                  static_cast<long>(read.remaining));
      break;
    case rules::ChainRead::End::kRunsOn:
      std::printf("Length hit 0 but file continues to sector %d, %d...\n",
                  read.track_code, read.sector);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

void read_mode_search(const char* argument, uint8_t* dir_track) {
  size_t length = std::strlen(argument);
  rules::Load load = rules::walk_directory(
      disk_op_io(), dir_track, [&](rules::Place, uint8_t* entry) {
        if (is_end_entry(entry)) {
          std::printf("File %s not found!\n", argument);
          return rules::Step::kStop;
        }
        if (!is_live_entry(entry) || !name_matches(entry, argument, length)) {
          return rules::Step::kGoOn;
        }
        copy_to_dos(entry, argument);
        return rules::Step::kStop;
      });
  refuse_msdos_disk(load);
}

void copy_to_dos(const uint8_t* entry, const char* dos_name) {
  std::printf("File %s length %ld\n", dos_name,
              static_cast<long>(file_length(entry)));
  std::FILE* file = create_dos_file(dos_name);
  if (file == nullptr) {
    std::printf("Couldn't open %s for writing\n", dos_name);
    return;
  }
  bool written = (kdsk_flag != 1 || write_kdsk_header(file, entry)) &&
                 copy_chain(entry, file);
  // Closing can still report a write the file system had deferred.
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) std::printf("Couldn't write %s\n", dos_name);
}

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

#include "disk/kdsk_header.h"
#include "disk/layout.h"
#include "rules/chain.h"
#include "rules/host_file.h"

namespace filing {

namespace {

// The longest argument whose bytes 1..n still lie within one entry.
constexpr size_t kLongestMatch = kEntryBytes - kEntryName;

bool name_matches(const uint8_t* entry, const char* argument, size_t length) {
  return length <= kLongestMatch &&
         std::memcmp(entry + kEntryName, argument, length) == 0;
}

bool write_bytes(std::FILE* file, const uint8_t* bytes, uint32_t count) {
  return std::fwrite(bytes, 1, count, file) == count;
}

// Writes the file's data from its chain; false at the first failed write.
bool copy_chain(SectorIo& io, const uint8_t* entry, std::FILE* file) {
  rules::ChainRead read = rules::read_chain(
      io, entry, rules::ChainWalk::kAsLinked,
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

void read_mode_search(Run& run, const char* argument) {
  size_t length = std::strlen(argument);
  rules::Load load = rules::walk_directory(
      run.io, run.dir_track, [&](rules::Place, uint8_t* entry) {
        if (is_end_entry(entry)) {
          std::printf("File %s not found!\n", argument);
          return rules::Step::kStop;
        }
        if (!is_live_entry(entry) || !name_matches(entry, argument, length)) {
          return rules::Step::kGoOn;
        }
        copy_to_dos(run, entry, argument);
        return rules::Step::kStop;
      });
  refuse_msdos_disk(load);
}

void copy_to_dos(Run& run, const uint8_t* entry, const char* dos_name) {
  std::printf("File %s length %ld\n", dos_name,
              static_cast<long>(file_length(entry)));
  std::FILE* file = rules::create_dos_file(run.machine, dos_name);
  if (file == nullptr) {
    std::printf("Couldn't open %s for writing\n", dos_name);
    return;
  }
  bool written = (run.header_mode != HeaderMode::kKdsk || write_kdsk_header(file, entry)) &&
                 copy_chain(run.io, entry, file);
  // Closing can still report a write the file system had deferred.
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) std::printf("Couldn't write %s\n", dos_name);
}

}  // namespace filing

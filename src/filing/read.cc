// Read mode: the file found by the prefix of its name is copied out of its
// sector chain into a host file named as typed.
//
// The host file is written unbuffered, so that each write is checked as it is
// made: the first one that fails (a full disk, an I/O error) is reported and
// ends that copy, instead of being lost in a buffer. The walk of the chain is
// bounded by the bytes still to come, so a chain that loops ends too.
#include "filing/read.h"

#include <cstdio>
#include <cstring>

#include "disk/disk_op.h"
#include "disk/layout.h"
#include "host/host.h"
#include "pc/bios.h"

int16_t kdsk_flag = 0;

namespace {

// The longest argument whose bytes 1..n still lie within one entry.
constexpr size_t kLongestMatch = kEntryBytes - kEntryName;

uint8_t sector_buffer[kSectorBytes];

bool name_matches(const uint8_t* entry, const char* argument, size_t length) {
  return length <= kLongestMatch &&
         std::memcmp(entry + kEntryName, argument, length) == 0;
}

// A pipe that nobody reads fails at once instead of hanging the run. A name
// that is the disk image itself is refused: truncating it would erase the
// disk being read.
std::FILE* create_dos_file(const char* name) {
  if (pc::is_drive0_file(name)) return nullptr;
  host::Handle fd = host::create_for_writing(name);
  if (fd == host::kNoHandle) return nullptr;
  std::FILE* file = host::stream_for(fd, "wb");
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool write_bytes(std::FILE* file, const uint8_t* bytes, uint32_t count) {
  return std::fwrite(bytes, 1, count, file) == count;
}

void read_sector(int track_code, int sector) {
  disk_op(kCommandRead, sector_buffer, kRetries, track_code, sector, 1);
}

// Writes the file's data from its chain; false at the first failed write.
bool copy_chain(const uint8_t* entry, std::FILE* file) {
  int track_code = entry[kEntryFirstTrack];
  int sector = entry[kEntryFirstSector];
  uint32_t remaining = file_length(entry);
  read_sector(track_code, sector);
  // A file that fits in its first sector ends there, whatever the link says.
  if (remaining <= kFirstPayloadBytes) {
    return write_bytes(file, sector_buffer + kFileHeaderBytes, remaining);
  }
  if (!write_bytes(file, sector_buffer + kFileHeaderBytes, kFirstPayloadBytes)) {
    return false;
  }
  remaining -= kFirstPayloadBytes;
  // The first link is followed untested: a (0, 0) there asks for a sector
  // the disk does not have, and the read fails.
  track_code = sector_buffer[kLinkTrack];
  sector = sector_buffer[kLinkSector];
  do {
    read_sector(track_code, sector);
    uint32_t count = remaining > kPayloadBytes ? kPayloadBytes : remaining;
    if (!write_bytes(file, sector_buffer, count)) return false;
    remaining -= count;
    track_code = sector_buffer[kLinkTrack];
    sector = sector_buffer[kLinkSector];
  } while (sector != 0 && remaining != 0);
  if (remaining != 0) {
    std::printf("File ended prematurely: length remains at %ld\n",
                static_cast<long>(remaining));
  }
  if (sector != 0) {
    std::printf("Length hit 0 but file continues to sector %d, %d...\n",
                track_code, sector);
  }
  return true;
}

}  // namespace

void read_mode_search(const char* argument, uint8_t* dir_track) {
  size_t length = std::strlen(argument);
  for (int track_code = 0; track_code < kDirectoryTrackCount; ++track_code) {
    load_dir_track(track_code, dir_track);
    for (int k = 0; k < kEntriesPerTrack; ++k) {
      const uint8_t* entry = dir_track + k * kEntryBytes;
      if (is_end_entry(entry)) {
        std::printf("File %s not found!\n", argument);
        return;
      }
      if (is_live_entry(entry) && name_matches(entry, argument, length)) {
        copy_to_dos(entry, argument);
        return;
      }
    }
  }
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

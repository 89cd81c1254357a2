/*
 * Copies a floppy into memory in image order, one side of a track per request and then sector by
 * sector where that fails, and puts a mark in place of what stays unreadable. The report on those
 * sectors reads the directory back out of the same bytes, so it needs no further access to the
 * floppy. The marks stay in the image, which lets marked_sectors find the places later without the
 * list. A missing disk or a failed controller ends the reading early, so failed_status has to be
 * looked at before the bytes are used.
 */
#include "zeddisk/floppy_read.h"

#include <cstdio>
#include <cstring>

#include "disk/disk_op.h"
#include "disk/layout.h"
#include "pc/disk_status.h"
#include "pc/geometry.h"
#include "rules/chain.h"
#include "rules/family.h"
#include "rules/name.h"
#include "rules/salvage.h"
#include "zeddisk/commands.h"

namespace zeddisk {

namespace {

// Both sides of a track lie next to each other, side 0 first, and sectors count from 1. Track 2,
// side 1, sector 3 with ten sectors a track is (2 * 2 + 1) * 10 + 3 - 1 = 52 sectors into the
// image.
size_t offset_of(int head, int track, int sector) {
  return ((static_cast<size_t>(track) * pc::kHeads + static_cast<size_t>(head)) *
              pc::kSectorsPerTrack +
          static_cast<size_t>(sector) - 1) *
         kSectorBytes;
}

bool is_success(int status) {
  return status == pc::kStatusOk || status == pc::kStatusCorrectedData;
}

// Failures no retry mends: the reading stops.
bool ends_reading(int status) {
  return status == pc::kStatusNoDisk || status == pc::kStatusControllerFailed;
}

// Reads a raw disk held in memory, for the names of the files.
class BytesIo : public SectorIo {
 public:
  explicit BytesIo(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool read(int track_code, int sector, int count, uint8_t* buffer) override {
    size_t at = offset_of(pc::head_of(track_code), pc::track_of(track_code), sector);
    std::memcpy(buffer, bytes_.data() + at, static_cast<size_t>(count) * kSectorBytes);
    return true;
  }
  bool write(int, int, int, uint8_t*) override { return false; }

 private:
  // Only a reference is kept: the bytes must outlive this object and hold the whole disk, as read
  // copies straight from the computed offset.
  const std::vector<uint8_t>& bytes_;
};

// What holds a sector: the directory, files, or nothing.
std::string holder_words(const rules::Directory& directory, int head, int track, int sector) {
  int index = 0;
  rules::Link link = rules::classify_link(head * kSide1 + track, sector, &index);
  if (link == rules::Link::kDirectory) return "the directory";
  std::string names;
  if (link != rules::Link::kData) return "";
  for (const rules::DiskFile& file : directory.files) {
    if (!map_bit(file.entry + kEntrySectorMap, index)) continue;
    // Damaged directories can have several files claim one sector, so the names are joined: "GAME,
    // LOADER".
    names += (names.empty() ? "" : ", ") + shown_name(file);
  }
  // A sector in use that no file's map claims is put down to the directory; "no file" is left for
  // one that is not in use either.
  if (names.empty() && map_bit(directory.used_map, index)) return "the directory";
  return names.empty() ? "no file" : names;
}

}  // namespace

FloppyRead read_floppy(pc::Machine& machine, int retries) {
  FloppyRead read;
  // Full size from the start, so each sector can be read straight into its place. After an early
  // return the part not reached is still zeros, without marks.
  read.bytes.assign(static_cast<size_t>(pc::kDiskBytes), 0);
  // With no attempts, the loop below would mark each sector of a failing track without trying it,
  // on the strength of the whole track's status.
  if (retries < 1) retries = 1;
  for (int track = 0; track < pc::kTracks; ++track) {
    for (int head = 0; head < pc::kHeads; ++head) {
      uint8_t* side = read.bytes.data() + offset_of(head, track, 1);
      int status =
          disk_request(machine, pc::kFunctionRead, 0, head, track, 1, pc::kSectorsPerTrack, side);
      if (is_success(status)) continue;
      if (ends_reading(status)) {
        read.failed_status = status;
        return read;
      }
      // The track around the failure, sector by sector.
      for (int sector = 1; sector <= pc::kSectorsPerTrack; ++sector) {
        uint8_t* at = side + static_cast<size_t>(sector - 1) * kSectorBytes;
        for (int attempt = 0; attempt < retries; ++attempt) {
          status = disk_request(machine, pc::kFunctionRead, 0, head, track, sector, 1, at);
          if (is_success(status) || ends_reading(status)) break;
        }
        if (ends_reading(status)) {
          read.failed_status = status;
          return read;
        }
        if (is_success(status)) continue;
        // The mark covers whatever the failed attempts left in the sector's place.
        rules::fill_unreadable_mark(at);
        read.unreadable.push_back({track, head, sector, status});
      }
    }
  }
  return read;
}

std::vector<std::string> unreadable_report(const FloppyRead& read, int retries) {
  BytesIo io(read.bytes);
  rules::Directory directory = rules::read_directory(io);
  std::vector<std::string> lines;
  for (const UnreadableSector& bad : read.unreadable) {
    std::string holder = holder_words(directory, bad.head, bad.track, bad.sector);
    // The count is raised to 1 just as read_floppy raises it, so the report agrees with the
    // attempts made.
    lines.push_back(sector_words(bad.head, bad.track, bad.sector) + ": " + status_words(bad.status) +
                    " after " + std::to_string(retries < 1 ? 1 : retries) + " tries; in " + holder);
  }
  return lines;
}

std::vector<std::string> marked_sectors(RequestIo& io, const rules::Directory& directory) {
  std::vector<std::string> lines;
  uint8_t buffer[pc::kSectorsPerTrack * kSectorBytes];
  for (int track = 0; track < pc::kTracks; ++track) {
    for (int head = 0; head < pc::kHeads; ++head) {
      if (!io.read(head * kSide1 + track, 1, pc::kSectorsPerTrack, buffer)) continue;
      for (int sector = 1; sector <= pc::kSectorsPerTrack; ++sector) {
        if (!rules::is_unreadable_mark(buffer + (sector - 1) * kSectorBytes)) continue;
        lines.push_back(sector_words(head, track, sector) + " could not be read off the floppy (" +
                        holder_words(directory, head, track, sector) + ")");
      }
    }
  }
  return lines;
}

}  // namespace zeddisk

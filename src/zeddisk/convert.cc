// convert: one disk from one container into another, sector by sector.
// Sectors missing in IN stay missing in a container that can hold that (a
// DSK formats only the sectors there are); elsewhere they are written as
// zeros. Each one missing or damaged is said.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zeddisk/commands.h"
#include "host/host.h"
#include "pc/disk_status.h"
#include "pc/geometry.h"
#include "pc/storage/container.h"

namespace zeddisk {

namespace {

bool read_whole(const std::string& path, std::vector<uint8_t>* bytes) {
  uint64_t size = 0;
  host::Handle file = host::open_for_reading(path.c_str(), &size);
  bool read = file != host::kNoHandle && host::read_whole_file(file, bytes);
  int saved = errno;
  if (file != host::kNoHandle) host::close_file(file);
  if (!read) error(path + ": " + host::error_text(saved));
  return read;
}

bool keeps_missing_sectors(storage::ContainerKind kind) {
  return kind == storage::ContainerKind::kExtendedDsk ||
         kind == storage::ContainerKind::kStandardDsk;
}

struct Track {
  uint8_t data[pc::kSectorsPerTrack][pc::kSectorBytes] = {};
  bool present[pc::kSectorsPerTrack] = {};
};

// Reads one track side of IN, saying what is missing or damaged; false when
// any sector was.
bool read_track(const std::string& path, const storage::Container& in, int head, int track,
                Track* out) {
  bool sound = true;
  for (int s = 0; s < pc::kSectorsPerTrack; ++s) {
    int status = in.read_sector(head, track, s + 1, out->data[s]);
    out->present[s] = status == pc::kStatusOk || status == pc::kStatusBadCrc;
    if (!out->present[s]) std::memset(out->data[s], 0, pc::kSectorBytes);
    if (status == pc::kStatusOk) continue;
    sound = false;
    const char* what = status == pc::kStatusBadCrc ? "a CRC error; copied without its mark"
                       : status == pc::kStatusSectorNotFound ? "missing"
                                                              : "damaged";
    char text[96];
    std::snprintf(text, sizeof text, ": track %d side %d sector %d is %s", track, head, s + 1,
                  what);
    error(path + text);
  }
  return sound;
}

void write_track(storage::Container& out, int head, int track, const Track& data, bool keep_missing) {
  uint8_t fields[pc::kSectorsPerTrack * pc::kAddressFieldBytes];
  int count = 0;
  for (int s = 0; s < pc::kSectorsPerTrack; ++s) {
    if (keep_missing && !data.present[s]) continue;
    uint8_t* field = fields + count++ * pc::kAddressFieldBytes;
    field[pc::kFieldTrack] = static_cast<uint8_t>(track);
    field[pc::kFieldHead] = static_cast<uint8_t>(head);
    field[pc::kFieldSector] = static_cast<uint8_t>(s + 1);
    field[pc::kFieldSizeCode] = pc::kSizeCode512;
  }
  if (count == 0) return;  // a track never formatted
  out.format_track(head, track, fields, count, pc::kSizeCode512, pc::kFormatGapLength,
                   pc::kFillByte);
  for (int s = 0; s < pc::kSectorsPerTrack; ++s) {
    if (!keep_missing || data.present[s]) out.write_sector(head, track, s + 1, data.data[s]);
  }
}

}  // namespace

int run_convert(const Options& options) {
  if (!options.force && host::path_exists(options.out, false)) {
    error(options.out + ": exists (--force replaces it)");
    return 1;
  }
  std::vector<uint8_t> bytes;
  if (!read_whole(options.image, &bytes)) return 1;
  storage::Decoded decoded = storage::decode_container(bytes);
  if (!decoded.container) {
    error(options.image + ": " + decoded.damage);
    return 1;
  }
  bool sound = decoded.damage.empty();
  if (!sound) error(options.image + ": " + decoded.damage);
  bool gzip = false;
  storage::ContainerKind kind = storage::container_kind_for_name(options.out, &gzip);
  if (options.side_major && kind != storage::ContainerKind::kRaw) {
    error(options.out + ": --side-major is for a raw image");
    return 1;
  }
  std::unique_ptr<storage::Container> out = storage::make_blank_container(
      kind, options.side_major ? storage::SectorOrder::kSideMajor
                               : storage::SectorOrder::kTracksInTurn);
  for (int track = 0; track < pc::kTracks; ++track) {
    for (int head = 0; head < pc::kHeads; ++head) {
      Track data;
      if (!read_track(options.image, *decoded.container, head, track, &data)) sound = false;
      write_track(*out, head, track, data, keeps_missing_sectors(kind));
    }
  }
  std::vector<uint8_t> encoded = out->encode();
  if (gzip) encoded = storage::gzip_bytes(encoded);
  host::Handle written = host::kNoHandle;
  if (!host::replace_file(host::resolve_links(options.out), encoded, -1, &written)) {
    error(options.out + ": " + host::error_text(errno));
    return 1;
  }
  host::close_file(written);
  return sound ? 0 : 1;
}

}  // namespace zeddisk

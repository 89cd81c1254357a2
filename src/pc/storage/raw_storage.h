// A raw image file or a block device, read and written in place.
//
// The image holds the 80 x 2 x 10 x 512 disk in the order track 0 side 0,
// track 0 side 1, track 1 side 0, ..., so that (head, track, sector) lies at
// ((track * 2 + head) * 10 + sector - 1) * 512. A Linux floppy block device
// with this geometry has the same linear order, so one path serves both. An
// image in the DISCiPLE / +D order (pc/storage/sector_order.h) is read and
// written in its own.
//
// Writes keep their order across a crash as a real disk keeps them, with as
// few syncs as that allows (group commit). A write to a directory track
// (side 0, tracks 0..3, or as many as the disk's
// directory takes) is held in memory, where reads see it; data writes
// go to the image at once. A commit makes the data durable, then writes
// every held sector and makes that durable: a file's chain reaches the disk
// before the entry that names it. A commit comes at a reset, at the end of
// the run, before a format, and before a data write over a sector a held
// write freed (the map of an entry in use that it changed), so that no
// sector the image's directory still names is written over.
//
// A regular image is read a track side at a time (ten sectors, which lie
// together in either order), and what is read is kept for the run (the
// lock keeps every other run off it), so that a request of one sector
// seldom costs a host call; a write goes to the image at once and what it
// covers is read again. A device (a floppy drive) takes one
// host call a request, its disk the drive's to change. The image's size is
// known from the open and kept as a format grows it.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "pc/floppy.h"
#include "pc/geometry.h"
#include "pc/storage/sector_order.h"
#include "pc/storage/storage.h"

namespace storage {

class RawStorage : public Storage {
 public:
  // Takes over an open image or device; size is a regular file's size, and
  // order the order its sectors lie in.
  RawStorage(host::Handle file, host::FileKind kind, pc::BlockDeviceKind device,
             uint64_t size, SectorOrder order = SectorOrder::kTracksInTurn);
  ~RawStorage() override;
  int read(int head, int track, int sector, int count, uint8_t* buffer) override;
  int write(int head, int track, int sector, int count,
            const uint8_t* buffer) override;
  int format_track(int head, int track, const TrackLayout& layout) override;
  // Makes every write durable and ends a floppy format under way.
  bool commit() override;
  bool holds_file(const char* path) const override;
  void set_directory_tracks(int tracks) override { directory_tracks_ = tracks; }
  // Gives up the open file to the caller, durable first; false when it
  // could not be made durable.
  bool release(host::Handle* file);
  // True when a new file could replace this one and keep what the user
  // has; otherwise false and why (host::may_replace).
  bool may_replace(std::string* reason) const;
  SectorOrder order() const { return order_; }

 private:
  static constexpr long kPieceBytes = pc::kTrackBytes;
  bool is_cached() const;
  bool load_piece(size_t piece);
  long read_image(uint8_t* data, long length, uint64_t offset);
  void forget_pieces(uint64_t offset, long length);
  uint64_t sector_offset(int head, int track, int sector) const;
  bool is_directory_track(int head, int track) const;
  int write_data(uint64_t offset, const uint8_t* data, long length);
  int write_at(uint64_t offset, const uint8_t* data, long length);
  int hold(int head, int track, int sector, int count, const uint8_t* buffer);
  void note_freed(const uint8_t* before, const uint8_t* after);
  bool overwrites_freed(uint64_t offset, long length) const;
  void see_held(int head, int track, int sector, int count, uint8_t* buffer) const;
  bool commit_held();
  bool write_held_span();
  bool sync_writes();
  bool lost_disk() const;
  int failed_transfer_status(bool writing) const;

  host::Handle file_;
  host::FileKind kind_;
  pc::BlockDeviceKind device_;
  uint64_t size_;
  SectorOrder order_;
  int directory_tracks_ = pc::kDirectoryTracks;
  bool formatting_ = false;  // a floppy format begun and not yet ended
  bool has_unsynced_writes_ = false;
  bool sync_failed_ = false;  // once set, nothing written is durable
  // Directory sectors written and not yet on the image, by image offset.
  std::map<uint64_t, std::array<uint8_t, pc::kSectorBytes>> held_;
  std::vector<std::vector<uint8_t>> pieces_;  // of the image, read; empty: not
  std::set<uint64_t> freed_;  // image offsets of the sectors they freed
  bool held_may_free_ = false;  // an old sector unread: it may have named any
};

}  // namespace storage

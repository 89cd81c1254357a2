// A disk held in a container file (or formatted into a new file): the whole
// disk lives in memory for the run and is written back whole, never in place.
//
// A commit writes the container beside the file under a temporary name,
// makes it durable and renames it over the file, so the file always holds a
// state the run could have stopped in cleanly. The run commits at a reset
// and at its end, once for all its changes: a run stopped before then
// leaves the file as it was. While a format is under way nothing is committed: a format that
// stops before all 160 track sides are laid down leaves the file as it was,
// or absent when it did not exist.
#pragma once

#include <bitset>
#include <memory>
#include <string>

#include "host/host.h"
#include "pc/geometry.h"
#include "pc/storage/container.h"
#include "pc/storage/storage.h"

namespace storage {

class ContainerStorage : public Storage {
 public:
  // path is the file the container is committed to, its links followed;
  // file is that file, open and locked, or no handle when it does not exist
  // yet. mode is the new file's permission bits. tail is what follows the
  // container in the file, copied across from it at each commit.
  ContainerStorage(std::unique_ptr<Container> container, bool gzip,
                   std::string path, host::Handle file, int mode,
                   host::Tail tail = host::Tail());
  ~ContainerStorage() override;
  int read(int head, int track, int sector, int count, uint8_t* buffer) override;
  int write(int head, int track, int sector, int count,
            const uint8_t* buffer) override;
  int format_track(int head, int track, const TrackLayout& layout) override;
  bool commit() override;
  bool holds_file(const char* path) const override;

 private:
  std::unique_ptr<Container> container_;
  bool gzip_;
  std::string path_;
  host::Handle file_;
  int mode_;
  host::Tail tail_;
  bool changed_ = false;  // since the last commit
  // A commit left a temporary file it could not remove: a second would
  // leave another, so none is tried.
  int stuck_error_ = 0;
  bool formatting_ = false;  // begun, and not every track side laid down yet
  std::bitset<pc::kHeads * pc::kTracks> formatted_;
};

}  // namespace storage

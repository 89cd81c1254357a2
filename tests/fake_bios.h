// A whole disk built in memory, and a scripted disk service over it for the
// code above the disk service: the tests and the fuzzer share both.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filing/run.h"
#include "pc/bios.h"
#include "pc/machine.h"

constexpr int kImageBytes = 819200;

// Byte offset of a sector in a raw image.
long image_offset(int track_code, int sector);

// A whole disk in memory, in raw image order.
struct DiskImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kImageBytes, 0);

  uint8_t* sector(int track_code, int sector);
  // Directory entry 0..79 in directory order.
  uint8_t* entry(int index);
  // Writes a live file as write mode lays it out: its entry at `index` and
  // its data chained through the given map indexes (enough of them for the
  // data; FileHeader in the first sector).
  void add_file(int index, const std::string& name, const std::string& data,
                const std::vector<int>& map_indexes, uint8_t type = 0x13);
  // The data of a file read back by following its entry's chain.
  std::string chain_data(int index);
};

// A disk service that holds a disk in memory, records every request and
// answers scripted statuses. Unscripted requests move data like a drive
// with the Sam geometry. It comes with the PC built around it and a zedcopy
// run on that PC, as main builds them.
class FakeBios : public pc::Bios {
 public:
  struct Request {
    pc::Registers regs;  // as passed
    int status;          // as answered
    // The track code and first sector the registers name.
    int track_code() const { return regs.dh * 128 + regs.ch; }
    int sector() const { return regs.cl & 0x3F; }
  };

  DiskImage disk;
  std::vector<Request> requests;
  // Status for request n (from 0); any request not named gets `otherwise`
  // when that is set, else it is carried out.
  std::map<int, int> status_for_request;
  int otherwise = -1;
  // Called for every request before it is answered (to look at the
  // platform's state at that moment).
  std::function<void(const pc::Registers&)> on_request;

  pc::Machine machine{*this};
  filing::Run run{machine};

  void disk_service(pc::Registers& regs) override;
};


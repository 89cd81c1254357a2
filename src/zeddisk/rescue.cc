// What zeddisk gets back from a damaged disk: erased files listed and put
// back, a broken file's bytes salvaged, and a whole disk rescued into a new
// image that holds every file that can be recovered.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disk/kdsk_header.h"
#include "host/host.h"
#include "pc/storage/container.h"
#include "rules/chain.h"
#include "rules/erased.h"
#include "rules/family.h"
#include "rules/name.h"
#include "rules/salvage.h"
#include "zeddisk/commands.h"
#include "zeddisk/many.h"
#include "zeddisk/text.h"

namespace zeddisk {

namespace {

// Turns the raw name in the directory entry into the printable form, so messages and both listing
// formats show the same text for one file.
std::string erased_name(const rules::ErasedFile& file) {
  return rules::show_name(rules::entry_name(file.entry));
}

// A negative index stands for a sector with no known owner and prints as "?"; any other value must
// be a valid position in directory.files.
std::string live_name(const rules::Directory& directory, int file) {
  return file < 0 ? "?" : shown_name(directory.files[static_cast<size_t>(file)]);
}

// The lists taken and taken_by run in parallel: entry k of one gives the lost sector, entry k of
// the other the live file that holds it now.
std::string taken_words(const rules::Directory& directory, const rules::ErasedFile& file) {
  std::string words;
  for (size_t k = 0; k < file.taken.size(); ++k) {
    words += (k == 0 ? "" : ", ") + sector_words(file.taken[k]) + " (" +
             live_name(directory, file.taken_by[k]) + ")";
  }
  return words;
}

// What ls --erased says of a file beyond its state.
std::string erased_details(const rules::Directory& directory, const rules::ErasedFile& file) {
  switch (file.state) {
    case rules::ErasedState::kWhole:
      return "";
    case rules::ErasedState::kPartly: {
      // Naming the taken sectors wins over the general reason; why is printed only when no sector
      // was taken by another file.
      std::string words = file.taken.empty() ? file.why : "taken: " + taken_words(directory, file);
      return words + "; " + std::to_string(file.kept_bytes) +
             " bytes left before the first lost sector";
    }
    // Leaves the switch for the code below, where the reason comes first and the taken sectors, if
    // there are any, follow it.
    case rules::ErasedState::kGone:
      break;
  }
  if (file.taken.empty()) return file.why;
  return file.why + "; taken: " + taken_words(directory, file);
}

// Ranges are half-open, but people read inclusive ones: from 0 and to 510 prints as "0-509". An
// empty range would print an end below its start.
std::string range_words(const rules::Salvage& salvage) {
  std::string words;
  for (const rules::ByteRange& range : salvage.ranges) {
    words += (words.empty() ? "" : ", ") + std::to_string(range.from) + "-" +
             std::to_string(range.to - 1) + " " +
             (range.source == rules::Source::kMissing
                  ? std::string("missing (zeros)")
                  : std::string("from the ") + rules::source_name(range.source));
  }
  return words;
}

std::string json_ranges(const rules::Salvage& salvage) {
  // The opening bracket is already in the string, so a size of 1 means that no range has been
  // added yet and no comma is due. As in range_words, "to" is written as the last byte, not one
  // past it.
  std::string json = "[";
  for (const rules::ByteRange& range : salvage.ranges) {
    json += (json.size() == 1 ? "" : ", ") + std::string("{\"from\": ") +
            std::to_string(range.from) + ", \"to\": " + std::to_string(range.to - 1) +
            ", \"source\": \"" + rules::source_name(range.source) + "\"}";
  }
  return json + "]";
}

// The erased file a typed name names: the one that can be restored most
// fully when several bear the name.
const rules::ErasedFile* named_erased(const std::vector<rules::ErasedFile>& erased,
                                      const std::string& typed) {
  // Ranking relies on the numeric order of ErasedState: the lower state wins, then the larger
  // kept_bytes, and on a full tie the earlier entry stays. The result points into the caller's
  // vector, which must outlive it and not grow meanwhile; null means no match.
  const rules::ErasedFile* best = nullptr;
  for (const rules::ErasedFile& file : erased) {
    if (!names_file(typed, rules::entry_name(file.entry))) continue;
    if (best == nullptr || file.state < best->state ||
        (file.state == best->state && file.kept_bytes > best->kept_bytes)) {
      best = &file;
    }
  }
  return best;
}

}  // namespace

int list_erased(const Options& options, Image& image, const rules::Directory& directory) {
  std::vector<rules::ErasedFile> erased;
  for (const rules::ErasedFile& file : rules::erased_files(image.io, directory)) {
    // With no names given every erased file passes; otherwise one matching pattern is enough, and
    // a file that matches several is still listed once.
    bool named = options.names.empty();
    for (const std::string& pattern : options.names) {
      named = named || pattern_names_file(pattern, rules::entry_name(file.entry));
    }
    if (named) erased.push_back(file);
  }
  // JSON is printed even for an empty list, as {"erased": []}, so a reader gets a valid document
  // either way.
  if (options.json) {
    out("{\"erased\": [");
    const char* separator = "";
    for (const rules::ErasedFile& file : erased) {
      rules::EntryDetails details = rules::entry_details(file.entry);
      // Builds the inner objects for the taken sectors first. The fixed buffer holds just the
      // numeric part; the file name, whose length varies, is appended as a string.
      std::string taken;
      for (size_t k = 0; k < file.taken.size(); ++k) {
        SectorAddress address = map_index_to_address(file.taken[k]);
        char text[96];
        std::snprintf(
            text, sizeof text,
            "%s{\"track\": %d, \"side\": %d, \"sector\": %d, \"file\": ", k == 0 ? "" : ", ",
            pc::track_of(address.track_code), pc::head_of(address.track_code), address.sector);
        taken += text + json_string(live_name(directory, file.taken_by[k])) + "}";
      }
      // A type of 0 means the entry no longer tells what the file was, so type, type_name and
      // length all become null rather than a misleading number.
      bool typed = details.type != 0;
      // The c_str() pointers come from temporary strings, which live until the whole call ends.
      // Storing one of these pointers in a variable beforehand would leave it dangling.
      out(
          "%s\n  {\"name\": %s, \"entry\": %d, \"state\": \"%s\", \"type\": %s, "
          "\"type_name\": %s, \"sectors\": %d, \"length\": %s, \"restorable_bytes\": %lu, "
          "\"taken\": [%s], \"why\": %s}",
          separator, json_string(erased_name(file)).c_str(), file.place.number(),
          rules::erased_state_name(file.state),
          typed ? std::to_string(details.type).c_str() : "null",
          typed ? json_string(rules::type_name(details.type)).c_str() : "null",
          sector_count(file.entry), typed ? std::to_string(details.length).c_str() : "null",
          static_cast<unsigned long>(file.kept_bytes), taken.c_str(),
          file.why.empty() ? "null" : json_string(file.why).c_str());
      separator = ",";
    }
    out("%s]}\n", erased.empty() ? "" : "\n");
    return 0;
  }
  // The plain listing prints nothing at all for an empty result, not even the headings.
  if (erased.empty()) return 0;
  // The name column is as wide as the longest name, but at least 10 characters.
  size_t widest = 10;
  for (const rules::ErasedFile& file : erased) widest = std::max(widest, erased_name(file).size());
  out("%-18s %-26s %7s %8s %-*s  %s\n", "STATE", "TYPE", "SECTORS", "LENGTH",
              static_cast<int>(widest), "NAME", "DETAILS");
  for (const rules::ErasedFile& file : erased) {
    rules::EntryDetails details = rules::entry_details(file.entry);
    std::string type = details.type == 0 ? "?" : rules::type_name(details.type);
    std::string length = details.type == 0 ? "?" : std::to_string(details.length);
    std::string more = erased_details(directory, file);
    std::string line;
    char text[128];
    std::snprintf(text, sizeof text, "%-18s %-26s %7d %8s ", rules::erased_state_name(file.state),
                  type.c_str(), sector_count(file.entry), length.c_str());
    // The name is joined outside the fixed buffer, so its length can't cut the line short.
    line = text + erased_name(file);
    // Pads by hand to the column where the heading puts DETAILS: the widest name plus two spaces.
    // With widest 10 and a 4-letter name that is 8 spaces. A line without details gets no trailing
    // blanks.
    if (!more.empty()) line += std::string(widest - erased_name(file).size() + 2, ' ') + more;
    out("%s\n", line.c_str());
  }
  return 0;
}

namespace {

// Restores the erased file the name names; false (and said) when it cannot.
bool undelete_one(const Options& options, Image& image, const std::string& typed) {
  const std::string& path = options.image;
  // The directory is read afresh for each name, because restoring the previous file changed the
  // entries and the sectors in use. A stale copy could offer sectors that have just been given to
  // another file.
  rules::Directory directory = rules::read_directory(image.io);
  if (directory.load != rules::Load::kLoaded) {
    error(path + ": cannot read the directory: " + image.io.failure());
    return false;
  }
  std::vector<rules::ErasedFile> erased = rules::erased_files(image.io, directory);
  // Points into the local list erased, so that list has to stay alive and unchanged until the
  // function returns.
  const rules::ErasedFile* file = named_erased(erased, typed);
  if (file == nullptr) {
    error(path + ": no erased file named " + typed);
    return false;
  }
  std::string name = erased_name(*file);
  // Checked before anything is written, since a restore would otherwise leave two live files
  // answering to one name.
  if (named_file(directory, typed) != nullptr) {
    error(path + ": " + name + " is on the disk already: rename or erase it before restoring");
    return false;
  }
  bool shorter = file->state == rules::ErasedState::kPartly;
  if (file->state == rules::ErasedState::kGone) {
    error(path + ": " + name + ": cannot be restored: " + erased_details(directory, *file));
    return false;
  }
  rules::EntryDetails details = rules::entry_details(file->entry);
  // A partly overwritten file needs the user's explicit consent, as the restored file will be
  // shorter than the one erased.
  if (shorter && !options.partial) {
    error(path + ": " + name + ": partly overwritten (" + erased_details(directory, *file) +
          "): --partial restores what is left as a shorter file");
    return false;
  }
  // Even with --partial, only files of the SAM chain form can be cut short; other forms are turned
  // down here, before restore_erased is called.
  if (shorter && details.form != rules::DataForm::kSamChain) {
    error(path + ": " + name + ": partly overwritten, and a " + rules::type_name(details.type) +
          " file cannot be restored shorter");
    return false;
  }
  std::string failure;
  if (!rules::restore_erased(image.io, *file, shorter, &failure)) {
    error(path + ": " + name + ": cannot restore: " + failure + ": " + image.io.failure());
    return false;
  }
  // This is a notice, not a failure: the function still returns true, so a shortened file does not
  // by itself make the command exit with 1.
  if (shorter) {
    error(path + ": " + name + ": restored shorter: " + std::to_string(file->kept_bytes) +
          " of its " + std::to_string(details.length) + " bytes, in " +
          std::to_string(file->kept.size()) + " sectors");
  }
  return true;
}

}  // namespace

int run_undelete(const Options& options) {
  Image image(options.image);
  rules::Directory directory;
  // Proves that the directory can be opened before any name is tried; the copy read here is not
  // passed on, as undelete_one reads its own.
  if (!open_directory(options, image, &directory)) return 1;
  bool failed = false;
  for (const std::string& typed : options.names) {
    // A stop request is honoured between files, so a restore already begun runs to its end. Names
    // not reached are skipped, and the exit status becomes 1.
    if (stop_asked()) break;
    // One name that fails does not stop those after it; the failure is remembered for the exit
    // status.
    if (!undelete_one(options, image, typed)) failed = true;
  }
  // Closing can fail too, and then the run counts as failed even if each restore reported success.
  if (!image.close()) failed = true;
  return failed || stop_asked() ? 1 : 0;
}

// Fills data even when the result is false, so the caller can still use what was found. On the
// salvage path, false means that some bytes are missing and stand as zeros.
bool read_salvaged(const std::string& path, RequestIo& io, const rules::DiskFile& file, bool header,
                   std::string* data) {
  data->clear();
  // Only the SAM chain form gets a header built from its entry here. A header asked for on any
  // other form goes to read_file, and no salvage is tried.
  if (header && rules::entry_details(file.entry).form != rules::DataForm::kSamChain) {
    return read_file(path, io, file, header, data);  // which says why there is none
  }
  rules::Salvage salvage = rules::salvage_file(io, file.entry);
  if (header) {
    uint8_t bytes[kKdskHeaderBytes];
    build_kdsk_header(file.entry, bytes);
    data->assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  *data += salvage.data;
  if (salvage.whole()) return true;
  std::string why = rules::chain_break_words(salvage);
  // The count leaves out the zero filling: 1000 bytes of which 510 are missing read as "salvaged
  // 490 of 1000 bytes".
  error(path + ": " + shown_name(file) + ": " + (why.empty() ? "" : why + "; ") + "salvaged " +
        std::to_string(salvage.data.size() - salvage.bytes_from(rules::Source::kMissing)) + " of " +
        std::to_string(salvage.data.size()) + " bytes: " + range_words(salvage));
  // A broken chain whose bytes were all found by other means still counts as success, although the
  // message above has been printed.
  return salvage.bytes_from(rules::Source::kMissing) == 0;
}

// --- rescue ---------------------------------------------------------------

namespace {

constexpr int kDiskBytes = pc::kHeads * pc::kTracks * pc::kSectorsPerTrack * kSectorBytes;

// A raw disk held in memory: the image rescue builds.
class MemoryDisk : public SectorIo {
 public:
  // Starts as all zeros, so sectors and directory slots that rescue doesn't fill stay zero. The
  // vector must keep this size, since at() computes offsets straight into it.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kDiskBytes, 0);

  // Sectors of one track side lie next to each other in memory, so one copy serves several. The
  // caller must pass an address on the disk and a count that stays inside it.
  bool read(int track_code, int sector, int count, uint8_t* buffer) override {
    std::memcpy(buffer, at(track_code, sector), static_cast<size_t>(count) * kSectorBytes);
    return true;
  }
  bool write(int track_code, int sector, int count, uint8_t* buffer) override {
    std::memcpy(at(track_code, sector), buffer, static_cast<size_t>(count) * kSectorBytes);
    return true;
  }

 private:
  // Both sides of a track come before the next track, and sectors count from 1. With two heads,
  // track 1, side 1, sector 3 is on track side 3, so it starts after 3 full track sides and 2
  // sectors.
  uint8_t* at(int track_code, int sector) {
    size_t track_side = static_cast<size_t>(pc::track_of(track_code)) * pc::kHeads +
                        static_cast<size_t>(pc::head_of(track_code));
    return bytes.data() +
           (track_side * pc::kSectorsPerTrack + static_cast<size_t>(sector) - 1) * kSectorBytes;
  }
};

// One file the new image is to hold.
struct Rescued {
  // A copy of the old directory entry, or one made up for a lost chain. Its sector map and first
  // sector describe the old disk until lay_down replaces them.
  uint8_t entry[kEntryBytes] = {};
  std::string name;    // as listings print it
  std::string source;  // "whole", "salvaged", "erased", "lost"
  std::string note;
  // The bytes in data exclude the file header, which is kept apart; lay_down puts the two together
  // again.
  rules::Salvage salvage;
};

// Writes the file's bytes into free sectors of the new disk and fills in
// its entry's map, count and first sector. False when the disk is full.
bool lay_down(MemoryDisk& disk, uint8_t* used_map, Rescued& file) {
  uint8_t* entry = file.entry;
  rules::EntryDetails details = rules::entry_details(entry);
  // The old disk's map has to go first: the loop below takes every set bit as a sector of this
  // file on the new disk.
  std::memset(entry + kEntrySectorMap, 0, kSectorMapBytes);
  // A form without data needs no sectors, so its entry is kept and nothing is written to the disk.
  if (details.form == rules::DataForm::kNone) return true;
  std::string stream;
  // The number of file bytes per sector. Chained files give up the end of each sector to the link;
  // a map area file uses the whole sector.
  int unit = kPayloadBytes;
  if (details.form != rules::DataForm::kMapArea && details.header_bytes > 0) {
    // The header its first sector held, else the one its entry gives.
    uint8_t header[kFileHeaderBytes];
    if (details.form == rules::DataForm::kSamChain) {
      rules::build_file_header(entry, header);
    } else {
      std::memcpy(header, entry + kEntryHeaderCopy, kFileHeaderBytes);
    }
    // The header found on the disk is preferred, and the one derived from the entry is used only
    // when salvage has none.
    const uint8_t* kept = file.salvage.has_header ? file.salvage.header : header;
    stream.assign(reinterpret_cast<const char*>(kept), kFileHeaderBytes);
  } else if (details.form == rules::DataForm::kMapArea) {
    unit = kSectorBytes;
  }
  stream += file.salvage.data;
  // Rounds up, and gives an empty stream one sector. With a unit of 510, 1021 bytes need (1021 +
  // 509) / 510 = 3 sectors.
  int count = std::max<int>(1, static_cast<int>((stream.size() + unit - 1) / unit));
  // Allocation comes before any sector is written, so a file that doesn't fit leaves the contents
  // of the new disk as they were.
  if (rules::alloc_sectors(entry + kEntrySectorMap, used_map, static_cast<int16_t>(count)) != 0) {
    return false;
  }
  // The count is stored high byte first: 300 becomes 0x01, 0x2C.
  entry[kEntrySectorCount] = static_cast<uint8_t>(count >> 8);
  entry[kEntrySectorCount + 1] = static_cast<uint8_t>(count & 0xFF);
  std::vector<int> indexes;
  // Reads the allocation back from the map in ascending order, which becomes the order of the
  // chain. Since count is at least 1, a successful allocation leaves indexes non-empty for front()
  // below.
  for (int i = 0; i < kDataSectorCount; ++i) {
    if (map_bit(entry + kEntrySectorMap, i)) {
      indexes.push_back(i);
      set_map_bit(used_map, i);
    }
  }
  SectorAddress first = map_index_to_address(indexes.front());
  entry[kEntryFirstTrack] = static_cast<uint8_t>(first.track_code);
  entry[kEntryFirstSector] = static_cast<uint8_t>(first.sector);
  for (size_t k = 0; k < indexes.size(); ++k) {
    // A fresh zeroed buffer for each sector pads the tail of the data and leaves the link of the
    // last sector at 0, 0.
    uint8_t buffer[kSectorBytes] = {};
    size_t from = k * static_cast<size_t>(unit);
    if (from < stream.size()) {
      std::memcpy(buffer, stream.data() + from, std::min<size_t>(unit, stream.size() - from));
    }
    // Only chained files carry links. In a map area file these two bytes belong to the data, and
    // writing a link would overwrite them.
    if (unit == kPayloadBytes && k + 1 < indexes.size()) {
      SectorAddress next = map_index_to_address(indexes[k + 1]);
      buffer[kLinkTrack] = static_cast<uint8_t>(next.track_code);
      buffer[kLinkSector] = static_cast<uint8_t>(next.sector);
    }
    SectorAddress address = map_index_to_address(indexes[k]);
    disk.write(address.track_code, address.sector, 1, buffer);
  }
  return true;
}

// A free sector's FileHeader as a lost chain's first: a SAM type and a
// length its chain can hold.
bool plausible_header(const uint8_t* sector, uint32_t* length) {
  // The length is built from a count of 16K pages in byte 7 and a low-first word in bytes 1 and 2:
  // 1, 0x10 and 0x02 give 16384 + 528 = 16912. It is stored even when the answer is false.
  int type = sector[0];
  *length = static_cast<uint32_t>(sector[7]) << 14 | sector[1] | sector[2] << 8;
  // The upper limit is what the disk's data sectors could hold after the header, which also bounds
  // the chain length worked out from it.
  return type >= rules::kSamBasic && type <= rules::kSamScreen && *length > 0 &&
         *length <= static_cast<uint32_t>(kDataSectorCount) * kPayloadBytes - kFileHeaderBytes;
}

// Chains in the free sectors that open with a plausible header and run
// whole through free sectors, each found once.
std::vector<Rescued> lost_chains(RequestIo& io, const uint8_t* taken) {
  std::vector<Rescued> found;
  std::vector<bool> readable(kDataSectorCount, false);
  std::vector<bool> linked_to(kDataSectorCount, false);
  std::vector<std::vector<uint8_t>> sectors(kDataSectorCount);
  // The first pass reads each sector not marked taken once and notes which of them others link to;
  // the second pass then works from memory alone.
  for (int i = 0; i < kDataSectorCount; ++i) {
    if (map_bit(taken, i)) continue;
    SectorAddress address = map_index_to_address(i);
    std::vector<uint8_t> buffer(kSectorBytes);
    // A sector that fails to read, or is marked as unreadable, keeps readable false and an empty
    // buffer. Any chain that runs into it is dropped.
    if (!io.read(address.track_code, address.sector, 1, buffer.data()) ||
        rules::is_unreadable_mark(buffer.data())) {
      continue;
    }
    readable[i] = true;
    int next = 0;
    if (rules::classify_link(buffer[kLinkTrack], buffer[kLinkSector], &next) ==
        rules::Link::kData) {
      // A sector that another one links to can't be the start of a chain, so data in mid-chain
      // that happens to look like a header isn't taken for a file.
      linked_to[next] = true;
    }
    sectors[i] = std::move(buffer);
  }
  std::vector<bool> used(kDataSectorCount, false);
  for (int start = 0; start < kDataSectorCount; ++start) {
    uint32_t length = 0;
    if (!readable[start] || linked_to[start] || used[start] ||
        !plausible_header(sectors[start].data(), &length)) {
      continue;
    }
    // The chain must have exactly this many sectors. With a 9-byte header and 510-byte payloads, a
    // length of 1000 needs (1000 + 9 + 509) / 510 = 2.
    size_t needed = (length + kFileHeaderBytes + kPayloadBytes - 1) / kPayloadBytes;
    std::vector<int> chain;
    std::vector<bool> passed(kDataSectorCount, false);
    int index = start;
    bool sound = true;
    while (sound) {
      // Stops at taken or unreadable sectors, at sectors of a chain already found, at loops, and
      // when the chain outgrows its header's length. The readable test also guards the access
      // below, as sectors[index] is empty without it.
      if (!readable[index] || used[index] || passed[index] || chain.size() == needed) {
        sound = false;
        break;
      }
      passed[index] = true;
      chain.push_back(index);
      const uint8_t* sector = sectors[index].data();
      // Also moves index on to the next sector of the chain, ready for the checks at the top of
      // the loop.
      rules::Link link = rules::classify_link(sector[kLinkTrack], sector[kLinkSector], &index);
      if (link == rules::Link::kEnd) break;
      if (link != rules::Link::kData) sound = false;
    }
    // A chain that ends early is refused as well, so only a length that agrees with the header
    // makes a file.
    if (!sound || chain.size() != needed) continue;
    Rescued file;
    const uint8_t* header = sectors[start].data();
    uint8_t* entry = file.entry;
    entry[kEntryType] = header[0];
    // Numbered by what has been found so far, so the names run LOST1, LOST2 and on without gaps
    // for rejected chains.
    std::string name = "LOST" + std::to_string(found.size() + 1);
    std::memset(entry + kEntryName, ' ', kNameBytes);
    std::memcpy(entry + kEntryName, name.data(), name.size());
    std::memcpy(entry + kEntryHeaderCopy, header, kFileHeaderBytes);
    entry[kEntryByte220] = 0x20;
    // The entry keeps these fields in another order than the header does, so they are moved one by
    // one instead of copied as a block.
    entry[kEntryStartPage] = header[8];
    entry[kEntryStartOffset] = header[3];
    entry[kEntryStartOffset + 1] = header[4];
    entry[kEntryLengthPages] = header[7];
    entry[kEntryLengthLow] = header[1];
    entry[kEntryLengthLow + 1] = header[2];
    std::memset(entry + kEntryPlainFlags, 0xFF, 3);
    std::memset(entry + kEntryFlags, 0xFF, 3);
    std::memcpy(file.salvage.header, header, kFileHeaderBytes);
    file.salvage.has_header = true;
    for (size_t k = 0; k < chain.size(); ++k) {
      const uint8_t* sector = sectors[static_cast<size_t>(chain[k])].data();
      // Only the first sector opens with the header, which is skipped because it is kept in
      // salvage.header; leaving it in would write it twice on the new disk.
      int skip = k == 0 ? kFileHeaderBytes : 0;
      file.salvage.data.append(reinterpret_cast<const char*>(sector + skip),
                               static_cast<size_t>(kPayloadBytes - skip));
      // Marked only once the chain is accepted. If two chains run into the same sectors, the one
      // with the lower start keeps them and the other is rejected.
      used[static_cast<size_t>(chain[k])] = true;
    }
    // Cuts off the unused end of the last sector. With 510-byte payloads and a 9-byte header, two
    // sectors give 501 + 510 = 1011 bytes, cut to a length of 1000.
    file.salvage.data.resize(length);
    // One chain range over the full length, so the reports count no byte of this file as missing.
    file.salvage.ranges.push_back({0, length, rules::Source::kChain});
    file.salvage.chain_sectors = static_cast<int>(chain.size());
    file.name = name;
    file.source = "lost";
    file.note = "a lost chain from " + sector_words(start) + ", " + rules::type_name(header[0]);
    found.push_back(file);
  }
  return found;
}

// Names of the other live files that share a sector with this one.
std::string cross_links(const rules::Directory& directory, size_t f) {
  // Compares the sector maps in the entries and does not follow the chains. The inner loop stops
  // at the first shared sector, so each file is named once.
  std::string names;
  for (size_t g = 0; g < directory.files.size(); ++g) {
    if (g == f) continue;
    for (int i = 0; i < kDataSectorCount; ++i) {
      if (map_bit(directory.files[f].entry + kEntrySectorMap, i) &&
          map_bit(directory.files[g].entry + kEntrySectorMap, i)) {
        names += (names.empty() ? "" : ", ") + shown_name(directory.files[g]);
        break;
      }
    }
  }
  return names;
}

// The order of the result is a priority: live files, then whole erased ones, then lost chains.
// When the new disk or its directory fills up, run_rescue places them in this order.
std::vector<Rescued> recoverable_files(RequestIo& io, const rules::Directory& directory,
                                       std::vector<std::string>* left_out) {
  std::vector<Rescued> files;
  uint8_t taken[kSectorMapBytes];
  // Works on a copy, because the sectors of erased files are added to it below and the directory
  // should still show only the live ones.
  std::memcpy(taken, directory.used_map, sizeof taken);
  for (size_t f = 0; f < directory.files.size(); ++f) {
    Rescued file;
    std::memcpy(file.entry, directory.files[f].entry, kEntryBytes);
    file.name = shown_name(directory.files[f]);
    file.salvage = rules::salvage_file(io, file.entry);
    file.source = file.salvage.whole() ? "whole" : "salvaged";
    file.note = rules::chain_break_words(file.salvage);
    std::string shared = cross_links(directory, f);
    if (!shared.empty()) {
      // Both files get their own copy of a shared sector, though its contents can rightly belong
      // to only one; the note tells the user to look.
      file.note += (file.note.empty() ? "" : "; ") + std::string("shares sectors with ") + shared +
                   ": they are copied to each";
    }
    files.push_back(file);
  }
  for (const rules::ErasedFile& erased : rules::erased_files(io, directory)) {
    // Done for every erased file, before its state is checked, so that lost_chains can't bring the
    // same data back as a LOST file.
    for (int i = 0; i < kDataSectorCount; ++i) {
      if (map_bit(erased.entry + kEntrySectorMap, i)) set_map_bit(taken, i);
    }
    std::string name = erased_name(erased);
    if (erased.state != rules::ErasedState::kWhole) continue;
    // The list also holds erased files added earlier in this loop, so of two whole ones with the
    // same raw name bytes the first is kept and the second goes to left_out.
    bool clash = std::any_of(files.begin(), files.end(), [&](const Rescued& file) {
      return std::memcmp(file.entry + kEntryName, erased.entry + kEntryName, kNameBytes) == 0;
    });
    if (clash) {
      left_out->push_back(name + ": an erased file whole, but a file of its name is kept");
      continue;
    }
    Rescued file;
    std::memcpy(file.entry, erased.entry, kEntryBytes);
    file.name = name;
    file.salvage = rules::salvage_file(io, file.entry);
    file.source = "erased";
    file.note = "an erased file, whole";
    files.push_back(file);
  }
  for (Rescued& lost : lost_chains(io, taken)) files.push_back(lost);
  return files;
}

std::string rescue_line(const Rescued& file) {
  uint32_t length = static_cast<uint32_t>(file.salvage.data.size());
  // Missing bytes are zeros that still count in data.size(), so they are subtracted: 1000 bytes
  // with 510 missing print as "490 of 1000 bytes".
  uint32_t missing = file.salvage.bytes_from(rules::Source::kMissing);
  std::string line = file.name + ": " + file.source + ", " + std::to_string(length - missing) +
                     " of " + std::to_string(length) + " bytes";
  if (!file.note.empty()) line += "; " + file.note;
  if (!file.salvage.whole()) line += ": " + range_words(file.salvage);
  return line;
}

}  // namespace

namespace {

// What was rescued, where it came from, and what was left out.
void print_report(const Options& options, const std::vector<Rescued>& kept,
                  const std::vector<std::string>& left_out, bool written) {
  // The report is printed whether or not the image was written, and the "written" field tells
  // which. Here "length" includes zero filling and "recovered" does not.
  if (options.json) {
    std::printf("{\"image\": %s, \"out\": %s, \"written\": %s, \"files\": [",
                json_string(options.image).c_str(), json_string(options.out).c_str(),
                written ? "true" : "false");
    const char* separator = "";
    for (const Rescued& file : kept) {
      std::printf(
          "%s\n  {\"name\": %s, \"source\": \"%s\", \"length\": %zu, \"recovered\": %lu, "
          "\"note\": %s, \"ranges\": %s}",
          separator, json_string(file.name).c_str(), file.source.c_str(), file.salvage.data.size(),
          static_cast<unsigned long>(file.salvage.data.size() -
                                     file.salvage.bytes_from(rules::Source::kMissing)),
          file.note.empty() ? "null" : json_string(file.note).c_str(),
          json_ranges(file.salvage).c_str());
      separator = ",";
    }
    std::printf("%s], \"left_out\": [", kept.empty() ? "" : "\n");
    separator = "";
    for (const std::string& line : left_out) {
      std::printf("%s%s", separator, json_string(line).c_str());
      separator = ", ";
    }
    std::printf("]}\n");
  } else {
    for (const Rescued& file : kept) std::printf("%s\n", rescue_line(file).c_str());
    for (const std::string& line : left_out) std::printf("left out: %s\n", line.c_str());
    if (written) {
      std::printf("%s rescued into %s\n", counted(static_cast<long>(kept.size()), "file").c_str(),
                  options.out.c_str());
    } else {
      std::printf("%s recovered; %s not written\n",
                  counted(static_cast<long>(kept.size()), "file").c_str(), options.out.c_str());
    }
  }
}

}  // namespace

int run_rescue(const Options& options) {
  if (!options.force && host::path_exists(options.out, false)) {
    error(options.out + ": exists (--force replaces it)");
    return 1;
  }
  // Both paths are resolved first, so a link to the source image is recognised too. This holds
  // even with --force, which only lifts the check above.
  if (host::resolve_links(options.out) == host::resolve_links(options.image)) {
    error(options.out + ": is the image being rescued: the rescue goes into a new image");
    return 1;
  }
  std::vector<Rescued> files;
  std::vector<std::string> left_out;
  rules::Directory directory;
  {
    // The source image is open only within this block. The recovered files hold their own copies
    // of the data, and the directory outlives the block because its first entry is needed later.
    Image image(options.image);
    if (!open_directory(options, image, &directory)) return 1;
    files = recoverable_files(image.io, directory, &left_out);
  }
  MemoryDisk disk;
  uint8_t used_map[kSectorMapBytes] = {};
  std::vector<Rescued> kept;
  std::vector<uint8_t> dir_track_bytes(kDirTrackBytes);
  uint8_t* dir_track = dir_track_bytes.data();
  for (Rescued& file : files) {
    // Tested before lay_down, so a file without a directory slot uses up no sectors either.
    if (kept.size() == static_cast<size_t>(kDirectoryTrackCount * kEntriesPerTrack)) {
      left_out.push_back(file.name + ": the new directory's 80 entries are full");
    } else if (!lay_down(disk, used_map, file)) {
      // The loop goes on after a file that doesn't fit, so a smaller one later in the list may
      // still find room.
      left_out.push_back(file.name + ": no room is left on the new disk");
    } else {
      // The copy must come after lay_down, which has just put the new map, count and first sector
      // into the entry.
      kept.push_back(file);
    }
  }
  // Slots are filled in order: with 20 entries per track, file 45 goes to track 2, slot 5. The
  // whole track side is read, changed and written back, which preserves the entries placed before.
  for (size_t k = 0; k < kept.size(); ++k) {
    int track_code = static_cast<int>(k) / kEntriesPerTrack;
    disk.read(track_code, 1, kSectorsPerTrack, dir_track);
    uint8_t* entry = dir_track + (k % kEntriesPerTrack) * kEntryBytes;
    std::memcpy(entry, kept[k].entry, kEntryBytes);
    // The new directory is four tracks long, whatever the old one was.
    if (k == 0 && rules::disk_kind(directory.first_entry).family == rules::Family::kMasterdos) {
      entry[kEntryBytes - 1] = 0;
    }
    disk.write(track_code, 1, kSectorsPerTrack, dir_track);
  }
  storage::Decoded decoded = storage::decode_container(disk.bytes);
  // The exit status is stricter than the writing: a file left out or a missing byte gives 1,
  // though the image is still written with all that was recovered.
  bool sound = left_out.empty();
  for (const Rescued& file : kept) {
    if (file.salvage.bytes_from(rules::Source::kMissing) != 0) sound = false;
  }
  // If the finished bytes are not recognised as a disk image, write_image is not called and the
  // report says that nothing was written.
  bool written = decoded.container && write_image(options, *decoded.container);
  print_report(options, kept, left_out, written);
  return written && sound ? 0 : 1;
}

}  // namespace zeddisk

// Runs every operation that reads a disk against arbitrary disk contents:
// listing, read mode for several names (with and without headers), write
// mode of small files (new and replacing), erase, naming and a sector dump,
// and zeddisk's listing, copying (with its checked walk of each chain, each
// family's directory and types, names and wildcards; every name's printed
// form reads back to its bytes) and check, in process. The fatal stop is
// caught; a run that makes
// more disk requests than any sound disk could need counts as a hang.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fake_bios.h"
#include "zeddisk/drive.h"
#include "zeddisk/text.h"
#include "disk/kdsk_header.h"
#include "disk/layout.h"
#include "filing/dump.h"
#include "filing/erase.h"
#include "filing/listing.h"
#include "filing/name.h"
#include "filing/read.h"
#include "filing/write.h"
#include "pc/exit.h"
#include "rules/chain.h"
#include "rules/check.h"
#include "rules/directory.h"
#include "rules/family.h"
#include "rules/name.h"

namespace {

// A file of the largest length a directory entry can state takes 8225
// sector reads; nothing sound needs more.
constexpr long kMostRequestsPerOperation = 20000;

struct ProgramEnd {};

// The disk, and the PC and the zedcopy run around it, as main builds them.
FakeBios& fake_bios() {
  static FakeBios* bios = new FakeBios;
  return *bios;
}

// Host files that an operation opened and has not closed: a fatal stop
// ends the process in the program, but here it only unwinds, and the
// files would pile up until no descriptor is left.
std::set<std::FILE*> open_streams;

template <typename Operation>
void run(Operation operation) {
  fake_bios().requests.clear();
  try {
    operation();
  } catch (const ProgramEnd&) {
  }
  for (std::FILE* stream : std::set<std::FILE*>(open_streams)) std::fclose(stream);
}

void write_host_file(const char* name, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

}  // namespace

// The operations open host files with fdopen; fuzz.sh links these in its
// place (--wrap) to keep the list above.
extern "C" std::FILE* __real_fdopen(int fd, const char* mode);
extern "C" int __real_fclose(std::FILE* stream);

extern "C" std::FILE* __wrap_fdopen(int fd, const char* mode) {
  std::FILE* stream = __real_fdopen(fd, mode);
  if (stream != nullptr) open_streams.insert(stream);
  return stream;
}

extern "C" int __wrap_fclose(std::FILE* stream) {
  open_streams.erase(stream);
  return __real_fclose(stream);
}

namespace pc {

void end_program(int) {
  std::fflush(stdout);
  throw ProgramEnd{};
}

}  // namespace pc

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/zedcopy-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  fake_bios().on_request = [](const pc::Registers&) {
    if (fake_bios().requests.size() + 1 > kMostRequestsPerOperation) {
      std::fprintf(stderr, "more than %ld disk requests in one operation\n",
                   kMostRequestsPerOperation);
      std::abort();
    }
  };
  return 0;
}

namespace {

// The name in the disk's first entry as a user would type it: up to its
// first 0 byte, trailing spaces dropped, and "/" made "_" so that no host
// file made from it lies outside the scratch folder. Read, write and erase
// mode then meet an entry of the name (a match, a replacement) far more
// often than random names would.
std::string first_entry_name(const uint8_t* image) {
  std::string name;
  for (int i = kEntryName; i < kEntryName + kNameBytes && image[i] != 0; ++i) {
    name += image[i] == '/' ? '_' : static_cast<char>(image[i]);
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// A host file under a name from the input; "." or ".." cannot be one.
void write_named_host_file(const char* name, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

// zeddisk's ls, get and check, through the rules it shares with zedcopy: a
// file its checked walk calls whole has delivered exactly its length, and
// the same file read by its family's rules delivers its family's length (a
// map area its sectors whole, a compressed file no more than its length).
void run_zeddisk_reads() {
  zeddisk::RequestIo io(fake_bios().machine);
  rules::Directory directory = rules::read_directory(io);
  rules::DiskKind kind = rules::disk_kind(directory.first_entry);
  if (kind.entry_count > 1598 || kind.directory_tracks > 80) std::abort();
  for (const rules::DiskFile& file : directory.files) {
    std::string name = rules::entry_name(file.entry);
    zeddisk::wildcard_match("[A-C]*?", name);
    rules::show_name(file.path);
    if (rules::parse_name(rules::show_name(name)) != (name.empty() ? " " : name)) std::abort();
    rules::character_count(name);
    uint32_t delivered = 0;
    rules::ChainRead read = rules::read_chain(
        io, file.entry, rules::ChainWalk::kChecked, [&](const uint8_t*, uint32_t count) {
          delivered += count;
          return true;
        });
    if (read.end == rules::ChainRead::End::kWhole && delivered != file_length(file.entry)) {
      std::abort();
    }
    rules::EntryDetails details = rules::entry_details(file.entry);
    delivered = 0;
    read = rules::read_file_data(io, file.entry, [&](const uint8_t*, uint32_t count) {
      delivered += count;
      return true;
    });
    bool whole = read.end == rules::ChainRead::End::kWhole;
    bool too_much = details.compressed ? delivered > details.length : delivered != details.length;
    if (whole && too_much) std::abort();
  }
  rules::check_disk(io);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t used = size < static_cast<size_t>(kImageBytes) ? size : kImageBytes;
  FakeBios& bios = fake_bios();
  filing::Run& zedcopy = bios.run;
  std::fill(bios.disk.bytes.begin(), bios.disk.bytes.end(), 0);
  std::memcpy(bios.disk.bytes.data(), data, used);
  static const std::string long_name(300, 'L');  // longer than an entry
  const std::string name = first_entry_name(bios.disk.bytes.data());
  const char* typed = name.c_str();

  run([&] { list_directory(zedcopy); });
  run(run_zeddisk_reads);
  zedcopy.header_mode = filing::HeaderMode::kPlain;
  run([&] { read_mode_search(zedcopy, "A"); });
  run([&] { read_mode_search(zedcopy, typed); });
  run([&] { read_mode_search(zedcopy, long_name.c_str()); });
  zedcopy.header_mode = filing::HeaderMode::kKdsk;
  run([&] { read_mode_search(zedcopy, ""); });
  run([&] { read_mode_search(zedcopy, typed); });
  zedcopy.header_mode = filing::HeaderMode::kPlain;

  // Host files for write mode: a plain one, one that opens with a header
  // taken from the input, and one of the first entry's name, which replaces
  // that entry.
  static const uint8_t plain[700] = {1, 2, 3};
  write_host_file("PLAIN", plain, sizeof plain);
  uint8_t headed[40 + 600] = {'K', 'D', 'S', 'K'};
  std::memcpy(headed + 4, data, used < 36 ? used : 36);
  write_host_file("HEADED", headed, 40 + (size % 600));
  if (!name.empty()) write_named_host_file(typed, data, used < 1200 ? used : 1200);
  run([&] { copy_to_disk(zedcopy, "PLAIN"); });
  run([&] { copy_to_disk(zedcopy, "HEADED"); });
  run([&] { copy_to_disk(zedcopy, typed); });
  run([&] { erase_file(zedcopy, "PLAIN"); });
  run([&] { erase_file(zedcopy, typed); });
  run([&] { name_disk(zedcopy, "FUZZ"); });
  int16_t track_code = used > 0 ? static_cast<int8_t>(data[0]) : 0;
  int16_t sector = used > 1 ? static_cast<int8_t>(data[1]) : 1;
  run([&] { dump_sector(zedcopy, track_code, sector); });
  run([&] { list_directory(zedcopy); });
  std::remove("A");
  if (!name.empty()) std::remove(typed);
  return 0;
}

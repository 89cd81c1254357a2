// What is on the disk, as a person wants it: list (a BASIC program as
// text), show (a SCREEN$ as a PNG picture), and the files put makes itself
// (a tokenised program, CODE with its addresses, a SCREEN$).
//
// A file put that way is handed to the disk's rules as a host file that
// opens with a KDSK header, built as a SAM saves that kind of file, so that
// it gets exactly the entry and header that such a header would give.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "content/basic.h"
#include "content/png.h"
#include "content/screen.h"
#include "disk/kdsk_header.h"
#include "disk/layout.h"
#include "host/host.h"
#include "pc/geometry.h"
#include "rules/family.h"
#include "rules/write.h"
#include "zeddisk/commands.h"
#include "zeddisk/files.h"

namespace zeddisk {

namespace {

// Addresses of SAM memory: 32 pages of 16 KB above the first 16 KB (ROM).
constexpr long kLowestAddress = 16384;
// The last usable byte itself, not one past it: 16384 + 32 x 16384 - 1. A check on where data ends
// must therefore compare with this plus one.
constexpr long kHighestAddress = 540671;
constexpr long kBasicStart = 23765;    // where SAM BASIC's program begins
constexpr long kScreenStart = 507904;  // where SAVE puts a SCREEN$ (page 30)
// These bits lie above the five that a page number of 0 to 31 takes, so set_page_form can OR the
// two together without loss.
constexpr uint8_t kSavedPageBits = 0x60;  // set beside the page by SAVE ... CODE
constexpr uint16_t kSectionC = 0x8000;    // offsets are given as in section C
constexpr int kEntryBasicOffsets = 221;   // 3 x 3 bytes, page form
// The same byte as the first of the BASIC offsets; the entry's type decides which meaning it has.
constexpr int kEntryScreenMode = 221;     // MODE - 1
constexpr int kEntryNameField = 222;      // an array's name; spaces in other types
constexpr int kEntryExecute = 242;        // page, then the offset; FFh: none
constexpr int kEntryFieldEnd = 231;       // FFh as SAVE writes it

// Looks up the first name given, so names must not be empty. On null the error has already been
// said, and callers just return their failure.
const rules::DiskFile* find_named(const Options& options, const rules::Directory& directory) {
  const std::string& name = options.names.front();
  const rules::DiskFile* file = named_file(directory, name);
  if (file == nullptr) error(options.image + ": no file named " + name);
  return file;
}

std::string kind_words(const rules::EntryDetails& details) {
  std::string system = rules::type_system(details.type);
  return rules::type_name(details.type) + (system.empty() ? "" : " (" + system + ")");
}

// True means refused, with the error already said. The callers ask this before they read the file,
// since neither the lister nor the screen decoders are told about compression.
bool refuse_compressed(const Options& options, const rules::DiskFile& file,
                       const rules::EntryDetails& details) {
  if (!details.compressed) return false;
  error(options.image + ": " + shown_name(file) +
        ": saved with MasterBASIC's compression, which zeddisk cannot expand");
  return true;
}

// The variables after the program, sixteen bytes a line in hex.
void print_variables(const std::string& data, size_t from) {
  // The caller must keep from within data.size(), or this unsigned subtraction wraps to a huge
  // count. run_list does so by capping the program's length.
  std::printf("\nvariables: %zu bytes\n", data.size() - from);
  for (size_t at = from; at < data.size(); at += 16) {
    std::printf("%6zu ", at - from);
    for (size_t i = at; i < at + 16 && i < data.size(); ++i) {
      // Without the cast, a byte of 80h or more could be sign-extended where char is signed and
      // print as FFFFFF80 instead of 80.
      std::printf(" %02X", static_cast<uint8_t>(data[i]));
    }
    std::printf("\n");
  }
}

// The flush belongs to the result: fwrite may only fill the buffer, and a full disk or closed pipe
// can show up first when the buffer is written out.
bool write_all_stdout(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
         std::fflush(stdout) == 0;
}

// ---- put's own files.

void set_page_form(uint8_t* at, long address, uint8_t page_bits) {
  // Pages count from the first byte above the ROM. The BASIC start, 23765, is 7381 above it: page
  // 0, offset 8000h + 7381 = 9CD5h, stored low byte first as 00 D5 9C. The address must be at
  // least 16384, or the subtraction goes negative.
  long above_rom = address - kLowestAddress;
  at[0] = static_cast<uint8_t>(page_bits | (above_rom / 16384));
  uint16_t offset = static_cast<uint16_t>(above_rom % 16384 + kSectionC);
  at[1] = static_cast<uint8_t>(offset);
  at[2] = static_cast<uint8_t>(offset >> 8);
}

// Here the page counts from address 0, unlike in set_page_form: 32768 becomes page 2, offset
// 8000h, where set_page_form gives page 1. The two are not interchangeable.
void set_execute(uint8_t* entry, long address) {
  entry[kEntryExecute] = static_cast<uint8_t>(address / 16384);
  uint16_t offset = static_cast<uint16_t>(address % 16384 + kSectionC);
  entry[kEntryExecute + 1] = static_cast<uint8_t>(offset);
  entry[kEntryExecute + 2] = static_cast<uint8_t>(offset >> 8);
}

// The entry bytes every type SAVE writes shares: type, name, start, length.
void start_entry(uint8_t* entry, int type, const std::string& padded, long start,
                 uint8_t page_bits, size_t length) {
  std::memset(entry, 0, kEntryBytes);
  entry[kEntryType] = static_cast<uint8_t>(type);
  std::memcpy(entry + kEntryName, padded.data(), kNameBytes);
  std::memset(entry + kEntryNameField - 1, ' ', kEntryFieldEnd - kEntryNameField + 1);
  entry[kEntryFieldEnd] = 0xFF;
  set_page_form(entry + kEntryStartPage, start, page_bits);
  rules::set_sam_length(entry, length);
  std::memset(entry + kEntryExecute, 0xFF, 3);
}

// A program's text may be much longer than what it tokenises to; anything
// else is put as it is, and so is no longer than a disk.
constexpr uint64_t kMostProgramText = 16 << 20;

std::string too_long(const std::string& path, uint64_t most) {
  return (path == "-" ? std::string("standard input") : path) + ": longer than " +
         std::to_string(most) + " bytes, more than " +
         (most == kMostProgramText ? "any program's text" : "a disk holds") +
         "; nothing was put on the disk";
}

// The input, read a piece at a time and never past `most` bytes, however
// long it goes on (a pipe) or says it is (a sparse file).
bool read_host_data(const std::string& path, uint64_t most, std::string* data) {
  if (path == "-") {
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
      if (got > most - data->size()) {
        error(too_long(path, most));
        return false;
      }
      data->append(buffer, got);
    }
    if (!std::ferror(stdin)) return true;
    error("standard input cannot be read");
    return false;
  }
  uint64_t size;
  host::Handle file = host::open_for_reading(path.c_str(), &size);
  std::vector<uint8_t> bytes;
  bool read = file != host::kNoHandle && host::read_whole_file(file, &bytes, most);
  int reason = errno;
  if (file != host::kNoHandle) host::close_file(file);
  if (!read && reason == EFBIG) {
    error(too_long(path, most));
    return false;
  }
  if (!read) {
    error(path + ": cannot be read: " + host::error_text(reason));
    return false;
  }
  data->assign(bytes.begin(), bytes.end());
  return true;
}

bool basic_entry(const Options& options, const std::string& path, std::string* data,
                 uint8_t* entry, const std::string& padded) {
  content::Tokenised program = content::tokenise_program(*data, content::Dialect::kSam);
  if (!program.reason.empty()) {
    std::string where = "text line " + std::to_string(program.text_line);
    if (program.basic_line >= 0) {
      where = "line " + std::to_string(program.basic_line) + " (" + where + ")";
    }
    error(path + ": " + where + ": " + program.reason + "; nothing was put on the disk");
    return false;
  }
  for (const std::string& note : program.notes) error(path + ": " + note);
  // The variables as SAVE leaves them after CLEAR: a real Sam given none
  // at all loses those its program makes.
  *data = program.program + content::sam_cleared_variables();
  start_entry(entry, rules::kSamBasic, padded, kBasicStart, 0, data->size());
  const long offsets[3] = {
      static_cast<long>(program.program.size()),                                     // numbers
      static_cast<long>(program.program.size() + content::kSamClearedNumericBytes),  // the gap
      static_cast<long>(data->size()),                                               // strings
  };
  for (int i = 0; i < 3; ++i) {
    set_page_form(entry + kEntryBasicOffsets + 3 * i, kLowestAddress + offsets[i], 0);
  }
  if (options.line >= 0) {
    entry[kEntryExecute] = 0;
    entry[kEntryExecute + 1] = static_cast<uint8_t>(options.line);
    entry[kEntryExecute + 2] = static_cast<uint8_t>(options.line >> 8);
  }
  return true;
}

// ADDRESS[,EXEC] as decimal numbers; false (and said) when they are not.
bool code_addresses(const std::string& text, long* start, long* execute) {
  char* end;
  *start = std::strtol(text.c_str(), &end, 10);
  // strtol leaves end at the start of the text when it finds no digits, which a result of 0 alone
  // would not reveal.
  bool parsed = end != text.c_str();
  *execute = -1;
  if (parsed && *end == ',') {
    const char* after = end + 1;
    *execute = std::strtol(after, &end, 10);
    // The same test after the comma, so "32768," is refused rather than taken as an execute
    // address of 0.
    parsed = end != after;
  }
  // Anything left over, as in "32768x", is refused too.
  if (!parsed || *end != '\0') {
    error("--code " + text + ": give ADDRESS or ADDRESS,EXEC in decimal");
    return false;
  }
  auto outside = [](long address) { return address < kLowestAddress || address > kHighestAddress; };
  // A number too big for a long comes back from strtol as the largest long, so it is caught by
  // this range check.
  if (outside(*start) || (*execute >= 0 && outside(*execute))) {
    error("--code " + text + ": an address of SAM memory is 16384..540671");
    return false;
  }
  return true;
}

bool code_entry(const Options& options, const std::string& path, const std::string& data,
                uint8_t* entry, const std::string& padded) {
  long start, execute;
  if (!code_addresses(options.code, &start, &execute)) return false;
  // The sum is the address just past the data. Two bytes at 540670 reach 540672 and fit; three
  // reach 540673 and are refused.
  if (start + static_cast<long>(data.size()) > kHighestAddress + 1) {
    error(path + ": " + std::to_string(data.size()) + " bytes at " + std::to_string(start) +
          " run past the end of SAM memory (540671)");
    return false;
  }
  start_entry(entry, rules::kSamCode, padded, start, kSavedPageBits, data.size());
  // Has to follow start_entry, which fills these bytes with FFh.
  if (execute >= 0) set_execute(entry, execute);
  return true;
}

bool screen_entry(const Options& options, const std::string& path, const std::string& data,
                  uint8_t* entry, const std::string& padded) {
  content::Picture picture;
  std::string reason;
  // The picture is drawn only as a test that the data suits the chosen mode, and is then dropped.
  // The bytes put on the disk are the host's own.
  if (!content::draw_sam_screen(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                options.screen, content::Phase::kFirst, &picture, &reason)) {
    error(path + ": not a SCREEN$: " + reason);
    return false;
  }
  start_entry(entry, rules::kSamScreen, padded, kScreenStart, kSavedPageBits, data.size());
  // Replaces the space start_entry left in this byte; MODE 4 is stored as 3.
  entry[kEntryScreenMode] = static_cast<uint8_t>(options.screen - 1);
  return true;
}

}  // namespace

int run_list(const Options& options) {
  Image image(options.image);
  rules::Directory directory;
  if (!open_directory(options, image, &directory)) return 1;
  const rules::DiskFile* file = find_named(options, directory);
  if (!file) return 1;
  rules::EntryDetails details = rules::entry_details(file->entry);
  if (details.type != rules::kSamBasic && details.type != rules::kZxBasic) {
    error(options.image + ": " + shown_name(*file) + " is " + kind_words(details) +
          ", not a BASIC program");
    return 1;
  }
  if (refuse_compressed(options, *file, details)) return 1;
  std::string data;
  if (!read_file(options.image, image.io, *file, false, &data)) return 1;
  // Offsets of zero (a file some other tool wrote) leave the program to
  // end at its own end marker.
  size_t program = data.size();
  if (details.program_length > 0) {
    program = std::min(program, static_cast<size_t>(details.program_length));
  }
  content::Listing listing = content::list_program(
      reinterpret_cast<const uint8_t*>(data.data()), program,
      details.type == rules::kZxBasic ? content::Dialect::kZx : content::Dialect::kSam,
      options.codes);
  std::fputs(listing.text.c_str(), stdout);
  if (options.variables) print_variables(data, program);
  std::fflush(stdout);
  std::string shown = options.image + ": " + shown_name(*file) + ": ";
  if (listing.coded_lines > 0 && !options.codes) {
    error(shown + std::to_string(listing.coded_lines) +
          (listing.coded_lines == 1 ? " line holds" : " lines hold") +
          " control codes, left out as LIST leaves them: --codes shows them as escapes");
  }
  if (listing.unordered_lines > 0) {
    error(shown + std::to_string(listing.unordered_lines) + " line" +
          (listing.unordered_lines == 1 ? "" : "s") + " out of order (the first, line " +
          std::to_string(listing.first_unordered) +
          "): put --basic sorts them, as the Sam's editor does");
  }
  if (listing.trailer_bytes > 0) {
    error(shown + std::to_string(listing.trailer_bytes) +
          " bytes after the program's end marker, listed after its lines as escapes "
          "(put --basic puts them back)");
  }
  if (listing.damage.empty()) return 0;
  error(options.image + ": " + shown_name(*file) + ": " + listing.damage +
        "; the lines before it are listed");
  return 1;
}

// Both kinds of screen end up in the same Picture, so run_show can encode it without knowing which
// it was. False means the reason has been said.
bool draw_screen_file(const Options& options, RequestIo& io, const rules::Directory& directory,
                      content::Picture* picture) {
  const rules::DiskFile* file = find_named(options, directory);
  if (!file) return false;
  rules::EntryDetails details = rules::entry_details(file->entry);
  if (details.type != rules::kSamScreen && details.type != rules::kZxScreen) {
    error(options.image + ": " + shown_name(*file) + " is " + kind_words(details) +
          ", not a SCREEN$");
    return false;
  }
  if (refuse_compressed(options, *file, details)) return false;
  std::string data;
  if (!read_file(options.image, io, *file, false, &data)) return false;
  content::Phase phase = options.phase == 2 ? content::Phase::kSecond : content::Phase::kFirst;
  std::string reason;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  // A SAM screen needs the mode kept in its directory entry; the ZX decoder takes no mode.
  bool drawn = details.type == rules::kZxScreen
                   ? content::draw_zx_screen(bytes, data.size(), phase, picture, &reason)
                   : content::draw_sam_screen(bytes, data.size(), details.screen_mode, phase,
                                              picture, &reason);
  if (!drawn) error(options.image + ": " + shown_name(*file) + ": " + reason);
  return drawn;
}

int run_show(const Options& options) {
  if (options.output.empty() && host::is_terminal(stdout)) {
    error("a PNG picture is not for a terminal: give -o FILE.png or redirect standard output");
    return 1;
  }
  Image image(options.image);
  rules::Directory directory;
  if (!open_directory(options, image, &directory)) return 1;
  if (!options.output.empty() && !may_write_host_file(image.machine, options.output, options.force)) {
    return 1;
  }
  content::Picture picture;
  if (!draw_screen_file(options, image.io, directory, &picture)) return 1;
  std::string reason, png;
  if (!content::encode_png(picture, &png, &reason)) {
    error(options.image + ": " + options.names.front() + ": " + reason);
    return 1;
  }
  if (options.output.empty()) {
    return write_all_stdout(png) ? 0 : 1;  // the failure is said at the end
  }
  return write_host_file(options.output, png, options.force) ? 0 : 1;
}

// Tells whether the bytes must come from prepare_content. A path of "-" counts even without a type
// option, since standard input has to be read there.
bool puts_content(const Options& options, const std::string& path) {
  return options.basic || !options.code.empty() || options.screen != 0 || path == "-";
}

bool prepare_content(const Options& options, const std::string& path, const std::string& padded,
                     std::string* bytes) {
  std::string data;
  uint64_t most = options.basic ? kMostProgramText : static_cast<uint64_t>(pc::kDiskBytes);
  if (!read_host_data(path, most, &data)) return false;
  uint8_t entry[kEntryBytes];
  bool made;
  if (options.basic) {
    made = basic_entry(options, path, &data, entry, padded);
  } else if (!options.code.empty()) {
    made = code_entry(options, path, data, entry, padded);
  } else if (options.screen != 0) {
    made = screen_entry(options, path, data, entry, padded);
  } else {
    *bytes = std::move(data);  // standard input, put as a host file is
    return true;
  }
  if (!made) return false;
  uint8_t header[kKdskHeaderBytes];
  build_kdsk_header(entry, header);
  bytes->assign(reinterpret_cast<const char*>(header), sizeof header);
  *bytes += data;
  return true;
}

}  // namespace zeddisk

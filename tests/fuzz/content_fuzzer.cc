// BASIC listing and tokenising, and screen drawing, on arbitrary bytes: a
// program lists without fault to text that tokenises back to the same
// bytes (up to the damage the listing reports), and a screen of any length
// and mode is drawn or refused, never read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "content/basic.h"
#include "content/screen.h"

namespace {

void check_program(const uint8_t* data, size_t size, content::Dialect dialect) {
  content::Listing listing = content::list_program(data, size, dialect);
  content::Tokenised again = content::tokenise_program(listing.text, dialect);
  if (!again.reason.empty()) std::abort();  // a listing always tokenises
  std::string program = again.program;
  if (dialect == content::Dialect::kSam) program.pop_back();  // the end marker added
  // The lines listed come back byte for byte; lines out of order come back
  // sorted, as the Sam's editor sorts them.
  if (listing.unordered_lines == 0 &&
      program.compare(0, std::string::npos, reinterpret_cast<const char*>(data),
                      program.size()) != 0) {
    std::abort();
  }
  // Text typed by anyone either tokenises or is refused with a reason.
  content::tokenise_program(std::string(reinterpret_cast<const char*>(data), size), dialect);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_program(data, size, content::Dialect::kSam);
  check_program(data, size, content::Dialect::kZx);
  if (size > 0) {
    content::Picture picture;
    std::string reason;
    content::Phase phase = data[0] & 0x80 ? content::Phase::kSecond : content::Phase::kFirst;
    content::draw_sam_screen(data + 1, size - 1, data[0] & 0x07, phase, &picture, &reason);
    content::draw_zx_screen(data + 1, size - 1, phase, &picture, &reason);
  }
  return 0;
}

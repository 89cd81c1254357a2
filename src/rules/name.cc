/*
 * Rewrites the name held in a disk's first directory sector, and converts name bytes to printable
 * text and back. The disk side is one read, two refusals and one write, so a refused disk is left
 * untouched. The text side keeps no state: one scanner finds whole UTF-8 characters, which both
 * the printing and the counting step over, and parsing undoes the %XX escapes that printing makes.
 */
#include "rules/name.h"

#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace rules {

Load name_disk(SectorIo& io, uint8_t* sector_buffer, const char* padded, const char* tail) {
  if (!io.read(0, 1, 1, sector_buffer)) return Load::kReadFailed;
  if (is_msdos_disk(sector_buffer)) return Load::kMsdos;
  int type = entry_type(sector_buffer);
  if (is_live_entry(sector_buffer) && type >= 1 && type <= 15) return Load::kZxFileFirst;
  std::memcpy(sector_buffer + kEntryDiskName, padded, kNameBytes);
  if (tail != nullptr) std::memcpy(sector_buffer + kBdosLabelTail, tail, kBdosLabelTailBytes);
  return io.write(0, 1, 1, sector_buffer) ? Load::kLoaded : Load::kWriteFailed;
}

// An ASCII byte, a stray or an overlong byte starts none.
size_t utf8_length(const std::string& text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so none of them
  // counts as a lead byte.
  size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  unsigned char second = byte(at + 1);
  // The second byte settles what the lead leaves open: ED A0 80 has the right shape but encodes
  // the surrogate U+D800, so it gives 0.
  bool overlong_or_surrogate = (lead == 0xE0 && second < 0xA0) ||
                               (lead == 0xED && second > 0x9F) ||
                               (lead == 0xF0 && second < 0x90) ||
                               (lead == 0xF4 && second > 0x8F);
  return overlong_or_surrogate ? 0 : length;
}

namespace {

bool stands_for_itself(unsigned char byte, bool first) {
  if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '%') return false;
  if (host::is_reserved_in_file_name(byte)) return false;
  return !(first && (byte == '.' || byte == '-'));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string show_name(const std::string& bytes) {
  // parse_name turns this into one space, not back into an empty string.
  if (bytes.empty()) return "%20";
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    size_t character = byte >= 0x80 ? utf8_length(bytes, i) : 0;
    if (character > 0) {
      out.append(bytes, i, character);
      i += character;
      continue;
    }
    if (byte < 0x80 && stands_for_itself(byte, i == 0)) {
      out += bytes[i];
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      out += escaped;
    }
    ++i;
  }
  return out;
}

std::string parse_name(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes 'A', while "%4" at the end and "%4G" are
    // copied unchanged.
    int high = i + 2 < text.size() && text[i] == '%' ? hex_value(text[i + 1]) : -1;
    int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    if (low >= 0) {
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

size_t character_count(const std::string& text) {
  size_t count = 0;
  // The count goes up once per step, whether the step is a whole character or one stray byte.
  for (size_t i = 0; i < text.size(); ++count) {
    size_t character = utf8_length(text, i);
    i += character > 0 ? character : 1;
  }
  return count;
}

}  // namespace rules

// The parts of the host layer that every system shares, built on the
// system's own calls.
#include "host/host.h"

#include <cerrno>
#include <cstdio>

namespace host {

namespace {

std::string percent(unsigned char byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%%%02X", byte);
  return text;
}

// Bytes that some system's file names cannot hold, and % itself, which
// starts an escape.
bool is_reserved(unsigned char byte) {
  if (byte < 0x20 || byte == 0x7F) return true;
  for (char reserved : std::string("%/\\:*?\"<>|")) {
    if (byte == static_cast<unsigned char>(reserved)) return true;
  }
  return false;
}

// The length of the well-formed UTF-8 character at name[at] (no overlong
// form, no surrogate, nothing past U+10FFFF), or 0.
size_t utf8_length(const std::string& name, size_t at) {
  unsigned char lead = static_cast<unsigned char>(name[at]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                  : lead >= 0xE0 && lead <= 0xEF               ? 3
                  : lead >= 0xF0 && lead <= 0xF4               ? 4
                                                                : 0;
  if (length == 0 || at + length > name.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(name[at + i]) & 0xC0) != 0x80) return 0;
  }
  unsigned char second = static_cast<unsigned char>(name[at + 1]);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return length;
}

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

bool is_device_name(const std::string& name) {
  // Windows reads the name up to its first dot, without trailing spaces.
  std::string stem = upper_ascii(name.substr(0, name.find('.')));
  stem.erase(stem.find_last_not_of(' ') + 1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (stem == device) return true;
  }
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  std::string number = stem.substr(3);
  // COM0 to COM9, and COM with a superscript 1, 2 or 3 (in UTF-8).
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') ||
         number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string host_file_name(const std::string& sam_name) {
  if (sam_name.empty()) return "%20";
  std::string out;
  for (size_t at = 0; at < sam_name.size();) {
    unsigned char byte = static_cast<unsigned char>(sam_name[at]);
    size_t length = utf8_length(sam_name, at);
    bool first = at == 0;
    bool last = at + 1 == sam_name.size();
    bool escaped = length == 0 || is_reserved(byte) ||
                   (first && (byte == '.' || byte == '-' || is_device_name(sam_name))) ||
                   (last && (byte == '.' || byte == ' '));
    if (escaped) {
      out += percent(byte);
      ++at;
    } else {
      out.append(sam_name, at, length);
      at += length;
    }
  }
  return out;
}

bool read_whole_file(Handle file, std::vector<uint8_t>* bytes, uint64_t most) {
  constexpr uint64_t kPiece = 1 << 20;
  uint64_t size = 0;
  if (!file_size(file, &size)) return false;
  bytes->clear();
  bytes->reserve(static_cast<size_t>(size < most ? size : most));
  for (;;) {
    // One byte past `most` shows a file that runs past it.
    uint64_t room = most - bytes->size();
    uint64_t want = room < kPiece ? room + 1 : kPiece;
    size_t at = bytes->size();
    bytes->resize(at + static_cast<size_t>(want));
    long got = read_at(file, bytes->data() + at, static_cast<long>(want), at);
    if (got < 0) return false;
    bytes->resize(at + static_cast<size_t>(got));
    if (bytes->size() > most) {
      bytes->clear();
      errno = EFBIG;
      return false;
    }
    if (got == 0) return true;
  }
}

bool copy_bytes(Handle source, uint64_t from, uint64_t length, Handle target,
                uint64_t to) {
  constexpr long kPiece = 1 << 16;
  std::vector<uint8_t> piece(kPiece);
  for (uint64_t done = 0; done < length;) {
    long want = static_cast<long>(length - done < kPiece ? length - done : kPiece);
    long got = read_at(source, piece.data(), want, from + done);
    if (got < 0) return false;
    if (got == 0) break;  // the file grew shorter: what there is
    if (write_at(target, piece.data(), got, to + done) != got) return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace host

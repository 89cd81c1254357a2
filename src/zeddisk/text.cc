/*
 * Matches shell patterns against names and writes bytes as JSON strings; both work on plain byte
 * strings and keep no state between calls. A match walks pattern and name side by side, hands a
 * bracket to a helper that also says where the pattern goes on, and calls itself for what follows
 * a star. The whole name must be used up for a match.
 */
#include "zeddisk/text.h"

#include <cstdio>
#include <string>

#include "rules/name.h"

namespace zeddisk {

namespace {

// Matches a bracket expression at pattern[at] (just behind '[') against one
// byte; sets *next behind its ']'. False at an unclosed bracket.
bool bracket_matches(const std::string& pattern, size_t at, unsigned char byte,
                     size_t* next, bool* matched) {
  bool negate = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
  if (negate) ++at;
  bool found = false;
  size_t i = at;
  // A ']' first in the bracket stands for itself.
  for (; i < pattern.size() && (pattern[i] != ']' || i == at); ++i) {
    unsigned char low = static_cast<unsigned char>(pattern[i]);
    unsigned char high = low;
    // A range needs a character other than ']' behind the dash, so in [a-] the dash stands for
    // itself, while [a-c] sets low to a and high to c.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = static_cast<unsigned char>(pattern[i + 2]);
      i += 2;
    }
    if (byte >= low && byte <= high) found = true;
  }
  if (i >= pattern.size()) return false;
  *next = i + 1;
  *matched = found != negate;
  return true;
}

bool match_from(const std::string& pattern, size_t p, const std::string& name, size_t n) {
  while (p < pattern.size()) {
    char c = pattern[p];
    if (c == '*') {
      // The star takes nothing at first, then one byte more each time: for *E against ELITE the
      // rest of the pattern matches only at the last E.
      for (size_t rest = n; rest <= name.size(); ++rest) {
        if (match_from(pattern, p + 1, name, rest)) return true;
      }
      return false;
    }
    if (n >= name.size()) return false;
    if (c == '?') {
      ++p;
    } else if (c == '[') {
      size_t next = 0;
      bool matched = false;
      if (bracket_matches(pattern, p + 1, static_cast<unsigned char>(name[n]), &next,
                          &matched)) {
        if (!matched) return false;
        p = next;
      } else {
        if (name[n] != '[') return false;  // an unclosed '[' is itself
        ++p;
      }
    } else {
      if (c != name[n]) return false;
      ++p;
    }
    ++n;
  }
  return n == name.size();
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name) {
  return match_from(pattern, 0, name, 0);
}

bool has_wildcard(const std::string& text) {
  return text.find_first_of("*?[") != std::string::npos;
}

std::string json_string(const std::string& bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char text[8];
      std::snprintf(text, sizeof text, "\\u%04x", byte);
      out += text;
    } else if (byte < 0x80) {
      out += c;
    } else if (size_t length = rules::utf8_length(bytes, i)) {
      out.append(bytes, i, length);
      i += length - 1;
    } else {
      // Two UTF-8 bytes for a code from 80h to FFh: E9h becomes C3h A9h.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out + "\"";
}

}  // namespace zeddisk

#include "content/basic.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "content/keywords.h"

namespace content {

namespace {

// A decimal number as typed; false when it is out of a double's range.
// A library without from_chars for floating point (libc++ before 17, and
// so the WebAssembly build's) has strtod, in the C locale here.
bool parse_decimal(const std::string& digits, double* value) {
#if !defined(__cpp_lib_to_chars)
  errno = 0;
  *value = std::strtod(digits.c_str(), nullptr);
  return errno != ERANGE;
#else
  auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
  return parsed.ec != std::errc::result_out_of_range;
#endif
}

constexpr uint8_t kNumberMark = 0x0E;  // then the five hidden bytes
constexpr int kHiddenBytes = 5;
constexpr uint8_t kLineEnd = 0x0D;
constexpr uint8_t kProgramEnd = 0xFF;  // where a line number would begin
constexpr int kLineHeaderBytes = 4;
constexpr long kLastSamLine = 65279;  // FFh where a line number would begin ends the program
constexpr long kLastZxLine = 65535;   // a Spectrum program ends where its length says
constexpr size_t kLongestBody = 65534;  // the length counts the 0Dh too
// A line still not given back after this many escapes is escaped whole.
constexpr int kEscapeRounds = 64;
constexpr long kLowestExponent = 63;  // 1e-64 the editor refuses (and 1e-064 hangs it)

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void put_escape(std::string& out, uint8_t byte) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  out += escape;
}

// The Sam's characters that are not ASCII, as UTF-8: the pound, the
// copyright sign and the block graphics (80h, all blank, stays an escape).
// Its up arrow (5Eh) is written ^, as typed, and read either way.
struct Glyph {
  uint8_t byte;
  const char* utf8;
};
constexpr Glyph kGlyphs[] = {
    {0x60, "\xC2\xA3"},     {0x7F, "\xC2\xA9"},     {0x81, "\xE2\x96\x9D"}, {0x82, "\xE2\x96\x98"},
    {0x83, "\xE2\x96\x80"}, {0x84, "\xE2\x96\x97"}, {0x85, "\xE2\x96\x90"}, {0x86, "\xE2\x96\x9A"},
    {0x87, "\xE2\x96\x9C"}, {0x88, "\xE2\x96\x96"}, {0x89, "\xE2\x96\x9E"}, {0x8A, "\xE2\x96\x8C"},
    {0x8B, "\xE2\x96\x9B"}, {0x8C, "\xE2\x96\x84"}, {0x8D, "\xE2\x96\x9F"}, {0x8E, "\xE2\x96\x99"},
    {0x8F, "\xE2\x96\x88"}, {0x5E, "\xE2\x86\x91"},
};
constexpr size_t kWrittenGlyphs = sizeof kGlyphs / sizeof *kGlyphs - 1;  // all but the arrow

const char* glyph_of(uint8_t byte) {
  for (size_t i = 0; i < kWrittenGlyphs; ++i) {
    if (kGlyphs[i].byte == byte) return kGlyphs[i].utf8;
  }
  return nullptr;
}

void put_text_byte(std::string& out, uint8_t byte) {
  if (const char* glyph = glyph_of(byte)) {
    out += glyph;
  } else if (byte == '\\') {
    out += "\\\\";
  } else if (byte >= 0x20 && byte <= 0x7E) {
    out += static_cast<char>(byte);
  } else {
    put_escape(out, byte);
  }
}

// The token at body[at] and its length in bytes (0 for none).
Token token_at(Dialect dialect, const uint8_t* body, size_t at, size_t size, size_t* length) {
  *length = 0;
  Token token;
  if (dialect == Dialect::kSam && body[at] == kSamFunctionPrefix) {
    if (at + 1 >= size) return {};
    token = {body[at + 1], true};
  } else {
    token = {body[at], false};
  }
  if (!keyword_spelling(dialect, token)) return {};
  *length = token.two_bytes ? 2 : 1;
  return token;
}

// How LIST spaces a token, and how the tokeniser reads the spaces back: a
// statement keyword gets a space before it (the tokeniser drops one typed
// there) and after it; a function gets one after it unless an operator or
// a separator follows; the operators <>, <= and >= get none.
enum class Spacing { kStatement, kFunction, kSymbol };

Spacing spacing_of(Dialect dialect, Token token) {
  if (dialect == Dialect::kSam) {
    if (!token.two_bytes) return Spacing::kStatement;
    return token.code >= 0x81 && token.code <= 0x83 ? Spacing::kSymbol : Spacing::kFunction;
  }
  if (token.code >= 0xC7 && token.code <= 0xC9) return Spacing::kSymbol;
  return token.code <= 0xC6 ? Spacing::kFunction : Spacing::kStatement;
}

bool is_rem(Dialect dialect, Token token) {
  return !token.two_bytes && token.code == (dialect == Dialect::kSam ? kSamRem : kZxRem);
}

bool is_bin(Dialect dialect, Token token) {
  return dialect == Dialect::kSam ? token.two_bytes && token.code == kSamBin
                                  : token.code == kZxBin;
}

// ---- The tokeniser.

// The 0Eh and five bytes the editor adds after a name it will look up: a
// DEF FN parameter's value, the DEF FN an FN calls, the DEF PROC a name
// calls. `at` is where it goes in the body; the last two are filled once
// the whole program is known.
struct Slot {
  enum Kind { kParameter, kFunction, kProcedure, kDefinition } kind;  // the last adds nothing
  size_t at;
  std::string name;  // lower case
};
constexpr uint8_t kFunctionSlot = 0xFE;   // twice, then the DEF FN's place
constexpr uint8_t kProcedureSlot = 0xFD;  // twice, then the DEF PROC line's place
constexpr uint8_t kNotFound = 0xFF;

struct LineTokeniser {
  LineTokeniser(Dialect dialect, const std::string& text) : dialect(dialect), text(text) {}
  Dialect dialect;
  const std::string& text;
  size_t at = 0;
  std::string out;
  std::string reason;
  // Where SAM's IF, ELSE and THEN tokens went, for the choice of short or long.
  std::vector<size_t> if_else_then;
  size_t typed_space = std::string::npos;  // where a space typed outside strings went
  // A name that begins a statement calls a procedure; DEF FN's parameters
  // and FN's name are followed by slots too (see add_slots).
  bool statement_start = true;
  enum class DefFn { kNone, kName, kOpen, kParameters } def_fn = DefFn::kNone;
  bool fn_name = false;
  std::vector<Slot> slots;

  bool fail(const std::string& why) {
    reason = why;
    return false;
  }

  // Reads `\xHH` or `\\` at `at`.
  bool escape(uint8_t* byte) {
    if (text.compare(at, 2, "\\\\") == 0) {
      *byte = '\\';
      at += 2;
      return true;
    }
    unsigned value = 0;
    bool hex = at + 4 <= text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
               std::from_chars(text.data() + at + 2, text.data() + at + 4, value, 16).ptr ==
                   text.data() + at + 4;
    if (!hex) return fail("a backslash begins an escape: \\xHH (two hex digits) or \\\\");
    *byte = static_cast<uint8_t>(value);
    at += 4;
    return true;
  }

  // One character of text that is kept as typed.
  bool literal() {
    char c = text[at];
    uint8_t byte;
    if (c == '\\') {
      if (!escape(&byte)) return false;
      out += static_cast<char>(byte);
      return true;
    }
    for (const Glyph& glyph : kGlyphs) {
      size_t length = std::strlen(glyph.utf8);
      if (text.compare(at, length, glyph.utf8) == 0) {
        out += static_cast<char>(glyph.byte);
        at += length;
        return true;
      }
    }
    auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code > 0x7E) {
      char why[96];
      std::snprintf(why, sizeof why,
                    "byte %02Xh is not a character a program holds as text: write it as \\x%02X",
                    code, code);
      return fail(why);
    }
    out += c;
    ++at;
    return true;
  }

  bool rest_literal() {
    while (at < text.size()) {
      if (!literal()) return false;
    }
    return true;
  }

  bool string() {
    out += '"';
    ++at;
    while (at < text.size()) {
      if (text[at] == '"') {
        out += '"';
        ++at;
        return true;
      }
      if (!literal()) return false;
    }
    return true;  // a string left open runs to the end of the line, as stored
  }

  bool number(bool binary) {
    size_t start = at;
    double value = 0;
    if (binary) {
      while (at < text.size() && (text[at] == '0' || text[at] == '1')) {
        value = value * 2 + (text[at] - '0');
        ++at;
      }
    } else {
      while (at < text.size() && is_digit(text[at])) ++at;
      if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && is_digit(text[at])) ++at;
      }
      if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t digits = at + 1;
        bool below = digits < text.size() && text[digits] == '-';
        if (digits < text.size() && (text[digits] == '+' || below)) ++digits;
        if (digits < text.size() && is_digit(text[digits])) {
          long exponent = 0;
          for (at = digits; at < text.size() && is_digit(text[at]); ++at) {
            exponent = std::min(exponent * 10 + (text[at] - '0'), kLowestExponent + 1);
          }
          if (below && exponent > kLowestExponent && dialect == Dialect::kSam) {
            return fail("the Sam's editor takes no exponent below -63: " +
                        text.substr(start, at - start));
          }
        }
      }
      if (!parse_decimal(text.substr(start, at - start), &value)) return fail("number too big: " + text.substr(start, at - start));
    }
    out.append(text, start, at - start);
    return hidden(value, text.substr(start, at - start));
  }

  // The hidden form after a number's text, unless an escaped one follows.
  bool hidden(double value, const std::string& typed) {
    if (text.compare(at, 4, "\\x0E") == 0 || text.compare(at, 4, "\\x0e") == 0) return true;
    uint8_t five[kHiddenBytes];
    if (!hidden_number(value, five)) return fail("number too big: " + typed);
    out += static_cast<char>(kNumberMark);
    out.append(reinterpret_cast<const char*>(five), kHiddenBytes);
    return true;
  }

  // The word at `at` and how far it runs.
  size_t word_end(size_t from) const {
    size_t end = from;
    while (end < text.size() && is_word_char(text[end])) ++end;
    return end;
  }

  std::string upper_of(size_t from, size_t end) const {
    std::string word;
    for (size_t i = from; i < end; ++i) word += upper(text[i]);
    return word;
  }

  // The keyword at `at`, the longest spelling first: two words (one space
  // or none between), a word and $, a word. *end is where it stops.
  Token keyword(size_t* end) const {
    size_t first_end = word_end(at);
    std::string first = upper_of(at, first_end);
    size_t second = first_end < text.size() && text[first_end] == ' ' ? first_end + 1 : first_end;
    if (second < text.size()) {
      size_t second_end = text[second] == '#' ? second + 1 : word_end(second);
      if (second_end > second) {
        Token both = find_keyword(dialect, first + upper_of(second, second_end));
        if (both.code >= 0 && both.two_words) {
          *end = second_end;
          return both;
        }
      }
    }
    if (first_end < text.size() && text[first_end] == '$') {
      Token with_dollar = find_keyword(dialect, first + "$");
      if (with_dollar.code >= 0) {
        *end = first_end + 1;
        return with_dollar;
      }
    }
    *end = first_end;
    return find_keyword(dialect, first);
  }

  void emit(Token token) {
    if (spacing_of(dialect, token) == Spacing::kStatement && !out.empty() &&
        typed_space == out.size() - 1) {
      out.pop_back();
      typed_space = std::string::npos;
    }
    if (dialect == Dialect::kSam && !token.two_bytes &&
        (token.code == kSamLongIf || token.code == kSamLongElse || token.code == kSamThen)) {
      if_else_then.push_back(out.size());
    }
    if (token.two_bytes) out += static_cast<char>(kSamFunctionPrefix);
    out += static_cast<char>(token.code);
  }

  // A name, and the slot after it when the editor adds one. A name that
  // an escape follows keeps the bytes the escapes give.
  void name(size_t end) {
    bool starts = statement_start;
    DefFn was = def_fn;
    bool after_fn = fn_name;
    statement_start = fn_name = false;
    def_fn = was == DefFn::kName ? DefFn::kOpen : was == DefFn::kParameters ? was : DefFn::kNone;
    if (dialect != Dialect::kSam) {
      out.append(text, at, end - at);
      at = end;
      return;
    }
    if ((was == DefFn::kParameters || after_fn || was == DefFn::kName) && end < text.size() &&
        text[end] == '$') {
      ++end;
    }
    std::string lower;
    for (size_t i = at; i < end; ++i) lower += static_cast<char>(std::tolower(text[i]));
    out.append(text, at, end - at);
    at = end;
    if (at < text.size() && text[at] == '\\') return;
    if (was == DefFn::kName) {
      slots.push_back({Slot::kDefinition, out.size(), lower});
    } else if (was == DefFn::kParameters) {
      slots.push_back({Slot::kParameter, out.size(), lower});
    } else if (after_fn) {
      slots.push_back({Slot::kFunction, out.size(), lower});
    } else if (starts && was == DefFn::kNone && !assigned()) {
      slots.push_back({Slot::kProcedure, out.size(), lower});
    }
  }

  // A name that `=` follows is assigned to (the Sam asks for LET, but the
  // text means no procedure).
  bool assigned() const {
    size_t next = text.find_first_not_of(' ', at);
    return next != std::string::npos && (text[next] == '=' || text[next] == '$');
  }

  bool word() {
    size_t end;
    Token token = keyword(&end);
    if (token.code < 0) {
      name(end);
      return true;
    }
    emit(token);
    at = end;
    statement_start = !token.two_bytes && (token.code == kSamThen || token.code == kSamLongElse);
    fn_name = dialect == Dialect::kSam && token.two_bytes && token.code == kSamFn;
    def_fn = dialect == Dialect::kSam && !token.two_bytes && token.code == kSamDefFn
                 ? DefFn::kName
                 : DefFn::kNone;
    if (at < text.size() && text[at] == ' ') ++at;
    if (is_rem(dialect, token)) return rest_literal();
    if (is_bin(dialect, token) && at < text.size() && (text[at] == '0' || text[at] == '1')) {
      return number(true);
    }
    return true;
  }

  bool symbol() {
    if (text.compare(at, 2, "<>") == 0 || text.compare(at, 2, "<=") == 0 ||
        text.compare(at, 2, ">=") == 0) {
      emit(find_keyword(dialect, text.substr(at, 2)));
      at += 2;
      return true;
    }
    return literal();
  }

  // Short IF where THEN follows before the next IF; an ELSE takes the kind
  // of the IF before it on the line, the long one when there is none.
  void choose_if_else() {
    bool last_if_short = false;
    for (size_t i = 0; i < if_else_then.size(); ++i) {
      auto& code = reinterpret_cast<unsigned char&>(out[if_else_then[i]]);
      if (code == kSamLongIf) {
        bool short_if = false;
        for (size_t j = i + 1; j < if_else_then.size(); ++j) {
          auto next = static_cast<unsigned char>(out[if_else_then[j]]);
          if (next == kSamLongIf) break;
          if (next == kSamThen) {
            short_if = true;
            break;
          }
        }
        if (short_if) code = kSamShortIf;
        last_if_short = short_if;
      } else if (code == kSamLongElse && last_if_short) {
        code = kSamShortElse;
      }
    }
  }

  // What a character other than a name does to the statement, to DEF FN's
  // brackets and commas, and to FN's name; spaces do nothing.
  void punctuation(char c) {
    if (c == ' ') return;
    if (def_fn == DefFn::kOpen && c == '(') {
      def_fn = DefFn::kParameters;
    } else if (def_fn != DefFn::kParameters || c != ',') {
      def_fn = DefFn::kNone;
    }
    statement_start = c == ':';
    fn_name = false;
  }

  bool hex() {
    size_t start = at++;
    double value = 0;
    while (at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]))) {
      char digit = text[at];
      value = value * 16 + (is_digit(digit) ? digit - '0' : upper(digit) - 'A' + 10);
      ++at;
    }
    out.append(text, start, at - start);
    return hidden(value, text.substr(start, at - start));
  }

  bool run() {
    while (at < text.size()) {
      char c = text[at];
      bool going;
      if (c == '"') {
        punctuation(c);
        going = string();
      } else if (is_letter(c)) {
        going = word();
      } else if (is_digit(c) || (c == '.' && at + 1 < text.size() && is_digit(text[at + 1]))) {
        punctuation(c);
        going = number(false);
      } else if (c == '&' && dialect == Dialect::kSam && at + 1 < text.size() &&
                 std::isxdigit(static_cast<unsigned char>(text[at + 1]))) {
        punctuation(c);
        going = hex();
      } else if (c == '<' || c == '>') {
        punctuation(c);
        going = symbol();
      } else if (c == ' ') {
        punctuation(c);
        typed_space = out.size();
        out += ' ';
        ++at;
        going = true;
      } else {
        punctuation(c);
        going = literal();
      }
      if (!going) return false;
    }
    choose_if_else();
    add_slots();
    if (out.size() > kLongestBody) return fail("the line is longer than 65534 bytes");
    return true;
  }

  // The slots go in from the left, as the editor makes room for each: a
  // parameter's five bytes are those the room was made from, the line's
  // bytes after the one following the name (FFh past its end).
  void add_slots() {
    size_t moved = 0;
    for (Slot& slot : slots) {
      slot.at += moved;
      if (slot.kind == Slot::kDefinition) continue;
      std::string after = out.substr(slot.at) + static_cast<char>(kLineEnd) + std::string(6, '\xff');
      std::string five = slot.kind == Slot::kParameter ? after.substr(1, kHiddenBytes)
                                                       : std::string(kHiddenBytes, '\0');
      if (slot.kind == Slot::kFunction) five[0] = five[1] = static_cast<char>(kFunctionSlot);
      if (slot.kind == Slot::kProcedure) five[0] = five[1] = static_cast<char>(kProcedureSlot);
      out.insert(slot.at, static_cast<char>(kNumberMark) + five);
      moved += 1 + kHiddenBytes;
    }
  }
};

bool tokenise_body(Dialect dialect, const std::string& text, std::string* body,
                   std::string* reason, std::vector<Slot>* slots = nullptr) {
  LineTokeniser tokeniser(dialect, text);
  bool done = tokeniser.run();
  *body = std::move(tokeniser.out);
  *reason = std::move(tokeniser.reason);
  if (slots) *slots = std::move(tokeniser.slots);
  return done;
}

// ---- The places the slots of FN and of a procedure's call hold.

constexpr long kProgramAddress = 23765;  // where SAM BASIC's program begins
constexpr long kLowestAddress = 16384;

// An address as the slots hold it: the page with bit 7 set, the offset
// into section C.
std::string slot_place(size_t offset, bool with_page = true) {
  long above_rom = kProgramAddress + static_cast<long>(offset) - kLowestAddress;
  uint16_t in_c = static_cast<uint16_t>(above_rom % 16384 + 0x8000);
  std::string place;
  if (with_page) place += static_cast<char>(0x80 | (above_rom / 16384));
  place += static_cast<char>(in_c & 0xFF);
  place += static_cast<char>(in_c >> 8);
  return place;
}

// What the editor finds for each name: a DEF FN's place is the byte after
// its name, a procedure's the start of the line that opens with its DEF
// PROC. A name not found keeps FFh and what the search was last at: the
// last DEF FN's name, the last line's length.
struct Resolver {
  std::map<std::string, std::string> functions, procedures;
  std::string function_missing = std::string(1, static_cast<char>(kNotFound)) + '\0' + '\0';
  std::string procedure_missing = function_missing;

  void fill(std::string& body, const std::vector<Slot>& slots) const {
    for (const Slot& slot : slots) {
      if (slot.kind != Slot::kFunction && slot.kind != Slot::kProcedure) continue;
      const auto& names = slot.kind == Slot::kFunction ? functions : procedures;
      auto found = names.find(slot.name);
      const std::string& place =
          found != names.end() ? found->second
                               : slot.kind == Slot::kFunction ? function_missing : procedure_missing;
      body.replace(slot.at + 3, 3, place);
    }
  }
};

// The name at body[at] (lower case, $ included) and where it ends.
std::string name_at(const uint8_t* body, size_t size, size_t* at) {
  std::string name;
  while (*at < size && is_word_char(static_cast<char>(body[*at]))) {
    name += static_cast<char>(std::tolower(body[(*at)++]));
  }
  if (!name.empty() && *at < size && body[*at] == '$') name += static_cast<char>(body[(*at)++]);
  return name;
}

Resolver resolver_of(const uint8_t* program, size_t size) {
  Resolver resolver;
  for (size_t line = 0; line + kLineHeaderBytes <= size && program[line] != kProgramEnd;) {
    size_t length = program[line + 2] | program[line + 3] << 8;
    const uint8_t* body = program + line + kLineHeaderBytes;
    size_t end = std::min(length, size - line - kLineHeaderBytes);
    resolver.procedure_missing = std::string(1, static_cast<char>(kNotFound)) +
                                 static_cast<char>(program[line + 2]) +
                                 static_cast<char>(program[line + 3]);
    if (end > 0 && body[0] == kSamDefProc) {
      size_t at = 1;
      std::string name = name_at(body, end, &at);
      if (!name.empty()) resolver.procedures.emplace(name, slot_place(line));
    }
    bool in_string = false;
    for (size_t i = 0; i < end; ++i) {
      uint8_t byte = body[i];
      if (byte == '"') in_string = !in_string;
      if (in_string || byte == '"') continue;
      if (byte == kNumberMark) i += kHiddenBytes;
      if (byte == kSamFunctionPrefix) ++i;
      if (byte == kSamRem) break;
      if (byte != kSamDefFn) continue;
      size_t at = i + 1;
      while (at < end && body[at] == ' ') ++at;
      size_t start = at;
      std::string name = name_at(body, end, &at);
      if (name.empty()) continue;
      size_t offset = line + kLineHeaderBytes;
      resolver.functions.emplace(name, slot_place(offset + at));
      resolver.function_missing =
          std::string(1, static_cast<char>(kNotFound)) + slot_place(offset + start, false);
    }
    if (length == 0) break;
    line += kLineHeaderBytes + length;
  }
  return resolver;
}

// ---- The listing.

// True when what follows a function is written against it: an operator,
// a separator, a bracket after the functions LIST writes against theirs.
bool ends_function(Dialect dialect, Token function, const uint8_t* body, size_t at, size_t size) {
  static const std::string kAgainst = "+-*/^=<>),;'";
  if (kAgainst.find(static_cast<char>(body[at])) != std::string::npos) return true;
  // LIST writes these against their bracket, and those that take no
  // argument against whatever follows, but a name.
  static const std::string kBracketed = {0x3D, 0x41, 0x4A, 0x4C, 0x4D, 0x50};  // POINT ... STRING$
  static const std::string kNoArgument = {0x3B, 0x3C, 0x3E, 0x40, 0x44, 0x45,
                                          0x46, 0x47, 0x48, 0x4B};  // PI, RND, ... INKEY$
  if (dialect == Dialect::kSam && function.two_bytes) {
    auto code = static_cast<char>(function.code);
    if (body[at] == '(' && kBracketed.find(code) != std::string::npos) return true;
    if (kNoArgument.find(code) != std::string::npos &&
        !is_word_char(static_cast<char>(body[at]))) {
      return true;
    }
  }
  size_t length;
  Token token = token_at(dialect, body, at, size, &length);
  return length > 0 && spacing_of(dialect, token) == Spacing::kSymbol;
}

// The argument bytes a control code takes: the colours one, AT and TAB two.
int code_arguments(uint8_t byte) {
  if (byte >= 0x10 && byte <= 0x15) return 1;
  return byte == 0x16 || byte == 0x17 ? 2 : 0;
}

// The body as text; each byte marked in `escaped` is written as an escape
// and read as nothing else. *hidden gets where the hidden numbers begin.
// Without `codes`, a control code and its arguments are left out, as LIST
// leaves them (a colour takes effect, a cursor moves); *coded says so.
std::string list_body(Dialect dialect, const uint8_t* body, size_t size,
                      const std::vector<bool>& escaped, std::vector<size_t>* hidden,
                      bool codes = true, bool* coded = nullptr) {
  std::string out;
  bool in_string = false;
  bool in_rem = false;
  bool added_space = false;  // the last character is a space LIST adds
  bool after_code = false;   // no space is added before a keyword after a code
  size_t number_end = 0;     // the end of a hidden number written as escapes
  for (size_t i = 0; i < size;) {
    uint8_t byte = body[i];
    bool mark = byte == kNumberMark && i + kHiddenBytes < size && !in_string && !in_rem;
    if (mark && escaped[i]) number_end = i + 1 + kHiddenBytes;
    if (byte < 0x20 && !mark && i >= number_end) {
      if (coded) *coded = true;
      if (!codes) {
        i += 1 + code_arguments(byte);
        after_code = true;
        continue;
      }
    }
    size_t before = out.size();
    bool code = byte < 0x20 && !mark && i >= number_end;
    if (escaped[i]) {
      put_escape(out, byte);
      ++i;
    } else if (in_rem || in_string) {
      put_text_byte(out, byte);
      if (byte == '"') in_string = false;
      ++i;
    } else if (byte == '"') {
      in_string = true;
      out += '"';
      ++i;
    } else if (mark) {
      hidden->push_back(i);
      i += 1 + kHiddenBytes;
      continue;
    } else {
      size_t length;
      Token token = token_at(dialect, body, i, size, &length);
      if (length == 0) {
        put_text_byte(out, byte);
        ++i;
      } else {
        Spacing spacing = spacing_of(dialect, token);
        // A space stored before a statement keyword is written with the
        // one LIST adds, which the tokeniser drops.
        if (spacing == Spacing::kStatement && !out.empty() && !after_code &&
            !(added_space && out.back() == ' ')) {
          out += ' ';
        }
        out += keyword_spelling(dialect, token);
        i += length;
        in_rem = is_rem(dialect, token);
        added_space = i < size && (spacing == Spacing::kStatement ||
                                   (spacing == Spacing::kFunction &&
                                    !ends_function(dialect, token, body, i, size)));
        if (added_space) out += ' ';  // the space the tokeniser drops
        after_code = false;
        continue;
      }
    }
    if (out.size() != before) added_space = false;
    after_code = code;
  }
  return out;
}

// The byte to escape next: the first the text does not give back (or the
// last unescaped one before it), the whole hidden number it lies in.
void escape_next(const std::string& again, const uint8_t* body, size_t size,
                 const std::vector<size_t>& hidden, std::vector<bool>* escaped) {
  size_t first = 0;
  while (first < size && first < again.size() &&
         static_cast<uint8_t>(again[first]) == body[first]) {
    ++first;
  }
  if (first >= size) first = size - 1;
  while (first > 0 && (*escaped)[first]) --first;
  for (size_t start : hidden) {
    if (first >= start && first <= start + kHiddenBytes) {
      for (size_t i = start; i <= start + kHiddenBytes; ++i) (*escaped)[i] = true;
      return;
    }
  }
  (*escaped)[first] = true;
}

// The line as text that tokenises back to its bytes; with `codes` false,
// the same text less its control codes.
std::string list_line(Dialect dialect, const uint8_t* body, size_t size, const Resolver& resolver,
                      bool codes, bool* coded) {
  std::vector<bool> escaped(size, false);
  for (int round = 0;; ++round) {
    std::vector<size_t> hidden;
    std::string text = list_body(dialect, body, size, escaped, &hidden);
    std::string again, reason;
    std::vector<Slot> slots;
    bool done = tokenise_body(dialect, text, &again, &reason, &slots);
    if (done) resolver.fill(again, slots);
    if (done && again.compare(0, std::string::npos, reinterpret_cast<const char*>(body), size) == 0) {
      return list_body(dialect, body, size, escaped, &hidden, codes, coded);
    }
    if (round == kEscapeRounds) {
      escaped.assign(size, true);
    } else {
      escape_next(again, body, size, hidden, &escaped);
    }
  }
}

std::string line_damage(long number, const char* what) {
  char text[96];
  std::snprintf(text, sizeof text, "line %ld %s", number, what);
  return text;
}

// The line number at the start of a line of text; false when there is none.
bool line_number(const std::string& line, size_t* at, long* number) {
  while (*at < line.size() && line[*at] == ' ') ++(*at);
  size_t start = *at;
  *number = 0;
  for (; *at < line.size() && is_digit(line[*at]); ++(*at)) {
    *number = std::min(*number * 10 + (line[*at] - '0'), kLastZxLine + 1);
  }
  if (*at == start) return false;
  if (*at < line.size() && line[*at] == ' ') ++(*at);
  return true;
}

// A line of the program being built.
struct ProgramLine {
  std::string body;
  std::vector<Slot> slots;
  int text_line = 0;
};

// The lines in order of their numbers, each slot filled once every line
// has its place.
void assemble(const std::map<long, ProgramLine>& lines, Dialect dialect, std::string* program) {
  std::vector<size_t> bodies;
  for (const auto& [number, line] : lines) {
    size_t length = line.body.size() + 1;
    *program += static_cast<char>(number >> 8);
    *program += static_cast<char>(number);
    *program += static_cast<char>(length);
    *program += static_cast<char>(length >> 8);
    bodies.push_back(program->size());
    *program += line.body;
    *program += static_cast<char>(kLineEnd);
  }
  if (dialect != Dialect::kSam) return;
  Resolver resolver =
      resolver_of(reinterpret_cast<const uint8_t*>(program->data()), program->size());
  size_t index = 0;
  for (const auto& entry : lines) {
    std::string body = entry.second.body;
    resolver.fill(body, entry.second.slots);
    program->replace(bodies[index++], body.size(), body);
  }
}

// Text as people have it: a byte-order mark dropped, CR and CRLF line ends
// taken as LF, a tab as a space.
std::string as_lines(const std::string& given) {
  size_t from = given.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string text;
  for (size_t i = from; i < given.size(); ++i) {
    char c = given[i];
    if (c == '\r') {
      if (i + 1 < given.size() && given[i + 1] == '\n') ++i;
      c = '\n';
    }
    text += c == '\t' ? ' ' : c;
  }
  return text;
}

// The bytes kept after the end marker, as lines of escapes that begin
// with a backslash, 32 bytes a line.
constexpr size_t kTrailerBytesPerLine = 32;

void list_trailer(const uint8_t* bytes, size_t size, Listing* listing) {
  listing->trailer_bytes = size;
  for (size_t at = 0; at < size; at += kTrailerBytesPerLine) {
    for (size_t i = at; i < size && i < at + kTrailerBytesPerLine; ++i) {
      put_escape(listing->text, bytes[i]);
    }
    listing->text += '\n';
  }
}

bool trailer_bytes(const std::string& line, std::string* trailer) {
  size_t end = line.find_last_not_of(' ') + 1;
  for (size_t at = 0; at < end; at += 4) {
    unsigned value = 0;
    bool hex = at + 4 <= end && (line[at + 1] == 'x' || line[at + 1] == 'X') &&
               std::from_chars(line.data() + at + 2, line.data() + at + 4, value, 16).ptr ==
                   line.data() + at + 4;
    if (line[at] != '\\' || !hex) return false;
    *trailer += static_cast<char>(value);
  }
  return true;
}

}  // namespace

std::string sam_cleared_variables() {
  // Each letter's chain empty (FFFFh), then the four graphics variables:
  // a link, the name's length and its last letters, the value.
  static const uint8_t kPredefined[] = {
      0x19, 0x00, 0x03, 0x00, 0xFF, 0xFF, 0x02, 0x08, 0x00, 0x6F, 0x73, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x02, 0xFF, 0xFF, 0x72, 0x67, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x02, 0x08, 0x00, 0x6F, 0x73, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0x72, 0x67, 0x00, 0x00, 0x00, 0x01, 0x00,
  };
  std::string variables(kSamClearedNumericBytes - sizeof kPredefined, '\xff');
  variables.append(reinterpret_cast<const char*>(kPredefined), sizeof kPredefined);
  return variables + std::string(kSamGapBytes, '\0');
}

bool hidden_number(double value, uint8_t* five) {
  double size = std::fabs(value);
  if (value == std::floor(value) && size <= 65535) {
    uint32_t stored = value < 0 ? static_cast<uint32_t>(65536 + value) : static_cast<uint32_t>(value);
    five[0] = 0;
    five[1] = value < 0 ? 0xFF : 0x00;
    five[2] = static_cast<uint8_t>(stored);
    five[3] = static_cast<uint8_t>(stored >> 8);
    five[4] = 0;
    return true;
  }
  int exponent;
  double fraction = std::frexp(size, &exponent);  // 0.5 <= fraction < 1
  uint64_t mantissa = static_cast<uint64_t>(std::llround(std::ldexp(fraction, 32)));
  if (mantissa >> 32) {
    mantissa >>= 1;
    ++exponent;
  }
  if (exponent > 127 || !std::isfinite(value)) return false;
  if (exponent < -127) return hidden_number(0, five);  // too small: zero
  five[0] = static_cast<uint8_t>(0x80 + exponent);
  five[1] = static_cast<uint8_t>(((mantissa >> 24) & 0x7F) | (value < 0 ? 0x80 : 0));
  five[2] = static_cast<uint8_t>(mantissa >> 16);
  five[3] = static_cast<uint8_t>(mantissa >> 8);
  five[4] = static_cast<uint8_t>(mantissa);
  return true;
}

Listing list_program(const uint8_t* program, size_t size, Dialect dialect, bool codes) {
  Listing listing;
  Resolver resolver = dialect == Dialect::kSam ? resolver_of(program, size) : Resolver{};
  size_t at = 0;
  long previous = -1;
  while (at < size) {
    if (dialect == Dialect::kSam && program[at] == kProgramEnd) {
      list_trailer(program + at + 1, size - at - 1, &listing);
      break;
    }
    if (at + kLineHeaderBytes > size) {
      listing.damage = "the program ends inside a line's number and length";
      break;
    }
    long number = program[at] << 8 | program[at + 1];
    size_t length = program[at + 2] | program[at + 3] << 8;
    const uint8_t* body = program + at + kLineHeaderBytes;
    if (length == 0 || at + kLineHeaderBytes + length > size) {
      listing.damage = line_damage(number, "runs past the end of the program");
      break;
    }
    if (body[length - 1] != kLineEnd) {
      listing.damage = line_damage(number, "does not end where its length says");
      break;
    }
    char number_text[16];
    std::snprintf(number_text, sizeof number_text, "%5ld", number);
    listing.text += number_text;
    bool coded = false;
    if (length > 1) listing.text += ' ' + list_line(dialect, body, length - 1, resolver, codes, &coded);
    listing.text += '\n';
    if (coded) ++listing.coded_lines;
    if (at > 0 && number <= previous && listing.unordered_lines++ == 0) {
      listing.first_unordered = number;
    }
    previous = number;
    at += kLineHeaderBytes + length;
  }
  return listing;
}

Tokenised tokenise_program(const std::string& given, Dialect dialect) {
  Tokenised result;
  std::string text = as_lines(given);
  std::map<long, ProgramLine> lines;
  std::string trailer;
  size_t start = 0;
  int text_line = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++text_line;
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    auto refuse = [&](const std::string& why, long number = -1) {
      result.text_line = text_line;
      result.basic_line = number;
      result.reason = why;
      return result;
    };
    size_t at = 0;
    long number;
    if (line[0] == '\\' && dialect == Dialect::kSam) {
      if (!trailer_bytes(line, &trailer)) {
        return refuse("a line of bytes kept after the program holds escapes \\xHH alone");
      }
      continue;
    }
    if (!line_number(line, &at, &number)) return refuse("a line begins with its number");
    long last = dialect == Dialect::kSam ? kLastSamLine : kLastZxLine;
    if (number > last) return refuse("a line number is " + std::to_string(last) + " at most");
    std::string what = "text line " + std::to_string(text_line) + ": line " + std::to_string(number);
    auto earlier = lines.find(number);
    if (line.find_first_not_of(' ', at) == std::string::npos && earlier != lines.end()) {
      result.notes.push_back(what + " alone deletes the line " + std::to_string(number) +
                             " of text line " + std::to_string(earlier->second.text_line) +
                             ", as the Sam's editor does");
      lines.erase(earlier);
      continue;
    }
    ProgramLine made;
    made.text_line = text_line;
    std::string reason;
    if (!tokenise_body(dialect, line.substr(at), &made.body, &reason, &made.slots)) {
      return refuse(reason, number);
    }
    if (earlier != lines.end()) {
      result.notes.push_back(what + " replaces the one of text line " +
                             std::to_string(earlier->second.text_line) +
                             ", as the Sam's editor does");
    }
    lines[number] = std::move(made);
  }
  assemble(lines, dialect, &result.program);
  if (dialect == Dialect::kSam) result.program += static_cast<char>(kProgramEnd) + trailer;
  return result;
}

}  // namespace content

#include "content/basic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void put_escape(std::string& out, uint8_t byte) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  out += escape;
}

void put_text_byte(std::string& out, uint8_t byte) {
  if (byte == '\\') {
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
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
        if (digits < text.size() && is_digit(text[digits])) {
          at = digits;
          while (at < text.size() && is_digit(text[at])) ++at;
        }
      }
      if (!parse_decimal(text.substr(start, at - start), &value)) return fail("number too big: " + text.substr(start, at - start));
    }
    out.append(text, start, at - start);
    // An escaped hidden form stands for itself.
    if (text.compare(at, 4, "\\x0E") == 0 || text.compare(at, 4, "\\x0e") == 0) return true;
    uint8_t five[kHiddenBytes];
    if (!hidden_number(value, five)) return fail("number too big: " + text.substr(start, at - start));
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

  bool word() {
    size_t end;
    Token token = keyword(&end);
    if (token.code < 0) {
      out.append(text, at, end - at);
      at = end;
      return true;
    }
    emit(token);
    at = end;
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

  bool run() {
    while (at < text.size()) {
      char c = text[at];
      bool going;
      if (c == '"') {
        going = string();
      } else if (is_letter(c)) {
        going = word();
      } else if (is_digit(c) || (c == '.' && at + 1 < text.size() && is_digit(text[at + 1]))) {
        going = number(false);
      } else if (c == '<' || c == '>') {
        going = symbol();
      } else if (c == ' ') {
        typed_space = out.size();
        out += ' ';
        ++at;
        going = true;
      } else {
        going = literal();
      }
      if (!going) return false;
    }
    choose_if_else();
    if (out.size() > kLongestBody) return fail("the line is longer than 65534 bytes");
    return true;
  }
};

bool tokenise_body(Dialect dialect, const std::string& text, std::string* body,
                   std::string* reason) {
  LineTokeniser tokeniser(dialect, text);
  bool done = tokeniser.run();
  *body = std::move(tokeniser.out);
  *reason = std::move(tokeniser.reason);
  return done;
}

// ---- The listing.

// True when what follows a function is written against it: an operator,
// a separator, the end of the statement.
bool ends_function(Dialect dialect, const uint8_t* body, size_t at, size_t size) {
  static const std::string kAgainst = "+-*/^=<>),;:'";
  if (kAgainst.find(static_cast<char>(body[at])) != std::string::npos) return true;
  size_t length;
  Token token = token_at(dialect, body, at, size, &length);
  return length > 0 && spacing_of(dialect, token) == Spacing::kSymbol;
}

// The body as text; each byte marked in `escaped` is written as an escape
// and read as nothing else. *hidden gets where the hidden numbers begin.
std::string list_body(Dialect dialect, const uint8_t* body, size_t size,
                      const std::vector<bool>& escaped, std::vector<size_t>* hidden) {
  std::string out;
  bool in_string = false;
  bool in_rem = false;
  for (size_t i = 0; i < size;) {
    uint8_t byte = body[i];
    if (escaped[i]) {
      put_escape(out, byte);
      ++i;
      continue;
    }
    if (in_rem || in_string) {
      put_text_byte(out, byte);
      if (byte == '"') in_string = false;
      ++i;
      continue;
    }
    if (byte == '"') {
      in_string = true;
      out += '"';
      ++i;
      continue;
    }
    if (byte == kNumberMark && i + kHiddenBytes < size) {
      hidden->push_back(i);
      i += 1 + kHiddenBytes;
      continue;
    }
    size_t length;
    Token token = token_at(dialect, body, i, size, &length);
    if (length == 0) {
      put_text_byte(out, byte);
      ++i;
      continue;
    }
    Spacing spacing = spacing_of(dialect, token);
    if (spacing == Spacing::kStatement && !out.empty() && out.back() != ' ') out += ' ';
    out += keyword_spelling(dialect, token);
    i += length;
    in_rem = is_rem(dialect, token);
    if (i < size && (spacing == Spacing::kStatement ||
                     (spacing == Spacing::kFunction && !ends_function(dialect, body, i, size)))) {
      out += ' ';  // the space the tokeniser drops
    }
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

std::string list_line(Dialect dialect, const uint8_t* body, size_t size) {
  std::vector<bool> escaped(size, false);
  for (int round = 0;; ++round) {
    std::vector<size_t> hidden;
    std::string text = list_body(dialect, body, size, escaped, &hidden);
    std::string again, reason;
    if (tokenise_body(dialect, text, &again, &reason) &&
        again.compare(0, std::string::npos, reinterpret_cast<const char*>(body), size) == 0) {
      return text;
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

Listing list_program(const uint8_t* program, size_t size, Dialect dialect) {
  Listing listing;
  size_t at = 0;
  while (at < size) {
    if (dialect == Dialect::kSam && program[at] == kProgramEnd) break;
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
    if (length > 1) listing.text += ' ' + list_line(dialect, body, length - 1);
    listing.text += '\n';
    at += kLineHeaderBytes + length;
  }
  return listing;
}

Tokenised tokenise_program(const std::string& text, Dialect dialect) {
  Tokenised result;
  size_t start = 0;
  int text_line = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++text_line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    auto refuse = [&](const std::string& why) {
      result.text_line = text_line;
      result.reason = why;
      return result;
    };
    size_t at = 0;
    long number;
    if (!line_number(line, &at, &number)) return refuse("a line begins with its number");
    long last = dialect == Dialect::kSam ? kLastSamLine : kLastZxLine;
    if (number > last) return refuse("a line number is " + std::to_string(last) + " at most");
    std::string body, reason;
    if (!tokenise_body(dialect, line.substr(at), &body, &reason)) return refuse(reason);
    size_t length = body.size() + 1;
    result.program += static_cast<char>(number >> 8);
    result.program += static_cast<char>(number);
    result.program += static_cast<char>(length);
    result.program += static_cast<char>(length >> 8);
    result.program += body;
    result.program += static_cast<char>(kLineEnd);
  }
  if (dialect == Dialect::kSam) result.program += static_cast<char>(kProgramEnd);
  return result;
}

}  // namespace content

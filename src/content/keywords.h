// The keyword tables: each token's spelling as LIST prints it.
#pragma once

#include <string>


namespace content {

enum class Dialect {
  kSam,  // SAM BASIC: one-byte tokens 85h..FEh, FFh and a byte 3Bh..84h
  kZx,   // the Spectrum's: one-byte tokens A5h..FFh
};

constexpr int kSamFunctionPrefix = 0xFF;  // a SAM token FFh, then 3Bh..84h
constexpr int kSamFirstFunction = 0x3B;
constexpr int kSamLastFunction = 0x84;
constexpr int kSamFirstKeyword = 0x85;
constexpr int kSamLastKeyword = 0xFE;
constexpr int kZxFirstKeyword = 0xA5;

// A token's code: the byte after FFh for SAM's functions (two_bytes), else
// the one byte.
struct Token {
  int code = -1;  // -1: no token
  bool two_bytes = false;
  bool two_words = false;  // GO TO, ON ERROR, OPEN #: one space or none between
};

// The spelling of a token, or null for a code that has none.
const char* keyword_spelling(Dialect dialect, Token token);

// The token whose spelling, its spaces left out, is the word (upper case,
// spaces left out); -1 in code when none. INK gives SAM's PEN, as the
// editor stores it.
Token find_keyword(Dialect dialect, const std::string& word);

// SAM's tokens that the tokeniser chooses between.
constexpr int kSamLongIf = 0xD7;
constexpr int kSamShortIf = 0xD8;
constexpr int kSamLongElse = 0xD9;
constexpr int kSamShortElse = 0xDA;
constexpr int kSamThen = 0x8D;
constexpr int kSamRem = 0xB7;
constexpr int kSamBin = 0x43;  // after FFh
constexpr int kSamFn = 0x42;   // after FFh
constexpr int kSamDefFn = 0xC8;
constexpr int kSamDefProc = 0xCA;
constexpr int kZxRem = 0xEA;
constexpr int kZxBin = 0xC4;

}  // namespace content

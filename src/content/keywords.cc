/*
 * Translates between token codes and keyword spellings for both dialects. From code to spelling it
 * indexes constant arrays by the code's distance from the first one; from spelling to code it
 * searches maps built from those same arrays, with the spaces taken out of the keys. A null array
 * entry is a code without a keyword: it gets no key, and its byte is then listed as plain text.
 */
#include "content/keywords.h"

#include <map>

namespace content {

namespace {

// FFh 3Bh .. FFh 84h.
const char* const kSamFunctions[] = {
    "PI",     "RND",    "POINT",  "FREE",   "LENGTH", "ITEM",    "ATTR",   "FN",
    "BIN",    "XMOUSE", "YMOUSE", "XPEN",   "YPEN",   "RAMTOP",  nullptr,  "INSTR",
    "INKEY$", "SCREEN$", "MEM$",  nullptr,  "PATH$",  "STRING$", nullptr,  nullptr,
    "SIN",    "COS",    "TAN",    "ASN",    "ACS",    "ATN",     "LN",     "EXP",
    "ABS",    "SGN",    "SQR",    "INT",    "USR",    "IN",      "PEEK",   "DPEEK",
    "DVAR",   "SVAR",   "BUTTON", "EOF",    "PTR",    nullptr,   "UDG",    nullptr,
    "LEN",    "CODE",   "VAL$",   "VAL",    "TRUNC$", "CHR$",    "STR$",   "BIN$",
    "HEX$",   "USR$",   nullptr,  "NOT",    nullptr,  nullptr,   nullptr,  "MOD",
    "DIV",    "BOR",    nullptr,  "BAND",   "OR",     "AND",     "<>",     "<=",
    ">=",     nullptr,
};

// 85h .. FEh.
const char* const kSamKeywords[] = {
    "USING",    "WRITE",    "AT",        "TAB",         "OFF",      "WHILE",    "UNTIL",
    "LINE",     "THEN",     "TO",        "STEP",        "DIR",      "FORMAT",   "ERASE",
    "MOVE",     "SAVE",     "LOAD",      "MERGE",       "VERIFY",   "OPEN",     "CLOSE",
    "CIRCLE",   "PLOT",     "LET",       "BLITZ",       "BORDER",   "CLS",      "PALETTE",
    "PEN",      "PAPER",    "FLASH",     "BRIGHT",      "INVERSE",  "OVER",     "FATPIX",
    "CSIZE",    "BLOCKS",   "MODE",      "GRAB",        "PUT",      "BEEP",     "SOUND",
    "NEW",      "RUN",      "STOP",      "CONTINUE",    "CLEAR",    "GO TO",    "GO SUB",
    "RETURN",   "REM",      "READ",      "DATA",        "RESTORE",  "PRINT",    "LPRINT",
    "LIST",     "LLIST",    "DUMP",      "FOR",         "NEXT",     "PAUSE",    "DRAW",
    "DEFAULT",  "DIM",      "INPUT",     "RANDOMIZE",   "DEF FN",   "DEF KEYCODE",
    "DEF PROC", "END PROC", "RENUM",     "DELETE",      "REF",      "COPY",     nullptr,
    "KEYIN",    "LOCAL",    "LOOP IF",   "DO",          "LOOP",     "EXIT IF",  "IF",
    "IF",       "ELSE",     "ELSE",      "END IF",      "KEY",      "ON ERROR", "ON",
    "GET",      "OUT",      "POKE",      "DPOKE",       "RENAME",   "CALL",     "ROLL",
    "SCROLL",   "SCREEN",   "DISPLAY",   "BOOT",        "LABEL",    "FILL",     "WINDOW",
    "AUTO",     "POP",      "RECORD",    "DEVICE",      "PROTECT",  "HIDE",     "ZAP",
    "POW",      "BOOM",     "ZOOM",      nullptr,       nullptr,    nullptr,    nullptr,
    nullptr,    nullptr,    nullptr,     nullptr,
};

// A5h .. FFh.
const char* const kZxKeywords[] = {
    "RND",     "INKEY$",  "PI",       "FN",      "POINT",   "SCREEN$", "ATTR",   "AT",
    "TAB",     "VAL$",    "CODE",     "VAL",     "LEN",     "SIN",     "COS",    "TAN",
    "ASN",     "ACS",     "ATN",      "LN",      "EXP",     "INT",     "SQR",    "SGN",
    "ABS",     "PEEK",    "IN",       "USR",     "STR$",    "CHR$",    "NOT",    "BIN",
    "OR",      "AND",     "<=",       ">=",      "<>",      "LINE",    "THEN",   "TO",
    "STEP",    "DEF FN",  "CAT",      "FORMAT",  "MOVE",    "ERASE",   "OPEN #", "CLOSE #",
    "MERGE",   "VERIFY",  "BEEP",     "CIRCLE",  "INK",     "PAPER",   "FLASH",  "BRIGHT",
    "INVERSE", "OVER",    "OUT",      "LPRINT",  "LLIST",   "STOP",    "READ",   "DATA",
    "RESTORE", "NEW",     "BORDER",   "CONTINUE", "DIM",    "REM",     "FOR",    "GO TO",
    "GO SUB",  "INPUT",   "LOAD",     "LIST",    "LET",     "PAUSE",   "NEXT",   "POKE",
    "PRINT",   "PLOT",    "RUN",      "SAVE",    "RANDOMIZE", "IF",    "CLS",    "DRAW",
    "CLEAR",   "RETURN",  "COPY",
};

// These check counts only: 3Bh to 84h needs 74 entries, 85h to FEh needs 122. Two entries swapped
// would still compile and give both codes the wrong word.
static_assert(sizeof kSamFunctions / sizeof *kSamFunctions == kSamLastFunction - kSamFirstFunction + 1);
static_assert(sizeof kSamKeywords / sizeof *kSamKeywords == kSamLastKeyword - kSamFirstKeyword + 1);
static_assert(sizeof kZxKeywords / sizeof *kZxKeywords == 0x100 - kZxFirstKeyword);

// The tokeniser joins two typed words before it searches, so GO TO and GOTO both meet the key
// GOTO, and OPEN # meets OPEN#.
std::string without_spaces(const char* spelling) {
  std::string word;
  for (const char* c = spelling; *c; ++c) {
    if (*c != ' ') word += *c;
  }
  return word;
}

// Becomes the token's two_words flag, without which the tokeniser refuses a match made by joining
// two words: IN K must not be read as INK.
bool has_space(const char* spelling) { return std::string(spelling).find(' ') != std::string::npos; }

using Table = std::map<std::string, Token>;

Table sam_table() {
  Table table;
  for (int code = kSamFirstFunction; code <= kSamLastFunction; ++code) {
    const char* spelling = kSamFunctions[code - kSamFirstFunction];
    // No function spelling holds a space, so two_words is false throughout.
    if (spelling) table[without_spaces(spelling)] = {code, true, false};
  }
  // The first of IF's and ELSE's two codes stands for both here.
  for (int code = kSamLastKeyword; code >= kSamFirstKeyword; --code) {
    const char* spelling = kSamKeywords[code - kSamFirstKeyword];
    // Going down lets the lower code overwrite the higher: IF is at D7h and D8h and ends as D7h.
    // The tokeniser counts on getting the long forms here, since it looks for those when it later
    // chooses the short ones.
    if (spelling) table[without_spaces(spelling)] = {code, false, has_space(spelling)};
  }
  // A1h is PEN in the array, so INK typed in a SAM program is stored as PEN and lists as PEN.
  table["INK"] = {0xA1, false, false};
  return table;
}

Table zx_table() {
  Table table;
  for (int code = kZxFirstKeyword; code <= 0xFF; ++code) {
    const char* spelling = kZxKeywords[code - kZxFirstKeyword];
    // No null test is needed, as this array has no gaps, and no spelling occurs twice, so the
    // order of the loop does not matter.
    table[without_spaces(spelling)] = {code, false, has_space(spelling)};
  }
  return table;
}

}  // namespace

// Null means no keyword, for a code out of range as well as for a gap; callers must test for it
// before using the spelling.
const char* keyword_spelling(Dialect dialect, Token token) {
  if (dialect == Dialect::kZx) {
    if (token.two_bytes || token.code < kZxFirstKeyword || token.code > 0xFF) return nullptr;
    return kZxKeywords[token.code - kZxFirstKeyword];
  }
  // The flag decides which array a code belongs to: 3Bh after the prefix is PI, at index 0, while
  // 3Bh alone is a semicolon, lies below the first keyword and gives null.
  if (token.two_bytes) {
    if (token.code < kSamFirstFunction || token.code > kSamLastFunction) return nullptr;
    return kSamFunctions[token.code - kSamFirstFunction];
  }
  if (token.code < kSamFirstKeyword || token.code > kSamLastKeyword) return nullptr;
  return kSamKeywords[token.code - kSamFirstKeyword];
}

// The match is exact, so the word must come in upper case and without spaces. A miss gives a
// default Token, which the tokeniser knows by its negative code.
Token find_keyword(Dialect dialect, const std::string& word) {
  // Both maps are built on the first call, whichever dialect it asks for, and are only read
  // afterwards.
  static const Table sam = sam_table();
  static const Table zx = zx_table();
  const Table& table = dialect == Dialect::kSam ? sam : zx;
  auto found = table.find(word);
  return found == table.end() ? Token{} : found->second;
}

}  // namespace content

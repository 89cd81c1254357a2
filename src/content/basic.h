// BASIC programs as text and back: SAM BASIC, and the Spectrum's BASIC of
// the +D files.
//
// A program is a run of lines: the number (2 bytes, high byte first), the
// length of the rest (2 bytes, low byte first), the body, 0Dh. Keywords are
// tokens; every number typed is followed by 0Eh and five bytes of its value,
// which a listing leaves out and the tokeniser computes again.
//
// The text form is what LIST shows, spacing included, the Sam's pound,
// copyright sign and block graphics in UTF-8, with escapes for the rest:
// `\xHH` is the byte HH wherever it stands (a control code, a byte no
// character has, a token or a hidden number the text could not otherwise
// give back) and `\\` is a backslash. A listing is checked line by line by
// tokenising it again; where the plain form would not give the same bytes
// (a hidden number that is not the value typed, a slot the program filled
// in, a token against a name, an IF of the other kind), the bytes it would
// miss are written as escapes, so that every program, damaged or odd,
// lists to text that tokenises back to the same bytes.
//
// The tokeniser stores what the Sam's editor stores for the same typed
// text: after a DEF FN parameter, an FN's name and a name that calls a
// procedure, 0Eh and five bytes (a slot) that the editor fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "content/keywords.h"

namespace content {

struct Listing {
  std::string text;    // one line of text for each program line
  std::string damage;  // empty when the whole program was listed
  int coded_lines = 0;       // lines that hold control codes
  size_t trailer_bytes = 0;  // bytes after the end marker, listed as escapes
  int unordered_lines = 0;   // numbers not above the line's before, which
  long first_unordered = -1; // put sorts as the editor does
};

// Lists the program (the bytes before its variables). With `codes`, a
// control code is an escape, as everything the text could not otherwise
// give back; without, it is left out, with its arguments, as LIST leaves
// it. Bytes after SAM BASIC's end marker follow the lines as lines of
// escapes that begin with a backslash.
Listing list_program(const uint8_t* program, size_t size, Dialect dialect, bool codes = true);

struct Tokenised {
  std::string program;  // the lines, and the end marker FFh for SAM BASIC
  int text_line = 0;    // when refused: the line of text (from 1)
  long basic_line = -1; // and the BASIC line's number, when it has one
  std::string reason;   // empty when every line tokenised
  std::vector<std::string> notes;  // each line replaced or deleted
};

// Tokenises a text program as the Sam's editor takes lines typed: sorted
// by number, a repeated number replacing the line, a number alone deleting
// it. Refused at the first line that does not tokenise.
Tokenised tokenise_program(const std::string& text, Dialect dialect);

// The variables SAM BASIC saves after a program once they are cleared
// (CLEAR, NEW, or a program just typed): the numeric variables (the table
// of the letters, and XOS, YOS, XRG and YRG), then the 512-byte gap that it
// keeps free for new ones; no string variables.
constexpr size_t kSamClearedNumericBytes = 92;
constexpr size_t kSamGapBytes = 512;
std::string sam_cleared_variables();

// The five hidden bytes of a number's value; false when it is too big.
bool hidden_number(double value, uint8_t* five);

}  // namespace content

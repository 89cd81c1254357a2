// Wildcards matched against whole names, and JSON strings. How a name is
// printed and read back is rules/name.h.
#pragma once

#include <string>

namespace zeddisk {

// True when the shell wildcard (*, ?, [...] with ranges and ! or ^) matches
// the whole name. Bytes compare as they are, case included.
bool wildcard_match(const std::string& pattern, const std::string& name);

// True when the text holds a wildcard character.
bool has_wildcard(const std::string& text);

// A track as the user counts it: "track 5" on side 0, "side 1 track 5
// (code 133)" on side 1 (its code the byte a chain or an entry holds); a
// code of no track as "track 90".
std::string track_words(int code);

// The same for a column: "5" on side 0, "1:5" on side 1, the code of no
// track as it is.
std::string track_column(int code);

// A JSON string literal of the text: a whole UTF-8 character as it is, any
// other byte above 7Fh as the character of that code (Latin-1), so that the
// literal is valid UTF-8 whatever the bytes.
std::string json_string(const std::string& bytes);

}  // namespace zeddisk

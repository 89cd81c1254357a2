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

// A JSON string literal of the text: a whole UTF-8 character as it is, any
// other byte above 7Fh as the character of that code (Latin-1), so that the
// literal is valid UTF-8 whatever the bytes.
std::string json_string(const std::string& bytes);

}  // namespace zeddisk

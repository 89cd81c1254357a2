// Names between the disk and the host: a disk name as a host file name,
// wildcards matched against whole names, and JSON strings.
#pragma once

#include <string>

namespace zeddisk {

// The host name a disk name is written under: bytes that cannot stand in a
// host name (/, NUL, control bytes, a leading . or -) as %XX, and % itself,
// so that the form can be read back; an empty name is %20.
std::string host_name(const std::string& name);

// The disk name a host name stands for: each %XX back to its byte, the
// rest as it is.
std::string name_from_host_name(const std::string& shown);

// True when the shell wildcard (*, ?, [...] with ranges and ! or ^) matches
// the whole name. Bytes compare as they are, case included.
bool wildcard_match(const std::string& pattern, const std::string& name);

// True when the text holds a wildcard character.
bool has_wildcard(const std::string& text);

// A JSON string literal of the bytes, each byte above 7Fh as the character
// of that code (Latin-1), so that any name makes valid UTF-8.
std::string json_string(const std::string& bytes);

}  // namespace zeddisk

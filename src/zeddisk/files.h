// zeddisk's host files: a file copied off the disk appears under its name
// only once it is whole, and never over another file unless asked.
#pragma once

#include <string>

#include "pc/machine.h"

namespace zeddisk {

// True when a copy may be written at path: it does not exist, or `force`;
// never when it is the disk image itself. Says why not.
bool may_write_host_file(const pc::Machine& machine, const std::string& path, bool force);

// Writes the bytes under a temporary name beside path, makes them durable
// and only then gives them path's name: over an existing file only with
// `force`. False (and said) on a failure, which leaves no file behind.
bool write_host_file(const std::string& path, const std::string& bytes, bool force);

}  // namespace zeddisk

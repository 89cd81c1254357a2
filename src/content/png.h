// Pictures as PNG files: 8-bit RGB, no interlacing, through libpng.
#pragma once

#include <string>

#include "content/screen.h"

namespace content {

// False (with libpng's reason) when the picture cannot be encoded.
bool encode_png(const Picture& picture, std::string* png, std::string* reason);

}  // namespace content

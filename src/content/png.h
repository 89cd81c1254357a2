// Pictures as PNG files through libpng: 8-bit indexed colour (a Sam
// screen has 128 colours at most), or RGB for a picture of more than 256.
#pragma once

#include <string>

#include "content/screen.h"

namespace content {

// False (with libpng's reason) when the picture cannot be encoded.
bool encode_png(const Picture& picture, std::string* png, std::string* reason);

}  // namespace content

// A build without libpng: pictures cannot be encoded.
#include "content/png.h"

namespace content {

bool encode_png(const Picture&, std::string* png, std::string* reason) {
  png->clear();
  *reason = "this build of zeddisk has no PNG library; a build with libpng draws screens";
  return false;
}

}  // namespace content

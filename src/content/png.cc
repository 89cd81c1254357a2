/*
 * Encodes a picture in memory as a PNG. encode_png first tries to give each pixel a palette index,
 * then encode_rows sends the rows through libpng, whose output callback appends them to the
 * caller's string. One Encoding on encode_png's stack serves both the write and the error
 * callback, so it must outlive the writer. After a libpng error encode_rows returns false, and
 * encode_png destroys the writer before it hands over the reason.
 */
#include "content/png.h"

#include <png.h>

#include <unordered_map>
#include <vector>

namespace content {

namespace {

struct Encoding {
  std::string* png;
  std::string reason;
};

void append(png_structp writer, png_bytep data, png_size_t length) {
  auto* encoding = static_cast<Encoding*>(png_get_io_ptr(writer));
  encoding->png->append(reinterpret_cast<const char*>(data), length);
}

void flush(png_structp) {}

// libpng reports an error by a long jump back into encode_rows, whose
// frame holds nothing that needs destroying.
void on_error(png_structp writer, png_const_charp message) {
  auto* encoding = static_cast<Encoding*>(png_get_error_ptr(writer));
  encoding->reason = message;
  png_longjmp(writer, 1);
}

void on_warning(png_structp, png_const_charp) {}

// A picture of at most 256 colours (a Sam's palette has 128) as one byte
// a pixel and a palette; false when it has more.
struct Indexed {
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;
};

// The 257th distinct colour stops the scan, so an index fits in a byte. The result is then half
// filled, and encode_png passes a null pointer in its place to choose RGB.
bool index_colours(const Picture& picture, Indexed* indexed) {
  std::unordered_map<uint32_t, uint8_t> index_of;
  size_t count = static_cast<size_t>(picture.width) * picture.height;
  indexed->pixels.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* rgb = &picture.rgb[i * 3];
    uint32_t colour = static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
    auto found = index_of.find(colour);
    if (found == index_of.end()) {
      if (indexed->palette.size() == 256) return false;
      found = index_of.emplace(colour, static_cast<uint8_t>(indexed->palette.size())).first;
      indexed->palette.push_back({rgb[0], rgb[1], rgb[2]});
    }
    indexed->pixels[i] = found->second;
  }
  return true;
}

bool encode_rows(png_structp writer, png_infop info, const Picture& picture,
                 const Indexed* indexed) {
  if (setjmp(png_jmpbuf(writer))) return false;
  png_set_IHDR(writer, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    png_set_PLTE(writer, info, indexed->palette.data(),
                 static_cast<int>(indexed->palette.size()));
  }
  // Screens are a few colours in runs: fast compression keeps them small
  // without libpng's search through every filter for each row.
  png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(writer, 1);
  png_write_info(writer, info);
  // A 256-pixel row takes 256 bytes as indexes and 768 as RGB.
  size_t stride = static_cast<size_t>(picture.width) * (indexed ? 1 : 3);
  const uint8_t* rows = indexed ? indexed->pixels.data() : picture.rgb.data();
  for (int y = 0; y < picture.height; ++y) {
    png_write_row(writer, const_cast<png_bytep>(rows + y * stride));
  }
  png_write_end(writer, info);
  return true;
}

}  // namespace

bool encode_png(const Picture& picture, std::string* png, std::string* reason) {
  // The string holds only this picture's bytes; after a failure it may keep those written before
  // the error.
  png->clear();
  Encoding encoding{png, ""};
  png_structp writer =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoding, on_error, on_warning);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  if (!info) {
    png_destroy_write_struct(&writer, nullptr);
    *reason = "out of memory";
    return false;
  }
  png_set_write_fn(writer, &encoding, append, flush);
  // Declared here and not in encode_rows, so that the long jump passes over no vector waiting to
  // be destroyed.
  Indexed indexed;
  bool few_colours = index_colours(picture, &indexed);
  bool encoded = encode_rows(writer, info, picture, few_colours ? &indexed : nullptr);
  png_destroy_write_struct(&writer, &info);
  if (!encoded) *reason = encoding.reason;
  return encoded;
}

}  // namespace content

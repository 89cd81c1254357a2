#include "content/png.h"

#include <png.h>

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

bool encode_rows(png_structp writer, png_infop info, const Picture& picture) {
  if (setjmp(png_jmpbuf(writer))) return false;
  png_set_write_fn(writer, png_get_io_ptr(writer), append, flush);
  png_set_IHDR(writer, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer, info);
  for (int y = 0; y < picture.height; ++y) {
    auto* row = const_cast<png_bytep>(&picture.rgb[static_cast<size_t>(y) * picture.width * 3]);
    png_write_row(writer, row);
  }
  png_write_end(writer, info);
  return true;
}

}  // namespace

bool encode_png(const Picture& picture, std::string* png, std::string* reason) {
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
  bool encoded = encode_rows(writer, info, picture);
  png_destroy_write_struct(&writer, &info);
  if (!encoded) *reason = encoding.reason;
  return encoded;
}

}  // namespace content

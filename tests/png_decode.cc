/*
 * Decodes a PNG held in memory in stages: collect the chunks, inflate, undo the row filters,
 * expand the palette. decode_png joins the IDAT data before inflating, because one zlib stream may
 * be split over several chunks. unfilter then rebuilds the rows from top to bottom, since a row's
 * prediction can depend on the row above. A failure returns early with error set and ok still
 * false, so a caller has to check ok before it reads pixels through at().
 */
#include "png_decode.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

// The caller must make sure that four bytes exist from at on. The step through uint8_t keeps bytes
// above 0x7F from being sign-extended.
uint32_t big_endian(const std::string& bytes, size_t at) {
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Ties go to left, then up. For left 10, up 20 and up_left 15 the estimate is 15, so up_left wins
// with distance 0.
int paeth(int left, int up, int up_left) {
  int estimate = left + up - up_left;
  int to_left = std::abs(estimate - left);
  int to_up = std::abs(estimate - up);
  int to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return left;
  return to_up <= to_up_left ? up : up_left;
}

bool unfilter(const std::vector<uint8_t>& raw, size_t pixel, std::vector<uint8_t>* out,
              DecodedPng* png) {
  size_t stride = static_cast<size_t>(png->width) * pixel;
  out->assign(stride * png->height, 0);
  for (int y = 0; y < png->height; ++y) {
    // A raw row is one byte longer than an output row: its first byte names the filter.
    const uint8_t* in = &raw[y * (stride + 1)];
    uint8_t* row = &(*out)[y * stride];
    const uint8_t* up = y > 0 ? row - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // The neighbours come from bytes already rebuilt, not from the filtered input, and count as
      // zero outside the picture.
      int a = i >= pixel ? row[i - pixel] : 0;
      int b = up ? up[i] : 0;
      int c = up && i >= pixel ? up[i - pixel] : 0;
      int predicted;
      switch (in[0]) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = paeth(a, b, c); break;
        default: png->error = "unknown filter"; return false;
      }
      // The sum wraps at 256: 200 + 100 is stored as 44.
      row[i] = static_cast<uint8_t>(in[1 + i] + predicted);
    }
  }
  return true;
}

}  // namespace

uint32_t DecodedPng::at(int x, int y) const {
  const uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return static_cast<uint32_t>(pixel[0]) << 16 | pixel[1] << 8 | pixel[2];
}

DecodedPng decode_png(const std::string& file) {
  DecodedPng png;
  if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    png.error = "no PNG signature";
    return png;
  }
  std::string idat, palette;
  bool ended = false, indexed = false;
  // Twelve bytes are the length, type and CRC that surround a chunk's data.
  for (size_t at = 8; at + 12 <= file.size() && !ended;) {
    uint32_t length = big_endian(file, at);
    if (at + 12 + length > file.size()) break;
    std::string type = file.substr(at + 4, 4);
    const auto* typed = reinterpret_cast<const Bytef*>(file.data() + at + 4);
    // The CRC covers the type and the data but not the length field, hence length + 4.
    if (crc32(0, typed, length + 4) != big_endian(file, at + 8 + length)) {
      png.error = "bad CRC in " + type;
      return png;
    }
    if (type == "IHDR") {
      png.width = static_cast<int>(big_endian(file, at + 8));
      png.height = static_cast<int>(big_endian(file, at + 12));
      std::string rest = file.substr(at + 16, 5);
      // The literals contain zero bytes, so their length of 5 must be given.
      indexed = rest == std::string("\x08\x03\x00\x00\x00", 5);
      if (!indexed && rest != std::string("\x08\x02\x00\x00\x00", 5)) {
        png.error = "not 8-bit RGB or indexed without interlacing";
        return png;
      }
    } else if (type == "PLTE") {
      palette = file.substr(at + 8, length);
    } else if (type == "IDAT") {
      idat += file.substr(at + 8, length);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (!ended || png.width == 0) {
    png.error = "no IHDR or IEND";
    return png;
  }
  size_t pixel = indexed ? 1 : 3;
  std::vector<uint8_t> raw(static_cast<size_t>(png.height) * (png.width * pixel + 1));
  uLongf size = raw.size();
  // Inflating to fewer bytes than the rows need is an error too, hence the size check.
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) !=
          Z_OK ||
      size != raw.size()) {
    png.error = "the image data does not inflate to its rows";
    return png;
  }
  std::vector<uint8_t> pixels;
  if (!unfilter(raw, pixel, &pixels, &png)) return png;
  if (!indexed) {
    png.rgb = std::move(pixels);
  } else {
    for (uint8_t index : pixels) {
      // Index 2 needs palette bytes 6 to 8, so at least 9 must be present.
      if (index * 3u + 3 > palette.size()) {
        png.error = "a pixel beyond the palette";
        return png;
      }
      png.rgb.insert(png.rgb.end(), palette.begin() + index * 3, palette.begin() + index * 3 + 3);
    }
  }
  png.ok = true;
  return png;
}

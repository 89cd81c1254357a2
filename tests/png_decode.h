// The tests' own PNG reader, for 8-bit RGB or indexed pictures without
// interlacing: the chunks (their CRCs checked), the IDAT stream inflated by
// zlib, each row's filter undone, the palette looked up. It shares nothing with the program's writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecodedPng {
  bool ok = false;
  std::string error;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  // The colour of pixel (x, y) as 0xRRGGBB.
  uint32_t at(int x, int y) const;
};

DecodedPng decode_png(const std::string& file);

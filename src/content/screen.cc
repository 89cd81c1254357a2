/*
 * Turns the raw bytes of a SAM or Spectrum screen into RGB pixels. Both public draw functions
 * check the length, build a table of sixteen colours for each line and pass it to a painter:
 * draw_attributed for modes 1 and 2 and for the Spectrum screen, draw_packed for modes 3 and 4.
 * Since the table already has the palette and the line interrupts worked in, the painters need to
 * know nothing of either. A rejected screen leaves the picture untouched and fills in the reason.
 */
#include "content/screen.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace content {

namespace {

constexpr int kHeight = 192;
constexpr int kClutEntries = 16;
constexpr size_t kClutBytes = 16;
constexpr size_t kClutGap = 4;  // after each CLUT
constexpr size_t kInterruptBytes = 4;
constexpr uint8_t kTrailerEnd = 0xFF;
constexpr size_t kTrailerBytes = 2 * (kClutBytes + kClutGap) + 1;  // 41
constexpr size_t kBitmapBytes = 6144;  // MODE 1 and 2: 32 bytes a row
constexpr size_t kMode2Attributes = 8192;
constexpr size_t kZxScreenBytes = 6912;

struct LineInterrupt {
  int line;
  int entry;
  uint8_t index[2];  // in the first and the second CLUT
};

// Attribute bits.
constexpr int kInk = 0x07;
constexpr int kPaperShift = 3;
constexpr int kBright = 0x40;
constexpr int kFlash = 0x80;

// The Spectrum's order of the rows: thirds, then character rows, then lines.
size_t mode1_row(int y) {
  return static_cast<size_t>(((y & 0xC0) << 5) + ((y & 0x07) << 8) + ((y & 0x38) << 2));
}

// Checks no bounds: start must have sized the picture first.
void set_pixel(Picture* picture, int x, int y, const uint8_t* rgb) {
  std::memcpy(&picture->rgb[(static_cast<size_t>(y) * picture->width + x) * 3], rgb, 3);
}

void start(Picture* picture, int width) {
  picture->width = width;
  picture->height = kHeight;
  picture->rgb.assign(static_cast<size_t>(width) * kHeight * 3, 0);
}

// Colours 0..15 as RGB for each line, the line interrupts applied. The
// Sam raises a line interrupt as line L ends, so its colour shows from line
// L + 1 down (the ROM stores LINE y of PALETTE ... LINE y as the line
// before the one PLOT's y names: 172 - y).
using LineColours = std::vector<std::array<uint8_t, kClutEntries * 3>>;

LineColours line_colours(const uint8_t* clut, std::vector<LineInterrupt> interrupts,
                         Phase phase) {
  int which = phase == Phase::kFirst ? 0 : 1;
  // A stable sort keeps the file's order within a line, so when two interrupts there change the
  // same entry, the later one wins.
  std::stable_sort(interrupts.begin(), interrupts.end(),
                   [](const LineInterrupt& a, const LineInterrupt& b) { return a.line < b.line; });
  std::array<uint8_t, kClutEntries * 3> colours;
  for (int entry = 0; entry < kClutEntries; ++entry) palette_colour(clut[entry], &colours[entry * 3]);
  LineColours lines(kHeight);
  size_t next = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (; next < interrupts.size() && interrupts[next].line < y; ++next) {
      const LineInterrupt& change = interrupts[next];
      palette_colour(change.index[which], &colours[change.entry * 3]);
    }
    lines[y] = colours;
  }
  return lines;
}

void draw_attributed(const uint8_t* data, int mode, Phase phase, const LineColours& colours,
                     Picture* picture) {
  start(picture, 256);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = data + (mode == 1 ? mode1_row(y) : static_cast<size_t>(y) * 32);
    const uint8_t* attributes = mode == 1 ? data + kBitmapBytes + (y / 8) * 32
                                          : data + kMode2Attributes + static_cast<size_t>(y) * 32;
    for (int column = 0; column < 32; ++column) {
      int attribute = attributes[column];
      // Bright lifts ink and paper together into colours 8..15: attribute 47h gives ink 15 on
      // paper 8.
      int bright = attribute & kBright ? 8 : 0;
      int ink = (attribute & kInk) + bright;
      int paper = ((attribute >> kPaperShift) & kInk) + bright;
      if (attribute & kFlash && phase == Phase::kSecond) std::swap(ink, paper);
      for (int bit = 0; bit < 8; ++bit) {
        int colour = row[column] & (0x80 >> bit) ? ink : paper;
        set_pixel(picture, column * 8 + bit, y, &colours[y][colour * 3]);
      }
    }
  }
}

void draw_packed(const uint8_t* data, int mode, const LineColours& colours, Picture* picture) {
  int bits = mode == 3 ? 2 : 4;
  int per_byte = 8 / bits;
  start(picture, 128 * per_byte);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < picture->width; ++x) {
      uint8_t byte = data[static_cast<size_t>(y) * 128 + x / per_byte];
      // The leftmost pixel sits in the highest bits. In MODE 3 the shifts run 6, 4, 2, 0, so byte
      // 1Bh gives colours 0, 1, 2, 3; in MODE 4 they run 4, 0, and the same byte gives 1, 11.
      int shift = 8 - bits * (x % per_byte + 1);
      int colour = (byte >> shift) & ((1 << bits) - 1);
      set_pixel(picture, x, y, &colours[y][colour * 3]);
    }
  }
}

std::string length_expected(int mode, size_t size) {
  return "a MODE " + std::to_string(mode) + " SCREEN$ is " + std::to_string(screen_bytes(mode)) +
         " bytes, and 4 more for each line interrupt, ending with FFh; this one is " +
         std::to_string(size) + " bytes";
}

}  // namespace

size_t display_bytes(int mode) {
  switch (mode) {
    case 1:
      return kZxScreenBytes;
    case 2:
      // The attributes start at 8192, so the 2048 bytes between them and the bitmap count towards
      // the length but are not drawn.
      return kMode2Attributes + kBitmapBytes;
    case 3:
    case 4:
      return 24576;
    default:
      return 0;
  }
}

size_t screen_bytes(int mode) { return display_bytes(mode) + kTrailerBytes; }

void palette_colour(int index, uint8_t* rgb) {
  static const uint8_t kLevels[8] = {0x00, 0x24, 0x49, 0x6D, 0x92, 0xB6, 0xDB, 0xFF};
  auto bit = [index](int n) { return (index >> n) & 1; };
  // Each channel has two bits of its own, and bit 3 is the lowest bit of all three. Index 8 is
  // thus a dark grey (24h each), and index 34, with bits 5 and 1 set, is red at DBh.
  rgb[0] = kLevels[bit(5) << 2 | bit(1) << 1 | bit(3)];
  rgb[1] = kLevels[bit(6) << 2 | bit(2) << 1 | bit(3)];
  rgb[2] = kLevels[bit(4) << 2 | bit(0) << 1 | bit(3)];
}

bool draw_sam_screen(const uint8_t* data, size_t size, int mode, Phase phase,
                     Picture* picture, std::string* reason) {
  size_t display = display_bytes(mode);
  if (display == 0) {
    *reason = "MODE " + std::to_string(mode) + " is no screen mode (1..4)";
    return false;
  }
  size_t interrupts_at = display + 2 * (kClutBytes + kClutGap);
  // In MODE 4 the interrupts start at 24616, so 24617 bytes hold none and 24625 hold two. The
  // first test must come first: it keeps the unsigned subtraction from wrapping on short data.
  if (size < interrupts_at + 1 || (size - interrupts_at - 1) % kInterruptBytes != 0 ||
      data[size - 1] != kTrailerEnd) {
    *reason = length_expected(mode, size);
    return false;
  }
  uint8_t clut[kClutEntries];
  const uint8_t* first = data + display;
  const uint8_t* second = first + kClutBytes + kClutGap;
  std::memcpy(clut, phase == Phase::kFirst ? first : second, kClutEntries);
  std::vector<LineInterrupt> interrupts;
  // The strict comparison leaves the closing FFh out of the last group.
  for (size_t at = interrupts_at; at + kInterruptBytes < size; at += kInterruptBytes) {
    // A line past the picture is no line interrupt: the bytes are not
    // this mode's.
    if (data[at] >= kHeight) {
      *reason = length_expected(mode, size);
      return false;
    }
    // The mask keeps the entry within the sixteen colours that line_colours overwrites.
    interrupts.push_back({data[at], data[at + 1] & 0x0F, {data[at + 2], data[at + 3]}});
  }
  LineColours colours = line_colours(clut, interrupts, phase);
  if (mode <= 2) {
    draw_attributed(data, mode, phase, colours, picture);
  } else {
    draw_packed(data, mode, colours, picture);
  }
  return true;
}

bool draw_zx_screen(const uint8_t* data, size_t size, Phase phase, Picture* picture,
                    std::string* reason) {
  if (size != kZxScreenBytes) {
    *reason = "a Spectrum screen is 6912 bytes; this one is " + std::to_string(size) + " bytes";
    return false;
  }
  // The eight colours, then bright: blue is bit 0, red bit 1, green bit 2.
  LineColours colours(kHeight);
  for (int colour = 0; colour < kClutEntries; ++colour) {
    uint8_t level = colour >= 8 ? 0xFF : 0xD7;
    uint8_t rgb[3] = {static_cast<uint8_t>(colour & 2 ? level : 0),
                      static_cast<uint8_t>(colour & 4 ? level : 0),
                      static_cast<uint8_t>(colour & 1 ? level : 0)};
    // Every line gets the same colours, as nothing in this format changes them partway down.
    for (int y = 0; y < kHeight; ++y) std::memcpy(&colours[y][colour * 3], rgb, 3);
  }
  draw_attributed(data, 1, phase, colours, picture);
  return true;
}

}  // namespace content

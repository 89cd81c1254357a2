/*
 * Builds test screens from small formulas and works out from the same formulas what colour each
 * pixel must have. One path lays the formulas out as display bytes and appends the palettes and
 * line changes. The other goes from coordinates to a colour number, then to a palette index, then
 * to RGB, and never decodes those bytes. A changed formula therefore reaches both the screen and
 * its expected colours.
 */
#include "screen_fixture.h"

namespace {

int spectrum_row(int y) {  // the offset of display line y in MODE 1
  int third = y / 64, line_in_cell = y % 8, cell_row = (y / 8) % 8;
  return third * 2048 + line_in_cell * 256 + cell_row * 32;
}

uint8_t mode1_bitmap(int y, int column) { return static_cast<uint8_t>(y ^ (column * 3)); }
uint8_t mode1_attribute(int cell_row, int column) {
  return static_cast<uint8_t>((cell_row * 32 + column) * 37);
}
uint8_t mode2_bitmap(int y, int column) { return static_cast<uint8_t>(column * 7 + y); }
uint8_t mode2_attribute(int y, int column) { return static_cast<uint8_t>((y + column) * 11); }
int mode3_colour(int x, int y) { return (x + y / 4) % 4; }
int mode4_colour(int x, int y) { return (x + y) % 16; }

// Ink or paper of an attributed pixel, as a colour 0..15.
int attributed_colour(uint8_t bitmap, uint8_t attribute, int bit, int phase) {
  // Bit 6 brightens ink and paper alike: attribute 0x47 gives ink 15 and paper 8.
  int bright = attribute & 0x40 ? 8 : 0;
  int ink = (attribute & 7) + bright, paper = ((attribute >> 3) & 7) + bright;
  bool set = bitmap & (0x80 >> bit);
  // Bit 7 makes the cell flash, which swaps ink and paper in phase 2.
  if (attribute & 0x80 && phase == 2) set = !set;
  return set ? ink : paper;
}

int colour_of(int mode, int x, int y, int phase) {
  switch (mode) {
    case 1:
      return attributed_colour(mode1_bitmap(y, x / 8), mode1_attribute(y / 8, x / 8), x % 8, phase);
    case 2:
      return attributed_colour(mode2_bitmap(y, x / 8), mode2_attribute(y, x / 8), x % 8, phase);
    case 3:
      return mode3_colour(x, y);
    default:
      return mode4_colour(x, y);
  }
}

}  // namespace

std::string screen_pattern(int mode) {
  std::string display;
  if (mode == 1) {
    display.assign(6912, '\0');
    for (int y = 0; y < 192; ++y) {
      for (int column = 0; column < 32; ++column) {
        display[spectrum_row(y) + column] = static_cast<char>(mode1_bitmap(y, column));
        display[6144 + (y / 8) * 32 + column] = static_cast<char>(mode1_attribute(y / 8, column));
      }
    }
  } else if (mode == 2) {
    // The bitmap ends at 6144 but the attributes start at 8192; the gap between them stays zero.
    display.assign(14336, '\0');
    for (int y = 0; y < 192; ++y) {
      for (int column = 0; column < 32; ++column) {
        display[y * 32 + column] = static_cast<char>(mode2_bitmap(y, column));
        display[8192 + y * 32 + column] = static_cast<char>(mode2_attribute(y, column));
      }
    }
  } else {
    display.assign(24576, '\0');
    int per_byte = mode == 3 ? 4 : 2, bits = 8 / per_byte;
    for (int y = 0; y < 192; ++y) {
      for (int x = 0; x < 128 * per_byte; ++x) {
        int colour = mode == 3 ? mode3_colour(x, y) : mode4_colour(x, y);
        // The leftmost pixel takes the highest bits. In MODE 3, x = 5 goes to byte 1 with shift 8
        // - 2 * 2 = 4. The OR relies on the bytes starting at zero.
        display[y * 128 + x / per_byte] |=
            static_cast<char>(colour << (8 - bits * (x % per_byte + 1)));
      }
    }
  }
  return display;
}

std::string sam_screen(int mode, const std::string& display, const std::vector<int>& first,
                       const std::vector<int>& second, const std::vector<LineChange>& changes) {
  (void)mode;
  std::string screen = display;
  for (int index : first) screen += static_cast<char>(index);
  screen += std::string(4, '\0');
  for (int index : second) screen += static_cast<char>(index);
  screen += std::string(4, '\0');
  for (const LineChange& change : changes) {
    screen += static_cast<char>(change.line);
    screen += static_cast<char>(change.entry);
    screen += static_cast<char>(change.first);
    screen += static_cast<char>(change.second);
  }
  return screen + "\xff";
}

std::vector<int> first_clut() {
  std::vector<int> clut;
  // The step 23 is odd, so the 16 indexes all differ and a mixed-up entry shows as another index.
  // Entry 5 is 118 here.
  for (int i = 0; i < 16; ++i) clut.push_back((i * 23 + 3) % 128);
  return clut;
}

std::vector<int> second_clut() {
  std::vector<int> clut = first_clut();
  clut[5] = 0x7F;
  return clut;
}

uint32_t sam_colour(int index) {
  auto bit = [index](int n) { return (index >> n) & 1; };
  // Scales 0..7 to 0..255, rounded to the nearest: 4 gives 1023 / 7 = 146.
  auto level = [](int v) { return static_cast<uint32_t>((255 * v + 3) / 7); };
  // Each channel has two bits of its own, and bit 3 is the lowest bit of all three. Index 118
  // gives levels 6, 6 and 4, so 0xDBDB92.
  uint32_t red = level(bit(5) * 4 + bit(1) * 2 + bit(3));
  uint32_t green = level(bit(6) * 4 + bit(2) * 2 + bit(3));
  uint32_t blue = level(bit(4) * 4 + bit(0) * 2 + bit(3));
  return red << 16 | green << 8 | blue;
}

uint32_t expected_pixel(int mode, int x, int y, int phase, const std::vector<LineChange>& changes) {
  int colour = colour_of(mode, x, y, phase);
  int index = (phase == 1 ? first_clut() : second_clut())[colour];
  // The last matching change in the list wins, so changes to the same entry must come in ascending
  // line order.
  for (const LineChange& change : changes) {
    // The Sam shows a line interrupt's colour from the line after its line.
    if (change.entry == colour && y > change.line) index = phase == 1 ? change.first : change.second;
  }
  return sam_colour(index);
}

uint32_t expected_zx_pixel(int x, int y, int phase) {
  int colour = colour_of(1, x, y, phase);
  // Brightness raises only the channels that are on, so colours 0 and 8 are both black.
  uint32_t level = colour >= 8 ? 0xFF : 0xD7;
  uint32_t red = colour & 2 ? level : 0, green = colour & 4 ? level : 0, blue = colour & 1 ? level : 0;
  return red << 16 | green << 8 | blue;
}

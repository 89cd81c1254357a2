// Screens as pictures: a SAM SCREEN$ of any MODE, and a Spectrum screen.
//
// A SAM SCREEN$ holds its MODE's display memory, then a trailer: the CLUT
// (a palette index 0..127 for each of the 16 colours), 4 bytes, the second
// CLUT that the hardware alternates with the first, 4 bytes, any number of
// 4-byte line interrupts (the line, the CLUT entry, its palette index in
// the first and in the second CLUT: the colour it gives shows from the
// line after that line down, as the Sam shows it) and FFh. A flashing
// palette, and the flashing attributes of MODE 1 and 2, are drawn as one of
// two phases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // three bytes a pixel, rows top down
};

enum class Phase {
  kFirst,   // the first CLUT; flashing cells as their attributes say
  kSecond,  // the second CLUT; flashing cells with ink and paper swapped
};

// Display bytes of MODE 1..4 (0 for any other mode).
size_t display_bytes(int mode);

// The length of a SAM SCREEN$ of the mode with no line interrupts.
size_t screen_bytes(int mode);

// A palette index (its low 7 bits) as red, green and blue.
void palette_colour(int index, uint8_t* rgb);

// Draws a SAM SCREEN$ of MODE 1..4 (the file's data, after its header).
// False, with what was expected, when its length does not fit the mode.
bool draw_sam_screen(const uint8_t* data, size_t size, int mode, Phase phase,
                     Picture* picture, std::string* reason);

// Draws the 6912 bytes of a Spectrum screen in the Spectrum's colours.
bool draw_zx_screen(const uint8_t* data, size_t size, Phase phase, Picture* picture,
                    std::string* reason);

}  // namespace content

// Screens of each MODE with a known pattern, and the colours a reader of
// the facts expects of them, computed here on their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LineChange {
  int line, entry, first, second;
};

// The display bytes of a MODE 1..4 pattern.
std::string screen_pattern(int mode);

// A SAM SCREEN$: the display bytes, the two CLUTs, the line interrupts, FFh.
std::string sam_screen(int mode, const std::string& display, const std::vector<int>& first,
                       const std::vector<int>& second, const std::vector<LineChange>& changes);

// The CLUTs the tests use: the second differs from the first in entry 5.
std::vector<int> first_clut();
std::vector<int> second_clut();

// The colour (0xRRGGBB) a palette index stands for.
uint32_t sam_colour(int index);

// The colour of pixel (x, y) of screen_pattern(mode) drawn with those
// CLUTs and the changes, in phase 1 or 2.
uint32_t expected_pixel(int mode, int x, int y, int phase, const std::vector<LineChange>& changes);

// The same bytes as MODE 1's, in the Spectrum's colours.
uint32_t expected_zx_pixel(int x, int y, int phase);

// Screens drawn and written as PNG files, read back by the tests' own
// decoder and compared pixel by pixel with what the facts give.
#include <gtest/gtest.h>

#include "content/png.h"
#include "content/screen.h"
#include "png_decode.h"
#include "screen_fixture.h"

namespace {

#ifdef ZEDCOPY_HAVE_PNG
// Passes screen bytes through the ZX or SAM drawing call, encodes the picture as PNG, decodes it
// again and compares the result with colours computed by the fixture. drawn makes that round trip
// and wrong_pixels does the comparison, so a fault in drawing or in encoding shows up as a count
// of wrong pixels. The constant gates the tests that need an encoder. The palette and refusal
// tests call the content functions directly and run in either build.
constexpr bool kDrawsPng = true;
#else
constexpr bool kDrawsPng = false;
#endif

// Mode 0 stands for a plain Spectrum screen, whose drawing call takes no mode; other values are
// handed on to the SAM call as they are.
DecodedPng drawn(const std::string& screen, int mode, content::Phase phase) {
  content::Picture picture;
  std::string reason, png;
  bool ok = mode == 0 ? content::draw_zx_screen(reinterpret_cast<const uint8_t*>(screen.data()),
                                                screen.size(), phase, &picture, &reason)
                      : content::draw_sam_screen(reinterpret_cast<const uint8_t*>(screen.data()),
                                                 screen.size(), mode, phase, &picture, &reason);
  // EXPECT is used because googletest's ASSERT macros need a function that returns void. After a
  // failure the code runs on, and the decoder is then given whatever png holds.
  EXPECT_TRUE(ok) << reason;
  EXPECT_TRUE(content::encode_png(picture, &png, &reason)) << reason;
  return decode_png(png);
}

// Counts the pixels that differ, so that a failure says how much is wrong.
template <typename Expected>
int wrong_pixels(const DecodedPng& png, int width, Expected expected) {
  EXPECT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.width, width);
  EXPECT_EQ(png.height, 192);
  // The expectations above do not stop the function, so this check keeps at() from being asked for
  // pixels outside a smaller or undecoded picture.
  if (!png.ok || png.width != width || png.height != 192) return -1;
  int wrong = 0;
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < width; ++x) {
      if (png.at(x, y) != expected(x, y)) ++wrong;
    }
  }
  return wrong;
}

TEST(ScreenTest, DrawsEachModeInBothPhasesWithItsLineInterrupts) {
  if (!kDrawsPng) GTEST_SKIP() << "built without libpng";
  // Entry 3 changes below line 100, differently in each CLUT; entry 5
  // flashes (the second CLUT differs there); MODE 1 and 2 flash by attribute.
  const std::vector<LineChange> changes = {{100, 3, 0x22, 0x44}, {150, 3, 0x11, 0x11}};
  for (int mode = 1; mode <= 4; ++mode) {
    std::string screen = sam_screen(mode, screen_pattern(mode), first_clut(), second_clut(), changes);
    // MODE 3 is 512 pixels wide and the other modes 256; the height is 192 in all four.
    int width = mode == 3 ? 512 : 256;
    for (int phase = 1; phase <= 2; ++phase) {
      DecodedPng png = drawn(screen, mode,
                             phase == 1 ? content::Phase::kFirst : content::Phase::kSecond);
      EXPECT_EQ(wrong_pixels(png, width,
                             [&](int x, int y) { return expected_pixel(mode, x, y, phase, changes); }),
                0)
          << "MODE " << mode << " phase " << phase;
    }
  }
}

TEST(ScreenTest, DrawsASpectrumScreenInItsColours) {
  if (!kDrawsPng) GTEST_SKIP() << "built without libpng";
  // The MODE 1 pattern alone, with no CLUTs or line interrupts after it, has the 6912 bytes of a
  // Spectrum screen.
  std::string screen = screen_pattern(1);
  for (int phase = 1; phase <= 2; ++phase) {
    DecodedPng png = drawn(screen, 0, phase == 1 ? content::Phase::kFirst : content::Phase::kSecond);
    EXPECT_EQ(wrong_pixels(png, 256, [&](int x, int y) { return expected_zx_pixel(x, y, phase); }), 0);
  }
}

TEST(ScreenTest, APictureOfMoreThan256ColoursIsWrittenInRgb) {
  if (!kDrawsPng) GTEST_SKIP() << "built without libpng";
  content::Picture picture;
  // 300 by 2 pixels give 600 different colours, more than the 256 entries a PNG palette can hold.
  // Red is the low byte of x, green its high byte and blue the row, so x = 299 in row 1 is (43, 1,
  // 1).
  picture.width = 300;
  picture.height = 2;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 300; ++x) {
      picture.rgb.insert(picture.rgb.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                                             static_cast<uint8_t>(y)});
    }
  }
  std::string png, reason;
  ASSERT_TRUE(content::encode_png(picture, &png, &reason)) << reason;
  DecodedPng decoded = decode_png(png);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.rgb, picture.rgb);
  // The offset is 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4 each of width and
  // height, and 1 of bit depth: 25.
  EXPECT_EQ(png[25], 2);  // IHDR's colour type: RGB
}

TEST(ScreenTest, PaletteIndexesAsTheFactsGiveThem) {
  // Several entries set a single bit to show its share: 0x02 gives red 0x49, 0x20 gives red 0x92,
  // and 0x08 adds 0x24 to all three channels. Together 0x49, 0x92 and 0x24 make 0xFF. 0x7F and
  // 0xFF are both white, so the top bit makes no difference there.
  const std::pair<int, uint32_t> kColours[] = {
      {0x00, 0x000000}, {0x7F, 0xFFFFFF}, {0x08, 0x242424}, {0x20, 0x920000},
      {0x40, 0x009200}, {0x10, 0x000092}, {0x02, 0x490000}, {0xFF, 0xFFFFFF},
  };
  for (auto [index, rgb] : kColours) {
    uint8_t got[3];
    content::palette_colour(index, got);
    EXPECT_EQ(static_cast<uint32_t>(got[0] << 16 | got[1] << 8 | got[2]), rgb) << index;
  }
}

TEST(ScreenTest, RefusesALengthThatDoesNotFitItsMode) {
  // With no line changes this is the shortest MODE 4 screen, 24617 bytes, from which the bad ones
  // below are cut or extended.
  std::string mode4 = sam_screen(4, screen_pattern(4), first_clut(), second_clut(), {});
  ASSERT_EQ(mode4.size(), content::screen_bytes(4));
  struct Refusal {
    std::string screen;
    int mode;
    const char* reason;
  };
  // The first cases are one byte short, three bytes over (not a multiple of 4), and the right
  // length with 01h where the closing FFh belongs. The MODE 1 case is 17664 bytes over 6953, which
  // is a multiple of 4, so that alone does not make a length acceptable.
  const Refusal kRefusals[] = {
      {mode4.substr(0, 24616), 4,
       "a MODE 4 SCREEN$ is 24617 bytes, and 4 more for each line interrupt, ending with FFh; "
       "this one is 24616 bytes"},
      {mode4 + "abc", 4,
       "a MODE 4 SCREEN$ is 24617 bytes, and 4 more for each line interrupt, ending with FFh; "
       "this one is 24620 bytes"},
      {mode4.substr(0, 24616) + "\x01", 4,
       "a MODE 4 SCREEN$ is 24617 bytes, and 4 more for each line interrupt, ending with FFh; "
       "this one is 24617 bytes"},
      {mode4, 1,
       "a MODE 1 SCREEN$ is 6953 bytes, and 4 more for each line interrupt, ending with FFh; "
       "this one is 24617 bytes"},
      {"", 3,
       "a MODE 3 SCREEN$ is 24617 bytes, and 4 more for each line interrupt, ending with FFh; "
       "this one is 0 bytes"},
      {mode4, 5, "MODE 5 is no screen mode (1..4)"},
  };
  for (const Refusal& r : kRefusals) {
    // A fresh picture and reason for each case keep an earlier message from satisfying a later
    // comparison.
    content::Picture picture;
    std::string reason;
    EXPECT_FALSE(content::draw_sam_screen(reinterpret_cast<const uint8_t*>(r.screen.data()),
                                          r.screen.size(), r.mode, content::Phase::kFirst,
                                          &picture, &reason));
    EXPECT_EQ(reason, r.reason);
  }
  content::Picture picture;
  std::string reason;
  std::string zx = screen_pattern(1) + "x";
  EXPECT_FALSE(content::draw_zx_screen(reinterpret_cast<const uint8_t*>(zx.data()), zx.size(),
                                       content::Phase::kFirst, &picture, &reason));
  EXPECT_EQ(reason, "a Spectrum screen is 6912 bytes; this one is 6913 bytes");
}

}  // namespace

/*
 * Checks whether a captured frame shows anything besides the page's background colour, using
 * pictures with row padding, slight colour drift, zero size and buffers too short for their stated
 * size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "painted_content.hpp"

using ombrelin::shell::PixelRows;
using ombrelin::shell::shows_more_than_background;

namespace {

constexpr std::uint32_t kPageColour = 0xfff4f6fa;

// A picture of the page's colour, `stride` words a row, with `marks` set.
struct Picture {
  int width;
  int height;
  int stride;
  std::vector<std::uint32_t> words;

  // Every word, padding included, starts as the page colour.
  Picture(int w, int h, int s) : width(w), height(h), stride(s), words(static_cast<std::size_t>(h * s), kPageColour) {}
  Picture& mark(int x, int y, std::uint32_t colour) {
    words[static_cast<std::size_t>(y * stride + x)] = colour;
    return *this;
  }
  PixelRows rows() const { return {words, width, height, stride}; }
};

}  // namespace

TEST(PaintedContent, TellsAPageFromItsBackgroundAlone) {
  const struct {
    const char* name;
    Picture picture;
    bool content;
  } cases[] = {
      {"the background colour alone: no frame yet", Picture(32, 20, 32), false},
      {"blending of a scaled-down background", Picture(32, 20, 32).mark(5, 5, 0xfff0f3f8), false},
      {"one spot of text in the last pixel", Picture(32, 20, 32).mark(31, 19, 0xff1f2937), true},
      {"a card's edge in one channel", Picture(32, 20, 32).mark(10, 3, 0xfff4f6e0), true},
      // What lies past a row's width belongs to no pixel.
      {"a mark in the padding of a row", Picture(30, 20, 32).mark(31, 4, 0xff000000), false},
      {"nothing to look at", Picture(0, 0, 0), false},
  };
  // The drift case differs by at most 4 in each byte and counts as background. The card edge
  // differs by 26 in its lowest byte alone and counts as content.
  for (const auto& each : cases) {
    EXPECT_EQ(shows_more_than_background(each.picture.rows()), each.content) << each.name;
  }
}

// The first layout needs 16 words but gets 10, and the second has a stride shorter than its width.
// Both must answer false without reading past the buffer.
TEST(PaintedContent, AShortBufferIsNotReadPastItsEnd) {
  const std::vector<std::uint32_t> words(10, kPageColour);
  EXPECT_FALSE(shows_more_than_background({words, 4, 4, 4}));
  EXPECT_FALSE(shows_more_than_background({words, 4, 2, 3}));
}

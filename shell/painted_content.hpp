#pragma once
// Whether a picture of a page holds more than its background colour: a page
// shown before its first frame arrived is one colour from edge to edge.

#include <cstdint>
#include <span>

namespace ombrelin::shell {

// Pixels as 32-bit 0xAARRGGBB words, `stride` words from one row to the next.
struct PixelRows {
  std::span<const std::uint32_t> words;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// True when some pixel's colour differs from the first one's by more than a
// rounding step in any channel.
bool shows_more_than_background(const PixelRows& picture);

}  // namespace ombrelin::shell

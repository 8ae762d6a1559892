/*
 * Decides whether a page picture shows anything but one colour by comparing each pixel of each
 * row's visible width with the top-left one.
 */
#include "painted_content.hpp"

#include <cstdlib>

namespace ombrelin::shell {
namespace {

// Scaling the picture down blends neighbours: a step this small is rounding.
constexpr int kSameColour = 6;

bool differs(std::uint32_t a, std::uint32_t b) {
  // Red, green and blue only; alpha is ignored. Red 0x10 against 0x16 is rounding, against 0x17 a
  // difference.
  for (int shift : {16, 8, 0}) {
    const int left = static_cast<int>((a >> shift) & 0xff);
    const int right = static_cast<int>((b >> shift) & 0xff);
    if (std::abs(left - right) > kSameColour) return true;
  }
  return false;
}

}  // namespace

bool shows_more_than_background(const PixelRows& picture) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  // The last row needs width words, not a stride: height 2, stride 4, width 3 needs 7; a shorter
  // span reads as nothing painted.
  const auto size = static_cast<std::size_t>(picture.height - 1) * static_cast<std::size_t>(picture.stride) +
                    static_cast<std::size_t>(picture.width);
  if (picture.stride < picture.width || picture.words.size() < size) return false;
  const std::uint32_t background = picture.words[0];
  for (int y = 0; y < picture.height; ++y) {
    const auto row = picture.words.subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.stride),
                                           static_cast<std::size_t>(picture.width));
    for (std::uint32_t pixel : row) {
      if (differs(pixel, background)) return true;
    }
  }
  return false;
}

}  // namespace ombrelin::shell

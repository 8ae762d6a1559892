#include <gtest/gtest.h>

#include "colour_scheme.hpp"

using ombrelin::shell::dark_from_colour_scheme;

namespace {
// Owns a floating variant for the length of one check.
std::optional<bool> read(GVariant* value) {
  g_variant_ref_sink(value);
  const auto dark = dark_from_colour_scheme(value);
  g_variant_unref(value);
  return dark;
}
}  // namespace

TEST(ColourScheme, PortalValuesMapToDarkLightOrTheThemesOwn) {
  const struct {
    guint32 scheme;
    std::optional<bool> dark;
  } cases[] = {{0, std::nullopt}, {1, true}, {2, false}, {7, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(read(g_variant_new_uint32(c.scheme)), c.dark) << c.scheme;
    // Read wraps the value twice; the change signal once.
    EXPECT_EQ(read(g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(c.scheme)))), c.dark) << c.scheme;
  }
}

TEST(ColourScheme, AnythingButANumberLeavesItToTheTheme) {
  EXPECT_EQ(read(g_variant_new_string("prefer-dark")), std::nullopt);
  EXPECT_EQ(read(g_variant_new_variant(g_variant_new_int32(1))), std::nullopt);
  EXPECT_EQ(dark_from_colour_scheme(nullptr), std::nullopt);
}

/*
 * Checks zoom_level_from against JSON arguments: accepted levels come back unchanged, and each
 * refused argument throws an AppError whose display text tells a missing or non-numeric level
 * apart from one out of range.
 */
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "zoom_level.hpp"

using ombrelin::AppError;
using ombrelin::shell::zoom_level_from;
using Json = nlohmann::json;

TEST(ZoomLevel, AcceptsEveryTextScaleAndTheEnds) {
  // Both ends, 0.5 and 3.0, are in the list, so the accepted range includes its bounds.
  for (const double level : {0.5, 0.85, 0.9, 1.0, 1.1, 1.2, 1.3, 3.0}) {
    EXPECT_DOUBLE_EQ(zoom_level_from(Json{{"level", level}}), level);
  }
  // An integer level is accepted as well and comes back as the equal double.
  EXPECT_DOUBLE_EQ(zoom_level_from(Json{{"level", 1}}), 1.0);
}

TEST(ZoomLevel, RefusesWhatWouldLeaveTheWindowUnreadable) {
  // Each case pairs refused arguments with the exact message expected: absent key, text, null and
  // a non-object all get the "number" message, while numbers outside 0.5 to 3 get the range one.
  const struct {
    const char* name;
    Json args;
    const char* message;
  } cases[] = {
      {"missing", Json::object(), "The zoom level must be a number."},
      {"text", Json{{"level", "1.2"}}, "The zoom level must be a number."},
      {"null", Json{{"level", nullptr}}, "The zoom level must be a number."},
      {"not an object", Json::array({1.2}), "The zoom level must be a number."},
      {"zero", Json{{"level", 0}}, "The zoom level must be between 0.5 and 3."},
      {"negative", Json{{"level", -1.0}}, "The zoom level must be between 0.5 and 3."},
      {"huge", Json{{"level", 40}}, "The zoom level must be between 0.5 and 3."},
  };
  for (const auto& c : cases) {
    try {
      zoom_level_from(c.args);
      // Reached only when nothing was thrown; the case name tells which one slipped through.
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const AppError& error) {
      EXPECT_EQ(error.display(), c.message) << c.name;
    }
  }
}

#pragma once
// Release numbers as the update server gives them: MAJOR.MINOR.PATCH with an
// optional pre-release part and build metadata, ordered the way semantic
// versioning orders them.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::shell {

struct ReleaseVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  // Dot-separated identifiers after "-"; empty for a release.
  std::vector<std::string> prerelease;
};

// None when the text is not such a version (leading zeros, missing parts,
// stray characters).
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Build metadata plays no part in the order.
std::strong_ordering compare_versions(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace ombrelin::shell

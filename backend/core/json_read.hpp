#pragma once
// Strict reading of JSON values into C++ values, with the mismatch texts that
// argument errors carry ("invalid type: string \"yes\", expected a boolean").
// Record readers of every module build on these.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ombrelin::json_read {

using nlohmann::json;

// A value that does not have the declared type or shape. Its text is the
// detail of the argument-error text.
struct Mismatch : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "string \"yes\"", "integer `5`", "floating point `1.5`", "boolean `true`",
// "null", "map", "sequence".
std::string describe(const json& value);
[[noreturn]] void invalid_type(const json& value, std::string_view expected);

std::string text(const json& value);
int64_t integer(const json& value);
// An integer inside [min, max]; outside is "invalid value".
int64_t integer_in(const json& value, int64_t min, int64_t max, std::string_view expected);
bool boolean(const json& value);
double number(const json& value);

// One of `names`, from a JSON string: its position. Any other text is
// "unknown variant `x`, expected one of `a`, `b`".
std::size_t variant_index(const json& value, std::span<const std::string_view> names);

// The enumerator named by a JSON string, from a table of enumerators and
// their names.
template <class E, std::size_t N>
E variant(const json& value, const std::array<std::pair<E, std::string_view>, N>& table) {
  std::array<std::string_view, N> names;
  for (std::size_t i = 0; i < N; ++i) names[i] = table[i].second;
  return table[variant_index(value, names)].first;
}

// Reads the keys of a JSON object. Missing required keys are "missing field
// `key`"; a null optional key is absent; unknown keys are ignored.
class ObjectReader {
 public:
  ObjectReader(const json& value, std::string_view record_name);

  bool has(std::string_view key) const;  // present and not null
  const json* find(std::string_view key) const;
  const json& required(std::string_view key) const;

  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  int64_t integer(std::string_view key) const;
  std::optional<int64_t> opt_integer(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_boolean(std::string_view key) const;
  double number(std::string_view key) const;
  std::optional<double> opt_number(std::string_view key) const;

  // Overwrites `out` only when the key is there; a null is a mismatch, not
  // an absence.
  void read_into(std::string_view key, std::string& out) const;
  void read_into(std::string_view key, bool& out) const;

 private:
  const json& object_;
};

}  // namespace ombrelin::json_read

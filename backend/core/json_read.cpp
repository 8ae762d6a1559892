/*
 * Reads JSON values strictly into C++ values: each reader checks the JSON type and throws
 * Mismatch, whose text names what was found (via describe) and what was expected. ObjectReader
 * keeps a reference to an object and applies the same readers to its keys. A missing key is an
 * error for required reads, while a missing or null key is absent for optional ones. variant_index
 * maps a string onto its position in a list of names.
 */
#include "core/json_read.hpp"

#include <cmath>
#include <limits>

namespace ombrelin::json_read {

std::string describe(const json& v) {
  switch (v.type()) {
    // The string is re-dumped with the replace handler so that invalid UTF-8 cannot make describe
    // itself throw. The quotes in `string "yes"` come from that dump.
    case json::value_t::string: return "string " + json(v.get_ref<const std::string&>()).dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::null: return "null";
    case json::value_t::object: return "map";
    case json::value_t::array: return "sequence";
    default: return "unexpected value";
  }
}

void invalid_type(const json& value, std::string_view expected) {
  throw Mismatch("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

std::string text(const json& v) {
  if (!v.is_string()) invalid_type(v, "a string");
  return v.get<std::string>();
}

int64_t integer(const json& v) {
  // A non-negative integer may be held as unsigned, so values above the int64 maximum are rejected
  // here as "invalid value" rather than wrapped by the cast.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      throw Mismatch("invalid value: integer `" + v.dump() + "`, expected i64");
    }
    return static_cast<int64_t>(v.get<uint64_t>());
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  invalid_type(v, "i64");
}

int64_t integer_in(const json& v, int64_t min, int64_t max, std::string_view expected) {
  if (!v.is_number_integer()) invalid_type(v, expected);
  // is_number_integer is also true for unsigned values, so both branches are reached. The unsigned
  // branch trusts the unsigned comparison only when max is not negative. With min 1 and max 10,
  // the value 11 fails the first test and throws "invalid value: integer `11`, expected " plus the
  // caller's text.
  bool in_range = v.is_number_unsigned() ? v.get<uint64_t>() <= static_cast<uint64_t>(max) && max >= 0 &&
                                               static_cast<int64_t>(v.get<uint64_t>()) >= min
                                         : v.get<int64_t>() >= min && v.get<int64_t>() <= max;
  if (!in_range) throw Mismatch("invalid value: integer `" + v.dump() + "`, expected " + std::string(expected));
  return v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>()) : v.get<int64_t>();
}

bool boolean(const json& v) {
  if (!v.is_boolean()) invalid_type(v, "a boolean");
  return v.get<bool>();
}

double number(const json& v) {
  if (!v.is_number()) invalid_type(v, "f64");
  return v.get<double>();
}

// Only a reference is kept, so the JSON value must outlive the reader.
ObjectReader::ObjectReader(const json& value, std::string_view record_name) : object_(value) {
  if (!value.is_object()) invalid_type(value, "struct " + std::string(record_name));
}

const json* ObjectReader::find(std::string_view key) const {
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

bool ObjectReader::has(std::string_view key) const {
  const json* v = find(key);
  return v && !v->is_null();
}

const json& ObjectReader::required(std::string_view key) const {
  const json* v = find(key);
  if (!v) throw Mismatch("missing field `" + std::string(key) + "`");
  return *v;
}

std::string ObjectReader::text(std::string_view key) const { return json_read::text(required(key)); }
int64_t ObjectReader::integer(std::string_view key) const { return json_read::integer(required(key)); }
bool ObjectReader::boolean(std::string_view key) const { return json_read::boolean(required(key)); }
double ObjectReader::number(std::string_view key) const { return json_read::number(required(key)); }

std::optional<std::string> ObjectReader::opt_text(std::string_view key) const {
  // has rejects null, so an explicit null reads as absent rather than as a type mismatch.
  if (!has(key)) return std::nullopt;
  return json_read::text(*find(key));
}
std::optional<int64_t> ObjectReader::opt_integer(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return json_read::integer(*find(key));
}
std::optional<bool> ObjectReader::opt_boolean(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return json_read::boolean(*find(key));
}
std::optional<double> ObjectReader::opt_number(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return json_read::number(*find(key));
}

void ObjectReader::read_into(std::string_view key, std::string& out) const {
  if (const json* v = find(key)) out = json_read::text(*v);
}
void ObjectReader::read_into(std::string_view key, bool& out) const {
  if (const json* v = find(key)) out = json_read::boolean(*v);
}

std::size_t variant_index(const json& value, std::span<const std::string_view> names) {
  // A non-string throws through text first. The expected list grows as the loop runs, so it is
  // complete only when no name matched, which is the only case that uses it.
  const std::string name = text(value);
  std::string expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
    expected += (expected.empty() ? "`" : ", `") + std::string(names[i]) + "`";
  }
  throw Mismatch("unknown variant `" + name + "`, expected one of " + expected);
}

}  // namespace ombrelin::json_read

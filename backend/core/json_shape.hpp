#pragma once
// The declared shape of a JSON value that crosses to the pages: a command's
// result, a record argument, an event's payload. The pages' TypeScript types
// are printed from these, and tests hold every answer against its shape, so
// the C++ that writes a record and the screen that reads it cannot drift.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::shape {

struct Field;

struct Shape {
  enum class Kind { Null, Boolean, Integer, Number, Text, OneOf, Nullable, Array, Map, Object, Any };
  Kind kind = Kind::Null;
  std::vector<std::string> names;      // OneOf: the allowed texts
  std::shared_ptr<const Shape> inner;  // Nullable, Array, Map
  std::vector<Field> fields;           // Object, in the record's key order
  std::string record;                  // Object: the type's name, empty when anonymous
};

struct Field {
  std::string key;
  Shape shape;
  bool optional = false;  // the key may be absent
};

Shape null();
Shape boolean();
Shape integer();
Shape number();
Shape text();
// Any JSON value: only for values the pages pass through untouched.
Shape any();
Shape one_of(std::vector<std::string> names);
Shape nullable(Shape inner);
Shape array_of(Shape item);
// An object keyed by any text, every value of one shape.
Shape map_of(Shape value);
// An object whose type the pages know by `name`.
Shape record(std::string name, std::vector<Field> fields);
Shape object(std::vector<Field> fields);
Field opt(std::string key, Shape shape);

// Where `value` leaves `shape` ("rows[2].planEnd: expected text or null, got
// integer `5`"); nothing when it fits. Objects must hold exactly the declared
// keys: a key the shape does not name is a mismatch too.
std::optional<std::string> mismatch(const Shape& shape, const nlohmann::ordered_json& value);
std::optional<std::string> mismatch(const Shape& shape, const nlohmann::json& value);

}  // namespace ombrelin::shape

/*
 * Builds Shape descriptions of JSON values and checks a value against one. The factories set a
 * kind, and the wrappers share their inner shape through a shared_ptr to const, so copies stay
 * cheap. check walks the shape and the value together, extends a path such as rows[2].planEnd as
 * it descends, and returns the first mismatch it meets. Both mismatch overloads run that one
 * template from an empty path.
 */
#include "core/json_shape.hpp"

#include <set>

namespace ombrelin::shape {

namespace {

Shape of_kind(Shape::Kind kind) {
  Shape shape;
  shape.kind = kind;
  return shape;
}

// Gives the "expected" part of a mismatch text. OneOf joins its names with " | ", and Nullable
// appends " or null" to its inner text, so nullable(text()) reads "text or null".
std::string expected(const Shape& shape) {
  switch (shape.kind) {
    case Shape::Kind::Null: return "null";
    case Shape::Kind::Boolean: return "boolean";
    case Shape::Kind::Integer: return "integer";
    case Shape::Kind::Number: return "number";
    case Shape::Kind::Text: return "text";
    case Shape::Kind::Any: return "any value";
    case Shape::Kind::OneOf: {
      std::string names;
      for (const auto& name : shape.names) names += (names.empty() ? "" : " | ") + name;
      return "one of " + names;
    }
    case Shape::Kind::Nullable: return expected(*shape.inner) + " or null";
    case Shape::Kind::Array: return "array";
    case Shape::Kind::Map: return "map";
    case Shape::Kind::Object: return shape.record.empty() ? "object" : shape.record;
  }
  return "?";
}

template <class Json>
std::optional<std::string> check(const Shape& shape, const Json& value, const std::string& at) {
  // The "got" part is the value's dump, cut to 57 characters plus "..." when it is longer than 60,
  // so a large array cannot flood the message. An empty path is reported as "value".
  auto wrong = [&] {
    std::string got = value.dump();
    if (got.size() > 60) got = got.substr(0, 57) + "...";
    return std::optional<std::string>((at.empty() ? "value" : at) + ": expected " + expected(shape) + ", got " + got);
  };
  switch (shape.kind) {
    case Shape::Kind::Any: return std::nullopt;
    case Shape::Kind::Null: return value.is_null() ? std::nullopt : wrong();
    case Shape::Kind::Boolean: return value.is_boolean() ? std::nullopt : wrong();
    case Shape::Kind::Integer: return value.is_number_integer() ? std::nullopt : wrong();
    case Shape::Kind::Number: return value.is_number() ? std::nullopt : wrong();
    case Shape::Kind::Text: return value.is_string() ? std::nullopt : wrong();
    case Shape::Kind::OneOf:
      if (!value.is_string()) return wrong();
      for (const auto& name : shape.names) {
        // The template keyword is needed because Json is a dependent type.
        if (value.template get<std::string>() == name) return std::nullopt;
      }
      return wrong();
    case Shape::Kind::Nullable: {
      if (value.is_null()) return std::nullopt;
      // For nullable(text()) and the value 5, the inner check fails and wrong() rewrites it as
      // "value: expected text or null, got 5". For a nullable record, list or map, the inner
      // message with its deeper path is kept instead.
      auto found = check(*shape.inner, value, at);
      // A record or list reports the place inside it; a plain value says null was allowed too.
      const bool composite = shape.inner->kind == Shape::Kind::Object || shape.inner->kind == Shape::Kind::Array ||
                             shape.inner->kind == Shape::Kind::Map;
      return found && !composite ? wrong() : found;
    }
    case Shape::Kind::Array: {
      if (!value.is_array()) return wrong();
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Only the first failing element is reported, its index added to the path.
        if (auto found = check(*shape.inner, value[i], at + "[" + std::to_string(i) + "]")) return found;
      }
      return std::nullopt;
    }
    case Shape::Kind::Map: {
      if (!value.is_object()) return wrong();
      for (const auto& item : value.items()) {
        const std::string path = at.empty() ? item.key() : at + "." + item.key();
        if (auto found = check(*shape.inner, item.value(), path)) return found;
      }
      return std::nullopt;
    }
    case Shape::Kind::Object: {
      if (!value.is_object()) return wrong();
      // declared collects every field key so the second loop can reject keys the shape does not
      // name. An absent optional field is skipped, but a present one is still checked, so opt
      // allows null only when its shape is nullable.
      std::set<std::string> declared;
      for (const auto& field : shape.fields) {
        declared.insert(field.key);
        const std::string path = at.empty() ? field.key : at + "." + field.key;
        if (!value.contains(field.key)) {
          if (field.optional) continue;
          return path + ": missing";
        }
        if (auto found = check(field.shape, value.at(field.key), path)) return found;
      }
      for (const auto& item : value.items()) {
        if (!declared.contains(item.key())) return (at.empty() ? "" : at + ".") + item.key() + ": not declared";
      }
      return std::nullopt;
    }
  }
  // Reached only for a kind value outside the enumerators.
  return wrong();
}

}  // namespace

Shape null() { return of_kind(Shape::Kind::Null); }
Shape boolean() { return of_kind(Shape::Kind::Boolean); }
Shape integer() { return of_kind(Shape::Kind::Integer); }
Shape number() { return of_kind(Shape::Kind::Number); }
Shape text() { return of_kind(Shape::Kind::Text); }
Shape any() { return of_kind(Shape::Kind::Any); }

Shape one_of(std::vector<std::string> names) {
  Shape shape = of_kind(Shape::Kind::OneOf);
  shape.names = std::move(names);
  return shape;
}

Shape nullable(Shape inner) {
  Shape shape = of_kind(Shape::Kind::Nullable);
  shape.inner = std::make_shared<const Shape>(std::move(inner));
  return shape;
}

Shape array_of(Shape item) {
  Shape shape = of_kind(Shape::Kind::Array);
  shape.inner = std::make_shared<const Shape>(std::move(item));
  return shape;
}

Shape map_of(Shape value) {
  Shape shape = of_kind(Shape::Kind::Map);
  shape.inner = std::make_shared<const Shape>(std::move(value));
  return shape;
}

Shape record(std::string name, std::vector<Field> fields) {
  // The object is built first and then named, so an anonymous object reports "object" and a named
  // one reports its record name.
  Shape shape = object(std::move(fields));
  shape.record = std::move(name);
  return shape;
}

Shape object(std::vector<Field> fields) {
  Shape shape = of_kind(Shape::Kind::Object);
  shape.fields = std::move(fields);
  return shape;
}

Field opt(std::string key, Shape shape) { return Field{std::move(key), std::move(shape), true}; }

std::optional<std::string> mismatch(const Shape& shape, const nlohmann::ordered_json& value) {
  return check(shape, value, "");
}

std::optional<std::string> mismatch(const Shape& shape, const nlohmann::json& value) { return check(shape, value, ""); }

}  // namespace ombrelin::shape

// Prints the TypeScript map of every command (arguments and result) and
// every event (payload) from the command table and the declared record
// shapes, so the pages are type-checked against what the back end answers;
// and the bounds the pages check before they ask, each as its value's type,
// so a bound changed on one side fails the type check of the other.
//   print_link_types OUT.ts   writes the file (left untouched when equal)
//   print_link_types          prints to standard output

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/command_table.hpp"
#include "app/page_bounds.hpp"
#include "core/json_shape.hpp"

namespace {

using ombrelin::shape::Shape;

// Nested lines one level deeper.
std::string indented(const std::string& type) {
  std::string out;
  for (char c : type) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

class TypeWriter {
 public:
  // The type expression of `shape`; named records are written once, apart.
  std::string type_of(const Shape& shape) {
    switch (shape.kind) {
      case Shape::Kind::Null: return "null";
      case Shape::Kind::Boolean: return "boolean";
      case Shape::Kind::Integer:
      case Shape::Kind::Number: return "number";
      case Shape::Kind::Text: return "string";
      case Shape::Kind::Any: return "unknown";
      case Shape::Kind::OneOf: {
        std::string out;
        for (const auto& name : shape.names) out += (out.empty() ? "" : " | ") + quoted(name);
        return out;
      }
      case Shape::Kind::Nullable: return type_of(*shape.inner) + " | null";
      case Shape::Kind::Array: {
        const std::string item = type_of(*shape.inner);
        return item.find(' ') == std::string::npos ? item + "[]" : "(" + item + ")[]";
      }
      case Shape::Kind::Map: return "Record<string, " + type_of(*shape.inner) + ">";
      case Shape::Kind::Object: {
        const std::string body = body_of(shape);
        if (shape.record.empty()) return body;
        auto [it, added] = records_.try_emplace(shape.record, body);
        if (!added && it->second != body) {
          throw std::runtime_error("two different records are both named " + shape.record);
        }
        return shape.record;
      }
    }
    throw std::runtime_error("unknown shape kind");
  }

  const std::map<std::string, std::string>& records() const { return records_; }

  // A property name: bare when it is a plain identifier.
  static std::string key(std::string_view name) {
    const bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
                       std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    return plain ? std::string(name) : quoted(name);
  }

  static std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }

 private:
  std::string body_of(const Shape& shape) {
    if (shape.fields.empty()) return "Record<string, never>";
    std::string out = "{\n";
    for (const auto& field : shape.fields) {
      out += "  " + key(field.key) + (field.optional ? "?: " : ": ") + indented(type_of(field.shape)) + ";\n";
    }
    return out + "}";
  }

  std::map<std::string, std::string> records_;
};

std::string argument_type(TypeWriter& writer, const ombrelin::ArgSpec& arg) {
  switch (arg.kind) {
    case ombrelin::ArgKind::Text: return "string";
    case ombrelin::ArgKind::Integer: return "number";
    case ombrelin::ArgKind::Boolean: return "boolean";
    case ombrelin::ArgKind::Record:
      if (!arg.shape) throw std::runtime_error("record argument " + std::string(arg.key) + " has no declared shape");
      return writer.type_of(arg.shape());
  }
  throw std::runtime_error("unknown argument kind");
}


std::string shared_bounds() {
  std::string out = "export interface SharedBounds {\n";
  for (const auto& [name, value] : ombrelin::page_bounds()) out += "  " + name + ": " + std::to_string(value) + ";\n";
  return out + "}\n";
}

std::string link_types() {
  TypeWriter writer;
  std::ostringstream commands;
  for (const auto& spec : ombrelin::command_table()) {
    if (!spec.result) throw std::runtime_error("command " + std::string(spec.name) + " declares no result");
    std::string args;
    for (const auto& arg : spec.args) {
      // An optional argument may be left out or sent as null.
      const std::string type = argument_type(writer, arg) + (arg.required ? "" : " | null");
      args += "      " + TypeWriter::key(arg.key) + (arg.required ? ": " : "?: ") + indented(indented(indented(type))) + ";\n";
    }
    commands << "  " << spec.name << ": {\n"
             << "    args: " << (args.empty() ? "Record<string, never>" : "{\n" + args + "    }") << ";\n"
             << "    result: " << indented(indented(writer.type_of(spec.result()))) << ";\n"
             << "  };\n";
  }
  std::ostringstream events;
  for (const auto& event : ombrelin::event_table()) {
    events << "  " << TypeWriter::quoted(event.name) << ": " << indented(writer.type_of(event.payload())) << ";\n";
  }

  std::ostringstream out;
  out << "// Generated at build time by tools/print_link_types from the back end's command\n"
      << "// table and declared record shapes. Do not edit: change the C++ instead.\n\n";
  for (const auto& [name, body] : writer.records()) out << "export interface " << name << " " << body << "\n\n";
  out << "/** Every command: what it takes and what it answers. */\n"
      << "export interface Commands {\n" << commands.str() << "}\n\n"
      << "/** Every event the back end sends to the pages, with its payload. */\n"
      << "export interface Events {\n" << events.str() << "}\n\n"
      << "/** The back end's bounds the pages check before they ask (text lengths in characters), as types. */\n"
      << shared_bounds();
  return out.str();
}

bool same_content(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream existing;
  existing << in.rdbuf();
  return existing.str() == text;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string text = link_types();
    if (argc < 2) {
      std::cout << text;
      return 0;
    }
    // Unchanged types leave the file's time alone, so the interface is not
    // rebuilt for nothing.
    if (same_content(argv[1], text)) return 0;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[1]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "print_link_types: " << e.what() << "\n";
    return 1;
  }
}

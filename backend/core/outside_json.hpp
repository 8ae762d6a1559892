#pragma once
// JSON that comes from outside the program (page requests, driver lines,
// stored texts that a backup may have brought in): bounded in size and
// nesting, and strict about keys repeated within one object, which the plain
// parser would silently resolve to the last one.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ombrelin {

inline constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;
// Containers open at once, the outermost one included.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Where a text broke a rule: the steps from the outermost value (an object
// member's key, or none for an array element) and what was wrong.
struct JsonFault {
  std::vector<std::optional<std::string>> path;
  std::string detail;
};

struct CheckedJson {
  nlohmann::json value;
  // The first fault; the part of the value at and below it is incomplete.
  std::optional<JsonFault> fault;
};

// Parses one whole JSON text (nothing but white space may follow). A syntax
// error throws nlohmann::json::parse_error; nesting past kMaxJsonDepth and
// repeated keys are reported as the fault, and the parse goes on without
// building what lies too deep.
CheckedJson parse_checked_json(std::string_view text);

// "Data error: ..." for a request over kMaxRequestBytes.
AppError request_too_large();

// An argument that broke a rule of reading outside JSON (nested too deep, a
// key repeated): the call is refused with it before anything is read.
struct ArgFault {
  std::string key;
  std::string detail;
};

// A request of the page channel or the driver: a JSON object whose "args"
// member holds the command's arguments.
struct CheckedRequest {
  nlohmann::json message;
  // A fault inside one argument; the dispatcher refuses the call with it.
  std::optional<ArgFault> arg_fault;
};

// Reads a request text. Throws AppError (Json) when the text is too large,
// is not JSON, or breaks a rule anywhere but inside an argument.
CheckedRequest read_request_text(std::string_view text);

}  // namespace ombrelin

#pragma once
// The answer of a long list: the JSON text SQLite wrote for it when it has
// one, else the objects the command builds itself.

#include <optional>
#include <string>
#include <utility>

#include "state/command.hpp"

namespace ombrelin {

// `as_text` gives the list's text, or none when a stored text is not
// well-formed UTF-8; `as_objects` builds the same list column by column,
// which replaces such bytes and names a column whose value JSON cannot hold.
template <class AsText, class AsObjects>
Result answer_text_or_objects(CommandContext& ctx, AsText&& as_text, AsObjects&& as_objects) {
  std::optional<std::string> text;
  try {
    text = std::forward<AsText>(as_text)();
  } catch (const SQLite::Exception&) {
    // A value JSON cannot hold (a blob): the objects' reading fails on it.
  }
  if (text) {
    ctx.answer_text = std::move(text);
    return nullptr;
  }
  return std::forward<AsObjects>(as_objects)();
}

}  // namespace ombrelin

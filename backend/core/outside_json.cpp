#include "core/outside_json.hpp"

#include <set>

namespace ombrelin {
namespace {

using nlohmann::json;

// Follows the parser's events to know the path to each open container and
// the keys seen in each open object. The parser reports the start of every
// container, but the end only of those it kept, so nothing is tracked below
// the depth limit: the first fault there has already been recorded.
class Watch {
 public:
  bool operator()(int depth, json::parse_event_t event, json& parsed) {
    const auto level = static_cast<std::size_t>(depth);
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        if (level >= kMaxJsonDepth) {
          note("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
          return false;  // not built; the parser skips it without recursing
        }
        open_.push_back(Open{event == json::parse_event_t::object_start, {}, {}});
        return true;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end: open_.pop_back(); return true;
      case json::parse_event_t::key:
        if (level == open_.size()) take_key(parsed.get_ref<const std::string&>());
        return true;
      case json::parse_event_t::value: return true;
    }
    return true;
  }

  std::optional<JsonFault> fault;

 private:
  struct Open {
    bool object;
    std::set<std::string> keys;
    std::optional<std::string> current;  // the member being read
  };

  void take_key(const std::string& key) {
    Open& object = open_.back();
    object.current = key;
    if (!object.keys.insert(key).second) note("duplicate field `" + key + "`");
  }

  // The path runs through every open container to the place being read.
  void note(std::string detail) {
    if (fault) return;
    JsonFault f{{}, std::move(detail)};
    for (const Open& open : open_) f.path.push_back(open.object ? open.current : std::nullopt);
    fault = std::move(f);
  }

  std::vector<Open> open_;
};

}  // namespace

CheckedJson parse_checked_json(std::string_view text) {
  Watch watch;
  CheckedJson out;
  out.value = json::parse(text.begin(), text.end(), [&watch](int depth, json::parse_event_t event, json& parsed) {
    return watch(depth, event, parsed);
  });
  out.fault = std::move(watch.fault);
  return out;
}

AppError request_too_large() {
  return AppError::json("a request may be at most " + std::to_string(kMaxRequestBytes / (1024 * 1024)) + " MiB");
}

CheckedRequest read_request_text(std::string_view text) {
  if (text.size() > kMaxRequestBytes) throw request_too_large();
  CheckedJson parsed;
  try {
    parsed = parse_checked_json(text);
  } catch (const nlohmann::json::exception& e) {
    throw AppError::json(e.what());
  }
  CheckedRequest request{std::move(parsed.value), std::nullopt};
  if (const auto& fault = parsed.fault) {
    const auto& path = fault->path;
    const bool inside_argument = path.size() >= 2 && path[0] == "args" && path[1];
    if (!inside_argument) throw AppError::json(fault->detail);
    request.arg_fault = ArgFault{*path[1], fault->detail};
  }
  return request;
}

}  // namespace ombrelin

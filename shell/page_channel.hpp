#pragma once
// The channel between one web view's page and the program: requests from
// `window.__shell` come in as script messages with a reply; events go out in
// batches, by calling the page's delivery function with the batch's JSON
// text as its argument (never by pasting it into script text).

#include <functional>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

#include "app/command_table.hpp"

namespace ombrelin::shell {

struct PageRequest {
  std::string kind;     // "invoke", or the kind of a shell operation ("window", ...)
  std::string op;       // the shell operation
  std::string command;  // for "invoke"
  nlohmann::json args;
  std::optional<ArgFault> arg_fault;  // an argument that broke the reading rules
};

// The one answer a request is owed. Copies share it; it may be answered from
// any thread (the answer is carried to the main loop), and only the first
// answer counts.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context);

  // A command's answer as the dispatcher gives it.
  void answer(const Answer& answer) const;
  void ok(const nlohmann::ordered_json& result) const;
  void error(std::string_view text) const;

 private:
  struct Slot;
  void send(std::string envelope) const;
  std::shared_ptr<Slot> slot_;
};

using RequestHandler = std::function<void(const PageRequest&, const PageReply&)>;

class PageChannel {
 public:
  // Installs `window.__shell` into `content` (which must belong to `view`)
  // and routes requests from our own pages to `handler`, on the main loop.
  PageChannel(WebKitWebView* view, WebKitUserContentManager* content, RequestHandler handler);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Main loop only. Hands a batch of events (event_batcher.hpp's
  // batch_json) to the page if it is one of ours; `ran` is called on the
  // main loop once the page ran it, or at once when there is no page of ours.
  void deliver(const std::string& batch_json, std::function<void()> ran);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  RequestHandler handler_;
  gulong message_handler_id_ = 0;
};

}  // namespace ombrelin::shell

/*
 * Connects one web view with the program both ways. The constructor injects the page script and
 * registers a message handler that can reply; on_message checks the view's address, parses the
 * request and hands it with a PageReply to the handler. PageReply shares one Slot among its
 * copies, so any thread may answer and the main loop sends one envelope. deliver calls the page's
 * delivery function with the batch and reports back through on_batch_ran.
 */
#include "page_channel.hpp"

#include "app/application.hpp"
#include "core/outside_json.hpp"
#include "assets.hpp"
#include "main_thread.hpp"

namespace ombrelin::shell {

namespace embedded {
extern const std::string_view page_api_js;
}

namespace {

constexpr const char* kHandlerName = "ombrelin";

constexpr std::string_view kDeliverBody =
    "if (typeof window.__shellDeliver === 'function') window.__shellDeliver(batchJson);";

void on_batch_ran(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes back the callback allocated in deliver, so it is freed once called.
  std::unique_ptr<std::function<void()>> ran(static_cast<std::function<void()>*>(data));
  // A page that failed to run it still took it.
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    g_object_unref(value);
  }
  (*ran)();
}

std::string error_envelope(std::string_view text) {
  // Escaped as a JSON string with invalid UTF-8 replaced, so a quote in the message becomes \" and
  // cannot end the envelope.
  return "{\"err\":" + nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

PageRequest read_request(std::string_view text) {
  auto [message, arg_fault] = read_request_text(text);
  PageRequest request;
  // at throws on a missing field and get on a wrong type; on_message answers either as an error.
  request.kind = message.at("kind").get<std::string>();
  if (request.kind == "invoke") {
    request.command = message.at("command").get<std::string>();
    request.arg_fault = std::move(arg_fault);
  } else {
    // Only commands have arguments to refuse one by one.
    if (arg_fault) throw AppError::json(arg_fault->detail);
    request.op = message.at("op").get<std::string>();
  }
  // Missing args become an empty object, not null.
  request.args = message.contains("args") ? std::move(message.at("args")) : nlohmann::json::object();
  return request;
}

}  // namespace

// Holds its own references to the reply and the context, dropped together in the destructor.
struct PageReply::Slot {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool sent = false;
  ~Slot() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : slot_(new Slot{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))},
            // The reply belongs to the main loop: let go of it there.
            [](Slot* slot) { run_on_main([slot] { delete slot; }); }) {}

void PageReply::answer(const Answer& answer) const {
  // The answer's json is pasted unescaped, so it must already be JSON text.
  send(std::string(answer.ok ? "{\"ok\":" : "{\"err\":") + answer.json + "}");
}

void PageReply::ok(const nlohmann::ordered_json& result) const { send("{\"ok\":" + dump_result(result) + "}"); }

void PageReply::error(std::string_view text) const { send(error_envelope(text)); }

void PageReply::send(std::string envelope) const {
  run_on_main([slot = slot_, envelope = std::move(envelope)] {
    // Checked on the main loop, where sends run one at a time, so copies answering from two
    // threads still return one value.
    if (slot->sent) return;
    slot->sent = true;
    JSCValue* value = jsc_value_new_string(slot->context, envelope.c_str());
    webkit_script_message_reply_return_value(slot->reply, value);
    g_object_unref(value);
  });
}

PageChannel::PageChannel(WebKitWebView* view, WebKitUserContentManager* content, RequestHandler handler)
    : view_(view), content_(content), handler_(std::move(handler)) {
  const std::string source(embedded::page_api_js);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  // The ::ombrelin detail matches kHandlerName, so only that handler's messages reach on_message.
  message_handler_id_ = g_signal_connect(content_, "script-message-with-reply-received::ombrelin",
                                         G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, nullptr);
}

PageChannel::~PageChannel() {
  g_signal_handler_disconnect(content_, message_handler_id_);
  webkit_user_content_manager_unregister_script_message_handler(content_, kHandlerName);
}

gboolean PageChannel::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer data) {
  auto* self = static_cast<PageChannel*>(data);
  // Made first so every path below, refusal or parse failure, answers the page.
  PageReply answer(reply, jsc_value_get_context(value));
  // Only our own pages may talk to the program.
  const char* uri = webkit_web_view_get_uri(self->view_);
  if (!uri || !is_app_uri(uri)) {
    answer.error("This page may not use the desktop program.");
    return TRUE;
  }
  PageRequest request;
  try {
    if (!jsc_value_is_string(value)) throw AppError::json("a request must be JSON text");
    char* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    request = read_request(message);
  } catch (...) {
    answer.error(current_exception_as_app_error().display());
    return TRUE;
  }
  // The handler now owes the answer; TRUE tells WebKit a reply will come.
  self->handler_(request, answer);
  return TRUE;
}

void PageChannel::deliver(const std::string& batch_json, std::function<void()> ran) {
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || !is_app_uri(uri)) {
    // ran is still called, so the batcher does not wait out its timeout for a page at another
    // address.
    ran();
    return;
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  // Passed as the argument batchJson, so event text is never read as script.
  g_variant_builder_add(&builder, "{sv}", "batchJson", g_variant_new_string(batch_json.c_str()));
  webkit_web_view_call_async_javascript_function(view_, kDeliverBody.data(), kDeliverBody.size(),
                                                 g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
                                                 on_batch_ran, new std::function<void()>(std::move(ran)));
}

}  // namespace ombrelin::shell

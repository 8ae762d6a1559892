#include "gateway/routes.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "state/gateway_control.hpp"
#include "gateway/handlers.hpp"
#include "gateway/request_text.hpp"

namespace ombrelin::gateway {
namespace {

namespace asio = boost::asio;

enum class Route { Handshake, Upload, Poll, Result, Health };

struct RouteEntry {
  std::string_view path;
  std::string_view method;
  Route route;
};

constexpr std::array<RouteEntry, 9> kRoutes = {{
    {"/iclock/cdata", "GET", Route::Handshake},
    {"/iclock/cdata.aspx", "GET", Route::Handshake},
    {"/iclock/cdata", "POST", Route::Upload},
    {"/iclock/cdata.aspx", "POST", Route::Upload},
    {"/iclock/getrequest", "GET", Route::Poll},
    {"/iclock/getrequest.aspx", "GET", Route::Poll},
    {"/iclock/devicecmd", "POST", Route::Result},
    {"/iclock/devicecmd.aspx", "POST", Route::Result},
    {"/health", "GET", Route::Health},
}};

GatewayReply empty_reply(unsigned status) { return GatewayReply{status, {}, false}; }

// Refused before any handler runs, so such a serial is never stored.
GatewayReply bad_serial_reply() { return GatewayReply{400, "Invalid serial number", true}; }

// The path and query of an origin-form target; an absolute-form one (as sent
// through a proxy) loses its scheme and host.
std::string_view origin_form(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      same = same && std::tolower(static_cast<unsigned char>(target[i])) == scheme[i];
    }
    if (!same) continue;
    const auto path = target.find_first_of("/?", scheme.size());
    if (path == std::string_view::npos) return "/";
    return target.substr(path);
  }
  return target;
}

// A request matched to its route, with its query decoded; or the status
// that refuses it.
struct Routed {
  std::optional<Route> route;
  unsigned refusal = 404;
  QueryMap query;
};

Routed find_route(std::string_view method, std::string_view full_target) {
  const std::string_view target = origin_form(full_target);
  const auto question = target.find('?');
  const std::string_view path = target.substr(0, question);
  Routed routed;
  for (const auto& entry : kRoutes) {
    if (entry.path != path) continue;
    routed.refusal = 405;
    if (entry.method != method) continue;
    routed.route = entry.route;
    if (question != std::string_view::npos) routed.query = decode_query(target.substr(question + 1));
    break;
  }
  return routed;
}

// The handlers that write, run where the writer's work runs.
GatewayReply run_writing_route(const GatewayServices& gw, Route route, const GatewayRequest& request, const QueryMap& query) {
  switch (route) {
    case Route::Handshake: return handle_terminal_handshake(*gw.db, *gw.control, gw.events, request.peer_ip, query);
    case Route::Result:
      return handle_command_result(*gw.db, *gw.control, gw.events, request.peer_ip, query, request.body);
    default: return error_reply();
  }
}

// Notes of contacts from serials nobody accepted (at that address) that may
// wait for the writer at once: hosts naming made-up serials cannot fill its
// queue. Past it such a contact goes unnoted; an accepted terminal's never.
constexpr std::size_t kMaxContactsWaiting = 16;

// Keeps the terminal's latest address for its note; true when the writer is
// to start taking the notes.
bool keep_contact(GatewayControl& control, const std::string& serial, const std::string& peer_ip) {
  const bool from_terminal = is_accepted_contact(control, serial, peer_ip);
  std::lock_guard lock(control.mutex);
  if (auto it = control.contacts_to_note.find(serial); it != control.contacts_to_note.end()) {
    it->second = peer_ip;
    return false;
  }
  if (!from_terminal && control.contacts_to_note.size() >= kMaxContactsWaiting) return false;
  control.contacts_to_note.emplace(serial, peer_ip);
  control.contact_order.push_back(serial);
  if (control.noting_contacts) return false;
  control.noting_contacts = true;
  return true;
}

struct Contact {
  std::string serial;
  std::string peer_ip;
};

// The contact waiting longest; none ends the noting.
std::optional<Contact> take_next_contact(GatewayControl& control) {
  std::lock_guard lock(control.mutex);
  if (control.contact_order.empty()) {
    control.noting_contacts = false;
    return std::nullopt;
  }
  Contact contact{std::move(control.contact_order.front()), {}};
  control.contact_order.pop_front();
  auto it = control.contacts_to_note.find(contact.serial);
  contact.peer_ip = std::move(it->second);
  control.contacts_to_note.erase(it);
  return contact;
}

// Notes one contact, then queues the next behind whatever came to the
// writer meanwhile: hosts that keep naming new serials make the desk wait
// for one note at most, not for all that wait. Runs after the answers,
// perhaps after the instance is gone: it holds what it touches.
void note_next_contact(std::shared_ptr<db::DbHandle> db, std::shared_ptr<GatewayControl> control,
                       boost::asio::any_io_executor writer) {
  // The control lock is let go before the database is touched.
  const auto contact = take_next_contact(*control);
  if (!contact) return;
  try {
    note_poll(*db, *control, contact->peer_ip, contact->serial);
  } catch (...) {
    // The contact goes unnoted; the next is still taken.
  }
  post_quietly(writer, [db = std::move(db), control = std::move(control), writer]() mutable {
    note_next_contact(std::move(db), std::move(control), writer);
  });
}

// Notes the contact once the writer is free, after the answer; one note per
// serial waits at a time, however often it calls meanwhile.
void note_contact_later(const GatewayServices& gw, const std::string& serial, const std::string& peer_ip) {
  if (!keep_contact(*gw.control, serial, peer_ip)) return;
  const auto writer = gw.db_workers.writer();
  post_quietly(writer, [db = gw.db, control = gw.control, writer] { note_next_contact(db, control, writer); });
}

// A serial the owner dismissed, calling again from where it waited: it is
// answered as any terminal nobody accepted, and not listed again.
bool dismissed_here(const GatewayServices& gw, const std::string& serial, const std::string& peer_ip) {
  return !is_accepted_contact(*gw.control, serial, peer_ip) && is_dismissed_contact(*gw.control, serial, peer_ip);
}

// An upload or result whose body was left unread (it speaks for no accepted
// terminal), answered at once as the handlers answer such a terminal. Its
// contact is still noted: that is how a new terminal comes to be accepted.
GatewayReply answer_unread(const GatewayServices& gw, Route route, const std::string& peer_ip, const QueryMap& query) {
  const auto serial = serial_from_query(query);
  if (route != Route::Upload || !serial) return text_reply("OK");
  if (!dismissed_here(gw, *serial, peer_ip)) note_contact_later(gw, *serial, peer_ip);
  // The failure reply makes a terminal keep its logs until it is accepted.
  return is_attlog_table(query) ? error_reply() : text_reply("OK");
}

// Most polls find nothing to hand out: a read connection tells, and such a
// poll is answered at once while its note of the contact waits for the
// writer.
asio::awaitable<GatewayReply> answer_poll(const GatewayServices& gw, const std::string& peer_ip, const QueryMap& query) {
  const auto serial = serial_from_query(query);
  if (!serial || dismissed_here(gw, *serial, peer_ip)) co_return text_reply("OK");
  auto look = [&gw, serial = *serial, peer_ip] { return look_ahead_poll(*gw.db, *gw.control, serial, peer_ip); };
  const PollOutlook outlook = co_await run_on(gw.db_workers.readers(), std::move(look));
  if (outlook.needs_writer) {
    auto poll = [&gw, peer_ip, query] { return handle_command_poll(*gw.db, *gw.control, peer_ip, query); };
    co_return co_await run_on(gw.db_workers.writer(), std::move(poll));
  }
  note_contact_later(gw, *serial, peer_ip);
  co_return text_reply("OK");
}

constexpr auto kUploadHoldPoll = std::chrono::milliseconds(10);

// The upload's pass, taken before its first step; none when it waited in
// vain. Waits on the network's threads, holding neither the writer's thread
// nor the database.
asio::awaitable<std::optional<UploadBarrier::Pass>> begin_upload(const GatewayServices& gw) {
  std::chrono::milliseconds hold_limit;
  {
    std::lock_guard lock(gw.control->mutex);
    hold_limit = gw.control->listen.upload_hold;
  }
  const auto give_up = std::chrono::steady_clock::now() + hold_limit;
  for (;;) {
    if (auto pass = gw.uploads.try_begin_upload()) co_return std::move(pass);
    if (std::chrono::steady_clock::now() >= give_up) co_return std::nullopt;
    asio::steady_timer pause(co_await asio::this_coro::executor, kUploadHoldPoll);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

// The log's life across an upload's steps. Copied beside the writer while
// the steps go on, it is never copied whole: each step adds to it first. So
// once it has grown enough, the upload waits for a copy aside and has the
// log started again from its beginning (see DbHandle::start_log_again)
// before its next step, which keeps it near that size however long the
// upload runs. A read of an older snapshot (the desk's, a copy's) can keep
// either from happening: the steps go on meanwhile and both are tried again
// once the log has grown by a quarter more, up to the log's bound; there
// the upload adds nothing until they have happened, trying again after a
// pause while the reads in the way end.
constexpr auto kLogBoundPause = std::chrono::milliseconds(20);

struct LogBetweenSteps {
  int copy_at = db::DbHandle::kLogPagesBeforeRestart;

  asio::awaitable<void> keep_small(const GatewayServices& gw) {
    if (gw.db->log_pages() < copy_at) co_return;
    for (;;) {
      if (co_await copy_and_start_again(gw)) {
        copy_at = db::DbHandle::kLogPagesBeforeRestart;
        co_return;
      }
      const int pages = gw.db->log_pages();
      if (pages < db::DbHandle::kLogPagesLimit) {
        copy_at = std::min(pages + db::DbHandle::kLogPagesBeforeRestart / 4, db::DbHandle::kLogPagesLimit);
        co_return;
      }
      asio::steady_timer pause(co_await asio::this_coro::executor, kLogBoundPause);
      co_await pause.async_wait(asio::use_awaitable);
    }
  }

 private:
  // Whether the log was copied whole and started again.
  static asio::awaitable<bool> copy_and_start_again(const GatewayServices& gw) {
    auto copy = [db = gw.db] { return db->checkpoint_aside(); };
    if (!co_await run_on(gw.db_workers.readers(), std::move(copy))) co_return false;
    auto start_again = [db = gw.db] { return db->start_log_again(); };
    co_return co_await run_on(gw.db_workers.writer(), std::move(start_again));
  }
};

// Each step of an upload is handed to the writer's thread on its own, so the
// work queued there meanwhile (the desk's calls) runs before the next one;
// a step cut short for a desk call that waits lets it run after a few lines.
// An attendance log holds its pass from before the first step to the
// answer: the calls that must see it whole run before or after it.
asio::awaitable<GatewayReply> answer_upload(const GatewayServices& gw, const GatewayRequest& request,
                                            const QueryMap& query) {
  std::optional<UploadBarrier::Pass> pass;
  if (is_attlog_table(query)) {
    // Before the upload may wait: an enrolment let through meanwhile must
    // not hand out a number these lines carry, even if they are turned away.
    gw.control->received_numbers.note_body(request.body);
    pass = co_await begin_upload(gw);
    if (!pass) co_return error_reply();
  }
  // Read on the writer's thread, as the steps are: the network threads
  // never spend long on a request.
  auto read_body = [&gw, &request, &query] {
    return std::make_shared<AttlogUpload>(*gw.db, *gw.control, gw.events, request.peer_ip, query, request.body,
                                          [&uploads = gw.uploads] { return uploads.calls_waiting(); });
  };
  const auto upload = co_await run_on(gw.db_workers.writer(), std::move(read_body));
  LogBetweenSteps log;
  for (;;) {
    auto step = [upload] { return upload->next_step(); };
    auto reply = co_await run_on(gw.db_workers.writer(), std::move(step));
    if (reply) {
      // Run by a reading thread: the terminal's answer goes on beside it.
      // Missed because of a reader, it is asked again as the reads end.
      if (upload->stepped()) gw.db->ask_checkpoint();
      co_return std::move(*reply);
    }
    co_await log.keep_small(gw);
  }
}

}  // namespace

// The work handed to run_on is named before it is awaited: GCC 12 destroys a
// lambda that is a temporary of a co_await expression twice.
asio::awaitable<GatewayReply> answer_request(const GatewayServices& gw, const GatewayRequest& request) {
  const Routed routed = find_route(request.method, request.target);
  if (!routed.route) co_return empty_reply(routed.refusal);
  const Route route = *routed.route;
  if (route != Route::Health) {
    if (const auto serial = serial_from_query(routed.query); serial && !is_well_formed_serial(*serial)) {
      co_return bad_serial_reply();
    }
  }
  try {
    switch (route) {
      case Route::Health: co_return health_check();
      case Route::Poll: co_return co_await answer_poll(gw, request.peer_ip, routed.query);
      case Route::Handshake:
        if (const auto serial = serial_from_query(routed.query); serial && dismissed_here(gw, *serial, request.peer_ip)) {
          co_return text_reply(option_block(*serial));
        }
        break;
      case Route::Upload:
        if (!request.body_read) co_return answer_unread(gw, route, request.peer_ip, routed.query);
        co_return co_await answer_upload(gw, request, routed.query);
      case Route::Result:
        if (!request.body_read) co_return answer_unread(gw, route, request.peer_ip, routed.query);
        break;
      default:
        break;
    }
    // Shared, not copied at each hand-over to the writer: an upload's body
    // is up to 2 MiB.
    auto write = [&gw, route, request = std::make_shared<const GatewayRequest>(request), query = routed.query] {
      return run_writing_route(gw, route, *request, query);
    };
    co_return co_await run_on(gw.db_workers.writer(), std::move(write));
  } catch (...) {
    // Handlers answer for themselves; whatever still escapes asks the
    // terminal to try again.
  }
  co_return error_reply();
}

bool reads_body(GatewayControl& control, std::string_view method, std::string_view target,
                const std::string& peer_ip) {
  const Routed routed = find_route(method, target);
  if (routed.route != Route::Upload && routed.route != Route::Result) return false;
  const auto serial = serial_from_query(routed.query);
  return serial && is_well_formed_serial(*serial) && is_accepted_contact(control, *serial, peer_ip);
}

GatewayReply health_check() { return text_reply("OK"); }

}  // namespace ombrelin::gateway

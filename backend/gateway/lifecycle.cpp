#include "gateway/lifecycle.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "db/gym.hpp"
#include "gateway/routes.hpp"
#include "gateway/server.hpp"
#include "terminals/terminal_acceptance.hpp"
#include "settings/attendance_settings.hpp"

namespace ombrelin {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr int kBindAttempts = 10;
constexpr const char* kWaitingMessage = "Fingerprint attendance starts once the gym setup is finished.";

std::string port_in_use_message(uint16_t port, const std::string& error) {
  return "Port " + std::to_string(port) + " is in use (" + error +
         "). Close the other program using it (for example another Ombrelin gateway) or choose a different port "
         "in Settings.";
}

void bind_listener(tcp::acceptor& acceptor, const std::string& address, uint16_t port, error_code& ec) {
  const auto ip = asio::ip::make_address_v4(address, ec);
  if (ec) return;
  const tcp::endpoint endpoint(ip, port);
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return;
  // A restart on the same port must not wait for the old connections'
  // TIME_WAIT; a live listener still refuses the bind.
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) return;
  acceptor.bind(endpoint, ec);
  if (ec) return;
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
}

}  // namespace

void spawn_gateway(const GatewayServices& services) {
  GatewayControl* control = services.control.get();
  StopSignal signal = make_stop_signal();
  uint64_t generation = 0;
  {
    std::lock_guard lock(control->mutex);
    if (control->stop_sender) {
      const bool delivered = control->stop_sender->send();
      ++control->generation;
      control->stop_sender = std::move(signal.sender);
      if (delivered) control->status.message = "Restarting";
    } else {
      ++control->generation;
      control->stop_sender = std::move(signal.sender);
    }
    generation = control->generation;
  }
  // Shared rather than copied into the coroutine, whose start must not throw.
  auto shared = std::make_shared<const GatewayServices>(services);
  asio::co_spawn(asio::make_strand(services.network),
                 run_gateway(std::move(shared), std::move(signal.receiver), generation), asio::detached);
}

void stop_gateway(GatewayControl& control) {
  std::lock_guard lock(control.mutex);
  if (control.stop_sender) {
    control.stop_sender->send();
    control.stop_sender.reset();
  }
  ++control.generation;
  control.status = GatewayStatus{"STOPPED", 0, "Stopped", std::nullopt};
}

asio::awaitable<void> run_gateway(std::shared_ptr<const GatewayServices> shared, StopReceiver stop,
                                  uint64_t generation) {
  const GatewayServices& services = *shared;
  GatewayControl* control = services.control.get();
  // The setup flag and the port, from the writer's connection (always open:
  // a start right after a restore does not wait for a read connection to
  // open). Read here when the writer is free, else where waiting for it
  // holds up neither the runtime's threads nor the writer's queue, where the
  // command that restarts the gateway may still be running.
  const auto read_port = [control](db::Connection& conn) -> std::optional<uint16_t> {
    try {
      // Read anew at each start: a restore may have replaced them. The
      // control lock may be taken under the database lock.
      terminals::share_accepted(*control, conn);
    } catch (const std::exception&) {
      // Read again at the first request that needs them.
      set_accepted_terminals(*control, nullptr);
    }
    if (!is_setup_complete(conn)) return std::nullopt;
    return read_gateway_port(conn);
  };
  std::optional<uint16_t> port;
  if (auto conn = services.db->try_lock()) {
    port = read_port(**conn);
  } else {
    // Named before it is awaited; see routes.cpp.
    auto wait_and_read = [&services, &read_port] {
      auto conn = services.db->lock();
      return read_port(*conn);
    };
    port = co_await run_on(services.db_workers.readers(), std::move(wait_and_read));
  }
  if (!port) {
    // Whoever sees the outcome finds this instance already ended: a later
    // start writes no "Restarting".
    stop = StopReceiver();
    set_gateway_status(*control, generation, "WAITING", 0, kWaitingMessage);
    services.on_settled();
    co_return;
  }
  GatewayListenOptions listen;
  {
    std::lock_guard lock(control->mutex);
    listen = control->listen;
  }

  const auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(executor);
  std::string last_error;
  bool bound = false;
  for (int attempt = 1; attempt <= kBindAttempts && !bound; ++attempt) {
    error_code ec;
    bind_listener(acceptor, listen.address, *port, ec);
    if (!ec) {
      bound = true;
      break;
    }
    last_error = ec.message();
    error_code ignored;
    acceptor.close(ignored);
    asio::steady_timer wait(executor, attempt * listen.bind_retry_step);
    co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  if (!bound) {
    stop = StopReceiver();
    set_gateway_status(*control, generation, "ERROR", *port, port_in_use_message(*port, last_error));
    services.on_settled();
    co_return;
  }

  set_gateway_status(*control, generation, "RUNNING", *port, "Listening on port " + std::to_string(*port));
  services.on_settled();

  auto answer = [shared](const gateway::GatewayRequest& request) {
    return gateway::answer_request(*shared, request);
  };
  gateway::ServerOptions server_options{
      listen.head_timeout, listen.body_timeout,
      [control = services.control](const std::string& address) { return is_terminal_address(*control, address); },
      [control = services.control](std::string_view method, std::string_view target, const std::string& peer_ip) {
        return gateway::reads_body(*control, method, target, peer_ip);
      },
      {}};
  auto server = std::make_shared<gateway::Server>(services.network, std::move(acceptor), std::move(answer),
                                                  std::move(server_options));
  stop.on_stop([weak = std::weak_ptr<gateway::Server>(server)] {
    if (auto alive = weak.lock()) alive->stop();
  });
  error_code failure;
  std::string failure_text;
  try {
    failure = co_await server->serve();
    if (failure) failure_text = failure.message();
  } catch (const std::exception& e) {
    failure_text = e.what();
    if (failure_text.empty()) failure_text = "unknown error";
  }
  if (!failure_text.empty()) {
    set_gateway_status(*control, generation, "ERROR", *port, "Gateway stopped unexpectedly: " + failure_text);
  } else {
    set_gateway_status(*control, generation, "STOPPED", *port, "Stopped");
  }
}

}  // namespace ombrelin

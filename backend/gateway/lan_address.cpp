/*
 * Finds the local IPv4 address by connecting a UDP socket to probe endpoints and reading the local
 * endpoint that the system picked. Connecting a UDP socket sends nothing. The form without
 * arguments tries two fixed private-range probes.
 */
#include "gateway/lan_address.hpp"

#include <boost/asio/io_context.hpp>

namespace ombrelin::gateway {

namespace asio = boost::asio;
using udp = asio::ip::udp;

std::optional<std::string> lan_address(const std::vector<udp::endpoint>& probes) {
  asio::io_context context;
  udp::socket socket(context);
  boost::system::error_code ec;
  socket.open(udp::v4(), ec);
  if (ec) return std::nullopt;
  socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
  if (ec) return std::nullopt;
  // The first probe that connects wins; if every probe fails, ec keeps the last error and the
  // result is none.
  for (const auto& probe : probes) {
    socket.connect(probe, ec);
    if (!ec) break;
  }
  if (ec) return std::nullopt;
  const auto local = socket.local_endpoint(ec);
  if (ec || !local.address().is_v4()) return std::nullopt;
  const auto address = local.address().to_v4();
  if (address.is_loopback() || address.is_unspecified()) return std::nullopt;
  return address.to_string();
}

std::optional<std::string> lan_address() {
  return lan_address({udp::endpoint(asio::ip::make_address_v4("192.168.1.1"), 80),
                      udp::endpoint(asio::ip::make_address_v4("10.0.0.1"), 80)});
}

}  // namespace ombrelin::gateway

#pragma once
// The PC's address on the local network, shown for setting up a terminal.

#include <boost/asio/ip/udp.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::gateway {

// The local address the system would use towards the first probe it can
// route to (a connected UDP socket; nothing is sent). None when no probe
// routes, or when the address is a loopback or the unspecified one.
std::optional<std::string> lan_address(const std::vector<boost::asio::ip::udp::endpoint>& probes);

// Towards 192.168.1.1:80, else 10.0.0.1:80.
std::optional<std::string> lan_address();

}  // namespace ombrelin::gateway

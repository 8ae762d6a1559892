#include "gateway/control.hpp"

namespace ombrelin {

std::shared_ptr<GatewayControl> new_gateway_control() { return std::make_shared<GatewayControl>(); }

}  // namespace ombrelin

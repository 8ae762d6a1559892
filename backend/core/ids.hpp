#pragma once
// Ids of new records.

#include <string>

namespace ombrelin {

// A random UUID version 4, lower-case.
std::string new_id();

}  // namespace ombrelin

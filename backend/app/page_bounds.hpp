#pragma once
// The back end's bounds that the pages check before they ask, gathered at the
// root so that the tool printing the pages' types reads them from one place.

#include <string>
#include <utility>
#include <vector>

namespace ombrelin {

// Each bound by the name the pages know it by, as a whole number (text
// lengths in characters).
std::vector<std::pair<std::string, long long>> page_bounds();

}  // namespace ombrelin

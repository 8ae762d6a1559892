/*
 * Fails one chosen open in a FileLayerShim. Picked names count down as in arm. The failing open
 * clears pMethods and answers SQLITE_CANTOPEN without opening the file.
 */
#include "support/failing_open.hpp"

namespace testing_support {

FailingOpen::FailingOpen(std::function<bool(std::string_view name)> picks)
    : picks_(std::move(picks)),
      layer_("failing-open", [this](const char* name, sqlite3_file* file, const std::function<int()>& open_for_real) {
        if (armed_ && name && picks_(name) && opens_left_-- == 0) {
          fired_ = true;
          file->pMethods = nullptr;
          return SQLITE_CANTOPEN;
        }
        return open_for_real();
      }) {}

}  // namespace testing_support

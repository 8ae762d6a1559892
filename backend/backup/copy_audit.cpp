/*
 * Writes a finished copy's audit row, letting only a full-disk failure pass as a note on the error
 * stream.
 */
#include "backup/copy_audit.hpp"

#include <cstdio>
#include <string>

#include "backup/disk_full.hpp"
#include "core/error.hpp"

namespace ombrelin::backup {

void audit_finished_copy(std::string_view what, const std::function<void()>& write_row) {
  try {
    write_row();
  } catch (...) {
    // The bare throw rethrows the exception with its original type.
    if (!handling_disk_full()) throw;
    std::fprintf(stderr, "%s: %s\n", std::string(what).c_str(), current_exception_as_app_error().display().c_str());
  }
}

}  // namespace ombrelin::backup

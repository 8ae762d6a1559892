#pragma once
// The audit row of a finished backup or export.

#include <functional>
#include <string_view>

namespace ombrelin::backup {

// Runs `write_row`. The copy is already whole on its own disk: when the data
// folder's disk has no room for the row, the copy still counts as made (an
// owner saving the data elsewhere because that disk is full must not be
// told it failed), and "<what>: " and the error go to the error stream.
// Any other failure is thrown as it is.
void audit_finished_copy(std::string_view what, const std::function<void()>& write_row);

}  // namespace ombrelin::backup

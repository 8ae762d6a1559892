#pragma once
// Long answers the program writes itself (rather than SQLite): built as
// Boost.JSON values in memory the thread keeps from call to call, and
// serialized in one pass. Built as the answers' usual objects, one allocation
// a node and a dump that decodes every byte, the staff month (41 kB at a
// large gym) took 0.19 ms to build, dump and free; here it takes 0.08 ms.

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <string>

namespace ombrelin::arena_json {

// Runs `build` with the thread's arena and answers the value it returns as
// JSON text. Everything the value holds must be made in that storage; the
// value is gone when this returns.
std::string write(const std::function<boost::json::value(const boost::json::storage_ptr&)>& build);

}  // namespace ombrelin::arena_json

#include "core/arena_json.hpp"

// Boost.JSON is compiled into the program here, from its headers.
#include <boost/json/src.hpp>

#include <vector>

namespace ombrelin::arena_json {
namespace {

// Room for the staff month of a large gym; a larger answer takes more from
// the heap for its call only.
constexpr std::size_t kArenaBytes = 256 * 1024;

}  // namespace

std::string write(const std::function<boost::json::value(const boost::json::storage_ptr&)>& build) {
  // Kept by the thread: a fresh block each call is a large allocation the
  // heap hands back to the system and takes again, page by page.
  thread_local std::vector<unsigned char> block(kArenaBytes);
  boost::json::monotonic_resource arena(block.data(), block.size());
  const boost::json::value answer = build(boost::json::storage_ptr(&arena));
  return boost::json::serialize(answer);
}

}  // namespace ombrelin::arena_json

#pragma once
// A whole-file pass (a copy, the export) reads every page once, so the large
// cache the program's connections keep only costs it: time to fill, and up
// to 64 MiB held for pages never read again. While one lives, the
// connection has SQLite's default 2 MiB; its own size comes back afterwards.

#include <cstdint>
#include <string>

#include "db/sql.hpp"

namespace ombrelin::db {

class SmallPageCache {
 public:
  explicit SmallPageCache(Connection& conn)
      : conn_(conn), before_(scalar_integer(conn, "PRAGMA cache_size")) {
    conn_.exec("PRAGMA cache_size = -2000");
  }
  ~SmallPageCache() {
    try {
      conn_.exec("PRAGMA cache_size = " + std::to_string(before_));
    } catch (...) {
      // Left small: queries still run, only slower.
    }
  }
  SmallPageCache(const SmallPageCache&) = delete;
  SmallPageCache& operator=(const SmallPageCache&) = delete;

 private:
  Connection& conn_;
  int64_t before_;
};

}  // namespace ombrelin::db

#pragma once
// The gym the small benchmarks run in: tenant 't' with branch 'b', in UTC.

#include "core/clock.hpp"
#include "db/sql.hpp"

namespace ombrelin::bench {

inline void seed_tenant_and_branch(db::Connection& conn) {
  const auto now = now_timestamp();
  db::execute(conn, "INSERT INTO tenant(id, name, currency, created_at, updated_at) VALUES ('t', 'Gym', 'LKR', ?1, ?1)",
              now);
  db::execute(conn,
              "INSERT INTO branch(id, tenant_id, name, timezone, created_at, updated_at) "
              "VALUES ('b', 't', 'Main', 'UTC', ?1, ?1)",
              now);
}

}  // namespace ombrelin::bench

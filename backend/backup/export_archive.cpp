// The export archive: every table of the gym as JSON lines with sorted keys,
// and a manifest with row counts and digests. Secrets stay out: password and
// PIN hashes, app_meta (it holds the receipt signing key) and the terminal
// command queue.

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "app/application.hpp"
#include "app/base64.hpp"
#include "app/data_dir.hpp"
#include "app/crypto.hpp"
#include "backup/chosen_path.hpp"
#include "backup/commands.hpp"
#include "backup/target_guard.hpp"
#include "backup/zip_writer.hpp"
#include "config/app_config.hpp"
#include "db/database.hpp"
#include "db/helpers.hpp"
#include "db/meta.hpp"

#include <sqlite3.h>

namespace ombrelin::backup {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ExportedTable {
  std::string_view name;
  std::vector<std::string_view> left_out;
};

const std::vector<ExportedTable>& exported_tables() {
  static const std::vector<ExportedTable> tables = {
      {"tenant", {"singleton"}},
      {"branch", {"singleton"}},
      {"users", {"password_hash", "pin_hash"}},
      {"membership_packages", {}},
      {"members", {}},
      {"member_subscriptions", {}},
      {"payments", {}},
      {"devices", {}},
      {"biometric_mappings", {}},
      {"attendance", {}},
      {"device_events", {}},
      {"staff_device_users", {}},
      {"staff_attendance", {}},
      {"staff_attendance_corrections", {}},
      {"salary_configs", {}},
      {"payroll_month_configs", {}},
      {"payroll_runs", {}},
      {"payslips", {}},
      {"audit_log", {}},
  };
  return tables;
}

json column_value(const SQLite::Column& column) {
  switch (column.getType()) {
    case SQLITE_INTEGER: return column.getInt64();
    case SQLITE_FLOAT: {
      const double value = column.getDouble();
      return std::isfinite(value) ? json(value) : json(nullptr);
    }
    case SQLITE_TEXT: return column.getString();
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(column.getBlob());
      return base64::encode(std::string_view(bytes, static_cast<std::size_t>(column.getBytes())));
    }
    default: return nullptr;
  }
}

struct TableFile {
  std::string lines;
  int64_t rows = 0;
};

TableFile read_table(db::Connection& conn, const ExportedTable& table) {
  // Table names come from the fixed list above, never from a caller.
  db::Statement s(conn, "SELECT * FROM " + std::string(table.name));
  std::vector<int> kept;
  std::vector<std::string> names;
  for (int i = 0; i < s.getColumnCount(); ++i) {
    std::string name = s.getColumnName(i);
    if (std::find(table.left_out.begin(), table.left_out.end(), name) == table.left_out.end()) {
      kept.push_back(i);
      names.push_back(std::move(name));
    }
  }
  TableFile file;
  while (s.executeStep()) {
    json line = json::object();  // std::map: keys in ascending byte order
    for (std::size_t k = 0; k < kept.size(); ++k) line[names[k]] = column_value(s.getColumn(kept[k]));
    file.lines += line.dump(-1, ' ', false, json::error_handler_t::replace);
    file.lines += '\n';
    ++file.rows;
  }
  return file;
}

json manifest_conventions() {
  return {{"dates", "YYYY-MM-DD"},
          {"ids", "uuid-v4 (device_commands excluded)"},
          {"localTimes",
           "attendance.scanned_at, device_events.scanned_at and payments.paid_at are gym-local wall-clock time "
           "(YYYY-MM-DDTHH:MM:SS) in `timezone`"},
          {"timestamps", "created_at/updated_at are UTC RFC3339"}};
}

// libzip reports a missing folder only when it closes the archive; say so
// before any table is read.
void require_writable_place(const fs::path& target) {
  if (fs::is_directory(target)) {
    throw fs::filesystem_error("cannot write the archive", target, std::make_error_code(std::errc::is_a_directory));
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(folder)) {
    throw fs::filesystem_error("cannot write the archive", folder,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
}

}  // namespace

Result export_data_command(CommandContext& ctx) {
  const std::string path = require_plain_path(ctx.args.text("path"));
  auto conn = ctx.state().db->lock();
  const TenantBranch gym = current_tenant_branch(*conn);
  const std::string export_id = new_id();
  const std::string exported_at = now_timestamp();

  refuse_live_database_target(*conn, path);
  require_replaceable_target(path);
  require_writable_place(path);
  ZipWriter archive(path);

  json files = json::array();
  std::map<std::string, int64_t> counts;
  for (const auto& table : exported_tables()) {
    TableFile file = read_table(*conn, table);
    const std::string entry = "data/" + std::string(table.name) + ".jsonl";
    files.push_back({{"path", entry},
                     {"rows", file.rows},
                     {"sha256", crypto::sha256_hex(file.lines)},
                     {"table", table.name}});
    counts[std::string(table.name)] = file.rows;
    archive.add(entry, std::move(file.lines));
  }

  auto timezone_row = db::query_row(*conn, "SELECT timezone FROM branch LIMIT 1");
  const json manifest = {{"app", {{"product", kAppId}, {"version", kAppVersion}}},
                         {"branchId", gym.branch_id},
                         {"conventions", manifest_conventions()},
                         {"currency", gym.currency},
                         {"exportId", export_id},
                         {"exportedAt", exported_at},
                         {"files", std::move(files)},
                         {"format", "ombrelin-offline-export"},
                         {"formatVersion", 1},
                         {"schemaVersion", db::kSchemaVersion},
                         {"tenantId", gym.tenant_id},
                         {"timezone", db::text(timezone_row, 0)}};
  archive.add("manifest.json", manifest.dump(2, ' ', false, json::error_handler_t::replace));
  archive.close();

  write_audit(*conn, ctx.actor().id, "EXPORT", "database", export_id, path);

  Result counts_json = Result::object();
  for (const auto& [table, rows] : counts) counts_json[table] = rows;
  return Result{{"path", path}, {"exportId", export_id}, {"counts", std::move(counts_json)}};
}

}  // namespace ombrelin::backup

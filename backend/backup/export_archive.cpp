// The export archive: every table of the gym as JSON lines with sorted keys,
// and a manifest with row counts and digests. Secrets stay out: password and
// PIN hashes, app_meta (it holds the receipt signing key) and the terminal
// command queue.
//
// Each table goes into its entry as it is read, all from one read
// transaction on a read connection: memory stays flat whatever the size,
// and the writer (the gateway's punches) is never held up.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "state/app_state.hpp"
#include "core/crypto.hpp"
#include "backup/chosen_path.hpp"
#include "backup/commands.hpp"
#include "backup/copy_audit.hpp"
#include "backup/database_copy.hpp"
#include "backup/json_lines.hpp"
#include "backup/target_guard.hpp"
#include "backup/temporary_copy.hpp"
#include "db/page_cache.hpp"
#include "backup/zip_writer.hpp"
#include "config/app_config.hpp"
#include "db/database.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"


namespace ombrelin::backup {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Rows are handed to the archive in pieces of about this size.
constexpr std::size_t kPieceBytes = 64 * 1024;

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
      // Where an unaccepted contact was last seen is the gateway's own book-keeping.
      {"devices", {"waiting_ip", "waiting_seen_at"}},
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

// What the manifest says of a table file once it has been written.
struct TableTally {
  int64_t rows = 0;
  std::string sha256;
};

// One table as JSON lines, read row by row while its entry is written.
class TableSource : public EntrySource {
 public:
  TableSource(db::Connection& conn, const ExportedTable& table, TableTally& tally)
      : conn_(conn), table_(table), tally_(tally) {}

  void open() override {
    // Table names come from the fixed list above, never from a caller.
    statement_.emplace(conn_, "SELECT * FROM " + std::string(table_.name));
    format_.emplace(*statement_, table_.left_out);
    tally_ = TableTally{};
    digest_.emplace();
  }

  bool next(std::string& out) override {
    if (!statement_) return false;
    const std::size_t start = out.size();
    while (out.size() - start < kPieceBytes && statement_->executeStep()) {
      format_->append_line(*statement_, out);
      ++tally_.rows;
    }
    digest_->update(std::string_view(out).substr(start));
    if (statement_->isDone()) {
      // The statement ends with the table, well before the read transaction.
      statement_.reset();
      tally_.sha256 = digest_->finish_hex();
    }
    return out.size() > start;
  }

 private:
  db::Connection& conn_;
  const ExportedTable& table_;
  TableTally& tally_;
  std::optional<db::Statement> statement_;
  std::optional<JsonRowFormat> format_;
  std::optional<crypto::Sha256> digest_;
};

// Bytes known only once the entries before them are written.
class DeferredText : public EntrySource {
 public:
  explicit DeferredText(std::function<std::string()> make) : make_(std::move(make)) {}
  void open() override {
    text_ = make_();
    given_ = false;
  }
  bool next(std::string& out) override {
    if (given_) return false;
    given_ = true;
    out += std::move(text_);
    return true;
  }

 private:
  std::function<std::string()> make_;
  std::string text_;
  bool given_ = false;
};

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

std::string entry_name(std::string_view table) { return "data/" + std::string(table) + ".jsonl"; }

// Refuses a target that no archive may be written to; `live` reads the
// live database.
void check_archive_target(db::Connection& live, const fs::path& data_dir, const std::string& path) {
  refuse_live_database_target(live, path);
  refuse_data_folder_target(data_dir, path);
  require_replaceable_target(path);
  require_writable_place(path);
}

// Writes the archive from one snapshot; answers each table's row count.
std::map<std::string, int64_t> write_archive(db::Connection& conn, const fs::path& data_dir, const std::string& path,
                                             const std::string& export_id, const std::string& exported_at) {
  const TenantBranch gym = current_tenant_branch(conn);

  const auto& tables = exported_tables();
  std::vector<TableTally> tallies(tables.size());
  // Written into a noted file that is the owner's only from the start, and
  // named only once complete.
  TemporaryCopy owners_only(fs::absolute(path), data_dir);
  ZipWriter archive(owners_only.path());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    archive.add(entry_name(tables[i].name), std::make_unique<TableSource>(conn, tables[i], tallies[i]));
  }
  // Written last, when every table's count and digest are known.
  archive.add("manifest.json", std::make_unique<DeferredText>([&] {
    json files = json::array();
    for (std::size_t i = 0; i < tables.size(); ++i) {
      files.push_back({{"path", entry_name(tables[i].name)},
                       {"rows", tallies[i].rows},
                       {"sha256", tallies[i].sha256},
                       {"table", tables[i].name}});
    }
    auto timezone_row = db::query_row(conn, "SELECT timezone FROM branch LIMIT 1");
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
    return manifest.dump(2, ' ', false, json::error_handler_t::replace);
  }));
  archive.close();
  owners_only.rename_onto(fs::absolute(path));

  std::map<std::string, int64_t> counts;
  for (std::size_t i = 0; i < tables.size(); ++i) counts[std::string(tables[i].name)] = tallies[i].rows;
  return counts;
}

}  // namespace

Result export_data_command(CommandContext& ctx) {
  const std::string path = require_plain_path(ctx.args.text("path"));
  const std::string export_id = new_id();
  const std::string exported_at = now_timestamp();
  std::map<std::string, int64_t> counts;
  {
    // As a backup: for another drive, written from a copy of the snapshot
    // in the data folder, so a slow drive never holds the live snapshot;
    // from the live one when that disk has no room for the copy.
    std::unique_ptr<TemporaryCopy> staged;
    {
      auto reader = ctx.state().db->read();
      check_archive_target(*reader, ctx.state().data_dir, path);
      if (!on_the_data_disk(path, ctx.state().data_dir)) {
        staged = snapshot_into_data_folder(*reader, ctx.state().data_dir);
      }
      if (!staged) {
        db::SmallPageCache small_cache(*reader);
        counts = write_archive(*reader, ctx.state().data_dir, path, export_id, exported_at);
      }
    }
    if (staged) {
      db::Connection copy(staged->path().string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
      counts = write_archive(copy, ctx.state().data_dir, path, export_id, exported_at);
    }
  }
  // The archive is complete. Its audit row never waits for a writer held by
  // a terminal's upload: when one is, the row follows once it lets go.
  ctx.host.write_without_waiting(
      "Could not record the export in the audit log",
      [actor = ctx.actor().id, export_id, path](db::Connection& conn) {
        audit_finished_copy("Could not record the export in the audit log",
                            [&] { write_audit(conn, actor, "EXPORT", "database", export_id, path); });
      });
  Result counts_json = Result::object();
  for (const auto& [table, rows] : counts) counts_json[table] = rows;
  return Result{{"path", path}, {"exportId", export_id}, {"counts", std::move(counts_json)}};
}

shape::Shape export_data_result() {
  using namespace shape;
  return record("ExportResult", {{"path", text()}, {"exportId", text()}, {"counts", map_of(integer())}});
}

}  // namespace ombrelin::backup

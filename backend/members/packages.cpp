/*
 * Validates, creates, updates and lists membership packages. read_package_input turns the JSON
 * form into a PackageInput, which save_package_command takes back from its arguments; a new
 * package goes through insert_package, which rounds and validates on its own, while an update
 * validates and writes in place. Each save runs under the write lock in one transaction with its
 * audit row, after require_setup. The listing uses a read connection and adds a count of members
 * with running plans per package, and the two shapes describe the form and the listed row.
 */
#include "core/text_limits.hpp"
#include "members/packages.hpp"
#include "state/command.hpp"

#include "core/amounts.hpp"
#include "state/app_state.hpp"
#include "core/json_read.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "members/commands.hpp"

namespace ombrelin::members {
namespace {


// is_active is optional so that an update without it keeps the stored flag; creation ignores it.
struct PackageInput {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> description;
  double price = 0;
  int64_t duration_value = 0;
  std::string duration_unit;
  std::optional<bool> is_active;
};

}  // namespace

// Emptiness is judged on the trimmed name, but the length limit on the name as given, spaces
// included. The duration must be DAYS or MONTHS and from 1 to kMaxDuration; one message covers a
// bad unit and a bad count.
void validate_package(std::string_view name, double price, int64_t duration_value, std::string_view duration_unit) {
  if (trim_text(name).empty()) throw AppError::msg("Enter a package name.");
  limit_text(name, kNameLimit, "the package name");
  if (!amount_in_range(price, true)) throw AppError::msg("Enter a valid price.");
  if ((duration_unit != "DAYS" && duration_unit != "MONTHS") || duration_value < 1 || duration_value > kMaxDuration) {
    throw AppError::msg("Enter a valid duration.");
  }
}

// The price is rounded before validation, so the check sees the stored value. The name is stored
// trimmed, the package starts active, and created_at and updated_at share one timestamp through
// ?10. Runs on the caller's connection and transaction.
std::string insert_package(db::Connection& conn, std::string_view tenant_id, std::string_view branch_id,
                           std::string_view currency, std::string_view name,
                           const std::optional<std::string>& description, double price, int64_t duration_value,
                           std::string_view duration_unit) {
  price = round_to_cents(price);
  validate_package(name, price, duration_value, duration_unit);
  const std::string id = new_id();
  db::execute(conn,
              "INSERT INTO membership_packages(id, tenant_id, branch_id, name, description, price, currency, "
              "duration_value, duration_unit, is_active, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, ?10, ?10)",
              id, tenant_id, branch_id, trim_text(name), description, price, currency, duration_value, duration_unit,
              now_timestamp());
  return id;
}

// name, price, durationValue and durationUnit are required keys; id, description and isActive may
// be absent.
std::any read_package_input(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "PackageInput");
  return PackageInput{r.opt_text("id"),      r.text("name"),         r.opt_text("description"),
                      r.number("price"),     r.integer("durationValue"), r.text("durationUnit"),
                      r.opt_boolean("isActive")};
}

// includeInactive defaults to false, showing offered packages only. Rows come active first, then
// by price ascending. activeMembers counts distinct members whose ACTIVE plan of the package ends
// today or later by local date, so a member holding two such plans counts once, and a package
// without any gets 0 through COALESCE.
Result list_packages_command(CommandContext& ctx) {
  const bool include_inactive = ctx.args.opt_boolean("includeInactive").value_or(false);
  auto conn = ctx.state().db->read();
  auto rows = db::statement(
      *conn,
      // Running plans are counted for all packages in one pass over the
      // plans (package_id has no index: one pass per package would read
      // every plan again).
      "SELECT p.id, p.name, p.description, p.price, p.currency, p.duration_value, p.duration_unit, p.is_active, "
      "COALESCE(running.members, 0) "
      "FROM membership_packages p "
      "LEFT JOIN (SELECT s.package_id, COUNT(DISTINCT s.member_id) AS members FROM member_subscriptions s "
      "WHERE s.status = 'ACTIVE' AND s.end_date >= date('now','localtime') GROUP BY s.package_id) running "
      "ON running.package_id = p.id "
      "WHERE (?1 = 1 OR p.is_active = 1) "
      "ORDER BY p.is_active DESC, p.price",
      include_inactive ? 1 : 0);
  Result list = Result::array();
  while (rows.executeStep()) {
    auto description = db::opt_text(rows, 2);
    // A missing description is sent as null, and is_active is turned from its stored integer into
    // a boolean.
    list.push_back(Result{{"id", db::text(rows, 0)},
                          {"name", db::text(rows, 1)},
                          {"description", json_or_null(description)},
                          {"price", db::real(rows, 3)},
                          {"currency", db::text(rows, 4)},
                          {"durationValue", db::integer(rows, 5)},
                          {"durationUnit", db::text(rows, 6)},
                          {"isActive", db::integer(rows, 7) != 0},
                          {"activeMembers", db::integer(rows, 8)}});
  }
  return list;
}

// The change and its audit row are written together, or not at all.
Result save_package_command(CommandContext& ctx) {
  const auto& input = ctx.args.record<PackageInput>("input");
  // The description limit is checked on the text as sent, before clean_optional_text trims it.
  limit_multiline_text(input.description, kDescriptionLimit, "the description");
  const double price = round_to_cents(input.price);
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  // An unset gym is reported before any problem with the form.
  require_setup(*conn);
  const TenantBranch gym = current_tenant_branch(*conn);
  const std::optional<std::string> description = clean_optional_text(input.description);

  // input.price goes in unrounded; insert_package rounds it itself, so the stored value matches
  // the update path's.
  if (!input.id) {
    // A new package is always offered, whatever isActive says.
    const std::string id = insert_package(*conn, gym.tenant_id, gym.branch_id, gym.currency, input.name, description,
                                          input.price, input.duration_value, input.duration_unit);
    write_audit(*conn, ctx.actor().id, "CREATE", "membership_package", id, trim_text(input.name));
    tx.commit();
    return id;
  }

  // Validates the rounded price, the same value the UPDATE stores.
  validate_package(input.name, price, input.duration_value, input.duration_unit);
  std::optional<int64_t> is_active;
  // true becomes 1 and false 0; absent stays none, which binds null, so COALESCE(?6, is_active)
  // keeps the stored flag.
  if (input.is_active) is_active = *input.is_active ? 1 : 0;
  const int changed =
      db::execute(*conn,
                  "UPDATE membership_packages SET name = ?1, description = ?2, price = ?3, duration_value = ?4, "
                  "duration_unit = ?5, is_active = COALESCE(?6, is_active), updated_at = ?7 WHERE id = ?8",
                  trim_text(input.name), description, price, input.duration_value, input.duration_unit,
                  is_active, now_timestamp(), *input.id);
  // Throwing here leaves the transaction uncommitted, so no audit row is written for a missing
  // package.
  if (changed == 0) throw AppError::msg("Package not found.");
  // An update's audit row carries no details, while a creation's carries the trimmed name.
  write_audit(*conn, ctx.actor().id, "UPDATE", "membership_package", *input.id, std::nullopt);
  tx.commit();
  return *input.id;
}

// Mirrors read_package_input: the same keys, with id, description and isActive optional and
// nullable.
shape::Shape package_input_shape() {
  using namespace shape;
  return record("PackageInput", {opt("id", nullable(text())),
                                 {"name", text()},
                                 opt("description", nullable(text())),
                                 {"price", number()},
                                 {"durationValue", integer()},
                                 {"durationUnit", text()},
                                 opt("isActive", nullable(boolean()))});
}

// One record per row of list_packages_command, in its key order.
shape::Shape list_packages_result() {
  using namespace shape;
  return array_of(record("PackageRow", {{"id", text()},
                                        {"name", text()},
                                        {"description", nullable(text())},
                                        {"price", number()},
                                        {"currency", text()},
                                        {"durationValue", integer()},
                                        {"durationUnit", text()},
                                        {"isActive", boolean()},
                                        {"activeMembers", integer()}}));
}

}  // namespace ombrelin::members

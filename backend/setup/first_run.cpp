// First-run setup: the gym, its branch, the owner's account, the starter
// packages and the first settings, all in one transaction.

#include <algorithm>

#include "core/text_limits.hpp"
#include "core/time_zones.hpp"
#include "state/app_state.hpp"
#include "state/shell_handle.hpp"
#include "core/json_read.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "members/packages.hpp"
#include "settings/attendance_settings.hpp"
#include "settings/gym_rules.hpp"
#include "setup/commands.hpp"
#include "state/guards.hpp"
#include "users/accounts.hpp"

namespace ombrelin::setup {
namespace {

// One starter package; the price and the duration value and unit are passed to
// members::insert_package without checks here.
struct PackageSeed {
  std::string name;
  double price = 0;
  int64_t duration_value = 0;
  std::string duration_unit;
};

// read_setup_input fills this by aggregate initialisation, so its values must stay in the order of
// these fields.
struct SetupInput {
  std::string gym_name;
  std::string owner_name;
  std::string owner_email;
  std::string phone;
  std::optional<std::string> address;
  std::string currency;
  std::string branch_name;
  std::string timezone;
  std::string owner_password;
  int64_t gateway_port = 0;
  std::vector<PackageSeed> packages;
};

PackageSeed read_package_seed(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "PackageSeed");
  // The fields are read in the order of PackageSeed's members.
  return PackageSeed{r.text("name"), r.number("price"), r.integer("durationValue"), r.text("durationUnit")};
}

// "+" and 7 to 15 ASCII digits, the first not "0"; nothing else.
bool is_international_phone(std::string_view phone) {
  // The size bounds include the '+', giving 7 to 15 digits; size is tested first, so phone[1]
  // exists. Spaces or dashes fail the digit test, and so does a leading "00".
  if (phone.size() < 8 || phone.size() > 16 || phone.front() != '+' || phone[1] == '0') return false;
  return std::all_of(phone.begin() + 1, phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Answers the currency code as stored.
std::string validate_setup(const SetupInput& input) {
  // The checks run in this order, and the first failing one sets the message; nothing is written
  // yet.
  const std::string owner_name = trim_text(input.owner_name);
  settings::check_gym_name(trim_text(input.gym_name));
  if (owner_name.size() < 2) throw AppError::msg("Enter the owner's name.");
  limit_text(owner_name, kNameLimit, "the owner's name");
  // The limit applies to the untrimmed branch name; an empty one passes and becomes "Main branch"
  // in write_gym.
  limit_text(input.branch_name, kNameLimit, "the branch name");
  limit_text(input.address, kAddressLimit, "the address");
  require_known_time_zone(input.timezone);
  // The phone is trimmed before the check, and write_gym stores the same trimmed text.
  if (!is_international_phone(trim_text(input.phone))) {
    throw AppError::msg("Enter a valid phone number with a country calling code.");
  }
  std::string currency = settings::checked_currency(input.currency);
  // Only the floor is checked here; read_setup_input already capped the port at 65535.
  if (input.gateway_port < kLowestGatewayPort) throw AppError::msg("Choose a gateway port of 1024 or higher.");
  return currency;
}

// Writes the whole gym in one transaction; answers the owner's id.
std::string write_gym(db::Connection& conn, const SetupInput& input, const std::string& currency,
                      const users::SecretHashes& owner_hashes) {
  // The deletions and every insert below commit together at tx.commit().
  db::Transaction tx(conn);
  const std::string now = now_timestamp();
  // Leftovers of an earlier, unfinished setup never mix with the new gym.
  conn.exec("DELETE FROM membership_packages; DELETE FROM users; DELETE FROM branch; DELETE FROM tenant;");

  const std::string tenant_id = new_id();
  const std::string branch_id = new_id();
  const std::string owner_name = trim_text(input.owner_name);
  const std::string phone = trim_text(input.phone);
  const std::optional<std::string> address = clean_optional_text(input.address);
  // ?8 is bound twice, so created_at equals updated_at; the e-mail is stored through
  // users::normalize_email.
  db::execute(conn,
              "INSERT INTO tenant(id, name, owner_name, email, phone, address, currency, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
              tenant_id, trim_text(input.gym_name), owner_name, users::normalize_email(input.owner_email), phone,
              address, currency, now);
  // When clean_optional_text gives no value for the branch name, "Main branch" is used.
  const std::string branch_name = clean_optional_text(input.branch_name).value_or("Main branch");
  db::execute(conn,
              "INSERT INTO branch(id, tenant_id, name, address, phone, timezone, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
              branch_id, tenant_id, branch_name, address, phone, trim_text(input.timezone), now);

  // The owner account has the "OWNER" role and uses the hashes made in prepare_complete_setup.
  const std::string owner_id = users::create_staff_user(
      conn, {owner_name, "owner", input.owner_email, phone, "OWNER", input.owner_password, std::nullopt}, owner_hashes,
      std::nullopt);

  // Seeds whose trimmed name is empty are skipped; the rest are priced in the gym's currency.
  for (const PackageSeed& seed : input.packages) {
    const std::string name = trim_text(seed.name);
    if (name.empty()) continue;
    members::insert_package(conn, tenant_id, branch_id, currency, name, std::nullopt, seed.price,
                            seed.duration_value, seed.duration_unit);
  }

  // The repeat window of 2 and manual check-in on are the same values the readers fall back to.
  write_attendance_settings(
      conn, AttendanceSettings{.gateway_port = input.gateway_port, .repeat_window_minutes = 2, .manual_checkin = true});
  // The setup_complete flag is written inside the same transaction as the gym, so it commits only
  // together with it.
  set_app_meta(conn, "setup_complete", "1");
  write_audit(conn, owner_id, "SETUP_COMPLETE", "tenant", tenant_id, std::nullopt);
  tx.commit();
  return owner_id;
}

}  // namespace

// The values are listed in the order of SetupInput's fields; gatewayPort is limited to 0..65535.
std::any read_setup_input(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "SetupInput");
  SetupInput input{r.text("gymName"),
                   r.text("ownerName"),
                   r.text("ownerEmail"),
                   r.text("phone"),
                   r.opt_text("address"),
                   r.text("currency"),
                   r.text("branchName"),
                   r.text("timezone"),
                   r.text("ownerPassword"),
                   json_read::integer_in(r.required("gatewayPort"), 0, 65535, "u16"),
                   {}};
  const nlohmann::json& packages = r.required("packages");
  // Anything other than an array is rejected; an empty array is accepted and seeds no package.
  if (!packages.is_array()) json_read::invalid_type(packages, "a sequence");
  for (const auto& seed : packages) input.packages.push_back(read_package_seed(seed));
  return input;
}

std::optional<Result> prepare_complete_setup(CommandContext& ctx) {
  const auto& input = ctx.args.record<SetupInput>("input");
  // complete_setup_command reads ctx.prepared back as users::SecretHashes, so this must run before
  // it.
  ctx.prepared = users::hash_new_secrets(input.owner_password, std::nullopt);
  return std::nullopt;
}

Result complete_setup_command(CommandContext& ctx) {
  const auto& input = ctx.args.record<SetupInput>("input");
  // std::any_cast throws std::bad_any_cast if prepared holds another type.
  const auto& owner_hashes = std::any_cast<const users::SecretHashes&>(ctx.prepared);
  std::string owner_id;
  {
    auto conn = ctx.state().db->lock();
    // Checked while holding the same lock that covers the write below.
    if (is_setup_complete(*conn)) throw AppError::msg("This gym is already set up.");
    const std::string currency = validate_setup(input);
    owner_id = write_gym(*conn, input, currency, owner_hashes);
  }
  // Starting with the user's session is a convenience; its failure changes nothing.
  ctx.host.shell().enable_autostart();
  // The new gateway task takes the database lock itself to read its settings.
  ctx.host.restart_gateway();

  // The lock is taken again after the gateway restart; the owner becomes the session user, and the
  // owner's JSON is the answer.
  auto conn = ctx.state().db->lock();
  SessionUser owner = load_session_user(*conn, owner_id);
  set_session(ctx.state(), owner);
  return to_json(owner);
}

// address is declared with opt, so it may be missing as well as null; packages is an array of
// PackageSeed records.
shape::Shape setup_input_shape() {
  using namespace shape;
  const Shape package = record("PackageSeed", {{"name", text()},
                                               {"price", number()},
                                               {"durationValue", integer()},
                                               {"durationUnit", text()}});
  return record("SetupInput", {{"gymName", text()},
                               {"ownerName", text()},
                               {"ownerEmail", text()},
                               {"phone", text()},
                               opt("address", nullable(text())),
                               {"currency", text()},
                               {"branchName", text()},
                               {"timezone", text()},
                               {"ownerPassword", text()},
                               {"gatewayPort", integer()},
                               {"packages", array_of(package)}});
}

}  // namespace ombrelin::setup

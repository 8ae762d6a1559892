/*
 * Moves the receipt design between its JSON form and the ReceiptDesign struct, and checks it
 * before it is saved. Reading keeps the struct's default for each absent key, and writing emits
 * every key in a fixed order, so a saved design always reads back whole. load_receipt_design
 * prefers the stored app_meta text. When that text is absent or fails to parse, it builds the
 * defaults from the tenant row instead. check_receipt_design trims and bounds each text in place,
 * and it must run before serialize_receipt_design stores the result.
 */
#include "payments/receipt_design.hpp"

#include "core/text_limits.hpp"

#include <array>

#include "core/data_url.hpp"
#include "core/json_read.hpp"
#include "core/outside_json.hpp"
#include "core/unicode.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"

namespace ombrelin::payments {
namespace {

using nlohmann::json;
using json_read::Mismatch;

// Pairs each enum value with its JSON text. json_read::variant maps text to a value and name_of
// maps a value back to text. A new accent therefore needs an entry here and in the one_of list of
// receipt_design_shape.
constexpr std::array<std::pair<ReceiptAccent, std::string_view>, 5> kAccents = {{
    {ReceiptAccent::Navy, "navy"},
    {ReceiptAccent::Teal, "teal"},
    {ReceiptAccent::Plum, "plum"},
    {ReceiptAccent::Ember, "ember"},
    {ReceiptAccent::Graphite, "graphite"},
}};
constexpr std::array<std::pair<ReceiptPaper, std::string_view>, 2> kPapers = {{
    {ReceiptPaper::A4, "A4"},
    {ReceiptPaper::Roll80mm, "80mm"},
}};

// Searches the pairs in order. A value missing from the table falls back to the first entry's
// text, navy or A4.
template <class E, std::size_t N>
std::string_view name_of(E variant, const std::array<std::pair<E, std::string_view>, N>& names) {
  for (const auto& [v, name] : names) {
    if (v == variant) return name;
  }
  return names[0].second;
}

// Only present keys overwrite a field, so a partial business block keeps empty strings for the
// rest.
Business read_business(const json& value) {
  json_read::ObjectReader f(value, "Business");
  Business b;
  f.read_into("name", b.name);
  f.read_into("address", b.address);
  f.read_into("phone", b.phone);
  f.read_into("email", b.email);
  f.read_into("registration", b.registration);
  return b;
}

A4Layout read_a4(const json& value) {
  json_read::ObjectReader f(value, "A4Layout");
  A4Layout a4;
  f.read_into("title", a4.title);
  f.read_into("showQr", a4.show_qr);
  f.read_into("showMemberContact", a4.show_member_contact);
  f.read_into("showSignature", a4.show_signature);
  f.read_into("notes", a4.notes);
  f.read_into("footer", a4.footer);
  return a4;
}

ThermalLayout read_thermal(const json& value) {
  json_read::ObjectReader f(value, "ThermalLayout");
  ThermalLayout thermal;
  f.read_into("showLogo", thermal.show_logo);
  f.read_into("showQr", thermal.show_qr);
  f.read_into("showCashier", thermal.show_cashier);
  f.read_into("footer", thermal.footer);
  return thermal;
}

}  // namespace

ReceiptDesign default_receipt_design() { return ReceiptDesign{}; }

// Each top-level key is looked up on its own. An absent section keeps the default, and a present
// one is read whole by its section reader.
ReceiptDesign receipt_design_from_json(const json& value) {
  json_read::ObjectReader f(value, "ReceiptDesign");
  ReceiptDesign design;
  if (const json* v = f.find("business")) design.business = read_business(*v);
  if (const json* v = f.find("logo")) {
    // A null logo leaves the design without one, the same as when the key is absent.
    if (!v->is_null()) design.logo = json_read::text(*v);
  }
  if (const json* v = f.find("accent")) design.accent = json_read::variant(*v, kAccents);
  if (const json* v = f.find("defaultPaper")) design.default_paper = json_read::variant(*v, kPapers);
  if (const json* v = f.find("a4")) design.a4 = read_a4(*v);
  if (const json* v = f.find("thermal")) design.thermal = read_thermal(*v);
  return design;
}

ReceiptDesign parse_receipt_design(std::string_view text) {
  // Strict: anything but white space after the value is a parse error.
  CheckedJson parsed = parse_checked_json(text);
  // Syntax faults are raised as Mismatch, so callers catch bad text and wrong types through one
  // exception type.
  if (parsed.fault) throw Mismatch(parsed.fault->detail);
  return receipt_design_from_json(parsed.value);
}

nlohmann::ordered_json to_json(const ReceiptDesign& d) {
  using oj = nlohmann::ordered_json;
  return {{"business",
           {{"name", d.business.name},
            {"address", d.business.address},
            {"phone", d.business.phone},
            {"email", d.business.email},
            {"registration", d.business.registration}}},
          {"logo", d.logo ? oj(*d.logo) : oj(nullptr)},
          {"accent", name_of(d.accent, kAccents)},
          {"defaultPaper", name_of(d.default_paper, kPapers)},
          {"a4",
           {{"title", d.a4.title},
            {"showQr", d.a4.show_qr},
            {"showMemberContact", d.a4.show_member_contact},
            {"showSignature", d.a4.show_signature},
            {"notes", d.a4.notes},
            {"footer", d.a4.footer}}},
          {"thermal",
           {{"showLogo", d.thermal.show_logo},
            {"showQr", d.thermal.show_qr},
            {"showCashier", d.thermal.show_cashier},
            {"footer", d.thermal.footer}}}};
}

std::string serialize_receipt_design(const ReceiptDesign& design) {
  // Dumps compactly, without escaping non-ASCII. Invalid UTF-8 becomes the replacement character
  // instead of throwing, so a save never fails at this step.
  return to_json(design).dump(-1, ' ', false, json::error_handler_t::replace);
}

ReceiptDesign load_receipt_design(db::Connection& conn) {
  // Parse errors of both kinds are swallowed, and the damaged text stays stored until a save
  // overwrites it.
  if (auto stored = read_app_meta(conn, "receipt_design")) {
    try {
      return parse_receipt_design(*stored);
    } catch (const Mismatch&) {
    } catch (const json::exception&) {
    }
    // An unreadable stored design is left in place; receipts fall back.
  }
  // Only name is read as required text. The other three columns may be NULL and become empty
  // strings. The registration number and every layout option keep their defaults.
  auto row = db::query_row(conn, "SELECT name, address, phone, email FROM tenant LIMIT 1");
  ReceiptDesign design = default_receipt_design();
  design.business.name = db::text(row, 0);
  design.business.address = db::opt_text(row, 1).value_or("");
  design.business.phone = db::opt_text(row, 2).value_or("");
  design.business.email = db::opt_text(row, 3).value_or("");
  return design;
}

void limit_text(std::string& field, std::string_view label, std::size_t limit, bool multi_line) {
  field = trim_text(field);
  // Counts Unicode scalar values after trimming, not bytes. An é counts once, and surrounding
  // spaces never count.
  if (unicode::scalar_count(field) > limit) {
    throw AppError::msg(std::string(label) + " can be at most " + std::to_string(limit) + " characters.");
  }
  if (unicode::has_control_characters(field, multi_line)) {
    throw AppError::msg(std::string(label) + " cannot hold control characters.");
  }
}

shape::Shape receipt_design_shape() {
  using namespace shape;
  return record(
      "ReceiptDesign",
      {{"business", record("ReceiptBusiness", {{"name", text()},
                                               {"address", text()},
                                               {"phone", text()},
                                               {"email", text()},
                                               {"registration", text()}})},
       {"logo", nullable(text())},
       {"accent", one_of({"navy", "teal", "plum", "ember", "graphite"})},
       {"defaultPaper", one_of({"A4", "80mm"})},
       {"a4", record("ReceiptA4Layout", {{"title", text()},
                                         {"showQr", boolean()},
                                         {"showMemberContact", boolean()},
                                         {"showSignature", boolean()},
                                         {"notes", text()},
                                         {"footer", text()}})},
       {"thermal", record("ReceiptThermalLayout",
                          {{"showLogo", boolean()}, {"showQr", boolean()}, {"showCashier", boolean()}, {"footer", text()}})}});
}

namespace {
// Measured against the whole data URL text, its prefix and base64 included, not the decoded image.
constexpr std::size_t kMaxLogoBytes = 400'000;
}  // namespace

// Trims and limits every text; the first failing one is reported.
void check_receipt_design(ReceiptDesign& d) {
  limit_text(d.business.name, "Business name", 80);
  // Checked after trimming, so a name of one letter padded with spaces is still refused.
  if (unicode::scalar_count(d.business.name) < 2) throw AppError::msg("Enter the business name for receipts.");
  limit_text(d.business.address, "Address", 160);
  limit_text(d.business.phone, "Phone", 40);
  limit_text(d.business.email, "Email", 120);
  limit_text(d.business.registration, "Registration number", 60);
  limit_text(d.a4.title, "Receipt title", 40);
  // A title trimmed to nothing is replaced by the default rather than refused.
  if (d.a4.title.empty()) d.a4.title = "Payment receipt";
  limit_text(d.a4.notes, "Notes", 400, true);
  limit_text(d.a4.footer, "A4 footer", 140);
  limit_text(d.thermal.footer, "80 mm footer", 100);
  if (d.logo) {
    // An image that is not recognised and a text that is too long give the same message.
    if (!is_image_data_url(*d.logo) || d.logo->size() > kMaxLogoBytes) {
      throw AppError::msg("Choose a PNG, JPEG or WebP logo under 300 KB.");
    }
  }
}

}  // namespace ombrelin::payments

#pragma once
// The gym's receipt design: the business block, logo, accent colour, default
// paper and the options of the A4 and 80 mm layouts. Stored as one JSON
// document under the app_meta key receipt_design.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_shape.hpp"
#include "db/sql.hpp"

namespace ombrelin::payments {

enum class ReceiptAccent { Navy, Teal, Plum, Ember, Graphite };
enum class ReceiptPaper { A4, Roll80mm };

struct Business {
  std::string name;
  std::string address;
  std::string phone;
  std::string email;
  std::string registration;
};

struct A4Layout {
  std::string title = "Payment receipt";
  bool show_qr = true;
  bool show_member_contact = true;
  bool show_signature = true;
  std::string notes;
  std::string footer = "Thank you for training with us.";
};

struct ThermalLayout {
  bool show_logo = true;
  bool show_qr = false;
  bool show_cashier = true;
  std::string footer = "Thank you! See you at the gym.";
};

struct ReceiptDesign {
  Business business;
  std::optional<std::string> logo;  // a data URL
  ReceiptAccent accent = ReceiptAccent::Navy;
  ReceiptPaper default_paper = ReceiptPaper::A4;
  A4Layout a4;
  ThermalLayout thermal;
};

ReceiptDesign default_receipt_design();

// Reads a design from a JSON value: missing keys take their defaults,
// unknown keys are ignored; a wrong type or an unknown accent or paper throws
// json_read::Mismatch.
ReceiptDesign receipt_design_from_json(const nlohmann::json& value);
// Reads a stored design from its text: as above, and a key repeated within
// an object, nesting past the outside-JSON limit or anything but white space
// after the object throws too.
ReceiptDesign parse_receipt_design(std::string_view text);

nlohmann::ordered_json to_json(const ReceiptDesign& design);
shape::Shape receipt_design_shape();
// Compact JSON with every key, in the order of the record.
std::string serialize_receipt_design(const ReceiptDesign& design);

// The stored design exactly as stored; without one, or when it cannot be
// read, the defaults with the business block taken from the gym's profile.
ReceiptDesign load_receipt_design(db::Connection& conn);

// Trims and limits every text of a design about to be saved, and checks its
// logo; throws the Msg of the first failing one.
void check_receipt_design(ReceiptDesign& design);

// Trims the field and refuses it ("<label> can be at most <limit>
// characters.") when it holds more characters than the limit, and ("<label>
// cannot hold control characters.") when it holds one; line breaks and tabs
// pass in a multi-line field.
void limit_text(std::string& field, std::string_view label, std::size_t limit, bool multi_line = false);

}  // namespace ombrelin::payments

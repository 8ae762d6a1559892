#pragma once
// Payments as lists show them: the payments screen and a member's detail.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_shape.hpp"
#include "db/sql.hpp"

namespace ombrelin::payments {

struct PaymentRow {
  std::string id;
  std::string member_id;
  std::string member_name;
  std::string member_code;
  std::optional<std::string> subscription_id;
  std::optional<std::string> receipt_no;
  std::string description;
  double amount = 0;
  std::string currency;
  std::optional<std::string> method;
  std::string status;
  std::optional<std::string> due_date;
  std::optional<std::string> paid_at;
  std::optional<std::string> reference;
  std::optional<std::string> notes;
  std::optional<std::string> void_reason;
  std::string created_at;
};

struct PaymentFilter {
  std::optional<std::string> member_id;
  std::optional<std::string> status;
  // Inclusive days compared with the day a payment is filed under: paid,
  // else due, else created.
  std::optional<std::string> from;
  std::optional<std::string> to;
  int64_t limit = 0;
};

// Newest first by the filing time.
std::vector<PaymentRow> query_payments(db::Connection& conn, const PaymentFilter& filter);

// The same rows as the JSON array serialize_payment_rows writes, built
// straight from the statement: the payments screen lists up to 2,000.
nlohmann::ordered_json payment_rows_json(db::Connection& conn, const PaymentFilter& filter);
// The same rows as the answer's JSON text, written by SQLite; none when a
// stored text is not well-formed UTF-8. Throws on a value JSON cannot hold.
std::optional<std::string> payment_rows_text(db::Connection& conn, const PaymentFilter& filter);

// The statements behind query_payments (?1 member, ?2 status, ?3 from, ?4
// to, ?5 limit): every member's payments, and one member's. Open to EXPLAIN
// in tests.
extern const std::string_view kPaymentRowsQuery;
extern const std::string_view kMemberPaymentRowsQuery;

nlohmann::ordered_json to_json(const PaymentRow& row);
shape::Shape payment_row_shape();
nlohmann::ordered_json serialize_payment_rows(const std::vector<PaymentRow>& rows);

}  // namespace ombrelin::payments

// The member check-in list that the dashboard, the attendance screen and the
// member profile share.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/gym_fixtures.hpp"
#include "attendance/attendance_rows.hpp"

using namespace ombrelin;
using namespace gym_fixtures;
using testing::ElementsAre;
using testing_support::TestApp;
using std::nullopt;
using Opt = std::optional<std::string>;

namespace {

// Signs in as OWNER and adds two members whose ids the tests use for their visits.
struct AttendanceRows : ::testing::Test {
  TestApp t;
  std::string ann, bo;
  void SetUp() override {
    t.sign_in_as("OWNER");
    ann = add_member(t, "Ann");
    bo = add_member(t, "Bo");
  }
  // Runs query_attendance_rows with optional from and to days, an optional member id and a row
  // limit, and keeps only the scanned_at texts in the order the query returns them.
  std::vector<std::string> scans(const Opt& from, const Opt& to, const Opt& member, int64_t limit = 100) {
    auto conn = t.db();
    std::vector<std::string> out;
    for (const auto& row : attendance::query_attendance_rows(*conn, from, to, member, limit)) out.push_back(row.scanned_at);
    return out;
  }
};

}  // namespace

// Days are included at both ends: 2024-01-10 to 2024-01-10 takes 00:00:00 through 23:59:59 and
// leaves out the neighbouring seconds. Results come newest first. A reversed range, an unknown
// member or empty member text give nothing, and a limit of 2 keeps the two newest.
TEST_F(AttendanceRows, FiltersByInclusiveDaysAndMemberNewestFirst) {
  add_visit(t, ann, "2024-01-09T23:59:59");
  add_visit(t, ann, "2024-01-10T00:00:00");
  add_visit(t, bo, "2024-01-10T12:30:00");
  add_visit(t, ann, "2024-01-10T23:59:59");
  add_visit(t, ann, "2024-01-11T00:00:00");

  EXPECT_THAT(scans("2024-01-10", "2024-01-10", nullopt),
              ElementsAre("2024-01-10T23:59:59", "2024-01-10T12:30:00", "2024-01-10T00:00:00"));
  EXPECT_THAT(scans("2024-01-10", "2024-01-10", ann), ElementsAre("2024-01-10T23:59:59", "2024-01-10T00:00:00"));
  EXPECT_THAT(scans(nullopt, "2024-01-09", nullopt), ElementsAre("2024-01-09T23:59:59"));
  EXPECT_THAT(scans("2024-01-11", nullopt, nullopt), ElementsAre("2024-01-11T00:00:00"));
  EXPECT_EQ(scans(nullopt, nullopt, nullopt).size(), 5u);
  EXPECT_TRUE(scans("2024-01-11", "2024-01-09", nullopt).empty());
  EXPECT_TRUE(scans(nullopt, nullopt, std::string("nobody")).empty());
  EXPECT_TRUE(scans(nullopt, nullopt, std::string("")).empty());  // an empty text is a value
  EXPECT_THAT(scans(nullopt, nullopt, ann, 2), ElementsAre("2024-01-11T00:00:00", "2024-01-10T23:59:59"));
}

// Serialized rows carry the member's name and code under eight keys in fixed order, and a missing
// device serial becomes JSON null. Newest comes first, so the 09:00 QR visit is row 0.
TEST_F(AttendanceRows, RowsCarryMemberAndEveryKeyInOrder) {
  add_visit(t, ann, "2024-02-01T08:00:00", std::string("CQZ7"), "FINGERPRINT", "NO_ACTIVE_PLAN");
  add_visit(t, ann, "2024-02-01T09:00:00", nullopt, "QR", "MEMBER_SUSPENDED");
  auto conn = t.db();
  auto rows = attendance::serialize_attendance_rows(attendance::query_attendance_rows(*conn, nullopt, nullopt, ann, 10));
  ASSERT_EQ(rows.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, v] : rows[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "memberId", "memberName", "memberCode", "scannedAt", "method",
                                            "accessStatus", "deviceSerial"}));
  EXPECT_EQ(rows[0]["memberName"], "Ann");
  EXPECT_EQ(rows[0]["memberCode"], "M-0001");
  EXPECT_EQ(rows[0]["method"], "QR");
  EXPECT_EQ(rows[0]["accessStatus"], "MEMBER_SUSPENDED");
  EXPECT_TRUE(rows[0]["deviceSerial"].is_null());
  EXPECT_EQ(rows[1]["deviceSerial"], "CQZ7");
}

// The range on scanned_at must give exactly what comparing the date part
// gives, also for from and to texts that are not plain days.
TEST_F(AttendanceRows, RangeMatchesTheDatePartFilterForAnyBounds) {
  // Visits sit on the edges of days, months and the year, so every pairing of bounds meets an
  // edge.
  for (const char* at : {"2023-12-31T23:59:59", "2024-01-01T00:00:00", "2024-01-01T12:00:00", "2024-01-01T23:59:59",
                         "2024-01-05T10:00:00", "2024-01-31T23:59:59", "2024-02-01T00:00:00", "2024-10-01T08:00:00"}) {
    add_visit(t, ann, at);
  }
  // Bounds include a month only, empty text, a time suffix, an unpadded date and a far year, all
  // compared as text against the date prefix.
  const Opt bounds[] = {nullopt,      std::string("2024-01-01"), std::string("2024-01-31"), std::string("2024-01"),
                        std::string(""), std::string("2024-01-01T12"), std::string("2024-1-5"),
                        std::string("2024-01-01T23:59:59Z"), std::string("9999")};
  for (const auto& from : bounds) {
    for (const auto& to : bounds) {
      std::vector<std::string> expected;
      {
        auto conn = t.db();
        // The reference query compares the first ten characters of scanned_at with each bound,
        // which the range query must reproduce exactly.
        auto s = db::statement(*conn,
                               "SELECT scanned_at FROM attendance WHERE (?1 IS NULL OR substr(scanned_at, 1, 10) >= ?1) "
                               "AND (?2 IS NULL OR substr(scanned_at, 1, 10) <= ?2) ORDER BY scanned_at DESC",
                               from, to);
        while (s.executeStep()) expected.push_back(db::text(s, 0));
      }
      EXPECT_EQ(scans(from, to, nullopt), expected) << from.value_or("(none)") << " .. " << to.value_or("(none)");
    }
  }
}

// The plan of kAttendanceRowsQuery, given a date range and no member, must search
// idx_attendance_scanned with both ends bounded and use no temporary B-tree.
TEST_F(AttendanceRows, DateFilterWalksTheScanTimeIndex) {
  auto conn = t.db();
  auto s = db::statement(*conn, "EXPLAIN QUERY PLAN " + std::string(attendance::kAttendanceRowsQuery),
                         std::string("2024-01-01"), std::string("2024-01-31"), nullptr, 12);
  // Column 3 of each EXPLAIN QUERY PLAN row is its detail text; the rows are joined so substrings
  // can be searched.
  std::string plan;
  while (s.executeStep()) plan += db::text(s, 3) + "\n";
  EXPECT_THAT(plan, testing::HasSubstr("SEARCH a USING INDEX idx_attendance_scanned (scanned_at>? AND scanned_at<?)"));
  EXPECT_THAT(plan, testing::Not(testing::HasSubstr("TEMP B-TREE")));
}

// Streamed zip entries: what goes in comes out, a failing source leaves no
// archive and its own error, and an entry of unknown size is written so that
// it may pass 4 GiB.

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/error.hpp"
#include "backup/zip_writer.hpp"
#include "support/temp_dir.hpp"

using namespace ombrelin;
using namespace ombrelin::backup;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Hands out the text in pieces of the given size, then fails if told to.
class PiecesSource : public EntrySource {
 public:
  PiecesSource(std::string text, std::size_t piece, bool fail_at_end = false)
      : text_(std::move(text)), piece_(piece), fail_at_end_(fail_at_end) {}
  void open() override { at_ = 0; }
  bool next(std::string& out) override {
    // Once the text runs out, a source built with fail_at_end throws an AppError instead of
    // reporting the end, so the failure comes only after every byte has been handed out.
    if (at_ >= text_.size()) {
      if (fail_at_end_) throw AppError::db("disk I/O error");
      return false;
    }
    // substr clamps to what is left, so the last piece may be shorter and at_ may pass the size.
    // For example, "fine\n" in pieces of 2 arrives as "fi", "ne", "\n" while at_ goes 0, 2, 4, 6,
    // and the >= test above catches 6.
    out += text_.substr(at_, piece_);
    at_ += piece_;
    return true;
  }

 private:
  std::string text_;
  std::size_t piece_;
  bool fail_at_end_;
  std::size_t at_ = 0;
};

// Fills the buffer from a fixed-seed 32-bit linear congruential generator and keeps the top byte
// of each state, so every run sees the same bytes.
std::string varied_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (auto& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The compressed size lets zip64_local_headers step over each entry's data to the next local
// header.
struct ReadEntry {
  std::string name;
  std::string data;
  uint16_t method;
  uint64_t compressed;
};

// Opens with ZIP_CHECKCONS so a malformed archive fails here, and returns the entries in the
// archive's own order. It throws with libzip's error code if the archive cannot be opened.
std::vector<ReadEntry> read_back(const fs::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) throw std::runtime_error("cannot open archive: " + std::to_string(code));
  std::vector<ReadEntry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(archive, index, 0, &st);
    ReadEntry entry{st.name, std::string(st.size, '\0'), st.comp_method, st.comp_size};
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (st.size) {
      EXPECT_EQ(zip_fread(file, entry.data.data(), st.size), static_cast<zip_int64_t>(st.size));
    }
    // Reading past the end checks the CRC.
    char extra = 0;
    EXPECT_EQ(zip_fread(file, &extra, 1), 0) << entry.name;
    zip_fclose(file);
    entries.push_back(std::move(entry));
  }
  // The archive was opened read-only, so it is dropped without writing anything back.
  zip_discard(archive);
  return entries;
}

// Assembles width bytes from the highest offset down. For example, the bytes 50 4B 03 04 give
// 0x04034b50.
uint32_t little_endian(const std::string& bytes, std::size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// For each entry in order, whether its local header carries the Zip64 extra
// field (sizes past 4 GiB), walking the headers from the start of the file.
std::vector<bool> zip64_local_headers(const fs::path& path, const std::vector<ReadEntry>& entries) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<bool> found;
  std::size_t at = 0;
  for (const auto& entry : entries) {
    EXPECT_EQ(little_endian(bytes, at, 4), 0x04034b50u) << entry.name;
    // A local header is 30 fixed bytes, with the name length at offset 26 and the extra-field
    // length at offset 28. The name and extra fields follow in that order.
    const uint32_t name_length = little_endian(bytes, at + 26, 2);
    const uint32_t extra_length = little_endian(bytes, at + 28, 2);
    bool zip64 = false;
    // Each extra field is a 2-byte id and a 2-byte size followed by that many data bytes. Id
    // 0x0001 is the Zip64 extended information field.
    for (std::size_t field = at + 30 + name_length; field + 4 <= at + 30 + name_length + extra_length;) {
      zip64 = zip64 || little_endian(bytes, field, 2) == 0x0001;
      field += 4 + little_endian(bytes, field + 2, 2);
    }
    found.push_back(zip64);
    // The next local header is taken to start right after this entry's compressed bytes.
    at += 30 + name_length + extra_length + entry.compressed;
  }
  return found;
}

}  // namespace

TEST(ZipWriter, StreamedEntriesComeBackByteForByte) {
  struct Case {
    std::string name;
    std::string data;
    std::size_t piece;
  };
  // The last case is 3145728 bytes in pieces of 70001, which is 44 full pieces and a final one of
  // 65684. The UTF-8 case is split one byte at a time, across a character.
  const Case cases[] = {
      {"empty.jsonl", "", 1},
      {"one-byte.jsonl", "x", 1},
      {"one-piece.jsonl", "{\"a\":1}\n{\"b\":2}\n", 1 << 20},
      {"bytewise.jsonl", "{\"name\":\"\xE0\xB7\x83\"}\n", 1},
      {"many-pieces.bin", varied_bytes(3 << 20), 70001},
  };
  TempDir dir;
  const fs::path path = dir / "out.zip";
  {
    // The writer lives in its own scope, so it is gone before the file is read back.
    ZipWriter archive(path);
    for (const auto& c : cases) archive.add(c.name, std::make_unique<PiecesSource>(c.data, c.piece));
    archive.close();
  }
  const auto entries = read_back(path);
  ASSERT_EQ(entries.size(), std::size(cases));
  const auto zip64 = zip64_local_headers(path, entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, cases[i].name);
    // EXPECT_TRUE on == keeps a mismatch from printing both 3 MiB buffers.
    EXPECT_TRUE(entries[i].data == cases[i].data) << cases[i].name;
    EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << cases[i].name;
    // Unknown in advance, the size is given room past 4 GiB.
    EXPECT_TRUE(zip64[i]) << cases[i].name;
  }
}

TEST(ZipWriter, ASourceThatFailsLeavesNoArchiveAndItsOwnError) {
  TempDir dir;
  const fs::path path = dir / "out.zip";
  ZipWriter archive(path);
  archive.add("first.jsonl", std::make_unique<PiecesSource>("fine\n", 2));
  // This source hands out 100000 bytes in 4096-byte pieces and then throws, after the first entry
  // has already been added.
  archive.add("second.jsonl", std::make_unique<PiecesSource>(varied_bytes(100000), 4096, true));
  try {
    archive.close();
    ADD_FAILURE() << "close succeeded";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Database error: disk I/O error");
  }
  // Neither the archive nor any partial file may remain after the failed close.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

namespace {

// The same piece over and over, up to `size` bytes.
class RepeatedSource : public EntrySource {
 public:
  explicit RepeatedSource(uint64_t size) : size_(size), piece_(varied_bytes(1 << 16)) {}
  void open() override { given_ = 0; }
  bool next(std::string& out) override {
    if (given_ == size_) return false;
    // min keeps the last piece to the bytes still owed. With 4.5 GiB and 64 KiB pieces, that is
    // exactly 73728 full pieces, so given_ lands on size_.
    const auto n = static_cast<std::size_t>(std::min<uint64_t>(piece_.size(), size_ - given_));
    out.append(piece_, 0, n);
    given_ += n;
    return true;
  }

 private:
  uint64_t size_;
  std::string piece_;
  uint64_t given_ = 0;
};

}  // namespace

// Minutes of Deflate on a quiet machine: run with OMBRELIN_LARGE_TESTS=1.
TEST(ZipWriter, AnEntryPast4GiBIsWrittenAndReadsBack) {
  if (!std::getenv("OMBRELIN_LARGE_TESTS")) GTEST_SKIP() << "set OMBRELIN_LARGE_TESTS=1 to write 4.5 GiB";
  // 9 << 29 is 9 × 512 MiB, which is 4608 MiB.
  const uint64_t size = (uint64_t{9} << 29);  // 4.5 GiB
  TempDir dir;
  const fs::path path = dir / "large.zip";
  {
    ZipWriter archive(path);
    archive.add("large.bin", std::make_unique<RepeatedSource>(size));
    // This entry lies past the 4 GiB mark, so stat-ing index 1 below needs offsets that large
    // recorded correctly.
    archive.add("after.txt", std::make_unique<PiecesSource>("still here", 4));
    archive.close();
  }
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  ASSERT_NE(archive, nullptr) << code;
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(archive, 0, 0, &st), 0);
  EXPECT_EQ(st.size, size);
  // Reading it all through checks the CRC at the end.
  zip_file_t* file = zip_fopen_index(archive, 0, 0);
  std::string buffer(1 << 20, '\0');
  uint64_t total = 0;
  // Reads 1 MiB at a time until zip_fread returns 0 at the end or a negative value on error.
  for (zip_int64_t n; (n = zip_fread(file, buffer.data(), buffer.size())) > 0;) total += static_cast<uint64_t>(n);
  EXPECT_EQ(total, size);
  // A CRC mismatch found at the end of the read would show up here rather than in the byte count.
  EXPECT_EQ(zip_file_strerror(file), std::string("No error"));
  zip_fclose(file);
  ASSERT_EQ(zip_stat_index(archive, 1, 0, &st), 0);
  EXPECT_EQ(std::string(st.name), "after.txt");
  zip_discard(archive);
}

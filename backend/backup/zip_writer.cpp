#include "backup/zip_writer.hpp"

#include <zip.h>

#include <cstdint>
#include <cstring>

#include "app/error.hpp"

namespace ombrelin::backup {
namespace {

// The earliest date a zip entry can carry: 1980-01-01 00:00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint32_t kDeflateLevel = 6;
// Without ZIP64 an entry must stay below 4 GiB.
constexpr uint64_t kMaxEntryBytes = uint64_t{1} << 32;

AppError error_from(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS) return AppError::io(std::move(text));
  return AppError::zip(std::move(text));
}

}  // namespace

void ZipWriter::Discard::operator()(zip* archive) const { zip_discard(archive); }

ZipWriter::ZipWriter(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    AppError failure = error_from(&error);
    zip_error_fini(&error);
    throw failure;
  }
  archive_.reset(archive);
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::add(std::string_view name, std::string data) {
  if (data.size() >= kMaxEntryBytes) throw AppError::io(std::strerror(EFBIG));
  const std::string& stored = contents_.emplace_back(std::move(data));
  zip_source_t* source = zip_source_buffer(archive_.get(), stored.data(), stored.size(), 0);
  if (!source) throw error_from(zip_get_error(archive_.get()));
  const zip_int64_t index = zip_file_add(archive_.get(), std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw error_from(zip_get_error(archive_.get()));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive_.get(), entry, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      zip_file_set_dostime(archive_.get(), entry, kDosTime, kDosDate, 0) != 0) {
    throw error_from(zip_get_error(archive_.get()));
  }
}

void ZipWriter::close() {
  if (zip_close(archive_.get()) != 0) throw error_from(zip_get_error(archive_.get()));
  // zip_close freed the archive.
  (void)archive_.release();
  contents_.clear();
}

}  // namespace ombrelin::backup

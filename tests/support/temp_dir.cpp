/*
 * Creates a uniquely named folder under the system temp folder and removes it recursively when
 * destroyed, ignoring errors; names_in lists a folder's entries sorted.
 */
#include "support/temp_dir.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ombrelin-test-XXXXXX").string();
  // mkdtemp rewrites the trailing six X's in place, which is why it gets the string's writable
  // buffer.
  char* made = mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload, a folder that cannot be read yields an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support

#pragma once
// What a signed update says about itself. The publisher signs with a trusted
// comment of space-separated fields,
//   minisign -S -t "file:ombrelin-offline version:1.1.0 target:linux arch:x86_64" ...
// and only a package whose comment names this program's file, the offered
// version (newer than the running one) and, where given, this system and
// processor is installed. The server's answer alone is not trusted: without
// this, any package the key ever signed (an older one, another program)
// could be offered under a new version number.

#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::shell {

// The file name every published package is signed under.
inline constexpr std::string_view kPackageFileName = "ombrelin-offline";

struct ReleaseClaims {
  std::optional<std::string> file;
  std::optional<std::string> version;
  std::optional<std::string> target;
  std::optional<std::string> arch;
};

// The fields of a trusted comment; unknown fields are left out. Fields are
// separated by spaces or tabs (minisign's own comments use tabs).
ReleaseClaims read_release_claims(std::string_view trusted_comment);

struct InstalledProgram {
  std::string_view current_version;
  std::string_view target;
  std::string_view arch;
};

// Throws AppError::Msg unless the claims fit the offered version and this
// program, and that version is newer than the running one.
void require_claims_fit(const ReleaseClaims& claims, std::string_view offered_version,
                        const InstalledProgram& program);

// Throws AppError::Msg unless `data` is an ELF executable (or
// position-independent executable) for the processor `arch` names.
void require_program_for(std::string_view data, std::string_view arch);

}  // namespace ombrelin::shell

/*
 * Reads the fields of a trusted comment and checks them, and the downloaded bytes, against the
 * running program. read_release_claims splits the comment into key:value fields.
 * require_claims_fit compares those fields with the offered version and with an InstalledProgram.
 * require_program_for checks the ELF header against the kMachines table. Each check throws an
 * AppError on a mismatch and otherwise returns nothing.
 */
#include "updater/release_claims.hpp"

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/error.hpp"
#include "updater/version.hpp"

namespace ombrelin::shell {
namespace {

constexpr std::string_view kNotThisProgram = "The update is signed for another program, not this one.";
constexpr std::string_view kNotThisSystem = "The update is signed for another kind of computer.";
constexpr std::string_view kNotAProgram = "The update is not a program for this computer.";

struct Machine {
  std::string_view arch;
  unsigned char elf_class;
  uint16_t elf_machine;
};

// Pairs each arch name with the ELF class and e_machine its executables carry; an arch missing
// from this table never passes require_program_for.
constexpr Machine kMachines[] = {
    {"x86_64", ELFCLASS64, EM_X86_64},   {"aarch64", ELFCLASS64, EM_AARCH64}, {"i686", ELFCLASS32, EM_386},
    {"armv7", ELFCLASS32, EM_ARM},       {"riscv64", ELFCLASS64, EM_RISCV},
};

// The caller guarantees at + 1 is in range. The result is only accepted together with the
// ELFDATA2LSB check, so the byte order is fixed.
uint16_t little_endian_16(std::string_view data, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                               (static_cast<unsigned char>(data[at + 1]) << 8));
}

}  // namespace

ReleaseClaims read_release_claims(std::string_view comment) {
  ReleaseClaims claims;
  // Runs of separators give empty fields, which have no colon and are skipped. A field splits at
  // its first colon, so "version:1.1.0" gives the key "version", and a value may itself contain
  // colons. A repeated key keeps its last value.
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    comment = end == std::string_view::npos ? std::string_view() : comment.substr(end + 1);
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = field.substr(0, colon);
    std::string value(field.substr(colon + 1));
    if (key == "file") claims.file = std::move(value);
    else if (key == "version") claims.version = std::move(value);
    else if (key == "target") claims.target = std::move(value);
    else if (key == "arch") claims.arch = std::move(value);
  }
  return claims;
}

void require_claims_fit(const ReleaseClaims& claims, std::string_view offered_version,
                        const InstalledProgram& program) {
  // file and version are required, but target and arch are only compared when present, so a
  // comment without them fits any system.
  if (claims.file != kPackageFileName) throw AppError::msg(kNotThisProgram);
  if (!claims.version || *claims.version != offered_version) {
    throw AppError::msg("The update is signed as " + (claims.version ? "version " + *claims.version : "no version") +
                        ", not as the offered version " + std::string(offered_version) + ".");
  }
  if ((claims.target && *claims.target != program.target) || (claims.arch && *claims.arch != program.arch)) {
    throw AppError::msg(kNotThisSystem);
  }
  // If the signed version cannot be parsed, the update is refused as not newer. If the running
  // version cannot be parsed, any parsable signed version passes. Signed 1.1.0 against running
  // 1.1.0 compares 0 and is refused.
  const auto signed_version = parse_release_version(*claims.version);
  const auto current = parse_release_version(program.current_version);
  if (!signed_version || (current && compare_versions(*signed_version, *current) <= 0)) {
    throw AppError::msg("The update (version " + *claims.version + ") is not newer than the running version " +
                        std::string(program.current_version) + ".");
  }
}

void require_program_for(std::string_view data, std::string_view arch) {
  // At least an Elf64 header (64 bytes) is required. e_type and e_machine sit at the same offsets
  // in 32-bit headers, so both reads stay in range.
  if (data.size() < sizeof(Elf64_Ehdr) || std::memcmp(data.data(), ELFMAG, SELFMAG) != 0) {
    throw AppError::msg(kNotAProgram);
  }
  const uint16_t type = little_endian_16(data, offsetof(Elf64_Ehdr, e_type));
  const uint16_t machine = little_endian_16(data, offsetof(Elf64_Ehdr, e_machine));
  for (const Machine& known : kMachines) {
    if (known.arch != arch) continue;
    // Class, little-endian byte order, executable or shared-object type (which covers
    // position-independent executables) and machine must all match the arch's entry.
    if (static_cast<unsigned char>(data[EI_CLASS]) == known.elf_class &&
        static_cast<unsigned char>(data[EI_DATA]) == ELFDATA2LSB && (type == ET_EXEC || type == ET_DYN) &&
        machine == known.elf_machine) {
      return;
    }
  }
  throw AppError::msg(kNotAProgram);
}

}  // namespace ombrelin::shell

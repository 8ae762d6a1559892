#pragma once
// Upper limits of the free texts the forms send, counted in characters after
// trimming. Generous for real data; there only so that no field can carry
// megabytes into every list that shows it. Control characters (NUL, escape,
// the direction overrides) never belong in a name or a number: they would
// hide or reorder what every screen and receipt shows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin {

inline constexpr std::size_t kNameLimit = 200;         // people, the gym, packages, terminals, usernames
inline constexpr std::size_t kEmailLimit = 254;        // the longest address mail systems carry
inline constexpr std::size_t kPhoneLimit = 40;
inline constexpr std::size_t kAddressLimit = 500;
inline constexpr std::size_t kDescriptionLimit = 500;  // what a charge or a package is
inline constexpr std::size_t kReferenceLimit = 200;    // a cheque, card slip or transfer number
inline constexpr std::size_t kReasonLimit = 1000;      // why something was voided, cancelled or corrected
inline constexpr std::size_t kNotesLimit = 4000;
inline constexpr std::size_t kSearchLimit = kEmailLimit;  // as long as the longest field a search matches
inline constexpr std::size_t kSecretLimit = 1024;         // passwords and PINs, as typed
inline constexpr std::size_t kCurrencyCodeLength = 3;     // "LKR"

// Single-line texts: throws Msg "Keep <what> to <limit> characters." when
// `text` is longer, and "Remove the control characters from <what>." when,
// trimmed, it holds one.
void limit_text(std::string_view text, std::size_t limit, std::string_view what);
void limit_text(const std::optional<std::string>& text, std::size_t limit, std::string_view what);
inline void limit_text(const std::string& text, std::size_t limit, std::string_view what) {
  limit_text(std::string_view(text), limit, what);
}

// The same for texts typed in several lines: line breaks and tabs may stay.
void limit_multiline_text(std::string_view text, std::size_t limit, std::string_view what);
void limit_multiline_text(const std::optional<std::string>& text, std::size_t limit, std::string_view what);
inline void limit_multiline_text(const std::string& text, std::size_t limit, std::string_view what) {
  limit_multiline_text(std::string_view(text), limit, what);
}

// The length alone, for texts that are looked for and never stored.
void limit_length(std::string_view text, std::size_t limit, std::string_view what);

}  // namespace ombrelin

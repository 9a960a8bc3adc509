#pragma once
// Text helpers shared by the application's windows and the capture helper:
// the one rule by which a value becomes text, validation patterns, counted
// lengths, URL parameters, time and count formats, hex colours.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// A string stays, a number becomes its decimal text, anything else (null
// included) becomes the empty string.
std::string OVSafeString(const nlohmann::json& value);

namespace ov {

// Whole-string matches of the application's patterns.
bool isValidEmail(const std::string& s);
bool isMobilePhoneNumber(const std::string& s);
// Not empty and digits only.
bool isNumber(const std::string& s);
bool isMatchesRegex(const std::string& s, const std::string& pattern);

// Number of non-zero bytes of the UTF-16LE form: ASCII counts 1, most CJK
// ideographs 2, U+4E00 counts 1, a character outside the basic plane counts
// the non-zero bytes of its surrogates.
std::size_t charNumber(const std::u16string& s);
std::size_t charNumber(const std::string& utf8);
// Cuts `s` to the longest prefix whose counted length is at most `limit` and
// appends `suffix`; unchanged when it fits or when no prefix fits.
std::optional<std::string> limitString(const std::optional<std::string>& s, long limit, const std::string& suffix);

std::u16string toUtf16(const std::string& utf8);
std::string toUtf8(const std::u16string& utf16);

// Query parameters: split at '&', ';' and '?'; pieces with exactly one '='
// give percent-decoded entries, later keys replace earlier ones.
std::map<std::string, std::string> paramtersWithURLString(const nlohmann::json& url);
std::optional<std::string> percentDecode(const std::string& s);

// "HH:MM:SS" with hours at least two digits; fractions dropped.
std::string convertTime(double seconds);
// At most 9999 unchanged, else tens of thousands with one decimal and "万".
std::string tenThousandFormatString(const std::string& s);

// Compact (or pretty) JSON text of an object or an array; nullopt for a bare
// value or one that JSON cannot write (invalid UTF-8, NaN, infinities).
std::optional<std::string> JSONString(const nlohmann::json& object, bool prettyPrinted);

// RGBA components in 0..1 from "#RRGGBB", "RRGGBBAA", "#RGB", "0xRGBA", ...;
// nullopt for an unusable length.
struct RGBA {
    float r = 0, g = 0, b = 0, a = 1;
};
std::optional<RGBA> colorWithHexString(const std::string& hex);

// Character filters and small text operations of the windows.
std::string trimEmojiCharacter(const std::string& s);
std::string trimEmojiAndSpecailCharacter(const std::string& s);
std::optional<std::string> cleanSpecialTextByReplacingControlCharacter(const std::optional<std::string>& s);
std::optional<std::string> numberStringFromNumber(const std::optional<double>& number, const std::string& prefix);
std::string removeDecimalZeros(const std::string& s);
// The first character's code raised by 32 (a leading A to Z becomes a to z).
std::string lowercaseFirstLetterString(const std::string& s);
std::string removeUrlParams(const std::string& s);
long long getWidthFromImageUrl(const std::string& s);
long long getHeightFromImageUrl(const std::string& s);
// White space is Unicode's space separators and the tab (the full-width
// space among them); the operations that name newlines trim line ends too.
std::string trimmingWhitespaceCharacter(const std::string& s);
std::string trimmingWhitespaceAndNewlineCharacter(const std::string& s);
// Leading or trailing characters of `set` (code points) dropped; the empty
// string when every character is in the set.
std::string stringByTrimmingLeadingCharactersInSet(const std::string& s, const std::u32string& set);
std::string stringByTrimmingTrailingCharactersInSet(const std::string& s, const std::u32string& set);
std::string stringByTrimmingLeadingWhitespaceAndNewlineCharacters(const std::string& s);
std::string stringByTrimmingTrailingWhitespaceAndNewlineCharacters(const std::string& s);
// The substring of a range in UTF-16 units (location, length), widened to
// whole composed characters: a surrogate pair, a base with its combining
// marks, variation selectors, skin tones and joined emoji, a flag's pair are
// never cut. A range past the end is cut to the end.
std::string safeSubstringWithRange(const std::string& s, std::size_t location, std::size_t length);
// An unsigned number with the grouping separators of the current locale's
// numbers ("1,234,567" in the C and English locales).
std::string convertCommaString(std::uint64_t number);

// A phone number as log lines show it: only the last four digits.
std::string maskPhone(const std::string& phone);

}  // namespace ov

#pragma once
// Conversions between the SDK's values and the packed records' ordered maps
// and sets, and JSON helpers.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "messaging/core/PRLIdentifiable.h"

namespace platform {
class UserDefaults;
}

using PRLStringMap = std::map<std::string, std::string>;

// Absent bytes give an empty object; bytes that are not JSON (empty ones
// included) give none.
std::optional<nlohmann::json> prl_dicWithJSONData(const std::optional<std::vector<std::uint8_t>>& data);
// The text of prl_JSONData, "{}" when that gives none. It is pretty-printed
// whatever the flag says: callers and the stored values have always had it so.
std::string prl_JSONStringWithPrettyPrint(const nlohmann::json& value, bool prettyPrint = true);
// Pretty-printed JSON bytes of an object or array, or none for any other
// value or one that cannot be written.
std::optional<std::vector<std::uint8_t>> prl_JSONData(const nlohmann::json& value);
// The JSON text, or "" when it cannot be written.
std::string prl_JSONString(const nlohmann::json& value);
// The JSON value of the bytes or text; none when absent, empty or not JSON.
std::optional<nlohmann::json> prl_arrayWithJSONData(const std::optional<std::vector<std::uint8_t>>& data);
std::optional<nlohmann::json> prl_arrayWithJSONString(const std::optional<std::string>& text);
// Stores the value in the defaults and writes them to disk at once; without
// a store, in the standard defaults.
void prl_syncObject(platform::UserDefaults& defaults, const nlohmann::json& value, const std::string& key);
void prl_syncObject(const nlohmann::json& value, const std::string& key);
// The packed records' text maps and sets and the SDK's JSON values. A map
// becomes an object of texts (an entry whose key or value is not UTF-8 text
// is left out: it could not be shown as text); an object becomes a map in
// which an absent (null) value is the empty text and any other non-text
// value its compact JSON text; a set keeps only its text members. Anything
// but an object (an array for the set) gives an empty map (set).
nlohmann::json prl_dictionaryWithMap(const PRLStringMap& map);
PRLStringMap prl_convertToMap(const nlohmann::json& dictionary);
std::set<std::string> prl_converToCSet(const nlohmann::json& set);
// Users for a set of ids; none for an empty set.
std::optional<std::vector<PRLUserPtr>> prl_setWithStdSet(const std::set<std::uint64_t>& ids);

// Base64 (standard alphabet, padded); with a line length, broken into lines
// of that many characters joined by CR LF. Decoding skips every character
// outside the alphabet.
std::string PRLBase64Encode(const std::vector<std::uint8_t>& bytes, std::size_t lineLength = 0);
std::vector<std::uint8_t> PRLBase64Decode(const std::string& text);

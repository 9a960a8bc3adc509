#pragma once
// Value types shared by the channel models, the channel object and its
// delegates.
//
// A text of the models may be absent (std::nullopt), which is not the same as
// empty: a text received from the core that is not valid UTF-8 arrives as an
// absent text. Numbers the channel checks for absence (user ids, group types
// and ids) are optional for the same reason; a fresh model holds 0 there.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using OptString = std::optional<std::string>;
using Bytes = std::vector<std::uint8_t>;

namespace channel_text {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isValidUtf8(const std::string& s);

// The text as a string, or absent when it is not valid UTF-8.
OptString fromUtf8(const std::string& s);

// The text the core receives for a model string: an absent one is empty.
inline std::string toText(const OptString& s) { return s ? *s : std::string(); }

inline Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string fromBytes(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace channel_text

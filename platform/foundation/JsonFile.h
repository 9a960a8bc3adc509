#pragma once
// Reading and writing whole files, with atomic replacement, and the JSON-file
// form that stands in for property lists and keyed archives.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class JsonFile {
public:
    // Writes the bytes to a temporary file in the same directory, flushes it
    // to disk and renames it over `path`, creating missing directories
    // (mode 0700). Readers see the old or the new content, never a part.
    // `mode` is the new file's permission bits. Returns false on failure and
    // leaves no temporary file behind.
    static bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);
    // The whole file, or std::nullopt when it cannot be read.
    static std::optional<std::string> readFile(const std::filesystem::path& path);

    // JSON documents (written indented for people who look at them).
    static bool write(const std::filesystem::path& path, const nlohmann::json& value);
    // std::nullopt when the file is missing or is not valid JSON.
    static std::optional<nlohmann::json> read(const std::filesystem::path& path);

    // Arrays and objects nested deeper than this make a document unusable:
    // copying or writing such a value recurses once per level and would run
    // out of stack. Nothing the program stores comes near it.
    static constexpr int kMaxDepth = 256;
    // The document, or std::nullopt when the text is not JSON or nests
    // deeper than kMaxDepth.
    static std::optional<nlohmann::json> parse(std::string_view text);
};

// Base64 (standard alphabet, with padding). decode returns std::nullopt on
// malformed input; whitespace is skipped.
std::string base64Encode(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// A random (version 4) UUID in canonical upper-case form, 36 characters.
std::string makeUuidString();

}  // namespace platform

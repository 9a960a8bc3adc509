#pragma once
// Reads a zip archive back (minizip): entry names and contents, for the tests
// and peers that check what the client packed.

#include <map>
#include <optional>
#include <string>

namespace orvane::testing {

// Entry name -> content; std::nullopt when the bytes are not a readable zip.
std::optional<std::map<std::string, std::string>> readZip(const std::string& zipPath);
std::optional<std::map<std::string, std::string>> readZipBytes(const std::string& bytes);

}  // namespace orvane::testing

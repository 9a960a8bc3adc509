#pragma once
// The SDK's cache files: everything lives in "statvo" inside the user's
// caches folder, written whole (atomically) and read back with the time the
// file was made.

#include <filesystem>
#include <optional>
#include <string>

namespace statvo {

class FileHelper {
public:
    static std::filesystem::path getStatvoPath();
    // The file's bytes; nothing when the name is empty or the file cannot be
    // read. `savedTime` (seconds since 1970) receives the time the file was
    // made when it can be read, and is left alone otherwise.
    static std::optional<std::string> readFromFile(const std::string& name, double* savedTime = nullptr);
    // Replaces the file as a whole, creating the folder when missing; silent on failure.
    static void writeData(const std::string& data, const std::string& name);

    // When the file was made, seconds since 1970.
    static std::optional<double> birthTime(const std::filesystem::path& path);
};

}  // namespace statvo

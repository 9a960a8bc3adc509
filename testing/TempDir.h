#pragma once
// A fresh directory under the system temp directory, removed with everything
// in it when the object goes.

#include <filesystem>
#include <string>

namespace orvane::testing {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "orvane-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }
    // Writes a file (creating parent folders) and returns its path.
    std::filesystem::path write(const std::filesystem::path& rel, const std::string& content) const;
    std::string read(const std::filesystem::path& rel) const;

private:
    std::filesystem::path path_;
};

// Every regular file below a folder, read and joined in the order the folder
// lists them (nothing when the folder is missing): the logs a program wrote.
std::string filesBelow(const std::filesystem::path& dir);

// Points $TMPDIR at a folder of this process's own for the rest of the
// process (call it before the test starts threads): test programs run side
// by side, and what the product keeps under fixed names in the user's
// temporary directory would otherwise be shared between them.
void useOwnTemporaryDirectory();

}  // namespace orvane::testing

#pragma once
// Facts about the running program: identity, version and where it keeps its
// files. A program sets its facts once at start-up with configureMain();
// until then the defaults below apply. Directories follow the XDG base
// directory rules and can be overridden as a whole for tests with
// setDirectoryRoot().
//
//   application support  $XDG_DATA_HOME/orvane    (~/.local/share/orvane)
//   documents            $XDG_DATA_HOME/orvane/Documents
//   caches               $XDG_CACHE_HOME/orvane   (~/.cache/orvane)
//   preferences          $XDG_CONFIG_HOME/orvane  (~/.config/orvane)
// With a directory root R: R/support, R/support/Documents, R/caches, R/config.
// The directories are not created here; callers create what they write to,
// with createPrivateDirectory.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

struct BundleInfo {
    std::string bundleIdentifier = "org.orvane.Orvane";
    std::string name = "Orvane";
    std::string shortVersion = "0.1.0";
    std::string buildNumber = "1";
    // Further information-dictionary values, by key.
    nlohmann::json info = nlohmann::json::object();
};

class Bundle {
public:
    static void configureMain(BundleInfo info);
    static BundleInfo mainInfo();

    static std::string bundleIdentifier();
    static std::string name();
    static std::string shortVersion();
    static std::string buildNumber();
    // A value of the information dictionary; besides `info` it answers
    // "CFBundleIdentifier", "CFBundleName", "CFBundleShortVersionString" and
    // "CFBundleVersion". null when missing.
    static nlohmann::json infoValue(const std::string& key);

    // Absolute path of the running executable (/proc/self/exe).
    static std::filesystem::path executablePath();

    static std::filesystem::path applicationSupportDirectory();
    static std::filesystem::path documentsDirectory();
    static std::filesystem::path cachesDirectory();
    static std::filesystem::path preferencesDirectory();

    // Makes `dir` and its missing parents, each with mode 0700: what the
    // program keeps (logs, crash reports, caches of meetings and messages)
    // is the user's alone, whatever the process's umask. `dir` and every
    // folder of its path that is one of the directories above or inside one
    // are tightened to 0700 when they are ours and looser (an older version
    // made them 0755); the folders above those (~, ~/.cache) are left as
    // they are. False, with `ec`, when `dir` cannot be made or is no folder.
    static bool createPrivateDirectory(const std::filesystem::path& dir, std::error_code& ec);

    // Overrides the XDG directories (empty path: back to the environment).
    static void setDirectoryRoot(const std::filesystem::path& root);
};

}  // namespace platform

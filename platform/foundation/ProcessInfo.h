#pragma once
// Facts about the process, the machine and the user's locale, read from the
// environment, /proc and /etc/os-release.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

class ProcessInfo {
public:
    static int processIdentifier();
    // The executable's file name.
    static std::string processName();
    static std::string hostName();
    static unsigned activeProcessorCount();
    // Bytes of physical memory (0 when unknown).
    static std::uint64_t physicalMemory();

    // VERSION_ID of the operating system (for example "12"), "" when unknown.
    static std::string operatingSystemVersion();
    // PRETTY_NAME of the operating system (for example "Debian GNU/Linux 12
    // (bookworm)"), "" when unknown.
    static std::string operatingSystemName();

    // The user's languages in order of preference, as tags such as "zh-CN"
    // or "en", from $LANGUAGE, then $LC_ALL, $LC_MESSAGES, $LANG. "C" and
    // "POSIX" locales give no entry.
    static std::vector<std::string> preferredLanguages();
    // The first preferred language up to its first "-" ("" when none).
    static std::string languageCode();
    // The region of the current locale ($LC_ALL, $LC_MESSAGES, $LANG), such
    // as "CN"; "" when it names none.
    static std::string countryCode();

    // The user's own temporary directory: "orvane-<uid>" under $TMPDIR (or
    // /tmp), made with mode 0700. The system's temporary directory is shared
    // by every user, so archives of logs made there could be read, or their
    // fixed names pre-empted with a link, by anyone else on the machine. One
    // already there that is not a plain directory of ours closed to others is
    // not used: a fresh one of this process's own is made instead. Empty when
    // neither can be made.
    static std::filesystem::path temporaryDirectory();

    // Reads os-release style "KEY=value" text (quotes removed); for tests.
    static std::string osReleaseValue(const std::string& text, const std::string& key);
};

}  // namespace platform

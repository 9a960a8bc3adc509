#pragma once
// Switches the C library to a locale whose decimal separator is a comma
// ("de_DE.UTF-8"), as a desktop program does at start on a German system, and
// back to "C" when the object goes. When the system has no such locale, it is
// built once with localedef under the temp directory (shared by every test
// program, moved into place whole) and found through LOCPATH. active() is
// false when neither works; tests then skip with why().

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace orvane::testing {

class CommaLocale {
public:
    CommaLocale() {
        if (use()) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path dir = fs::temp_directory_path(ec) / "orvane-locales";
        if (!fs::exists(dir / "de_DE.UTF-8", ec)) {
            const fs::path mine = dir.string() + "." + std::to_string(::getpid());
            fs::create_directories(mine, ec);
            const std::string cmd =
                "localedef -i de_DE -f UTF-8 '" + (mine / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
            const int rc = std::system(cmd.c_str());
            // localedef warns with status 1 and still writes the locale.
            if (rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) <= 1) fs::rename(mine, dir, ec);
            fs::remove_all(mine, ec);  // built by another program meanwhile, or failed
        }
        ::setenv("LOCPATH", dir.c_str(), 1);
        if (use()) return;
        ::unsetenv("LOCPATH");
        why_ = "no de_DE.UTF-8 locale, and localedef could not build one (is the 'locales' package installed?)";
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return why_.empty(); }
    const std::string& why() const { return why_; }

private:
    static bool use() {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) return false;
        const std::lconv* l = std::localeconv();
        return l && l->decimal_point && std::string(l->decimal_point) == ",";
    }
    std::string why_;
};

}  // namespace orvane::testing

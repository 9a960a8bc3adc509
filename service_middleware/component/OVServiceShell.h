#pragma once
// What the request catalogue and the service component need of the
// application shell: the signed-in uid, and the loading indicator and toast
// that the prompts drive. The application installs its own; until then the
// uid is 0 and the prompts do nothing.

#include <cstdint>
#include <functional>
#include <string>

class OVServiceShell {
public:
    struct Hooks {
        std::function<std::uint64_t()> signedInUid;
        std::function<void()> showLoading;
        std::function<void()> hideLoading;
        std::function<void(const std::string&)> showToast;
    };
    static void install(Hooks hooks);
    static std::uint64_t uid();
    static void showLoading();
    static void hideLoading();
    static void showText(const std::string& text);
};

#pragma once
// The desktop's Secret Service (org.freedesktop.secrets on the session bus)
// as the user's keychain, through libsecret. Private to the keychain.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/keychain/Keychain.h"

namespace platform {

class Keychain::SecretServiceStore {
public:
    // The service when the session bus has one that opens a session with us;
    // null otherwise, and the first such answer of the process is logged with
    // the file store that takes its place.
    static std::unique_ptr<SecretServiceStore> connect(const std::filesystem::path& fallbackDirectory);

    KeychainResult setItem(std::string_view service, std::string_view account, std::span<const std::uint8_t> value);
    KeychainItemResult item(std::string_view service, std::string_view account);
    KeychainResult removeItem(std::string_view service, std::string_view account);
    std::vector<std::pair<std::string, std::string>> itemKeys(KeychainResult* result);
    KeychainResult reset();
};

}  // namespace platform

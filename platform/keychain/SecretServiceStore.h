#pragma once
// The desktop's Secret Service (org.freedesktop.secrets on the session bus)
// as the user's keychain, through libsecret. Private to the keychain.
//
// Nothing here waits long on a service that does not answer: every call but
// a store that may prompt gives up after kAnswerWait. Reads and removals never
// ask the desktop to unlock or create a keyring (which shows the person a
// prompt); a store does so only when the keychain's prompts allow it.

#include <chrono>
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
    // How long a call waits for the service's answer (D-Bus's own time-out
    // is 25 s, which a person waits for at start without a word).
    static constexpr std::chrono::milliseconds kAnswerWait{2000};

    // The service when the session bus has one that opens a session with us
    // within kAnswerWait; null otherwise, and the first such answer of the
    // process is logged with the file store that takes its place. A bus whose
    // service did not answer is not asked again by this process.
    static std::unique_ptr<SecretServiceStore> connect(const std::filesystem::path& fallbackDirectory);

    // Into the default keyring. With KeychainPrompts::Never only when that
    // keyring exists and is unlocked (KeyringUnavailable otherwise); with
    // WhenStoring the desktop may ask the person to create or unlock it, and
    // the call waits for his answer.
    KeychainResult setItem(std::string_view service, std::string_view account, std::span<const std::uint8_t> value,
                           KeychainPrompts prompts);
    // From an unlocked keyring; an item only in a locked one gives
    // KeyringUnavailable.
    KeychainItemResult item(std::string_view service, std::string_view account);
    KeychainResult removeItem(std::string_view service, std::string_view account);
    std::vector<std::pair<std::string, std::string>> itemKeys(KeychainResult* result);
    KeychainResult reset();
};

}  // namespace platform

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class KeychainStatus {
    Success = 0,
    ItemNotFound,      // no item for (service, account)
    DecryptionFailed,  // the item does not authenticate under the key (tampered, or another key)
    KeyMissing,        // items exist but their key file is gone; nothing is written until reset()
    KeyInvalid,        // the key file is not a key
    StoreCorrupt,      // the items file cannot be parsed; nothing is written until reset()
    PermissionDenied,  // a file or the directory belongs to someone else, or is not what it should be
    IoError,
    CryptoError,
    // The desktop's keyring is missing or locked, and making or opening it
    // would show the person a prompt that the keychain may not show.
    KeyringUnavailable,
};

// Whether a store may ask the desktop to make or unlock a keyring, which
// shows the person a password prompt over whatever he is doing. Reads and
// removals never do.
enum class KeychainPrompts {
    Never,        // kept in the file store while the keyring is missing or locked
    WhenStoring,  // for what the person has just asked to keep
};

const char* keychainStatusName(KeychainStatus status);

struct KeychainResult {
    KeychainStatus status = KeychainStatus::Success;
    std::string message;  // why, for logs; never holds a secret
    // A store that the Secret Service did not take (keyring missing, locked,
    // its prompt refused, or no answer) and that the file store kept instead;
    // `message` says why.
    bool keptInFile = false;
    bool ok() const { return status == KeychainStatus::Success; }
};

struct KeychainItemResult : KeychainResult {
    std::vector<std::uint8_t> value;
    std::string text() const { return std::string(value.begin(), value.end()); }
};

// Per-user secret store: items keyed by (service, account) holding bytes.
//
// The user's keychain (the default constructor) is the desktop's Secret
// Service, reached over the session bus, where the session has one: there the
// secrets are kept by the desktop's keyring, locked with the user's login.
// Without one it is the file store below, and the process's log says so once.
// A service that does not answer within two seconds counts as none. What the
// Secret Service does not take (see KeychainPrompts) goes to the file store,
// and the result says so; reads look in both.
//
// The file store's directory (mode 0700) holds "items" (mode 0600), a JSON document whose
// values are sealed with AES-256-GCM under a random 12-byte nonce per write,
// the service and account bound in as authenticated data, and "key" (mode
// 0600), 32 random bytes made on first use. Files are replaced atomically
// (temporary file, fsync, rename) under an exclusive lock on the directory,
// so several instances and processes may share a store. A file or directory
// of ours with looser modes is tightened; one owned by another user, or a
// symbolic link, is refused.
class Keychain {
public:
    // $XDG_DATA_HOME/orvane/keychain, or ~/.local/share/orvane/keychain.
    static std::filesystem::path defaultDirectory();

    // The user's keychain: the Secret Service when the session bus has one,
    // otherwise the file store in defaultDirectory(). Items left in that file
    // store (by an older version, or while the keyring was missing or
    // locked) move into the Secret Service when read while its keyring is
    // open. The default never prompts.
    Keychain();
    explicit Keychain(KeychainPrompts prompts);
    // The file store in `directory`, whatever the session offers.
    explicit Keychain(std::filesystem::path directory);
    // A store that keeps its items in this object only: nothing is written
    // anywhere, and the items go with the object. For a process that must
    // leave nothing behind, and for runs that make thousands of writes a
    // second, which the file store's sealed, synced rewrites cannot keep up
    // with.
    struct InMemory {};
    explicit Keychain(InMemory);
    ~Keychain();
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    // The file store's directory (for the Secret Service, the one it falls
    // back to and takes older items from; empty for a store in memory).
    const std::filesystem::path& directory() const { return directory_; }
    bool usesSecretService() const { return secretService_ != nullptr; }
    bool inMemory() const { return memory_ != nullptr; }

    KeychainResult setItem(std::string_view service, std::string_view account, std::span<const std::uint8_t> value);
    KeychainResult setItem(std::string_view service, std::string_view account, std::string_view text);
    KeychainItemResult item(std::string_view service, std::string_view account);
    KeychainResult removeItem(std::string_view service, std::string_view account);
    // Every (service, account) pair stored, readable or not.
    std::vector<std::pair<std::string, std::string>> itemKeys(KeychainResult* result = nullptr);
    // Deletes every item and the key; the next write starts a new store.
    KeychainResult reset();

    class SecretServiceStore;

private:
    KeychainResult fileSetItem(std::string_view service, std::string_view account, std::span<const std::uint8_t> value);
    KeychainItemResult fileItem(std::string_view service, std::string_view account);
    KeychainResult fileRemoveItem(std::string_view service, std::string_view account);
    std::vector<std::pair<std::string, std::string>> fileItemKeys(KeychainResult* result);
    KeychainResult fileReset();

    std::filesystem::path directory_;
    std::unique_ptr<SecretServiceStore> secretService_;  // null: the file store
    KeychainPrompts prompts_ = KeychainPrompts::Never;
    // Non-null: the items of a store in memory, by (service, account).
    std::unique_ptr<std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>>> memory_;
    std::mutex mutex_;  // one operation at a time per instance; the file lock covers processes
};

}  // namespace platform

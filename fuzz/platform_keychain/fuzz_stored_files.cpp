// Files the client stores and reads back at its next start, as a damaged
// disk, another program or an older version could leave them. The first
// byte picks the file:
//   even: the secret store, its key file (the next byte's length, at most
//     40 bytes, or none) and its items file (the rest); every item listed is
//     read, then one is written, read back, removed and listed again;
//   odd: a settings file (the rest), opened and read through every typed
//     getter of every key it holds, then changed and saved.
// A write that reports success must read back what was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzSteps.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Removed when the run ends.
std::filesystem::path scratch() {
    static const std::filesystem::path dir = fuzzsteps::scratchFolder("orvane-fuzz-stored");
    return dir;
}

void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void secretStore(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path dir = scratch() / "keychain";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    std::size_t keyLength = size > 0 ? data[0] : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    if (keyLength <= 40) {
        keyLength = std::min(keyLength, size);
        writeFile(dir / "key", data, keyLength);
        std::filesystem::permissions(dir / "key",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
        data += keyLength;
        size -= keyLength;
    }
    writeFile(dir / "items", data, size);
    std::filesystem::permissions(dir / "items",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);

    platform::Keychain keychain(dir);
    platform::KeychainResult listed;
    for (const auto& [service, account] : keychain.itemKeys(&listed)) (void)keychain.item(service, account);
    const std::string value = "secret value";
    const platform::KeychainResult written = keychain.setItem("orvane.fuzz", "account", value);
    const platform::KeychainItemResult back = keychain.item("orvane.fuzz", "account");
    if (written.ok()) check(back.ok() && back.text() == value);
    const platform::KeychainResult removed = keychain.removeItem("orvane.fuzz", "account");
    if (written.ok()) check(removed.ok() && !keychain.item("orvane.fuzz", "account").ok());
    (void)keychain.itemKeys();
}

void settings(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = scratch() / "settings.json";
    std::error_code ec;
    std::filesystem::create_directories(scratch(), ec);
    for (const auto& entry : std::filesystem::directory_iterator(scratch(), ec))
        if (entry.path().filename().string().rfind("settings.json.corrupt-", 0) == 0)
            std::filesystem::remove(entry.path(), ec);
    writeFile(file, data, size);
    // Saved when the step says: a save soon after each change would come
    // after the input, on threads of its own, and make every input look as
    // if it leaked.
    constexpr auto kSaving = platform::UserDefaults::Saving::OnSynchronize;
    auto defaults = platform::UserDefaults::open(file, kSaving);
    const nlohmann::json all = defaults->dictionaryRepresentation();
    if (all.is_object())
        for (const auto& [key, value] : all.items()) {
            (void)value;
            (void)defaults->stringForKey(key);
            (void)defaults->integerForKey(key);
            (void)defaults->doubleForKey(key);
            (void)defaults->boolForKey(key);
            (void)defaults->dataForKey(key);
        }
    defaults->setString("value", "orvane.fuzz");
    defaults->setData({0, 1, 2, 0xFF}, "orvane.fuzz.data");
    const bool saved = defaults->synchronize();
    auto again = platform::UserDefaults::open(file, kSaving);
    if (saved) {
        check(again->stringForKey("orvane.fuzz") == std::optional<std::string>("value"));
        check(again->dataForKey("orvane.fuzz.data") == std::optional<std::vector<std::uint8_t>>({0, 1, 2, 0xFF}));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) == 0)
        secretStore(data + 1, size - 1);
    else
        settings(data + 1, size - 1);
    return 0;
}

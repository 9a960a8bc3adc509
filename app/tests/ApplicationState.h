#pragma once
// The application's state on disk (caches, data, user defaults, keychains)
// kept under a test's own folder, so a run starts from nothing and leaves
// nothing behind.
#include <QtGlobal>

#include <filesystem>
#include <memory>

#include "app/account/OVLoginManager.h"
#include "framework/device_identity/DeviceIdentifierKit.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"

inline void keepApplicationStateIn(const std::filesystem::path& root) {
    qputenv("XDG_CACHE_HOME", (root / "cache").string().c_str());
    qputenv("XDG_DATA_HOME", (root / "data").string().c_str());
    platform::UserDefaults::setRootDirectory(root / "defaults");
    DeviceIdentifierKit::setKeychain(std::make_shared<platform::Keychain>(root / "device-keychain"));
    ZQLoginLiteSDK::setKeychain(std::make_shared<platform::Keychain>(root / "sdk-keychain"));
    OVLoginManager::setKeychain(std::make_shared<platform::Keychain>(root / "keychain"));
}

#pragma once
// The application's state on disk (caches, data, user defaults, keychains)
// kept under a test's own folder, so a run starts from nothing and leaves
// nothing behind.
#include <QByteArray>
#include <QtGlobal>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "client/account/OVLoginManager.h"
#include "shared/OVSettings.h"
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

// The application's settings as the runner hands them to the program (the
// world's environment, AppPeers::environment(), and what else the machine
// gives it): put into this process's environment, which the product's
// settings read, and taken as the current settings, which the launch hands
// to the engines.
inline void applySettingsOfTheWorld(const std::map<std::string, std::string>& environment) {
    for (const auto& [name, value] : environment) qputenv(name.c_str(), QByteArray::fromStdString(value));
    OVSettings::setCurrent(OVSettings::load());
}
inline void forgetSettingsOfTheWorld(const std::map<std::string, std::string>& environment) {
    for (const auto& [name, value] : environment) qunsetenv(name.c_str());
}

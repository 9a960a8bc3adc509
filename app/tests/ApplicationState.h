#pragma once
// The application's state on disk (caches, data, user defaults, keychains)
// kept under a test's own folder, so a run starts from nothing and leaves
// nothing behind.
#include <QtGlobal>

#include <filesystem>
#include <memory>

#include "app/account/OVLoginManager.h"
#include "app/common/OVSettings.h"
#include "app/shell/OVLoginWindowController.h"
#include "framework/device_identity/DeviceIdentifierKit.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "signalling/netmod/NetSettings.h"
#include "testing/signalling_peer/SignallingPeer.h"

inline void keepApplicationStateIn(const std::filesystem::path& root) {
    qputenv("XDG_CACHE_HOME", (root / "cache").string().c_str());
    qputenv("XDG_DATA_HOME", (root / "data").string().c_str());
    platform::UserDefaults::setRootDirectory(root / "defaults");
    DeviceIdentifierKit::setKeychain(std::make_shared<platform::Keychain>(root / "device-keychain"));
    ZQLoginLiteSDK::setKeychain(std::make_shared<platform::Keychain>(root / "sdk-keychain"));
    OVLoginManager::setKeychain(std::make_shared<platform::Keychain>(root / "keychain"));
}

// The application's signalling (access point and lookup) on the test's peer,
// and the network always reachable.
inline void pointApplicationAtSignalling(const orvane::testing::SignallingPeer& signalling, const std::string& appId) {
    OVSettings s;
    s.signallingHost = "127.0.0.1";
    s.signallingPort = signalling.accessPointPorts().at(0);
    s.webBaseUrl = "https://web.orvane.invalid";
    s.appId = appId;
    OVSettings::setCurrent(s);
    BaseNetMod::NetSettings::reset();
    auto& n = BaseNetMod::NetSettings::get();
    n.lookupHost = "localhost";
    n.builtinLookupIps = {"127.0.0.1"};
    n.lookupPorts = signalling.lookupPorts();
    OVLoginTabViewController::setReachableProvider([] { return true; });
}

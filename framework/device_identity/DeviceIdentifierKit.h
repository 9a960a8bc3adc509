#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Keychain;
struct Error;
}  // namespace platform

// The machine's device identifier (a UUID kept in the user defaults and the
// keychain, stable across runs) and its encrypted device-information record.
// Both operations wait at most kWait for their background work and never fail.
class DeviceIdentifierKit : public std::enable_shared_from_this<DeviceIdentifierKit> {
public:
    static constexpr std::chrono::milliseconds kWait{1500};

    static std::shared_ptr<DeviceIdentifierKit> shareInstance();
    static std::string deviceID();
    static std::string deviceInfo();
    // Base64 of an ASCII text; std::nullopt for non-ASCII input.
    static std::optional<std::string> base64EncodedString(const std::string& text);
    // Strict Base64 to ASCII text; std::nullopt for anything malformed.
    static std::optional<std::string> base64DecodeString(const std::string& base64);

    // Settings: the reverse-domain prefix of the stored keys (default: the
    // bundle identifier up to its last "." inclusive) and the keychain used
    // (default: the platform's per-user store).
    static void setReverseDomainPrefix(std::string prefix);
    static std::string reverseDomainPrefix();
    static void setKeychain(std::shared_ptr<platform::Keychain> keychain);
    static std::shared_ptr<platform::Keychain> keychain();
    // The files the shared machine identifier is read from, the first that
    // holds an id winning (default, std::nullopt: the system's machine-id
    // files).
    static void setMachineIdFiles(std::optional<std::vector<std::filesystem::path>> files);

    // Where the record's facts come from; tests replace them.
    struct Sources {
        std::function<std::string()> deviceName;
        std::function<std::string()> machineModel;
        std::function<std::string()> systemVersion;
        std::function<std::string()> openUDID;
    };
    void setSources(Sources sources);

    std::string getDeviceID();
    std::string getDeviceInfo();

    std::string systemVersion();
    std::string machineModel();
    std::string machineModelName();
    std::string deviceName();
    std::string openUDID();
    // The same; when no machine id can be read the value is empty and, given
    // a slot, the reason is left in it.
    std::string openUDIDWithError(platform::Error* error);
    std::string guid() { return std::string(); }
    std::string stringWithUUID();
    std::string randomStringWithLength(long n);

    std::string qarnDeviceId();
    std::string qarnDeviceInfo();

    static std::string machineModelNameFor(const std::string& identifier);
    std::string deviceIdDefaultsKey() const;
    std::string keychainService() const;

    DeviceIdentifierKit();

private:
    std::mutex mutex_;
    std::string qarnDeviceId_;
    std::string qarnDeviceInfo_;
    Sources sources_;
};

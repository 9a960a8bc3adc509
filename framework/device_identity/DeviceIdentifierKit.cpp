#include "framework/device_identity/DeviceIdentifierKit.h"

#include <openssl/sha.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "framework/device_identity/SECAESWrapper.h"
#include "framework/device_identity/SECBase64.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/JsonFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/syslog/SystemLog.h"

namespace {

std::mutex gSettingsMutex;
std::optional<std::string> gPrefix;
std::shared_ptr<platform::Keychain> gKeychain;

const std::map<std::string, std::string>& modelTable() {
    static const std::map<std::string, std::string> table = {
        {"Watch1,1", "Apple Watch"},     {"Watch1,2", "Apple Watch"},
        {"iPod1,1", "iPod touch 1"},     {"iPod2,1", "iPod touch 2"},
        {"iPod3,1", "iPod touch 3"},     {"iPod4,1", "iPod touch 4"},
        {"iPod5,1", "iPod touch 5"},     {"iPod7,1", "iPod touch 6"},
        {"iPhone1,1", "iPhone 1G"},      {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},     {"iPhone3,1", "iPhone 4 (GSM)"},
        {"iPhone3,2", "iPhone 4"},       {"iPhone3,3", "iPhone 4 (CDMA)"},
        {"iPhone4,1", "iPhone 4S"},      {"iPhone5,1", "iPhone 5"},
        {"iPhone5,2", "iPhone 5"},       {"iPhone5,3", "iPhone 5c"},
        {"iPhone5,4", "iPhone 5c"},      {"iPhone6,1", "iPhone 5s"},
        {"iPhone6,2", "iPhone 5s"},      {"iPhone7,1", "iPhone 6 Plus"},
        {"iPhone7,2", "iPhone 6"},       {"iPhone8,1", "iPhone 6s"},
        {"iPhone8,2", "iPhone 6s Plus"}, {"iPad1,1", "iPad 1"},
        {"iPad2,1", "iPad 2 (WiFi)"},    {"iPad2,2", "iPad 2 (GSM)"},
        {"iPad2,3", "iPad 2 (CDMA)"},    {"iPad2,4", "iPad 2"},
        {"iPad2,5", "iPad mini 1"},      {"iPad2,6", "iPad mini 1"},
        {"iPad2,7", "iPad mini 1"},      {"iPad3,1", "iPad 3 (WiFi)"},
        {"iPad3,2", "iPad 3 (4G)"},      {"iPad3,3", "iPad 3 (4G)"},
        {"iPad3,4", "iPad 4"},           {"iPad3,5", "iPad 4"},
        {"iPad3,6", "iPad 4"},           {"iPad4,1", "iPad Air"},
        {"iPad4,2", "iPad Air"},         {"iPad4,3", "iPad Air"},
        {"iPad4,4", "iPad mini 2"},      {"iPad4,5", "iPad mini 2"},
        {"iPad4,6", "iPad mini 2"},      {"iPad4,7", "iPad mini 3"},
        {"iPad4,8", "iPad mini 3"},      {"iPad4,9", "iPad mini 3"},
        {"iPad5,1", "iPad mini 4"},      {"iPad5,2", "iPad mini 4"},
        {"iPad5,3", "iPad Air 2"},       {"iPad5,4", "iPad Air 2"},
        {"i386", "Simulator x86"},       {"x86_64", "Simulator x64"},
    };
    return table;
}

std::optional<std::vector<std::filesystem::path>> gMachineIdFiles;

std::vector<std::filesystem::path> machineIdFiles() {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    if (gMachineIdFiles) return *gMachineIdFiles;
    return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

// The shared machine identifier: SHA-1 of the system's machine id, 40
// lower-case hexadecimal characters, the same for every user and program.
std::string machineIdentifierHash(platform::Error* error) {
    const auto files = machineIdFiles();
    std::string id;
    for (const auto& path : files) {
        std::ifstream in(path);
        if (in && std::getline(in, id) && !id.empty()) break;
        id.clear();
    }
    if (id.empty()) {
        if (error) *error = platform::Error("DeviceIdentifierKit", 1, "no machine id could be read");
        return std::string();
    }
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace

DeviceIdentifierKit::DeviceIdentifierKit() {
    sources_.deviceName = [this] { return deviceName(); };
    sources_.machineModel = [this] { return machineModelName(); };
    sources_.systemVersion = [this] { return systemVersion(); };
    sources_.openUDID = [this] { return openUDID(); };
}

std::shared_ptr<DeviceIdentifierKit> DeviceIdentifierKit::shareInstance() {
    static auto* instance = new std::shared_ptr<DeviceIdentifierKit>(std::make_shared<DeviceIdentifierKit>());
    return *instance;
}

std::string DeviceIdentifierKit::deviceID() { return shareInstance()->getDeviceID(); }
std::string DeviceIdentifierKit::deviceInfo() { return shareInstance()->getDeviceInfo(); }

void DeviceIdentifierKit::setReverseDomainPrefix(std::string prefix) {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gPrefix = std::move(prefix);
}

std::string DeviceIdentifierKit::reverseDomainPrefix() {
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        if (gPrefix) return *gPrefix;
    }
    const std::string id = platform::Bundle::bundleIdentifier();
    const auto dot = id.rfind('.');
    return dot == std::string::npos ? std::string() : id.substr(0, dot + 1);
}

void DeviceIdentifierKit::setMachineIdFiles(std::optional<std::vector<std::filesystem::path>> files) {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gMachineIdFiles = std::move(files);
}

void DeviceIdentifierKit::setKeychain(std::shared_ptr<platform::Keychain> keychain) {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gKeychain = std::move(keychain);
}

std::shared_ptr<platform::Keychain> DeviceIdentifierKit::keychain() {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    if (!gKeychain) gKeychain = std::make_shared<platform::Keychain>();
    return gKeychain;
}

void DeviceIdentifierKit::setSources(Sources sources) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sources.deviceName) sources_.deviceName = std::move(sources.deviceName);
    if (sources.machineModel) sources_.machineModel = std::move(sources.machineModel);
    if (sources.systemVersion) sources_.systemVersion = std::move(sources.systemVersion);
    if (sources.openUDID) sources_.openUDID = std::move(sources.openUDID);
}

std::string DeviceIdentifierKit::deviceIdDefaultsKey() const { return reverseDomainPrefix() + "deviceid.udkey"; }
std::string DeviceIdentifierKit::keychainService() const { return reverseDomainPrefix() + "deviceinfo"; }

std::string DeviceIdentifierKit::getDeviceID() {
    struct Resolution {
        std::mutex mutex;
        std::string result;
        bool done = false;
        platform::DispatchSemaphore semaphore;
    };
    auto state = std::make_shared<Resolution>();
    const std::string fresh = stringWithUUID();
    state->result = fresh;
    auto defaults = platform::UserDefaults::standardUserDefaults();
    const std::string key = deviceIdDefaultsKey();
    const std::optional<std::string> stored = defaults->stringForKey(key);
    const std::string service = keychainService();

    platform::DispatchQueue::global()->async([state, stored, fresh, defaults, key, service] {
        std::string result;
        if (stored) {
            result = *stored;
        } else {
            // Reached here, not on the caller's thread: finding the keychain
            // asks the session bus, which may be slow to answer. The item is
            // read and stored without a prompt (the keychain keeps it in its
            // file store while the desktop's keyring is missing or locked).
            auto chain = keychain();
            auto item = chain->item(service, "uuid");
            if (item.ok()) {
                result = item.text();
            } else if (item.status == platform::KeychainStatus::ItemNotFound) {
                result = fresh;
                chain->setItem(service, "uuid", std::string_view(fresh));
            } else {
                // An item we cannot read stays as it is; this run's id lives
                // in the user defaults only.
                platform::systemLog(platform::SystemLogLevel::Warning, "DeviceIdentifierKit",
                                    "keychain item unreadable (%s)", platform::keychainStatusName(item.status));
                result = fresh;
            }
            defaults->setString(result, key);
            defaults->synchronize();
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        state->result = result;
        state->done = true;
        state->semaphore.signal();
    });
    state->semaphore.wait(kWait);
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->done ? state->result : fresh;
}

std::string DeviceIdentifierKit::getDeviceInfo() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!qarnDeviceInfo_.empty()) return qarnDeviceInfo_;
    }
    auto self = shared_from_this();  // the build may outlive this call
    Sources sources;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sources = sources_;
    }
    auto semaphore = platform::DispatchSemaphore::create();
    platform::DispatchQueue::global()->async([this, self, sources, semaphore] {
        nlohmann::ordered_json inner = {
            {"inherentInfo",
             {{"device_name", sources.deviceName()},
              {"device_type", sources.machineModel()},
              {"os_version", sources.systemVersion()}}},
            {"uniqueInfo", {{"openudid", sources.openUDID()}}},
            {"guidInfo", {{"guid", guid()}}},
        };
        const std::string innerText = inner.dump(2);
        platform::systemLog(platform::SystemLogLevel::Info, "DeviceIdentifierKit", "deviceInfo = %s",
                            innerText.c_str());
        nlohmann::ordered_json envelope = {
            {"version", "1.0"}, {"platform", "MAC"}, {"info", SECAESWrapper::encodeJson(innerText)}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            qarnDeviceInfo_ = envelope.dump(2);
        }
        semaphore->signal();
    });
    semaphore->wait(kWait);
    std::lock_guard<std::mutex> lock(mutex_);
    if (qarnDeviceInfo_.empty()) qarnDeviceInfo_ = randomStringWithLength(64);
    return qarnDeviceInfo_;
}

std::string DeviceIdentifierKit::qarnDeviceId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return qarnDeviceId_;
}

std::string DeviceIdentifierKit::qarnDeviceInfo() {
    std::lock_guard<std::mutex> lock(mutex_);
    return qarnDeviceInfo_;
}

std::string DeviceIdentifierKit::systemVersion() {
    utsname u{};
    long major = 0, minor = 0, patch = 0;
    if (::uname(&u) == 0) std::sscanf(u.release, "%ld.%ld.%ld", &major, &minor, &patch);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::string DeviceIdentifierKit::machineModel() {
    utsname u{};
    if (::uname(&u) != 0) return std::string();
    return u.machine;
}

std::string DeviceIdentifierKit::machineModelNameFor(const std::string& identifier) {
    if (identifier.empty()) return std::string();
    auto it = modelTable().find(identifier);
    return it == modelTable().end() ? identifier : it->second;
}

std::string DeviceIdentifierKit::machineModelName() { return machineModelNameFor(machineModel()); }

std::string DeviceIdentifierKit::deviceName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return std::string();
    return host;
}

std::string DeviceIdentifierKit::openUDID() { return machineIdentifierHash(nullptr); }

std::string DeviceIdentifierKit::openUDIDWithError(platform::Error* error) { return machineIdentifierHash(error); }

std::string DeviceIdentifierKit::stringWithUUID() { return platform::makeUuidString(); }

std::string DeviceIdentifierKit::randomStringWithLength(long n) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    if (n <= 0) return std::string();
    std::random_device rd;
    std::uniform_int_distribution<int> pick(0, 61);
    std::string out(static_cast<size_t>(n), 'a');
    for (auto& c : out) c = alphabet[pick(rd)];
    return out;
}

std::optional<std::string> DeviceIdentifierKit::base64EncodedString(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return std::nullopt;
    return sec_base64_encode_ex(reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<uint32_t>(text.size()));
}

std::optional<std::string> DeviceIdentifierKit::base64DecodeString(const std::string& base64) {
    // Strict: only alphabet characters, length a multiple of 4, "=" only as
    // the final one or two characters.
    if (base64.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    for (size_t i = 0; i < base64.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(base64[i]);
        if (c == '=') {
            if (i + 2 < base64.size()) return std::nullopt;
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt;
        if (!(std::isalnum(c) || c == '+' || c == '/')) return std::nullopt;
    }
    std::string decoded = sec_base64_decode_ex(base64);
    for (unsigned char c : decoded)
        if (c >= 0x80) return std::nullopt;
    return decoded;
}

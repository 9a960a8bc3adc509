#include "client/common/OVCacheManager.h"

#include <fstream>

#include "platform/foundation/Bundle.h"

OVCacheManager& OVCacheManager::sharedManager() {
    static OVCacheManager cache("OVCache", platform::Bundle::cachesDirectory());
    return cache;
}

OVCacheManager::OVCacheManager(std::string name, std::filesystem::path directory)
    : name_(std::move(name)), folder_(std::move(directory) / name_) {}

std::filesystem::path OVCacheManager::pathForKey(const std::string& key) const {
    static const char* hex = "0123456789abcdef";
    std::string file;
    for (unsigned char c : key) {
        file += hex[c >> 4];
        file += hex[c & 15];
    }
    return folder_ / (file + ".json");
}

std::optional<nlohmann::json> OVCacheManager::objectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = memory_.find(key); it != memory_.end()) return it->second;
    std::ifstream in(pathForKey(key), std::ios::binary);
    if (!in) return std::nullopt;
    auto value = nlohmann::json::parse(in, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    memory_[key] = value;
    return value;
}

void OVCacheManager::setObject(const nlohmann::json& value, const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    memory_[key] = value;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const auto path = pathForKey(key);
    const auto tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << value.dump();
        if (!out) return;
    }
    std::filesystem::rename(tmp, path, ec);
}

void OVCacheManager::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    memory_.erase(key);
    std::error_code ec;
    std::filesystem::remove(pathForKey(key), ec);
}

void OVCacheManager::removeAllMemoryObjects() {
    std::lock_guard<std::mutex> lock(mu_);
    memory_.clear();
}

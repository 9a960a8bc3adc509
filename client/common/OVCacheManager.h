#pragma once
// The application's named key-value cache "OVCache": values in memory and,
// as JSON files, on disk below the caches directory, so they survive a
// restart. Keys are stored as hexadecimal file names: a key can never name
// a path outside the cache's folder.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class OVCacheManager {
public:
    static OVCacheManager& sharedManager();
    // A cache of this name in `directory` (tests); the shared one is
    // "OVCache" in the caches directory.
    OVCacheManager(std::string name, std::filesystem::path directory);

    const std::string& name() const { return name_; }
    std::optional<nlohmann::json> objectForKey(const std::string& key);
    void setObject(const nlohmann::json& value, const std::string& key);
    void removeObjectForKey(const std::string& key);
    // Forgets the memory copies (the disk keeps them).
    void removeAllMemoryObjects();
    std::filesystem::path pathForKey(const std::string& key) const;

private:
    std::string name_;
    std::filesystem::path folder_;
    std::mutex mu_;
    std::map<std::string, nlohmann::json> memory_;
};

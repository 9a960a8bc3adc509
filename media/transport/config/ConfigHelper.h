#pragma once

#include <cstdint>
#include <map>

// The change of one configuration key: the old and the new value. A key
// that had no value before carries the new value in both.
struct ConfigValPair {
    uint32_t oldValue = 0;
    uint32_t newValue = 0;
    bool operator==(const ConfigValPair& o) const { return oldValue == o.oldValue && newValue == o.newValue; }
};

using ConfigChangeMap = std::map<uint32_t, ConfigValPair>;
using ConfigKeyMap = std::map<uint32_t, uint32_t>;

// Watchers of pushed configuration, one face per kind. A watcher is told of
// every push of its kind, with the changed keys it registered for (possibly
// none).
class IAudioConfigChangeHandler {
public:
    virtual ~IAudioConfigChangeHandler() = default;
    virtual void onAudioConfigChange(const ConfigChangeMap& changes) { (void)changes; }
};

class IVideoConfigChangeHandler {
public:
    virtual ~IVideoConfigChangeHandler() = default;
    virtual void onVideoConfigChange(const ConfigChangeMap& changes) { (void)changes; }
};

class IGlobalConfigChangeHandler {
public:
    virtual ~IGlobalConfigChangeHandler() = default;
    virtual void onGlobalConfigChange(const ConfigChangeMap& changes) { (void)changes; }
};

class IStatusChangeHandler {
public:
    virtual ~IStatusChangeHandler() = default;
    virtual void onStatusChange() {}
};

// What the configuration registry reports changes to (the transport engine).
class IConfigChangeHandler : public IAudioConfigChangeHandler,
                             public IVideoConfigChangeHandler,
                             public IGlobalConfigChangeHandler,
                             public IStatusChangeHandler {};

namespace ConfigHelper {

// Adds to changes every key of incoming that current lacks (old = new) or
// holds with another value. Keys only current holds are not changes.
void checkConfigChange(const ConfigKeyMap& current, const ConfigKeyMap& incoming, ConfigChangeMap& changes);

}  // namespace ConfigHelper

// A key map behind its own recursive lock, replaced as a whole by a push.
// The shared part of the audio, global and video key maps.
#include <mutex>

class LockedKeyMap {
public:
    LockedKeyMap() = default;
    explicit LockedKeyMap(ConfigKeyMap defaults) : m_map(std::move(defaults)) {}

    // Clears changes, compares and replaces the stored map, all under the lock.
    void replace(const ConfigKeyMap& incoming, ConfigChangeMap& changes) {
        changes.clear();
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        ConfigHelper::checkConfigChange(m_map, incoming, changes);
        m_map = incoming;
    }
    void clear() {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        m_map.clear();
    }
    // The stored value, or fallback when the key is absent.
    uint32_t get(uint32_t key, uint32_t fallback) const {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        auto it = m_map.find(key);
        return it != m_map.end() ? it->second : fallback;
    }
    bool find(uint32_t key, uint32_t& value) const {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        auto it = m_map.find(key);
        if (it == m_map.end()) return false;
        value = it->second;
        return true;
    }
    bool has(uint32_t key) const {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        return m_map.count(key) != 0;
    }
    ConfigKeyMap snapshot() const {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        return m_map;
    }
    std::recursive_mutex& mutex() const { return m_mutex; }

private:
    mutable std::recursive_mutex m_mutex;
    ConfigKeyMap m_map;
};

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/nimbo/Nimbo.h"
#include "media/engine/nimbo/NimboAudioConfigHandler.h"
#include "media/engine/nimbo/NimboLogConfigHandler.h"
#include "media/engine/nimbo/NimboVideoConfigHandler.h"

// Routes the documents of one remote-configuration answer by name to the
// handler that keeps them. Used under the manager's lock.
class NimboConfigHandler {
public:
    using TransConfig = std::pair<int32_t, std::map<uint32_t, uint32_t>>;

    NimboConfigHandler();
    virtual ~NimboConfigHandler();

    void onNimboConfig(const nimbo::kv_item* items, int32_t count);

    void onTransCommonConfig(const std::string& name, const std::string& content);
    void onTransAudioConfig(const std::string& name, const std::string& content);
    void onTransVideoConfig(const std::string& name, const std::string& content);
    static void parseNimboWithUInt2UInt(const std::string& name, const std::string& content,
                                        std::map<uint32_t, uint32_t>& out);

    // The transport settings the documents produced since the last call, in
    // document order; they go to the engine once the manager lock is free.
    std::vector<TransConfig> takeTransConfigs();

    NimboLogConfigHandler* logHandler() const { return m_logHandler; }
    NimboAudioConfigHandler* audioHandler() const { return m_audioHandler; }
    NimboVideoConfigHandler* videoHandler() const { return m_videoHandler; }

private:
    using Handler = std::function<void(const std::string&, const std::string&)>;
    void initNimboConfigHandler();
    void onTransConfig(int32_t kind, const std::string& name, const std::string& content);

    std::map<std::string, Handler> handlers;
    NimboLogConfigHandler* m_logHandler = nullptr;
    NimboAudioConfigHandler* m_audioHandler = nullptr;
    NimboVideoConfigHandler* m_videoHandler = nullptr;
    std::vector<TransConfig> pendingTransConfigs;
};

#pragma once

#include <cstdint>
#include <string>

// The application's identity as the media engine knows it. Filled by the
// engine at start-up and when it joins a channel; read by the remote
// configuration and the log without a lock, so its texts are replaced only
// while no reader runs.
class LiveEngineData {
public:
    static LiveEngineData* instance();

    void setAppid(uint32_t v) { appid = v; }
    void setSceneId(uint32_t v) { sceneId = v; }
    void setChannelId(uint32_t v) { channelId = v; }
    void setUid(const std::string& v) { uid = v; }
    void setOsVer(const std::string& v) { osVer = v; }
    void setAppVer(const std::string& v) { appVer = v; }
    void setChannelName(const std::string& v) { channelName = v; }
    void setModel(const std::string& v) { model = v; }

    uint32_t getAppid() const { return appid; }
    uint32_t getSceneId() const { return sceneId; }
    uint32_t getChannelId() const { return channelId; }
    const std::string& getUid() const { return uid; }
    const std::string& getOsVer() const { return osVer; }
    const std::string& getAppVer() const { return appVer; }
    const std::string& getChannelName() const { return channelName; }
    const std::string& getModel() const { return model; }
    std::string getOs() const { return "macos"; }

    // Forgets the channel and user; the system and application versions stay.
    void resetEngineData();

private:
    uint32_t appid = 0;
    uint32_t sceneId = 0;
    uint32_t channelId = 0;
    std::string uid;
    std::string osVer;
    std::string appVer;
    std::string channelName;
    std::string model;
};

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class AudioPublishModule;

// One forward target of the published audio stream.
struct AudioForwardInfo {
    int32_t status = -1;  // last state the proxy reported; -1 before its first answer
    uint32_t appId = 0;
    uint32_t sid = 0;
    uint32_t subSid = 0;
    uint32_t isAudio = 0;
};

// The channels (sid, subSid of an app) the proxy is asked to forward the
// published stream into: the table, each target's state reported as a
// forward-status event, the table sent to the proxy as one forward
// configuration, and the proxy's per-target answers.
class AudioForwardManager {
public:
    explicit AudioForwardManager(AudioPublishModule* owner) : m_owner(owner) {}
    virtual ~AudioForwardManager() = default;

    bool isEnableSidForward(uint32_t isAudio) const;
    bool setForward(uint32_t appId, uint32_t sid, uint32_t subSid, uint32_t isAudio);
    bool delForward(uint32_t appId, uint32_t sid, uint32_t subSid);
    void resetForwardConfig();
    bool isNeedDel(uint32_t appId, uint32_t sid, uint32_t subSid, uint32_t kind);
    bool isNeedForward();
    void sendForwardCfgToProxy(bool stop);
    void getTargetSids(std::map<uint32_t, uint32_t>& out);
    void notifyNotSupportForward();
    void getSidForwardCount(uint32_t& confirmed, uint32_t& others);
    void onCanForwardSpeak(uint32_t subSid, uint32_t result, uint8_t flag);
    size_t size();

private:
    AudioPublishModule* m_owner;
    std::recursive_mutex m_mutex;
    std::map<std::string, std::unique_ptr<AudioForwardInfo>> m_forwards;
};

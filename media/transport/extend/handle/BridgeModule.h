#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/extend/handle/ModuleInstance.h"

// The producer through which transport events are posted to the media
// engine; each operation posts one event carrying copies of its values.
class NotifyEvent {
public:
    virtual ~NotifyEvent() = default;
    virtual void notifyAnchorBroadcast(uint32_t uid, uint64_t streamId, uint64_t groupId,
                                       const std::map<uint32_t, uint32_t>& intData,
                                       const std::map<uint32_t, std::string>& strData) = 0;
    virtual void notifyBizAuthResInLive(uint32_t appId, uint32_t uid, bool publish, const std::string& streamName,
                                        const std::string& groupName, uint32_t result) = 0;
    virtual void notifyNetWorkQuality(const std::string& user, uint32_t first, uint32_t second) = 0;
    virtual void notifyNimboRsInLive(uint32_t uri, const std::string& payload) = 0;
    virtual void notifySdkAuthResInLive(uint32_t appId, uint32_t uid, uint32_t result) = 0;
    virtual void notifySpeakerStopMic(uint32_t uid, uint32_t value) = 0;
    virtual void notifyStrUidMapInLive(uint32_t uid, const std::string& strUid, bool add) = 0;
    virtual void notifyUserAppMsgData(const std::string& data, const std::string& user) = 0;
    virtual void notifyUserJoined(const std::string& user) = 0;
    virtual void notifyUserMuteAudio(const std::string& user, uint32_t value) = 0;
    virtual void notifyUserOffline(const std::string& user, uint32_t reason) = 0;
};

// The bridge to the media engine.
class BridgeModule : public ModuleInstance<BridgeModule> {
public:
    virtual ~BridgeModule() = default;
    virtual NotifyEvent* notify() = 0;
};

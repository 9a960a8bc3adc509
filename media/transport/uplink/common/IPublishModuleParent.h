#pragma once

#include <cstdint>
#include <map>
#include <string>

class SendFlowMonitor;
class VideoInteractor;
struct SyncRenderInfo;

// The view the publishers get of the uplink root.
class IPublishModuleParent {
public:
    virtual ~IPublishModuleParent() = default;
    virtual void notifyForwardConfig() = 0;
    virtual void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>& out) = 0;
    virtual void sendUserBroadCastData(const std::map<uint16_t, uint32_t>& ints,
                                       const std::map<uint32_t, std::string>& strings) = 0;
    virtual void sendUserBroadCastDataUdp(const std::map<uint16_t, uint32_t>& ints,
                                          const std::map<uint32_t, std::string>& strings) = 0;
    virtual uint64_t getAudioPublishStreamId() = 0;
    virtual std::string getAudioPublishStreamName() = 0;
    virtual void onDuplicatedUid(uint32_t result) = 0;
    virtual VideoInteractor* getVideoInteractor() = 0;
    virtual SendFlowMonitor* getSendFlowMonitor() = 0;
};

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

class IPlayModuleParent;

// What the subscription workers ask of the rest of the downlink.
class ISubscribeModuleParent {
public:
    virtual ~ISubscribeModuleParent() = default;
    virtual void updateAudioReceiverStreamIndex() = 0;
    virtual void deleteAudioReceiverByStreamid(uint64_t streamId) = 0;
    virtual void addAudioReceiverByStreamId(uint64_t streamId, uint32_t appId) = 0;
    virtual void deleteStreamIdsInLive(const std::set<uint64_t>& ids) = 0;
    virtual void onStreamIdToStatusInLive(const std::map<uint64_t, std::map<uint16_t, uint32_t>>& status,
                                          const std::set<uint64_t>& removed, const std::set<uint64_t>& added) = 0;
    virtual void setStreamFastAccessInfoInLive(const std::set<uint64_t>& ids,
                                               std::map<uint64_t, std::map<uint16_t, uint32_t>>& status) = 0;
    virtual void subscribeStreamByApp(uint64_t streamId, bool a, bool b) = 0;
    virtual void updateStreamKey(uint64_t streamId, const std::string& key) = 0;
    virtual void onDuplicatedUid(uint32_t reason) = 0;
    virtual IPlayModuleParent* parent() = 0;
};

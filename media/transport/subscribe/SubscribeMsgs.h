#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"

// What the subscription sends: to the audio/video proxy, to the
// subscribe-manager service and to the room's live service.
namespace protocol::media {

using KeyConfigMap = std::map<std::string, std::map<uint32_t, uint32_t>>;

// 30005|8.
struct PLiveSubscribe : public mediaSox::Marshallable {
    static constexpr uint32_t kUri = 30005u << 8 | 8;
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t option = 0;
    uint8_t subscribe = 1;
    KeyConfigMap streamKeyCfg;
    KeyConfigMap groupKeyCfg;
    uint32_t lineSeq = 0xFFFFFFFFu;
    uint32_t reserved = 0;
    void marshal(mediaSox::Pack& p) const override {
        p << uid << appid << option << subscribe << streamKeyCfg << groupKeyCfg << lineSeq << reserved;
    }
    void unmarshal(const mediaSox::Unpack& up) override {
        up >> uid >> appid >> option >> subscribe >> streamKeyCfg >> groupKeyCfg;
        lineSeq = 0xFFFFFFFFu;
        reserved = 0;
        if (!up.empty()) up >> lineSeq >> reserved;
    }
};

// 81060|10, through the access point.
struct PLiveSmSubscribeReq : public mediaSox::Marshallable {
    static constexpr uint32_t kUri = 81060u << 8 | 10;
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint8_t subscribe = 1;
    KeyConfigMap streamKeyCfg;
    KeyConfigMap groupKeyCfg;
    uint32_t lineSeq = 0;
    uint32_t reserved = 0;
    uint32_t wanIp = 0;
    uint32_t roomId = 0;
    uint32_t clientType = 0;
    uint32_t sdkVer = 0;
    uint32_t transVer = 0;
    uint32_t serviceType = 0;
    uint64_t imsi = 0;
    uint8_t userType = 2;
    uint32_t sendTime = 0;
    std::string extra;
    uint32_t sceneId = 0;
    void marshal(mediaSox::Pack& p) const override {
        p << uid << appid << subscribe << streamKeyCfg << groupKeyCfg << lineSeq << reserved << wanIp << roomId
          << clientType << sdkVer << transVer << serviceType << imsi << userType << sendTime << extra << sceneId;
    }
    void unmarshal(const mediaSox::Unpack& up) override {
        up >> uid >> appid >> subscribe >> streamKeyCfg >> groupKeyCfg >> lineSeq >> reserved >> wanIp >> roomId >>
            clientType >> sdkVer >> transVer >> serviceType >> imsi >> userType >> sendTime >> extra;
        sceneId = 0;
        if (!up.empty()) up >> sceneId;
    }
};

// 30205|8.
struct PLiveNotifyRecvStreamIndex : public mediaSox::Marshallable {
    static constexpr uint32_t kUri = 30205u << 8 | 8;
    uint32_t streamIndex = 0;
    uint32_t streamAppId = 0;
    uint32_t streamIdHigh = 0;
    uint64_t streamId = 0;
    void marshal(mediaSox::Pack& p) const override { p << streamIndex << streamAppId << streamIdHigh << streamId; }
    void unmarshal(const mediaSox::Unpack& up) override {
        up >> streamIndex >> streamAppId >> streamIdHigh >> streamId;
    }
};

// 1019|80, to the room's live service.
struct PLiveQueryChannelStreams : public mediaSox::Marshallable {
    static constexpr uint32_t kUri = 1019u << 8 | 80;
    std::string chanid;
    uint64_t appid = 0;
    uint64_t fromuid = 0;
    uint64_t version = 0;
    std::map<std::string, std::string> extra;
    void marshal(mediaSox::Pack& p) const override { p << chanid << appid << fromuid << version << extra; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> chanid >> appid >> fromuid >> version >> extra; }
};

}  // namespace protocol::media

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"

// Session and control messages of the audio/video proxy, and the user
// messages that travel on the media path.
namespace protocol::media {

struct PCanForwdSpeak : public mediaSox::Marshallable {
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint32_t reserved3 = 0;
    uint32_t subSid = 0;
    uint32_t result = 0;  // 200 accepted
    uint8_t canSpeak = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PSpeakerStreamConfigRes : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t subSid = 0;
    uint32_t appId = 0;
    uint32_t publishId = 0;
    uint64_t streamId = 0;
    uint32_t pubStatus = 0xFFFFFFFFu;
    uint8_t auth = 255;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveLoginAvpProxyRes : public mediaSox::Marshallable {
    uint8_t reject = 255;  // 0 accepted
    uint8_t firstViewer = 0;
    uint16_t wlanPort = 0;
    uint16_t clientAreaType = 0;
    uint16_t proxyAreaType = 0;
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint32_t wlanIp = 0;
    bool isAnchorSystem = false;    // optional tail
    uint32_t tcpLoginStamp = 0;     // optional tail
    uint8_t serverFeatureBits = 0;  // optional tail; bit 0: video stream indexes
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The client's UDP test and the proxy's echo of it.
struct PLiveVideoProxyTest : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t stamp = 0;
    void marshal(mediaSox::Pack& p) const override { p << uid << appid << stamp; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> uid >> appid >> stamp; }
};
struct PLiveVideoProxyTestRes : public PLiveVideoProxyTest {};

struct PLiveAvpPingRes : public mediaSox::Marshallable {
    uint32_t stampc = 0;
    uint32_t serverStamp = 0;
    uint32_t word3 = 0;
    uint32_t word4 = 0;
    uint16_t short5 = 0;
    uint32_t word6 = 0;
    uint8_t byte7 = 0;
    uint8_t flags = 0;  // optional tail; bit 0: lossRate follows
    uint32_t lossRate = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveStartPublishRes : public mediaSox::Marshallable {
    uint8_t authStatus = 0;
    uint32_t speakeruid = 0;
    uint32_t status = 0xFFFFFFFFu;
    uint64_t streamId = 0;
    std::string streamKey;
    uint32_t streamIndex = 0;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveNotifyPublishStatusRes : public mediaSox::Marshallable {
    uint8_t authStatus = 0;
    uint32_t speakeruid = 0;
    uint32_t status = 0xFFFFFFFFu;
    uint64_t streamId = 0;
    std::string streamKey;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveNotifyFullPathBandWidth : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint32_t uid = 0;
    std::map<uint64_t, uint32_t> bandWidth;
    uint16_t flags = 0;                   // optional tail; bit 0: SVC supported
    std::map<uint64_t, uint16_t> status;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
    virtual bool isUserSvcSupport() const { return (flags & 0x1) != 0; }
};

struct PLiveForceConnectAvpProxy : public mediaSox::Marshallable {
    uint32_t reconnnectTime = 0;
    uint8_t reconnectStatus = 0;
    std::vector<PLiveSlaveProxyInfo> proxies;
    uint8_t reason = 0;
    uint32_t cdn = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveAudioStop : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appid = 0;
    std::string streamKey;
    uint64_t streamid = 0;
    uint32_t reserved = 0;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveCanSpeak : public mediaSox::Marshallable {
    bool canSpeak = false;
    void marshal(mediaSox::Pack& p) const override { p << canSpeak; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> canSpeak; }
};

struct PLiveLoginAndSubscribeTogetherRes : public mediaSox::Marshallable {
    uint8_t reject = 255;
    uint8_t firstViewer = 0;
    uint16_t wlanPort = 0;
    uint16_t clientAreaType = 0;
    uint16_t proxyAreaType = 0;
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint32_t wlanIp = 0;
    bool isAnchorSystem = false;
    uint8_t subscribe = 0;  // the raw byte
    std::map<std::string, PLiveStreamResInfo> streamResInfos;
    uint32_t timestamp = 0;
    uint8_t serverFeatureBits = 0;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveSdkAuthResNotify : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint32_t sdkAuthResult = 0;
    void marshal(mediaSox::Pack& p) const override { p << appid << uid << sdkAuthResult; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> appid >> uid >> sdkAuthResult; }
};
struct PLiveSdkAuthResNew : public PLiveSdkAuthResNotify {};

struct PLiveBizAuthResNotify : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint32_t uid = 0;
    bool bPublish = true;
    std::string streamName;
    std::string groupName;
    uint32_t bizAuthResult = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveUserOnlineNotify : public mediaSox::Marshallable {
    uint32_t reserved1 = 0;
    uint32_t uid = 0;
    uint32_t reserved3 = 0;
    uint8_t online = 0;  // 1 joined
    uint8_t reason = 0;
    std::string extText;
    std::string strUid;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveNotifyAVPDlBweStatusRes : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint32_t stamp = 0;
    uint32_t status = 0;  // bit 0: downlink bandwidth estimation enabled
    void marshal(mediaSox::Pack& p) const override { p << appid << uid << stamp << status; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> appid >> uid >> stamp >> status; }
};

// User messages on the media path.
struct PLiveUserMsgData : public mediaSox::Marshallable {
    uint64_t streamId = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    std::map<uint16_t, uint32_t> intDatas;
    std::map<uint32_t, std::string> strDatas;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveUserAppMsgData : public mediaSox::Marshallable {
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint64_t uid64 = 0;
    std::string data;
    std::set<std::string> groupKeys;
    std::string stringUid;  // optional tail
    uint32_t version = 0;   // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveUserBroadCastData : public mediaSox::Marshallable {
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint64_t uid64 = 0;
    std::map<uint16_t, uint32_t> intDatas;
    std::map<uint32_t, std::string> strDatas;
    std::set<std::string> groupKeys;
    std::string stringUid;  // optional tail
    uint32_t version = 0;   // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};
struct PLiveUserBroadCastDataUDP : public PLiveUserBroadCastData {};

}  // namespace protocol::media

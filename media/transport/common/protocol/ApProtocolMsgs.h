#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/PLiveStreamConfig.h"

// Messages of the access point: the route-data envelope, the speaking
// notices, the two proxy answers and the signalling route answer.

// One line of a stream.
struct LineInfo : public mediaSox::Marshallable {
    uint32_t lineSeq = 0;
    uint8_t isCdn = 0;
    uint8_t cdnType = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The lines of one stream: a u32 count and that many LineInfo. Reading
// appends to what the record already holds, which is how maps of it that are
// filled in place extend a repeated key.
struct StreamLineInfos : public mediaSox::Marshallable {
    std::vector<LineInfo> infos;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

namespace protocol::media {

struct PApRouteDataRes : public mediaSox::Marshallable {
    uint32_t reserved0 = 0;
    uint32_t type = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint16_t flag = 0;  // bit 0: value64 follows the payload
    uint32_t payloadUri = 0;
    std::string payload;  // a whole inner media packet
    uint64_t value64 = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PIAmSpeaking : public mediaSox::Marshallable {
    uint32_t seqnum = 0;
    uint32_t uid = 0;
    uint32_t subsid = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PIAmSpeaking2 : public PIAmSpeaking {
    uint32_t reserved2 = 0;
    bool canSpeak = false;
    std::string extText;
    uint32_t linkIp = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;

protected:
    void marshalHead(mediaSox::Pack& p) const;
    void unmarshalHead(const mediaSox::Unpack& up);
};

struct PIAmSpeaking3 : public PIAmSpeaking2 {
    uint32_t reserved3 = 0;
    std::vector<uint64_t> ids64;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PIAmSpeaking4 : public PIAmSpeaking2 {
    uint32_t version = 2;
    uint64_t reserved64 = 0;
    uint16_t clientType = 0;  // version >= 1
    uint32_t upLossRate = 0;  // version >= 2, optional
    uint32_t dnLossRate = 0;
    uint32_t rtt = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveSlaveProxyInfo : public mediaSox::Marshallable {
    uint32_t ip = 0;
    std::vector<uint16_t> tcpPorts;
    std::vector<uint16_t> udpPorts;
    std::map<uint8_t, uint32_t> proxyAttrs;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveZQLineAVPInfo : public mediaSox::Marshallable {
    uint32_t proxyType = 0;
    std::vector<PLiveSlaveProxyInfo> proxies;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveCDNStreamUrlInfo : public mediaSox::Marshallable {
    std::string r_streamKey;
    uint64_t VideoStreamId = 0;
    uint64_t AudioStreamId = 0;
    std::map<uint64_t, std::map<uint16_t, uint32_t>> status;
    uint32_t providerId = 0;
    uint32_t urlId = 0;
    uint8_t cdnType = 0;  // 0 FLV, else WS
    std::string url;
    uint32_t urlAttr = 0;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveAccessProxyInfo : public mediaSox::Marshallable {
    uint32_t curLineSeq = 0xFFFFFFFFu;  // 0: proxy line, else a CDN line
    uint32_t reason = 0;
    PLiveZQLineAVPInfo avpInfo;
    PLiveCDNStreamUrlInfo cdnInfo;
    std::string extendInfo;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveGetAvpProxyListRes : public mediaSox::Marshallable {
    uint32_t reserved1 = 0;
    uint32_t clientType = 0;
    uint32_t roomId = 0;
    uint32_t userArea = 0;
    uint32_t clientAppid = 0;
    uint32_t reserved2 = 0;
    uint8_t userType = 0;  // 1 anchor, 2 audience
    uint32_t videoGroupId = 0;
    uint8_t retryType = 0;
    uint16_t retryFreq = 0;
    uint32_t proxyType = 0;
    uint32_t sendTime = 0;
    std::map<std::string, std::vector<PLiveSlaveProxyInfo>> proxies;
    uint32_t userLoc = 0;               // optional
    uint32_t curLineSeq = 0xFFFFFFFFu;  // optional, with lineInfos
    std::map<std::string, StreamLineInfos> lineInfos;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveGetAccessProxyRes : public mediaSox::Marshallable {
    uint32_t reserved1 = 0;
    uint32_t roomId = 0;
    uint32_t clientType = 0;
    uint32_t userArea = 0;
    uint32_t clientAppid = 0;
    uint32_t reserved2 = 0;
    uint8_t userType = 0;
    uint32_t videoGroupId = 0;
    uint32_t sendTime = 0;
    uint32_t userLoc = 0;
    std::string reservedText;
    uint64_t sm_serverId = 0;
    uint8_t retryType = 0;
    uint16_t retryFreq = 0;
    std::map<std::string, PLiveAccessProxyInfo> proxyInfos;
    std::map<std::string, StreamLineInfos> lineInfos;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PSCI_RouteResponse : public mediaSox::Marshallable {
    std::string text1;
    uint32_t number1 = 0;
    std::string text2;
    uint64_t value64 = 0;
    uint32_t number2 = 0;
    uint32_t number3 = 0;
    std::string text3;
    std::string text4;
    std::string text5;
    std::string payload;  // u32-length
    std::map<std::string, std::string> properties;
    uint64_t value64b = 0;
    std::string text6;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct StrUidTransRsp : public mediaSox::Marshallable {
    std::string strUid;  // the numeric uid in decimal
    uint32_t errcode = 0xFFFFFFFFu;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 81058|10: the access-proxy request. Only the protocol printer knows it: no
// module of the client builds or reads one (the client asks with the proxy
// list request), so its fields are written in the order they print.
struct PLiveGetAccessProxyReq : public mediaSox::Marshallable {
    uint32_t clientAppid = 0;
    uint32_t cdn = 0;
    uint32_t uid = 0;
    uint8_t userType = 0;
    uint32_t roomId = 0;
    uint32_t serviceType = 0;
    uint32_t ip = 0;
    uint32_t transVer = 0;
    uint32_t sdkVer = 0;
    uint64_t imsi = 0;
    uint32_t lineSeq = 0;
    uint8_t voiceOnly = 0;
    std::map<std::string, PLiveStreamConfig> streams;
    void marshal(mediaSox::Pack& p) const override {
        p << clientAppid << cdn << uid << userType << roomId << serviceType << ip << transVer << sdkVer << imsi
          << lineSeq << voiceOnly << streams;
    }
    void unmarshal(const mediaSox::Unpack& up) override {
        up >> clientAppid >> cdn >> uid >> userType >> roomId >> serviceType >> ip >> transVer >> sdkVer >> imsi >>
            lineSeq >> voiceOnly >> streams;
    }
};

}  // namespace protocol::media

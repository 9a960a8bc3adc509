#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/common/protocol/PLiveStreamConfig.h"

// What the audio/video proxy link sends (service byte 8), and the proxy-list
// request it sends through the access point.
namespace protocol::media {

struct PLiveVpToken : public mediaSox::Marshallable {
    std::string token;
    void marshal(mediaSox::Pack& p) const override { p << token; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> token; }
};
struct PLiveApToken : public PLiveVpToken {};

struct PLiveLoginAvpProxy : public mediaSox::Marshallable {
    uint8_t spareByte1 = 0;
    uint8_t clientType = 0;
    uint8_t spareByte2 = 0;
    uint8_t commandType = 0;
    uint16_t localPort = 0;
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t tcpLoginStamp = 0;
    uint32_t sdkVersion = 0;
    uint32_t serviceType = 0;
    uint32_t oriUserArea = 0;
    uint32_t proxyAttr6 = 0;
    uint32_t videoGroupId = 0;
    uint32_t sceneId = 0;
    bool isAnchorSystem = false;
    std::string channelName;
    std::vector<uint32_t> localIps;
    std::vector<uint32_t> audioCodecs;
    PLiveVpToken vpToken;
    PLiveApToken apToken;
    uint32_t extension = 0;
    std::string strUid;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;

protected:
    void marshalHead(mediaSox::Pack& p) const;
    void unmarshalHead(const mediaSox::Unpack& up);
};

struct PLiveLoginAndSubscribeTogether : public PLiveLoginAvpProxy {
    PLiveLoginAndSubscribeTogether() = default;
    uint32_t spareWord1 = 0;
    uint32_t spareWord2 = 0;
    bool togetherFlag = false;
    std::map<std::string, std::map<uint32_t, uint32_t>> streamInfos;
    std::map<std::string, std::map<uint32_t, uint32_t>> groupInfos;
    uint32_t lineSeq = 0xFFFFFFFFu;
    uint32_t spareWord3 = 0;
    uint8_t pairId = 0;
    uint8_t avpType = 255;
    std::string token;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveAvpPing : public mediaSox::Marshallable {
    bool isVipUser = false;
    bool isVipProxy = false;
    uint16_t peers = 10;
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t stampc = 0;
    uint32_t spareWord = 0;
    uint32_t uplinkBw = 0;
    bool bPunched = true;
    std::string spareText;
    void marshal(mediaSox::Pack& p) const override {
        p << isVipUser << isVipProxy << peers << uid << appid << stampc << spareWord << uplinkBw << bPunched
          << spareText;
    }
    void unmarshal(const mediaSox::Unpack& up) override {
        up >> isVipUser >> isVipProxy >> peers >> uid >> appid >> stampc >> spareWord >> uplinkBw >> bPunched >>
            spareText;
    }
};

struct PLiveRealRtt : public mediaSox::Marshallable {
    uint32_t uid = 0, appid = 0, rtt = 0, rtt2 = 0;
    void marshal(mediaSox::Pack& p) const override { p << uid << appid << rtt << rtt2; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> uid >> appid >> rtt >> rtt2; }
};

struct PLiveAudioRealRtt : public mediaSox::Marshallable {
    uint32_t spareWord = 0, uid = 0, rtt = 0, rtt2 = 0, appid = 0;
    void marshal(mediaSox::Pack& p) const override { p << spareWord << uid << rtt << rtt2 << appid; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> spareWord >> uid >> rtt >> rtt2 >> appid; }
};

struct PLiveLeaveAvpProxyTcp : public mediaSox::Marshallable {
    uint32_t uid = 0, appid = 0;
    void marshal(mediaSox::Pack& p) const override { p << uid << appid; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> uid >> appid; }
};
struct PLiveLeaveAvpProxyUdp : public PLiveLeaveAvpProxyTcp {};

struct PLiveGetAvpProxyList : public mediaSox::Marshallable {
    uint8_t firstByte = 0;
    uint32_t uid = 0;
    uint32_t roomId = 0;
    uint32_t clientType = 0;
    uint32_t ip = 0;
    uint32_t serviceType = 0;
    uint64_t imsi = 0;
    uint8_t userType = 0;
    uint32_t sendTime = 0;
    uint32_t clientAppid = 0;
    uint32_t sdkVer = 0;
    uint32_t cdn = 0;
    std::map<std::string, PLiveStreamConfig> streams;
    uint32_t transVer = 0;
    uint32_t lineSeq = 0;
    std::string text;
    uint8_t voiceOnly = 0;
    std::vector<PLiveSlaveProxyInfo> forbidden;
    std::map<uint8_t, std::string> extra;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// A proxy as some server records give it: address and port lists only.
struct IpInfo : public mediaSox::Marshallable {
    uint32_t ip = 0;
    std::vector<uint16_t> tcpPorts;
    std::vector<uint16_t> udpPorts;
    void marshal(mediaSox::Pack& p) const override { p << ip << tcpPorts << udpPorts; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> ip >> tcpPorts >> udpPorts; }
};

// Installs the printed form of the proxy login (the protocol printer's
// text of it, which the login log lines carry).
void registerProxyLinkPrintForms();

}  // namespace protocol::media

namespace avpUri {
constexpr uint32_t avp(uint32_t n) { return n << 8 | 8; }
constexpr uint32_t PLiveLoginAvpProxy = avp(30001);
constexpr uint32_t PLiveLoginAvpProxyRes = avp(30002);
constexpr uint32_t PLiveLeaveAvpProxyTcp = avp(30003);
constexpr uint32_t PLiveLeaveAvpProxyUdp = avp(30004);
constexpr uint32_t PLiveRealRtt = avp(30008);
constexpr uint32_t PLiveAvpPing = avp(30012);
constexpr uint32_t PLiveAvpPingRes = avp(30013);
constexpr uint32_t PLiveForceConnectAvpProxy = avp(30033);
constexpr uint32_t PLiveVideoProxyTest = avp(30054);
constexpr uint32_t PLiveAudioRealRtt = avp(30069);
constexpr uint32_t PLiveVideoProxyTestRes = avp(30085);
constexpr uint32_t PLiveUpdateToken = avp(30111);
constexpr uint32_t PLiveLoginAndSubscribeTogether = avp(30116);
constexpr uint32_t PLiveLoginAndSubscribeTogetherRes = avp(30117);
constexpr uint32_t PLiveGetAvpProxyList = 82000u << 8 | 2;
constexpr uint32_t PLiveGetAvpProxyListRes = 82001u << 8 | 2;
}  // namespace avpUri

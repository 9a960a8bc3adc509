#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/video/DownlinkResender.h"
#include "media/transport/downlink/video/ResendReqHelper.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"

// The stream as the resend logic sees it, with every answer settable and
// every call recorded; messages are read back from their wire bytes.
namespace vdltest {

using namespace protocol::media;

struct Sent {
    uint32_t uri = 0;
    uint32_t stampc = 0;
    std::map<uint32_t, uint32_t> seqs;
    std::string key;  // of the full request
};

class TestOwner : public IDownlinkResendOwner, public IResendReqOwner {
public:
    const VideoProxyConfig& videoConfig() override { return config; }
    uint32_t tick() override { return now; }
    bool isUdpRecvTimeout() override { return udpTimeout; }
    bool canSendDownlinkResend(uint32_t seq) override { return refused.count(seq) == 0; }
    void onResendLimit(uint32_t seq, uint32_t) override { limited.push_back(seq); }
    void updateResendStatics(uint32_t seq, uint32_t, uint32_t) override { counted.push_back(seq); }
    uint32_t getSaveAliveTime() override { return 400; }
    uint32_t getResendFloor() override { return floor; }
    bool isSeqLargeEnough(uint32_t seq, uint32_t threshold) override {
        return threshold == 0 || static_cast<int32_t>(seq - threshold) > 0;
    }
    bool isSeqOutofStatus(uint32_t seq) override { return outOfStatus.count(seq) != 0; }
    bool isFastAccPullPack(uint32_t seq) override { return fastPull.count(seq) != 0; }
    // The pulled numbers are all the rule reads besides the number and floor.
    bool staleRule(StaleRule& rule) override {
        if (!ruleKnown) return false;
        rule.words[0] = static_cast<uint32_t>(fastPull.size());
        for (uint32_t s : fastPull) rule.words[1] = rule.words[1] * 31 + s;
        return true;
    }
    uint32_t streamIndex() override { return index; }
    uint64_t streamId() override { return 0x0000000500000001ull; }
    std::string streamKey() override { return key; }
    uint32_t ownUid() override { return 77; }
    uint32_t appId() override { return 3; }
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) override {
        mediaSox::Buffer buf;
        mediaSox::Pack p(buf);
        msg.marshal(p);
        mediaSox::Unpack up(p.data(), p.size());
        Sent s;
        s.uri = uri;
        if (uri == mediaUri::PLiveMergeReSendStreamData) {
            PLiveReSendFastAcceesStreamData m;
            m.unmarshal(up);
            EXPECT_EQ(m.speakerUid, 5u);
            EXPECT_EQ(m.streamKeyOrGroupKey, "key-5");
            s.stampc = m.stamp;
            for (uint32_t seq : m.seqs) s.seqs[seq] = 0;
        } else if (uri == mediaUri::PLiveSimpReSendStreamData) {
            PLiveSimpReSendStreamData m;
            m.unmarshal(up);
            EXPECT_EQ(m.streamIndex, index);
            EXPECT_TRUE(m.streamKeyOrGroupKey.empty());
            s.stampc = m.stampc;
            s.seqs = m.seqs;
        } else {
            PLiveReSendStreamDataExtend m;
            m.unmarshal(up);
            EXPECT_EQ(m.uid, 77u);
            EXPECT_EQ(m.streamid, streamId());
            EXPECT_EQ(m.appId, 3u);
            s.key = m.streamKeyOrGroupKey;
            s.stampc = m.stampc;
            s.seqs = m.seqs;
        }
        EXPECT_FALSE(up.hasError());
        sent.push_back(s);
        return static_cast<uint32_t>(p.size()) + 10;
    }
    void onSendVideoStreamDownAck(uint32_t bytes, uint32_t) override { bytesSent += bytes; }
    void addFastAccessMergeResent() override { ++mergedCounted; }

    // IResendReqOwner.
    uint32_t getDownlinkRTO() override { return rto; }
    uint32_t getDevRttVar() override { return dev; }
    uint32_t getMaxAliveTime() override { return maxAlive; }
    bool seqHasProperty(uint32_t seq, uint32_t bits) override {
        auto it = status.find(seq);
        return it != status.end() && (it->second & bits) == bits;
    }
    uint32_t getEstimatePlayDelay(uint32_t seq, uint32_t) override {
        auto it = playDelay.find(seq);
        return it == playDelay.end() ? 0xFFFFFFFFu : it->second;
    }
    bool isUplinkBandwidthShort() override { return bandwidthShort; }
    bool isAvpTcpLinkReady() override { return tcpReady; }
    DownlinkResender* getDownlinkResender() override { return resender; }
    bool pushFastAccessMergeResend(uint32_t seq, uint32_t) override {
        fastQueued.push_back(seq);
        return true;
    }
    void onExceedResendAliveTime(uint32_t seq) override { exceeded.push_back(seq); }
    void addTooEarlyResendLimit(uint32_t seq, uint32_t) override { tooEarly.push_back(seq); }
    void addExceedResendAliveNum() override { ++aliveDrops; }
    uint32_t getMaxPushSeq() override { return 0; }

    void setConfig(const ConfigKeyMap& keys) {
        ConfigChangeMap changes;
        config.onLiveVideoConfig(keys, changes);
    }

    VideoProxyConfig config;
    uint32_t now = 1000;
    bool udpTimeout = false;
    bool ruleKnown = true;
    std::string key = "key-5";
    uint32_t floor = 0;
    uint32_t index = 0;
    std::set<uint32_t> refused, outOfStatus, fastPull;
    std::vector<uint32_t> limited, counted;
    std::vector<Sent> sent;
    uint32_t bytesSent = 0;
    uint32_t mergedCounted = 0;

    uint32_t rto = 80, dev = 20, maxAlive = 4000;
    std::map<uint32_t, uint32_t> status, playDelay;
    bool bandwidthShort = false, tcpReady = false;
    DownlinkResender* resender = nullptr;
    std::vector<uint32_t> fastQueued, exceeded, tooEarly;
    uint32_t aliveDrops = 0;
};

}  // namespace vdltest

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/uplink/AudioForwardManager.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioRawPacket.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/SpeakingChecker.h"
#include "media/transport/uplink/common/UplinkMsgs.h"
#include "media/transport/uplink/tests/UplinkTestWorld.h"

using namespace protocol::media;
using uplink_test::World;

namespace {

template <class M>
M read(const std::string& body) {
    M m;
    mediaSox::Unpack up(body.data(), body.size());
    m.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    return m;
}

template <class M>
std::string bytes(const M& m) {
    return mediaCore::Sender::protoToString(1, m).substr(10);
}

struct Root : public PublishModuleImp {
    using PublishModuleImp::PublishModuleImp;
    uint32_t tick = 100000;
    uint32_t currentTick() override { return tick; }
};

struct Rig {
    World w;
    Root root{nullptr};
    AudioPublishModule& audio = *root.audioPublishModule();

    void start(const std::set<std::string>& groups = {"g1"}) {
        QLiveStartAudioPublish q;
        q.appId = 0;
        q.streamName = "mic";
        q.configs = {{3, 2}, {4, 32}};
        q.groups = groups;
        root.onLiveStartAudioPublish(&q);
    }
    void answer(uint32_t status, uint8_t auth, uint32_t index = 0) {
        PLiveStartPublishRes res;
        res.streamKey = "77_mic";
        res.status = status;
        res.authStatus = auth;
        res.streamIndex = index;
        root.onLiveStartPublishRes(res);
    }
};

}  // namespace

TEST(UplinkMessages, GatewayBodiesListTheirGroupsInKeyOrder) {
    PSrvMajorRegisterReq empty;
    EXPECT_EQ(bytes(empty).size(), 44u);
    Rig g;
    g.w.videoKeys({{450, 1}});
    g.start({"b", "a"});
    g.answer(200, 0);
    auto reg = g.w.links.of(mediaUri::PSrvMajorRegisterReq);
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_TRUE(reg[0].gateway);
    auto body = read<PSrvMajorRegisterReq>(reg[0].body());
    ASSERT_EQ(body.streamProps.size(), 2u);
    EXPECT_EQ(body.streamProps[0].at("stream_group"), "77_a");
    EXPECT_EQ(body.streamProps[1].at("stream_group"), "77_b");
    EXPECT_EQ(body.modeTag, 0u);
    EXPECT_EQ(body.sid, World::kSid);
    EXPECT_EQ(body.subSid, World::kSubSid);
}

TEST(UplinkMessages, ConfigurationKeysAreNarrowedTo16BitsTheSmallerKeyWinning) {
    Rig g;
    QLiveStartAudioPublish q;
    q.streamName = "mic";
    q.configs = {{1, 11}, {65537, 22}, {3, 2}};
    g.audio.onLiveStartAudioPublish(q);
    g.audio.startPublishAudioInLive();
    auto start = read<PLiveStartPublish>(g.w.links.of(mediaUri::PLiveStartPublish).at(0).body());
    EXPECT_EQ(start.config, (std::map<uint16_t, uint32_t>{{1, 11}, {3, 2}}));
    EXPECT_EQ(start.streamKey, "77_mic");
    EXPECT_EQ(start.speakeruid, World::kUid);
    EXPECT_EQ(start.streamid >> 32, World::kUid);
    auto notify = read<PLiveNotifyPublishStatus>(g.w.links.of(mediaUri::PLiveNotifyPublishStatus).at(0).body());
    EXPECT_EQ(notify.status, start.config);
    EXPECT_EQ(notify.streamId, start.streamid);
}

// Reads a message from a body and gives its fixed-width fields in order,
// with the reader's error flag.
template <class M, class Fields>
std::function<std::vector<uint64_t>(const std::string&, bool&)> fixedFields(Fields fields) {
    return [fields](const std::string& body, bool& error) {
        M m;
        mediaSox::Unpack up(body.data(), body.size());
        m.unmarshal(up);
        error = up.hasError();
        return fields(m);
    };
}

TEST(UplinkMessages, ABodyCutShortReadsEveryFixedFieldFromTheCutOnAsZero) {
    PSrvMajorRegisterReq reg;
    reg.appId = 0x01020304;
    reg.modeTag = 713;
    reg.sid = 0x05060708;
    reg.subSid = 0x090A0B0C;
    reg.stamp1 = 0x1112131415161718;
    reg.stamp2 = 0x2122232425262728;
    PSrvStreamHeartBeatReq beat;
    static_cast<PSrvStreamRegisterBody&>(beat) = reg;
    auto registerFields = [](const PSrvStreamRegisterBody& m) {
        return std::vector<uint64_t>{m.appId, m.modeTag, m.sid, m.subSid, m.stamp1, m.stamp2};
    };
    PLiveStartPublish start;
    start.speakeruid = 0x31323334;
    start.appid = 0x41424344;
    start.isPublishAsName = 1;
    start.streamid = 0x5152535455565758;
    start.streamKey = "77_mic";
    PLiveStopPublishStream stop;
    stop.speakuid = start.speakeruid;
    stop.appid = start.appid;
    stop.streamId = start.streamid;
    stop.streamKey = start.streamKey;
    PLiveNotifyPublishStatus notify;
    notify.appid = start.appid;
    notify.speakuid = start.speakeruid;
    notify.streamKey = start.streamKey;
    notify.streamId = start.streamid;

    struct Row {
        const char* name;
        std::string body;
        std::vector<size_t> ends;  // where each fixed-width field ends in the body
        std::function<std::vector<uint64_t>(const std::string&, bool&)> read;
    };
    const Row rows[] = {
        {"register", bytes(reg), {4, 8, 12, 16, 24, 32}, fixedFields<PSrvMajorRegisterReq>(registerFields)},
        {"heart-beat", bytes(beat), {4, 8, 12, 16, 24, 32}, fixedFields<PSrvStreamHeartBeatReq>(registerFields)},
        {"start", bytes(start), {4, 8, 9, 17}, fixedFields<PLiveStartPublish>([](const PLiveStartPublish& m) {
             return std::vector<uint64_t>{m.speakeruid, m.appid, m.isPublishAsName, m.streamid};
         })},
        {"stop", bytes(stop), {4, 8, 16}, fixedFields<PLiveStopPublishStream>([](const PLiveStopPublishStream& m) {
             return std::vector<uint64_t>{m.speakuid, m.appid, m.streamId};
         })},
        {"notify",
         bytes(notify),
         {4, 8, 24},
         fixedFields<PLiveNotifyPublishStatus>([](const PLiveNotifyPublishStatus& m) {
             return std::vector<uint64_t>{m.appid, m.speakuid, m.streamId};
         })},
    };
    for (const Row& r : rows) {
        bool error = false;
        const std::vector<uint64_t> whole = r.read(r.body, error);
        ASSERT_FALSE(error) << r.name;
        for (size_t cut = 0; cut < r.ends.back(); ++cut) {
            const std::vector<uint64_t> got = r.read(r.body.substr(0, cut), error);
            EXPECT_TRUE(error) << r.name << " cut at " << cut;
            for (size_t f = 0; f < r.ends.size(); ++f)
                EXPECT_EQ(got[f], cut >= r.ends[f] ? whole[f] : 0u) << r.name << " cut at " << cut << ", field " << f;
        }
    }
}

TEST(UplinkMessages, ServerReportAndForwardTableLayouts) {
    PLiveUser2ServerData d;
    d.user2ServerDataUint[2] = static_cast<uint64_t>(static_cast<int64_t>(-1));
    std::string b = bytes(d);
    EXPECT_EQ(b.substr(b.size() - 8), std::string(8, '\xFF'));
    PSidForwardConfig f;
    EXPECT_EQ(bytes(f).size(), 36u);
    f.targets[9].sid = 3;
    f.targets[10].sid = 4;
    EXPECT_EQ(bytes(f).size(), 36u + 2 * 45u);
    auto back = read<PSidForwardConfig>(bytes(f));
    EXPECT_EQ(back.targets.at(10).sid, 4u);
    PLiveUserAppMsgData a;
    a.data = "hi";
    a.groupKeys = {"77_g"};
    a.stringUid = "u";
    a.version = 7;
    auto app = read<PLiveUserAppMsgData>(bytes(a));
    EXPECT_EQ(app.groupKeys, a.groupKeys);
    EXPECT_EQ(app.version, 7u);
}

TEST(AudioPublish, StreamIdsDifferWithinOneMillisecond) {
    Rig g;
    g.audio.setStreamId(1);
    uint64_t a = g.audio.getStreamId();
    g.audio.setStreamId(1);
    uint64_t b = g.audio.getStreamId();
    EXPECT_NE(a, b);
    EXPECT_EQ(a >> 32, World::kUid);
    g.audio.setStreamId(2);
    EXPECT_EQ(g.audio.getStreamId(), 0xFFFFFFFFFFFFFFFFull);
}

// A module makes each of the five pools that is not there yet and, when it
// goes, takes all five with it, whoever made them.
TEST(AudioPublish, PoolsAreMadeWhenAbsentAndAllGoWithTheModule) {
    auto pools = [] {
        return std::vector<const void*>{
            MemPacketPool<AudioRawPacket>::m_pInstance, MemPacketPool<PLiveAudioRSFecData>::m_pInstance,
            MemPacketPool<PLiveAudioStreamDataUp>::m_pInstance, MemPacketPool<PLiveAudioSimpStreamDataUp>::m_pInstance,
            MemPacketPool<PLiveAudioSimpRSFecData>::m_pInstance};
    };
    Rig g;
    const std::vector<const void*> made = pools();
    for (const void* p : made) EXPECT_NE(p, nullptr);
    EXPECT_EQ(MemPacketPool<AudioRawPacket>::m_pInstance->freeCount(), 200u);
    auto second = std::make_unique<Root>(nullptr);
    EXPECT_EQ(pools(), made) << "pools that are there are not made again";
    second.reset();
    for (const void* p : pools()) EXPECT_EQ(p, nullptr);
}

TEST(AudioPublish, SuccessAnnouncesOnceAndRegistersWithTheGateway) {
    Rig g;
    g.w.videoKeys({{450, 1}});
    g.start();
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveStartPublish), 1u);
    g.answer(200, 0);
    EXPECT_TRUE(g.audio.isStatusOk());
    auto bc = g.w.links.of(mediaUri::PLiveUserBroadCastData);
    ASSERT_EQ(bc.size(), 1u);
    EXPECT_EQ(read<PLiveUserBroadCastData>(bc[0].body()).intDatas, (std::map<uint16_t, uint32_t>{{21, 0}}));
    EXPECT_EQ(g.w.links.count(mediaUri::PSrvMajorRegisterReq), 1u);
    g.answer(200, 0);
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveUserBroadCastData), 1u);  // once per publishing period
    // Heart-beats on ticks that are multiples of 5.
    for (uint32_t t = 5; t <= 10; ++t) g.audio.onTimeout(t, 200000 + t * 1000);
    EXPECT_EQ(g.w.links.count(mediaUri::PSrvStreamHeartBeatReq), 2u);
    g.answer(500, 0);
    g.audio.onTimeout(15, 300000);
    EXPECT_EQ(g.w.links.count(mediaUri::PSrvStreamHeartBeatReq), 2u);
    EXPECT_EQ(g.w.engine.of(2001).back(), "mic 2");
    // Stop, start again: the audio-on broadcast is due again.
    g.audio.stopPublishAudioInLive();
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveStopPublishStream), 1u);
    g.start();
    g.answer(200, 0);
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveUserBroadCastData), 3u);  // {21:1} at stop, {21:0} again
}

TEST(AudioPublish, Status456CountsAsSuccessForMessagesButNotForHeartBeats) {
    Rig g;
    g.w.videoKeys({{450, 1}});
    g.start();
    g.answer(456, 0);  // low byte 200
    EXPECT_FALSE(g.audio.isStatusOk());
    EXPECT_TRUE(g.audio.isPublishAudioStatusSucc());
    EXPECT_EQ(g.w.engine.of(2001).back(), "mic 2");
    g.audio.onTimeout(5, 500000);
    EXPECT_EQ(g.w.links.count(mediaUri::PSrvStreamHeartBeatReq), 0u);
    std::string data = "x";
    g.root.sendUserAppMsgData(data, {});
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveUserAppMsgData), 1u);
    // An authorisation refusal is reported as status 3.
    g.answer(200, 1);
    EXPECT_EQ(g.w.engine.of(2001).back(), "mic 3");
}

TEST(AudioPublish, QualitySwitchFollowsTheServerOnlyForHighQualityApps) {
    Rig g;
    g.w.config.app()->setAppConfig(105, 2);
    g.w.audioKeys({{24, 5}});
    ConfigChangeMap change{{24, {3, 5}}};
    g.w.chat.setMediaUploading(true, true);
    g.audio.checkAudioQualitySwitch(change);  // the application configured 2: stays
    EXPECT_TRUE(g.w.logs.has("app config audio quality silk."));
    EXPECT_TRUE(g.w.engine.of(1024).empty());
}

TEST(PublishRoot, AppMessagesAtMostTwoPerSecond) {
    Rig g;
    g.start();
    std::string data = "m";
    g.root.sendUserAppMsgData(data, {});
    EXPECT_EQ(g.w.engine.of(2103), (std::vector<std::string>{"3"}));  // no successful publish yet
    g.answer(200, 0);
    g.w.engine.clear();
    uint32_t t = g.root.tick;
    for (uint32_t at : {t, t + 10, t + 20, t + 1000, t + 1001}) {
        g.root.tick = at;
        g.root.sendUserAppMsgData(data, {"extra"});
    }
    EXPECT_EQ(g.w.engine.of(2103), (std::vector<std::string>{"1"}));  // the third only
    auto sent = g.w.links.of(mediaUri::PLiveUserAppMsgData);
    ASSERT_EQ(sent.size(), 4u);
    auto m = read<PLiveUserAppMsgData>(sent[0].body());
    EXPECT_EQ(m.groupKeys, (std::set<std::string>{"77_g1", "extra"}));
    EXPECT_EQ(m.version, t);
}

TEST(PublishRoot, AudioExtraInformationLimits) {
    Rig g;
    g.start();
    std::string data = "info";
    g.root.sendAudioExtraInfo(data);
    g.answer(200, 0);
    g.root.sendAudioExtraInfo(data);
    g.root.tick += 99;
    g.root.sendAudioExtraInfo(data);
    g.root.tick += 1;
    g.root.sendAudioExtraInfo(data);
    EXPECT_EQ(g.w.engine.of(2111), (std::vector<std::string>{"6", "3"}));
    auto udp = g.w.links.of(mediaUri::PLiveUserBroadCastDataUDP);
    ASSERT_EQ(udp.size(), 2u);
    auto b = read<PLiveUserBroadCastDataUDP>(udp[0].body());
    EXPECT_EQ(b.strDatas.at(65537), "info");
    EXPECT_EQ(b.groupKeys, (std::set<std::string>{"77_g1", "77_mic"}));
}

TEST(PublishRoot, UserMessageEveryThreeSeconds) {
    Rig g;
    g.start();
    size_t first = g.w.links.count(mediaUri::PLiveUserMsgData);
    EXPECT_EQ(first, 1u);                                // sent with the start
    uint32_t t = TimeUtils::instance()->getTickCount();  // the start read the clock just before
    g.root.onTimeout(1, t + 1000);
    g.root.onTimeout(2, t + 2000);
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveUserMsgData), 1u);
    g.root.onTimeout(3, t + 3100);
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveUserMsgData), 2u);
    g.root.onTimeout(4, t + 5000);
    EXPECT_EQ(g.w.links.count(mediaUri::PLiveUserMsgData), 2u);
    auto m = read<PLiveUserMsgData>(g.w.links.of(mediaUri::PLiveUserMsgData).back().body());
    EXPECT_EQ(m.streamId, g.audio.getStreamId());
    EXPECT_EQ(m.appId, World::kAppId);
    EXPECT_EQ(m.strDatas.at(65536), "1000");
    EXPECT_EQ(m.strDatas.at(World::kUid), "1000");
    EXPECT_EQ(m.intDatas.count(9), 1u);  // the speaking checker's keys
}

TEST(PublishRoot, NetworkQualityGrades) {
    EXPECT_EQ(PublishModuleImp::gradeOf(3, 40, 120), 3u);
    EXPECT_EQ(PublishModuleImp::gradeOf(0, 40, 49), 1u);
    EXPECT_EQ(PublishModuleImp::gradeOf(20, 0, 0), 5u);
    EXPECT_EQ(PublishModuleImp::gradeOf(0, 60, 0), 2u);
    EXPECT_EQ(PublishModuleImp::gradeOf(5, 0, 0), 4u);
    EXPECT_EQ(PublishModuleImp::gradeOf(0, 300, 0), 4u);
    EXPECT_EQ(PublishModuleImp::gradeOf(0, 0, 600), 5u);
    Rig g;
    g.start();
    g.root.onTimeout(1, 10000);
    g.root.onTimeout(2, 15000);  // 5 s later, link down
    EXPECT_EQ(g.w.engine.of(2204), (std::vector<std::string>{"0 6 6"}));
    g.root.setAvpLinkConnected(true);
    g.root.onTimeout(3, 20000);
    EXPECT_EQ(g.w.engine.of(2204).back(), "0 1 1");
}

TEST(PublishRoot, UplinkRttPlausibilityAndBurstAcceptance) {
    Rig g;
    g.root.checkInvalidUplinkRtt(40, 1000);
    g.root.checkInvalidUplinkRtt(400, 1001);  // not above 540, max not above 50
    EXPECT_EQ(g.root.rttHistory().getMax(0), 400u);
    Rig h;
    h.root.checkInvalidUplinkRtt(60, 1000);
    h.root.checkInvalidUplinkRtt(301, 1001);  // above 5 x 60
    EXPECT_EQ(h.root.rttHistory().getSampleSize(), 1u);
    for (uint32_t i = 0; i < 9; ++i) h.root.checkInvalidUplinkRtt(900, 1002 + i);
    EXPECT_EQ(h.root.rttHistory().getSampleSize(), 1u);  // ten held
    EXPECT_TRUE(h.w.logs.has("recv invalid up link rtt, max 60, rtt 900, consistantNum 10"));
    h.root.checkInvalidUplinkRtt(900, 1020);  // the eleventh within 5 s: all are taken
    EXPECT_EQ(h.root.rttHistory().getSampleSize(), 12u);
    EXPECT_EQ(h.root.burstChangeChecker().size(), 0u);
}

TEST(PublishRoot, ProxyAnswerKeepsOnlyRequestedKeys) {
    Rig g;
    g.start();
    PLiveGetAccessProxyRes res;
    for (const char* k : {"77_mic", "77_g1", "77_sub", "77_other"}) res.proxyInfos[k] = PLiveAccessProxyInfo();
    g.root.checkAvpProxyLists(res, {"77_sub"});
    EXPECT_EQ(res.proxyInfos.size(), 3u);
    EXPECT_EQ(res.proxyInfos.count("77_other"), 0u);
}

TEST(SpeakingChecker, RunsAreJudgedTenSecondsAfterTheirStart) {
    Rig g;
    SpeakingChecker& s = *g.audio.getAudioUploader()->getSpeakingChecker();
    s.onCanSpeak(true);
    for (uint32_t i = 0; i < 500; ++i) s.checkSpeaking(5, 1000 + 2 * i, 100 + i);
    s.checkIamSpeaking(10099);
    EXPECT_TRUE(g.w.engine.broadcasts.empty());
    s.checkIamSpeaking(10100);
    ASSERT_EQ(g.w.engine.broadcasts.size(), 1u);
    const std::string& pkt = g.w.engine.broadcasts[0];
    auto msg = read<PIAmSpeaking4>(pkt.substr(10));
    EXPECT_EQ(msg.seqnum, 998u);
    EXPECT_EQ(msg.uid, World::kUid);
    EXPECT_EQ(msg.subsid, World::kSubSid);
    EXPECT_EQ(msg.clientType, 3);
    // 70 packets are not speech; without permission nothing is sent.
    for (uint32_t i = 0; i < 70; ++i) s.checkSpeaking(5, 3000 + 2 * i, 20000 + i);
    s.checkIamSpeaking(30000);
    s.onCanSpeak(false);
    for (uint32_t i = 0; i < 100; ++i) s.checkSpeaking(5, 4000 + 2 * i, 40000 + i);
    s.checkIamSpeaking(50000);
    EXPECT_EQ(g.w.engine.broadcasts.size(), 1u);
    EXPECT_TRUE(g.w.logs.has("checkIamSpeaking canspeak:nok,curseq:4198,voicepacketnum:100"));
    std::map<uint16_t, uint32_t> v;
    s.getUserMsgData(v);
    s.getUserMsgData(v);
    EXPECT_EQ(v.at(5), 4198u);  // nothing reported since the last call
}

TEST(AudioForwardManager, TargetsStatesAndTheTableSent) {
    Rig g;
    g.w.audioKeys({{16, 0}});
    AudioForwardManager& f = *g.audio.getAudioForwardManager();
    EXPECT_FALSE(f.setForward(77, 1, 0, 1));
    EXPECT_FALSE(f.setForward(77, 1, World::kSubSid, 1));
    EXPECT_EQ(f.size(), 0u);
    EXPECT_FALSE(f.setForward(77, 1, 9, 1));  // forwarding not enabled: state 4
    g.w.audioKeys({{16, 1u << 10}});
    EXPECT_TRUE(f.setForward(77, 2, 10, 1));
    EXPECT_FALSE(f.setForward(77, 2, 10, 1));  // again: updated
    EXPECT_EQ(f.size(), 2u);
    EXPECT_EQ(g.w.engine.of(1044),
              (std::vector<std::string>{"77 0 0 3", "77 0 5 3", "77 0 9 4", "77 0 10 0", "77 0 10 0"}));
    g.start();
    g.w.links.clear();
    g.audio.notifyForwardConfig();
    auto cfg = read<PSidForwardConfig>(g.w.links.of(mediaUri::PSidForwardConfig).at(0).body());
    EXPECT_EQ(cfg.targets.size(), 2u);
    g.w.engine.clear();
    f.onCanForwardSpeak(10, 200, 0);
    f.onCanForwardSpeak(10, 200, 0);
    EXPECT_EQ(g.w.engine.of(1044).size(), 1u);
    uint32_t ok = 0, other = 0;
    f.getSidForwardCount(ok, other);
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(other, 1u);
    // Forwarding not supported: a target whose kind the configuration leaves
    // off is told so once, when it is added, and is left out of the table
    // sent; the later notice tells only targets whose stored state is 4, and
    // the proxy's answers store 0, 1 or 2, so it tells none of them.
    g.w.videoKeys({{90, 0}});
    g.w.engine.clear();
    EXPECT_FALSE(f.setForward(77, 3, 11, 0));
    EXPECT_TRUE(g.w.engine.of(1044).empty());  // a video target raises no event
    f.notifyNotSupportForward();
    EXPECT_TRUE(g.w.engine.of(1044).empty());
    EXPECT_TRUE(g.w.logs.has("notify AudioForward not support, size 0"));
    g.w.audioKeys({{16, 0}});
    g.w.links.clear();
    g.audio.notifyForwardConfig();
    EXPECT_TRUE(read<PSidForwardConfig>(g.w.links.of(mediaUri::PSidForwardConfig).at(0).body()).targets.empty());
    EXPECT_TRUE(g.w.engine.of(1044).empty());
    EXPECT_TRUE(f.delForward(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_FALSE(f.delForward(77, 2, 10));
}

TEST(AudioPublish, KeySixteenBitsSwitchChecksumsAndForwarding) {
    Rig g;
    g.audio.checkEnableCheckSum({{16, {0, 1u << 15}}});
    EXPECT_TRUE(g.audio.isEnableCheckSum());
    g.audio.checkEnableCheckSum({{16, {1u << 15, 1u << 15}}});  // unchanged bit: nothing
    EXPECT_TRUE(g.audio.isEnableCheckSum());
    g.audio.checkEnableCheckSum({{16, {1u << 15, 0}}});
    EXPECT_FALSE(g.audio.isEnableCheckSum());
    g.start();
    g.w.audioKeys({{16, 1u << 10}});
    g.audio.setForward(77, 3, 9, 1);
    g.w.links.clear();
    g.audio.onAudioConfigChange({{16, {0, 1u << 10}}});
    EXPECT_EQ(g.w.links.count(mediaUri::PSidForwardConfig), 1u);
}

namespace {
// A request to publish into an anchor channel is logged with its whole
// text: the channel, the publisher's place, each stream's settings and the
// speakers.
TEST(PublishRoot, AnRtmpSwitchForAnotherApplicationChangesNothing) {
    Rig g;
    LogCapture log;
    std::map<std::string, std::string> params{{"url", "rtmp://127.0.0.1/live"}};
    const uint32_t before = AppIdInfo::instance()->getRtmpStatus();
    g.root.onNotifyRtmpStream(World::kAppId + 1, 1, params);
    EXPECT_EQ(AppIdInfo::instance()->getRtmpStatus(), before);
    EXPECT_EQ(log.count("[appIdInfo] appId not the same appId " + std::to_string(World::kAppId + 1) + " " +
                        std::to_string(World::kAppId) + " in func onNotifyRtmpStream"),
              1u);
    g.root.onNotifyRtmpStream(World::kAppId, 1, params);
    EXPECT_EQ(AppIdInfo::instance()->getRtmpStatus(), 1u);
    std::map<std::string, std::string> cdn;
    AppIdInfo::instance()->getRtmpCdn(cdn);
    EXPECT_EQ(cdn, params);
}

TEST(PublishRoot, AChannelPublishRequestIsLoggedWithItsText) {
    Rig rig;
    LogCapture log;
    QLiveStartPublish q;
    q.appid = 77;
    q.channelid = "ch";
    q.userInfos.channelId = "ch";
    q.userInfos.micNo = 2;
    q.m_streams = {{"77_a", {{3, 2}}}, {"77_v", {{3, 1}, {4, 600}}}};
    q.m_speakers = {5, 6};
    rig.root.onLiveStartPublish(&q);
    EXPECT_EQ(
        log.count("chorus: [videoUpload] uid:" + std::to_string(UserInfo::instance()->getUid()) +
                  ", onLiveStartPublish: 77 ch, streams.size=2, speaker.size=2, QLiveStartPublish:appid:77, "
                  "channelid:ch, ChannelUserInfos:[" +
                  q.userInfos.ToString() + "], m_streams:[77_a:[3:2]], [77_v:[3:1][4:600]], ], m_speakers:[5, 6, ].."),
        1u);
}
}  // namespace

// The publishing messages have printed forms once a publish module exists:
// the chorus report's two sends each log their line, and the other three
// print their fields in order.
TEST(PublishRoot, PublishingMessagesHaveTheirPrintedForms) {
    Rig g;
    LogCapture log;
    g.root.sendAudioFilePlayerInfo(1234);
    EXPECT_EQ(log.count("chorus:  [TCP-RES] [P] 30224-8  chorus: upload PLiveUser2ServerData: uid:"), 2u);
    EXPECT_TRUE(log.contains(", 2:1234, ]"));

    PLiveStartPublish start;
    start.speakeruid = 7;
    start.appid = 9;
    start.streamid = (uint64_t(3) << 32) | 5;
    start.streamKey = "9_mic";
    start.groupKey = {"a", "b"};
    start.config = {{3, 2}};
    PLiveStopPublishStream stop;
    stop.speakuid = 7;
    stop.streamId = 6;
    stop.streamKey = "9_mic";
    stop.groupKey = {"a"};
    PLiveNotifyPublishStatus status;
    status.speakuid = 7;
    status.streamId = 6;
    status.status = {{1, 200}};
    struct Row {
        uint32_t uri;
        const mediaSox::Marshallable& msg;
        std::string text;
    } rows[] = {
        {mediaUri::PLiveStartPublish, start,
         "PLiveStartPublish: speakeruid 7 appid 9 isPublishAsName 0 streamid 3-5 streamKey 9_mic groupKey( a b ) "
         "config( 3:2 )"},
        {mediaUri::PLiveStopPublishStream, stop,
         "PLiveStopPublishStream: speakuid 7 appid 0 streamId 0-6 streamKey 9_mic groupKey( a )"},
        {mediaUri::PLiveNotifyPublishStatus, status,
         "PLiveNotifyPublishStatus: speakuid 7 appid 0 streamId 0-6 streamKey  status( 1:200 )"},
    };
    for (const auto& r : rows) {
        StrStream ss;
        EXPECT_TRUE(ProtocolPrinter::protocolToString(r.uri, r.msg, ss)) << r.text;
        EXPECT_NE(std::string(ss.str()).find(r.text), std::string::npos) << ss.str();
    }
}

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <set>
#include <string>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/memory/MemPoolMonitor.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/MediaUriCatalogue.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"

namespace {

struct FakeSubscribe : public mediaSox::Voidmable {
    uint32_t appid = 0;
    bool subscribe = false;
    size_t longText = 0;
};

void printFake(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& f = static_cast<const FakeSubscribe&>(m);
    ss << "PLiveSubscribe:subscribe " << static_cast<unsigned>(f.subscribe) << " appid " << f.appid;
    for (size_t i = 0; i < f.longText; ++i) ss << "x";
}

class ProtocolPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The text builders' pool, as the engine makes it.
        MemPoolMonitor::create(false);
        MemPacketPool<StrStream>::m_pInstance = new MemPacketPool<StrStream>(200, 600);
        ProtocolPrinter::registerForm(mediaUri::PLiveSubscribe, &printFake);
        ProtocolPrinter::registerForm(mediaUri::PLiveAudioStreamDataDown, &printFake);
    }
    void TearDown() override {
        ProtocolPrinter::unregisterForm(mediaUri::PLiveSubscribe);
        ProtocolPrinter::unregisterForm(mediaUri::PLiveAudioStreamDataDown);
        delete MemPacketPool<StrStream>::m_pInstance;
        MemPacketPool<StrStream>::m_pInstance = nullptr;
        MemPoolMonitor::release();
    }
};

}  // namespace

TEST(MediaUriCatalogueTest, EveryUriIsConsistentAndLoggingMatchesTheSuppressList) {
    size_t n = 0;
    const MediaUriCatalogue::Entry* e = MediaUriCatalogue::entries(n);
    ASSERT_EQ(n, 149u);
    std::set<uint32_t> seen;
    size_t suppressed = 0;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(seen.insert(e[i].uri).second) << e[i].name;
        if (e[i].uri >= 16) {
            EXPECT_EQ(mediaUri::makeUri(e[i].uri >> 8, e[i].uri & 255), e[i].uri);
        }
        bool s = ProtocolPrinter::isSuppressed(e[i].uri);
        suppressed += s;
        if (e[i].log == MediaUriCatalogue::kLogged) {
            EXPECT_FALSE(s) << e[i].name;
        }
        if (e[i].log == MediaUriCatalogue::kFormOnly) {
            EXPECT_TRUE(s) << e[i].name;
        }
    }
    EXPECT_EQ(suppressed, 44u);
    EXPECT_STREQ(MediaUriCatalogue::nameOf(7681288), "PLiveSubscribe");
    EXPECT_STREQ(MediaUriCatalogue::nameOf(1101), "Answer to PApLogin");
    EXPECT_EQ(MediaUriCatalogue::find(7777), nullptr);
}

TEST_F(ProtocolPrinterTest, PrintsTagTransportDirectionAndForm) {
    LogCapture cap;
    FakeSubscribe msg;
    msg.appid = 12;
    msg.subscribe = true;
    ProtocolPrinter::printProtocol("[subscribe]", 7681288, msg, true, true);
    ProtocolPrinter::printProtocol("[subscribe]", 7681288, msg, false, false);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, 10u);
    const std::string body = "[P] 30005-8 PLiveSubscribe:subscribe 1 appid 12";
    EXPECT_NE(lines[0].second.find("] [subscribe] [TCP-REQ] " + body), std::string::npos) << lines[0].second;
    EXPECT_NE(lines[1].second.find("[subscribe] [UDP-RES] " + body), std::string::npos);
}

TEST_F(ProtocolPrinterTest, SuppressedOrFormlessUrisLogNothing) {
    LogCapture cap;
    FakeSubscribe msg;
    ProtocolPrinter::printProtocol("[audioRecv]", 7695112, msg, true, false);  // per-packet audio: dropped
    ProtocolPrinter::printProtocol("[x]", 7777, msg, true, false);             // no printed form
    EXPECT_TRUE(cap.lines().empty());
    StrStream ss;
    EXPECT_FALSE(ProtocolPrinter::protocolToString(7777, msg, ss));
    EXPECT_STREQ(ss.str(), "[P] 30-97 ");
}

TEST_F(ProtocolPrinterTest, PercentInTextIsNotAFormat) {
    LogCapture cap;
    const uint32_t uri = 7777;  // outside the catalogue: no real form to displace
    ProtocolPrinter::registerForm(uri, [](const mediaSox::Marshallable&, StrStream& ss) { ss << "%s%n%s"; });
    ProtocolPrinter::printProtocol("[t]", uri, mediaSox::Voidmable(), true, true);
    ProtocolPrinter::unregisterForm(uri);
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_NE(cap.lines()[0].second.find("[P] 30-97 %s%n%s"), std::string::npos);
}

TEST_F(ProtocolPrinterTest, LongFormIsCutAtCapacity) {
    LogCapture cap;
    FakeSubscribe msg;
    msg.longText = 5000;
    ProtocolPrinter::printProtocol("[subscribe]", 7681288, msg, true, true);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.size(), 2047u);
    EXPECT_EQ(lines[0].second.back(), 'x');
}

TEST(ProtocolPrinterHelpersTest, ValueConventions) {
    StrStream ss;
    ProtocolPrinter::stringKeyToConfigMap({{"10_cam", {{1, 2}, {3, 4}}}, {"10_mic", {}}}, ss);
    EXPECT_STREQ(ss.str(), " {10_cam [ 1:2 3:4]} {10_mic []}");
    ss.reset();
    ProtocolPrinter::appendStreamIdHL((uint64_t(7) << 32) | 9, ss);
    ss << " ";
    ProtocolPrinter::appendFrameType(6, ss);
    ss << " ";
    ProtocolPrinter::appendIp(htonl(0xC0A80102), ss);
    EXPECT_STREQ(ss.str(), "7-9 6-2 192.168.1.2");
}

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"

TEST(ProtocolPrinterFormsTest, MessagesPrintTheirOwnForms) {
    using namespace protocol::media;
    PLiveStartPublishRes pub;
    pub.authStatus = 1;
    pub.speakeruid = 5;
    pub.status = 0;
    pub.streamId = (uint64_t(5) << 32) | 99;
    pub.streamKey = "10_cam";
    pub.streamIndex = 3;
    PLiveSubscribeRes sub;
    sub.uid = 7;
    sub.subscribe = true;
    sub.streamResInfos["10_a"].result = 0;
    sub.streamResInfos["10_b"].result = 2;
    PLiveLoginAvpProxyRes login;
    login.reject = 0;
    login.uid = 8;
    login.appid = 10;
    login.wlanIp = htonl(0x0A000001);
    login.wlanPort = 4000;
    PLiveAnchorStopLiveRes stop;
    stop.result = 0;
    stop.ctxId = 1ull << 40;
    stop.channelId = "ch";
    struct Case {
        uint32_t uri;
        const mediaSox::Marshallable* msg;
        std::string text;
    } cases[] = {
        {mediaUri::PLiveStartPublishRes, &pub,
         "[P] 30010-8 PLiveStartPublishRes: authStatus 1 speakeruid 5 status 0 streamId 5-99 streamKey 10_cam "
         "streamIndex 3"},
        {mediaUri::PLiveSubscribeRes, &sub,
         "[P] 30006-8 PLiveSubscribeRes:subscribe 1 uid 7 streamResInfos(2) [ 10_a:0 10_b:2 ]"},
        {mediaUri::PLiveLoginAvpProxyRes, &login,
         "[P] 30002-8 PLiveLoginAvpProxyRes: accept uid 8 appid 10 isAnchorSystem 0 wlanIp 10.0.0.1:4000 "
         "clientAreaType 0 proxyAreaType 0 firstViewer 0"},
        {mediaUri::PLiveAnchorStopLiveRes, &stop,
         "[P] 1003-80 PLiveAnchorStopLiveRes: result: 0 ctxId: 1099511627776 channelId: ch"},
    };
    for (const auto& c : cases) {
        StrStream ss;
        EXPECT_TRUE(ProtocolPrinter::protocolToString(c.uri, *c.msg, ss));
        EXPECT_EQ(std::string(ss.str()), c.text);
    }
    login.reject = 3;
    StrStream ss;
    ProtocolPrinter::protocolToString(mediaUri::PLiveLoginAvpProxyRes, login, ss);
    EXPECT_NE(std::string(ss.str()).find("PLiveLoginAvpProxyRes: reject 3 uid 8"), std::string::npos);
}

#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"

TEST(ProtocolPrinterFormsTest, DataMessageForms) {
    using namespace protocol::media;
    PLiveVideoStreamDataDown video;
    video.streamId = (uint64_t(1) << 32) | 2;
    video.appid = 3;
    video.seqNum = 4;
    video.frameType = 6;
    video.frameId = 7;
    video.frameNum = 8;
    video.data = std::string(200, 'v');
    video.svcInfo = 1;
    PLiveAudioSimpStreamDataDown audio;
    audio.seq = 10;
    audio.chat = "abc";
    audio.streamIndex = 5;
    PLiveNotifyStreamStatus status;
    status.streamKeyToId["10_a"] = {(uint64_t(9) << 32) | 1};
    status.status[(uint64_t(9) << 32) | 1] = {{1, 2}};
    PLiveSimpResendStreamDataFailAck fail;
    fail.streamIndex = 4;
    fail.failReason = 1;
    fail.streamId = 5;
    fail.seqNums = {2, 4};
    struct Case {
        uint32_t uri;
        const mediaSox::Marshallable* msg;
        std::string text;
    } cases[] = {
        {mediaUri::PLiveVideoStreamDataDown, &video,
         "[P] 30024-8 PLiveVideoStreamDataDown: streamId 1-2 appid 3 seqNum 4 frameType 6-2 frameId 7 frameNum 8 "
         "size 200 svcInfo 1"},
        {mediaUri::PLiveAudioSimpStreamDataDown, &audio, ""},  // checked below: no leading name
        {mediaUri::PLiveNotifyStreamStatus, &status,
         "[P] 30007-8 PLiveNotifyStreamStatus:streamKeyToId(1) { 10_a-[ 9-1 ] } status(1):{ 9-1 config:[ 1:2 ] }"},
        {mediaUri::PLiveSimpResendStreamDataFailAck, &fail,
         "[P] 30237-8 PLiveSimpResendStreamDataFailAck: streamIndex 4 failReason 1 streamid 0-5 seqNums(2):{ 2, 4, }"},
    };
    for (const auto& c : cases) {
        StrStream ss;
        EXPECT_TRUE(ProtocolPrinter::protocolToString(c.uri, *c.msg, ss));
        if (!c.text.empty()) {
            EXPECT_EQ(std::string(ss.str()), c.text);
        } else {
            std::string t = ss.str();
            EXPECT_EQ(t.rfind("[P] 30203-8 marshalFlag ", 0), 0u) << t;
            EXPECT_NE(t.find(" seq 10 "), std::string::npos);
            EXPECT_NE(t.find(" chat size 3 streamIndex 5 "), std::string::npos);
        }
    }
}

TEST(ProtocolPrinterFormsTest, StreamListAndProxyListForms) {
    using namespace protocol::media;
    PStreamInfo si;
    si.streamName = "cam";
    si.spkUid = 42;
    si.url = "u";
    si.streamConfig = {{1, 2}};
    PLiveNotifyAllStream all;
    all.curLine = 1;
    all.notifyReason = 2;
    all.liveId = "L";
    all.levelInfos[0].lines[1].streamInfos.insert(si);
    all.lineBasicInfos[1].lineSeq = 9;
    StrStream ss;
    ASSERT_TRUE(ProtocolPrinter::protocolToString(mediaUri::PLiveNotifyAllStream, all, ss));
    EXPECT_EQ(std::string(ss.str()),
              "[P] 81074-10 PLiveNotifyAllStream: curLine: 1 notifyReason: 2 liveId: L StreamLevelInfo:{ level:0 ( "
              "StreamLineInfo:{line:1 ( streamName:cam spkUid:42 url:u streamConfig:{ 1:2 })})}"
              "StreamLineBasicInfo:{line:1 (lineSeq:9 providerId:0 urlId:0 isCdn:0 cdnType:0)}");

    PLiveGetAvpProxyListRes list;
    PLiveSlaveProxyInfo px;
    px.ip = htonl(0x01020304);
    px.tcpPorts = {80, 443};
    px.udpPorts = {5000};
    list.proxies["1"] = {px};
    ss.reset();
    ASSERT_TRUE(ProtocolPrinter::protocolToString(mediaUri::PLiveGetAvpProxyListRes, list, ss));
    std::string t = ss.str();
    EXPECT_NE(t.find(" lineSize 1 proxy [1-{1.2.3.4(80,443,--5000,) }]"), std::string::npos) << t;
}

TEST(ProtocolPrinterFormsTest, AccessProxyAnswerPrintsProxyAndCdnLines) {
    using namespace protocol::media;
    PLiveGetAccessProxyRes res;
    res.userType = 1;
    auto& proxyLine = res.proxyInfos["10_a"];
    proxyLine.curLineSeq = 0;
    proxyLine.avpInfo.proxyType = 2;
    PLiveSlaveProxyInfo px;
    px.ip = htonl(0x0A000002);
    px.tcpPorts = {1};
    proxyLine.avpInfo.proxies = {px};
    auto& cdnLine = res.proxyInfos["10_b"];
    cdnLine.curLineSeq = 3;
    cdnLine.cdnInfo.cdnType = 0;
    cdnLine.cdnInfo.url = "rtmp";
    StrStream ss;
    ASSERT_TRUE(ProtocolPrinter::protocolToString(mediaUri::PLiveGetAccessProxyRes, res, ss));
    std::string t = ss.str();
    EXPECT_NE(t.find("userType 1(anchor)"), std::string::npos) << t;
    EXPECT_NE(t.find("[10_a-{ curLineSeq:[0] reason:[0] ZQ Line proxyType:2 10.0.0.2(1,--) }]"), std::string::npos)
        << t;
    EXPECT_NE(t.find("[10_b-{ curLineSeq:[3] reason:[0] CDN Line: providerId: 0 urlId: 0 cdnType:  FLV"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("url:rtmp"), std::string::npos);
}

#include "media/transport/common/protocol/ApProtocolMsgs.h"

// The five messages that only the printer knows print by their own forms:
// stream ids as their two halves, the parity payload by its length, the
// addresses dotted, the compact CDN answers under their 4-bit types.
TEST(ProtocolPrinterFormsTest, MessagesKnownOnlyToThePrinterPrintTheirForms) {
    using namespace protocol::media;
    PLiveVideoRSFECData fec;
    fec.appid = 10;
    fec.streamid = (uint64_t(5) << 32) | 2;
    fec.stampc = 31;
    fec.firstSeq = 9;
    fec.oriBlkCnt = 4;
    fec.rddBlkCnt = 2;
    fec.curBlkId = 5;
    fec.fecData = std::string(300, 'x');
    PLiveGetAccessProxyReq req;
    req.clientAppid = 10;
    req.cdn = 1;
    req.uid = 7;
    req.userType = 1;
    req.roomId = 88;
    req.serviceType = 2;
    req.ip = htonl(0x0A000001);
    req.transVer = 3;
    req.sdkVer = 4;
    req.imsi = 1ull << 40;
    req.lineSeq = 6;
    req.voiceOnly = 1;
    req.streams["10_cam"].properties = {{3, 1}, {4, 800}};
    PLiveNotifyStreamCdnUrl cdn;
    cdn.lineSeq = 2;
    cdn.providerId = 3;
    cdn.urlId = 4;
    cdn.cdnType = 1;
    cdn.url = "rtmp://cdn/x";
    cdn.streamKeyToId["10_cam"] = {(uint64_t(5) << 32) | 2};
    cdn.status[(uint64_t(5) << 32) | 2] = {{3, 1}};
    PCdnSubscribeStreamRes cdnSub;
    cdnSub.resultCode = 0;
    cdnSub.subscribeStatus = 1;
    PCdnSubscribeSubStreamRes cdnSubSub;
    cdnSubSub.resultCode = 2;
    cdnSubSub.streamIndex = 7;
    cdnSubSub.subscribeStatus = 1;
    struct Case {
        uint32_t uri;
        const mediaSox::Marshallable* msg;
        std::string text;
    } cases[] = {
        {mediaUri::PLiveVideoRSFECData, &fec,
         "[P] 30028-8 PLiveVideoRSFECData: appid 10 streamid 5-2 stampc 31 firstSeq 9 oriBlkCnt 4 rddBlkCnt 2 "
         "curBlkId 5 fecData.size 300"},
        {mediaUri::PLiveGetAccessProxyReq, &req,
         "[P] 81058-10 PLiveGetAccessProxyReq: clientAppid 10 cdn 1 uid 7 userType 1(anchor) streamSize 1 roomId 88 "
         "serviceType 2 ip 10.0.0.1 transVer 3 sdkVer 4 imsi 1099511627776 lineSeq 6 voiceOnly 1 "
         "streamKey(1)[ 10_cam:{ 3:1 4:800 } ]"},
        {mediaUri::PLiveNotifyStreamCdnUrl, &cdn,
         "[P] 30101-8 PLiveNotifyStreamCdnUrl: lineSeq: 2 providerId: 3 urlId: 4 cdnType: 1 url: rtmp://cdn/x "
         "streamKeyToId(1) { Key: 10_cam Value:[ 5-2 ] } status(1):{ 5-2 config:[ 3:1 ] }"},
        {mediaUri::PCdnSubscribeStreamRes, &cdnSub, "[P] 0-4 PCdnSubscribeStreamRes: resultCode 0 subscribeStatus 1"},
        {mediaUri::PCdnSubscribeSubStreamRes, &cdnSubSub,
         "[P] 0-6 PCdnSubscribeSubStreamRes: resultCode 2 streamIndex 7 subscribeStatus 1"},
    };
    for (const auto& c : cases) {
        StrStream ss;
        EXPECT_TRUE(ProtocolPrinter::protocolToString(c.uri, *c.msg, ss)) << c.text;
        EXPECT_EQ(std::string(ss.str()), c.text);
    }
}

// Hand-built byte layouts of a representative few messages: field order and
// widths on the wire, flag words, optional tails and the reading rules that
// differ between messages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"

using namespace protocol::media;

namespace {

// Little-endian byte builder.
struct W {
    std::string b;
    W& u8(uint8_t v) {
        b.push_back(static_cast<char>(v));
        return *this;
    }
    W& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    W& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    W& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
    W& str(const std::string& s) {
        u16(static_cast<uint16_t>(s.size()));
        b += s;
        return *this;
    }
    W& str32(const std::string& s) {
        u32(static_cast<uint32_t>(s.size()));
        b += s;
        return *this;
    }
};

std::string toBytes(const mediaSox::Marshallable& m) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    m.marshal(p);
    return buf.size() == 0 ? std::string() : std::string(buf.data(), buf.size());
}

// Reads m from an exact-size copy; returns the bytes left, -1 on error.
long readFrom(mediaSox::Marshallable& m, const std::string& wire) {
    std::vector<char> bytes(wire.begin(), wire.end());
    mediaSox::Unpack up(bytes.data(), bytes.size());
    m.unmarshal(up);
    return up.hasError() ? -1 : static_cast<long>(up.size());
}

W speakingHead() {
    W w;
    w.u32(11).u32(22).u32(33).u32(0).u8(1).str("").u32(0x0A000001);
    return w;
}

TEST(MediaMsgsLayout, SpeakingNoticeVersionsSelectTheirFields) {
    PIAmSpeaking4 v0;
    EXPECT_EQ(readFrom(v0, speakingHead().u32(0).u64(0).b), 0);
    EXPECT_EQ(v0.clientType, 0);

    PIAmSpeaking4 v1;
    EXPECT_EQ(readFrom(v1, speakingHead().u32(1).u64(0).u16(6).b), 0);
    EXPECT_EQ(v1.clientType, 6);
    EXPECT_EQ(v1.upLossRate, 0u);

    PIAmSpeaking4 v2;
    EXPECT_EQ(readFrom(v2, speakingHead().u32(2).u64(0).u16(6).u32(3).u32(4).u32(90).b), 0);
    EXPECT_EQ(v2.uid, 22u);
    EXPECT_EQ(v2.subsid, 33u);
    EXPECT_TRUE(v2.canSpeak);
    EXPECT_EQ(v2.linkIp, 0x0A000001u);
    EXPECT_EQ(v2.dnLossRate, 4u);
    EXPECT_EQ(v2.rtt, 90u);

    PIAmSpeaking4 ended;
    EXPECT_EQ(readFrom(ended, speakingHead().u32(2).u64(0).u16(6).b), 0);
    PIAmSpeaking4 cut;
    EXPECT_EQ(readFrom(cut, speakingHead().u32(2).u64(0).u16(6).u32(3).u16(0).b), -1);
    EXPECT_EQ(cut.upLossRate, 3u);
    EXPECT_EQ(cut.rtt, 0u);

    PIAmSpeaking2 noIp;
    EXPECT_EQ(readFrom(noIp, W().u32(1).u32(2).u32(3).u32(0).u8(7).str("").b), 0);
    EXPECT_TRUE(noIp.canSpeak);  // any non-zero byte
    EXPECT_EQ(noIp.linkIp, 0u);
}

TEST(MediaMsgsLayout, RouteDataEnvelopeReadsValue64OnlyUnderItsFlag) {
    W head;
    head.u32(0).u32(4).u32(5).u32(6);
    std::string inner = W().u32(10).u32(7708168).u16(200).b;
    PApRouteDataRes withFlag;
    EXPECT_EQ(readFrom(withFlag, W(head).u16(1).u32(7708168).str(inner).b), -1);
    PApRouteDataRes noFlag;
    EXPECT_EQ(readFrom(noFlag, W(head).u16(0).u32(7708168).str(inner).u32(0xDEAD).b), 4);
    EXPECT_EQ(noFlag.type, 4u);
    EXPECT_EQ(noFlag.payloadUri, 7708168u);
    EXPECT_EQ(noFlag.payload, inner);
}

TEST(MediaMsgsLayout, ProxyListTailAndInPlaceLineMaps) {
    W head;
    head.u32(0).u32(1).u32(2).u32(3).u32(4).u32(0).u8(2).u32(5).u8(1).u16(30).u32(1).u32(6);
    W withProxies(head);
    withProxies.u32(0);  // no proxies
    PLiveGetAvpProxyListRes bare;
    EXPECT_EQ(readFrom(bare, withProxies.b), 0);
    EXPECT_EQ(bare.userLoc, 0u);
    EXPECT_EQ(bare.curLineSeq, 0xFFFFFFFFu);
    PLiveGetAvpProxyListRes locOnly;
    EXPECT_EQ(readFrom(locOnly, W(withProxies).u32(9).b), 0);
    EXPECT_EQ(locOnly.userLoc, 9u);
    EXPECT_EQ(locOnly.curLineSeq, 0xFFFFFFFFu);
    PLiveGetAvpProxyListRes noCount;
    EXPECT_EQ(readFrom(noCount, W(withProxies).u32(9).u32(0).b), -1);

    // The same stream key twice: 1 then 2 LineInfo.
    W lineMap;
    lineMap.u32(2).str("1_a").u32(1).u32(10).u8(0).u8(0).str("1_a").u32(2).u32(11).u8(1).u8(1).u32(12).u8(0).u8(0);
    PLiveGetAvpProxyListRes merged;
    EXPECT_EQ(readFrom(merged, W(withProxies).u32(9).u32(7).b + lineMap.b), 0);
    ASSERT_EQ(merged.lineInfos.size(), 1u);
    ASSERT_EQ(merged.lineInfos["1_a"].infos.size(), 3u);
    EXPECT_EQ(merged.lineInfos["1_a"].infos[2].lineSeq, 12u);

    W access;
    access.u32(0).u32(1).u32(2).u32(3).u32(4).u32(0).u8(1).u32(5).u32(6).u32(7).str("r").u64(8).u8(1).u16(2).u32(0);
    PLiveGetAccessProxyRes firstWins;
    EXPECT_EQ(readFrom(firstWins, access.b + lineMap.b), 0);
    EXPECT_EQ(firstWins.lineInfos["1_a"].infos.size(), 1u);
    EXPECT_EQ(firstWins.sm_serverId, 8u);
}

// A proxy entry names its lines: the own proxy line with its proxies and
// their attributes, the CDN line, and the text newer access points append.
TEST(MediaMsgsLayout, AccessProxyEntryReadsItsLinesAndOptionalTexts) {
    PLiveSlaveProxyInfo two;
    two.ip = 0x0A000001, two.tcpPorts = {80, 443};
    EXPECT_EQ(toBytes(two).size(), 20u);
    two.proxyAttrs = {{8, 1}};
    EXPECT_EQ(toBytes(two), W().u32(0x0A000001).u32(2).u16(80).u16(443).u32(0).u32(1).u8(8).u32(1).b);

    W cdn;
    cdn.str("k").u64(1).u64(2).u32(0).u32(3).u32(4).u8(1).str("u");
    W zq;
    zq.u32(2).u32(1).b += toBytes(two);
    W head;
    head.u32(0).u32(5);
    head.b += zq.b;
    struct Case {
        const char* name;
        std::string wire;
        long left;  // -1: error
        std::string extend;
    };
    const Case cases[] = {
        {"ends after the CDN line", head.b + W(cdn).u32(9).b, 0, ""},
        {"one stray byte", head.b + W(cdn).u32(9).u8(1).b, -1, ""},
        {"with its text", head.b + W(cdn).u32(9).str("ext").b, 0, "ext"},
    };
    for (const Case& k : cases) {
        PLiveAccessProxyInfo m;
        EXPECT_EQ(readFrom(m, k.wire), k.left) << k.name;
        EXPECT_EQ(m.extendInfo, k.extend) << k.name;
        EXPECT_EQ(m.reason, 5u) << k.name;
        EXPECT_EQ(m.avpInfo.proxyType, 2u) << k.name;
        ASSERT_EQ(m.avpInfo.proxies.size(), 1u) << k.name;
        EXPECT_EQ(m.avpInfo.proxies[0].proxyAttrs.at(8), 1u) << k.name;
        EXPECT_EQ(m.cdnInfo.url, "u") << k.name;
        EXPECT_EQ(m.cdnInfo.urlAttr, 9u) << k.name;
    }
    PLiveCDNStreamUrlInfo stray;
    EXPECT_EQ(readFrom(stray, W(cdn).u16(7).b), -1);
    EXPECT_EQ(stray.urlAttr, 0u);
}

TEST(MediaMsgsLayout, CdnUrlInfoAndStrUidTails) {
    PLiveCDNStreamUrlInfo cdn;
    EXPECT_EQ(readFrom(cdn, W().str("k").u64(1).u64(2).u32(0).u32(3).u32(4).u8(1).str("u").b), 0);
    EXPECT_EQ(cdn.urlAttr, 0u);
    EXPECT_EQ(cdn.url, "u");

    StrUidTransRsp rsp;
    EXPECT_EQ(readFrom(rsp, W().str("12345").b), -1);
    EXPECT_EQ(rsp.errcode, 0xFFFFFFFFu);
}

TEST(MediaMsgsLayout, StreamInfoOrderingUsesNameThenSpeakerOnly) {
    auto si = [](const std::string& n, uint32_t spk) {
        PStreamInfo s;
        s.streamName = n;
        s.spkUid = spk;
        return s;
    };
    EXPECT_TRUE(si("ab", 9) < si("abc", 1));
    EXPECT_TRUE(si("abc", 2) < si("abc", 10));
    EXPECT_TRUE(si("abc", 99) < si("b", 1));
    EXPECT_TRUE(si("\x7f", 0) < si("\x80", 0));
    // Same name and speaker: one element, the first read.
    W set;
    set.u32(2).str("s").str("url1").u32(5).u32(0).str("").str("s").str("url2").u32(5).u32(0).str("").str("");
    StreamLineInfo line;
    EXPECT_EQ(readFrom(line, set.b), 0);
    ASSERT_EQ(line.streamInfos.size(), 1u);
    EXPECT_EQ(line.streamInfos.begin()->url, "url1");
}

TEST(MediaMsgsLayout, StreamStatusRepeatedKeysMergeKeepingFirstValues) {
    W w;
    w.u32(0);  // streamKeyToId
    w.u32(2).u64(7).u32(1).u16(1).u32(10).u64(7).u32(2).u16(1).u32(99).u16(2).u32(20);
    PLiveNotifyStreamStatus s;
    EXPECT_EQ(readFrom(s, w.b), 0);
    EXPECT_EQ(s.extValue, 0xFFFFFFFFu);
    ASSERT_EQ(s.status[7].size(), 2u);
    EXPECT_EQ(s.status[7][1], 10u);
    EXPECT_EQ(s.status[7][2], 20u);

    PLiveMediaConfig cfg;
    EXPECT_EQ(readFrom(cfg, W().u32(2).u32(3).u32(4).u32(0).u16(0).b), -1);
}

TEST(MediaMsgsLayout, FullAudioWritesOptLengthAndSkipsUnknownOptionalBytes) {
    PLiveAudioStreamDataDown m;
    m.seq = 2, m.capTimeStamp = 3, m.appid = 4, m.uid = 5, m.firstFastStamp = 6, m.lastFastStamp = 7;
    m.chat = "abc", m.streamId = 8;
    EXPECT_EQ(toBytes(m), W().u32(2).u32(3).u16(0x1B).u32(4).u32(5).u32(6).u32(7).u8(17).str("abc").u64(8).u8(0).b);

    m.optFlags = 0x0008;
    EXPECT_EQ(toBytes(m), W().u32(2).u32(3).u16(0x08).u8(1).str("abc").u64(8).u8(0).b);

    // A newer sender put 4 more optional bytes behind optLength.
    PLiveAudioStreamDataDown r;
    std::string wire = W().u32(2)
                           .u32(3)
                           .u16(0x1B)
                           .u32(4)
                           .u32(5)
                           .u32(6)
                           .u32(7)
                           .u8(21)
                           .u32(0xEEEEEEEE)
                           .str("abc")
                           .u64(8)
                           .u8(0x06)
                           .u32(1)
                           .u32(9)
                           .u32(0xFFFF9D3B)
                           .b;
    EXPECT_EQ(readFrom(r, wire), 0);
    EXPECT_EQ(r.optLength, 21);
    EXPECT_EQ(r.chat, "abc");
    EXPECT_EQ(r.fromUids, std::vector<uint32_t>{9});
    EXPECT_EQ(r.checkSum, 0xFFFF9D3Bu);
    EXPECT_EQ(audioChatCheckSum("abc"), 0xFFFF9D3Bu);
    EXPECT_TRUE(verifyAudioChatCheckSum(r.chat, r.checkSum));
    EXPECT_FALSE(verifyAudioChatCheckSum("abd", r.checkSum));

    // Back in a pool: cleared, but the optional-header layout stays.
    r.hasVoice = 0;
    r.reset();
    EXPECT_EQ(r.optFlags, 0x1B);
    EXPECT_EQ(r.optLength, 21);
    EXPECT_EQ(r.hasVoice, 1);
    EXPECT_TRUE(r.chat.empty());
    EXPECT_TRUE(r.fromUids.empty());
    EXPECT_EQ(r.appid, 0u);

    // The broadcast form: roleMask and subSids follow flag whatever bit 0x04 says.
    PLiveBroadcastAudio b;
    EXPECT_EQ(readFrom(b, W().u32(1).u32(2).u16(0x08).u8(1).str("").u64(3).u8(0x04).u32(0x11).u32(1).u32(100).b), 0);
    EXPECT_EQ(b.roleMask, 0x11u);
    EXPECT_EQ(b.subSids, std::vector<uint32_t>{100});
}

TEST(MediaMsgsLayout, CompactAudioFlagWordFollowsTheFieldValues) {
    PLiveAudioSimpStreamDataUp m;
    m.seq = 2, m.capTimeStamp = 3, m.chat = "ab", m.streamIndex = 5, m.appid = 1, m.uid = 1, m.streamId = 1;
    m.stampc = 9, m.serverSendSeq = 4;
    EXPECT_EQ(toBytes(m), W().u32(2).u32(3).str("ab").u16(0x0111).u32(5).u32(9).u32(4).b);

    m.streamIndex = 0;
    m.chat.clear();
    m.flag = 1, m.fromUids = {3}, m.checkSum = 7;
    EXPECT_EQ(m.getMarshalFlag(), 0x011E);
    m.fecInput = 1;
    EXPECT_EQ(m.getMarshalFlag(), 0x000E);
    EXPECT_EQ(toBytes(m), W().u32(2).u32(3).str("").u16(0x000E).u32(1).u32(1).u64(1).b);

    PLiveAudioSimpSAck ack;
    ack.streamIndex = 3, ack.streamId = 77;
    EXPECT_EQ(toBytes(ack), W().u32(0).u64(0).u32(0).u32(0).u32(3).b);
    ack.startSeq = 0, ack.lastRecvSeq = 100, ack.pkgRecvStatus = 0x5;
    EXPECT_EQ(ack.arrivedSeqs(), (std::vector<uint32_t>{100, 98, 94}));
    ack.startSeq = 96;
    EXPECT_EQ(ack.arrivedSeqs(), (std::vector<uint32_t>{100, 98}));

    PLiveAudioSimpPacketSet noStamp;
    EXPECT_EQ(readFrom(noStamp, W().u32(0).b), -1);
    PLiveAudioPacketSet stampOptional;
    EXPECT_EQ(readFrom(stampOptional, W().u32(0).u64(5).b), 0);

    EXPECT_EQ(fecGroupDataSeqs(10, 4, 2, {2}, 0), (std::vector<uint32_t>{10, 14, 16, 18}));
    EXPECT_EQ(fecGroupDataSeqs(10, 3, 2, {0, 2, 6}, 1), (std::vector<uint32_t>{10, 12, 18}));
    EXPECT_EQ(fecGroupDataSeqs(10, 3, 2, {}, 0), (std::vector<uint32_t>{10, 12, 14}));
    // A step of 0 stays on the first number; when that one is named the
    // walk ends with nothing rather than looking for ever.
    EXPECT_EQ(fecGroupDataSeqs(10, 3, 0, {}, 0), (std::vector<uint32_t>{10, 10, 10}));
    EXPECT_TRUE(fecGroupDataSeqs(10, 3, 0, {0}, 0).empty());
}

TEST(MediaMsgsLayout, CompactVideoFlagWords) {
    PLiveVideoSimpStreamDataUp m;
    m.streamIndex = 7, m.seqNum = 10, m.frameType = 1, m.frameId = 3, m.flags = 0x0101, m.frameNum = 1;
    m.data = "12345", m.extWord = 0xFFFFFFFF;
    EXPECT_EQ(m.getMarshalFlag(), 0x15F1u);
    EXPECT_EQ(toBytes(m),
              W().u32(0x15F1).u32(7).u32(10).u8(1).u32(3).u16(0x0101).u16(1).str("12345").u32(0xFFFFFFFF).b);
    m.stampc = 5;
    EXPECT_EQ(m.getMarshalFlag(), 0x17F1u);
    m.fecInput = 1;
    EXPECT_EQ(m.getMarshalFlag(), 0x15F1u);

    PLiveSimpResendStreamDataFailAck fail;
    fail.streamId = 0x0102030405060708ull;
    EXPECT_EQ(toBytes(fail), W().u16(0x0008).u64(0x0102030405060708ull).b);

    PLiveVideoSimpFastAccess fa;
    EXPECT_EQ(fa.getMarshalFlag(), 0x0007u);
    fa.streamIndex = 4;
    EXPECT_EQ(toBytes(fa), W().u32(0x0008).u32(4).b);

    PLiveVideoSimpRSFECDataAck fecAck;
    fecAck.streamId = 9, fecAck.firstSeq = 300, fecAck.recvStats = 6;
    EXPECT_EQ(toBytes(fecAck), W().u16(0x89).u64(9).u32(300).u32(6).b);
}

TEST(MediaMsgsLayout, FullVideoTailAndPaddingRule) {
    W head;
    head.u64(1).u32(2).u32(3).u32(4).u8(5).u32(6).u16(0x1301).u16(7).u32(8).str32("xy").u8(9).u32(10).u16(11);
    PLiveVideoStreamDataDown noTail;
    EXPECT_EQ(readFrom(noTail, head.b), 0);
    EXPECT_EQ(noTail.flags, 0x1101);
    EXPECT_EQ(noTail.recv.padding, 1);
    EXPECT_EQ(noTail.recv.uid2, 3u);
    PLiveVideoFastAccess faNoSeq;
    EXPECT_EQ(readFrom(faNoSeq, head.b), -1);

    PLiveVideoStreamDataUp up;
    up.data = "xy";
    up.svcInfo = 6;
    std::string wire = toBytes(up);
    EXPECT_EQ(wire.substr(wire.size() - 2), std::string("\x01\x06", 2));
    up.svcInfo = 0;
    wire = toBytes(up);
    EXPECT_EQ(wire.substr(wire.size() - 5), W().u32(0).u8(0).b);
}

TEST(MediaMsgsLayout, ControlMessageTails) {
    W login;
    login.u8(0).u8(1).u16(2).u16(3).u16(4).u32(5).u32(6).u32(7);
    PLiveLoginAvpProxyRes ok;
    EXPECT_EQ(readFrom(ok, login.b), 0);
    EXPECT_FALSE(ok.isAnchorSystem);
    EXPECT_EQ(ok.tcpLoginStamp, 0u);
    PLiveLoginAvpProxyRes cut;
    EXPECT_EQ(readFrom(cut, W(login).u8(1).u16(0).b), -1);

    W ping;
    ping.u32(1).u32(2).u32(3).u32(4).u16(5).u32(6).u8(7);
    PLiveAvpPingRes flags0;
    EXPECT_EQ(readFrom(flags0, W(ping).u8(0).u32(33).b), 4);
    EXPECT_EQ(flags0.lossRate, 0u);
    PLiveAvpPingRes flags1;
    EXPECT_EQ(readFrom(flags1, W(ping).u8(1).u32(33).b), 0);
    EXPECT_EQ(flags1.lossRate, 33u);
    EXPECT_EQ(toBytes(flags0), W(ping).u8(0).b);

    PCanForwdSpeak forward;
    EXPECT_EQ(readFrom(forward, W().u32(1).u32(2).u32(3).u32(4).u32(200).b), -1);

    PLiveAudioDownLinkInfoRequest req;
    EXPECT_EQ(readFrom(req, std::string("\x01\0\0\0\x02\0\0\0\x03\0\0\0", 12)), 0);
    EXPECT_EQ(req.uid, 1u);
    EXPECT_EQ(req.downSendNum, 2u);
    EXPECT_EQ(req.appid, 3u);

    EXPECT_EQ(PLiveP2PVideoPing::packFirstHop(5, 42), 0x0005002Au);
    EXPECT_EQ(PLiveP2PVideoPing::packFirstHop(70000, 70000), 0xFFFFFFFFu);
}

// The user messages carry the fields a publisher fills by name: the stream
// id and app id ahead of the uid in the periodic message, the app id first
// in the application message and the broadcasts, which travel one layout
// over TCP and UDP.
TEST(MediaMsgsLayout, UserMessagesLayTheirNamedFieldsOut) {
    PLiveUserMsgData user;
    user.streamId = 0x0000000700000009ull, user.appId = 15, user.uid = 42;
    user.strDatas = {{65536, "u"}};
    EXPECT_EQ(toBytes(user), W().u64(0x0000000700000009ull).u32(15).u32(42).u32(0).u32(1).u32(65536).str("u").b);

    PLiveUserAppMsgData app;
    app.appId = 15, app.uid = 42, app.uid64 = 4200, app.data = "hi";
    app.groupKeys = {"g"}, app.stringUid = "alice", app.version = 7;
    EXPECT_EQ(toBytes(app), W().u32(15).u32(42).u64(4200).str("hi").u32(1).str("g").str("alice").u32(7).b);

    PLiveUserBroadCastData tcp;
    tcp.appId = 15, tcp.uid = 42, tcp.uid64 = 4200, tcp.intDatas = {{22, 1}};
    tcp.groupKeys = {"g"}, tcp.stringUid = "alice", tcp.version = 7;
    const std::string wire =
        W().u32(15).u32(42).u64(4200).u32(1).u16(22).u32(1).u32(0).u32(1).str("g").str("alice").u32(7).b;
    EXPECT_EQ(toBytes(tcp), wire);
    PLiveUserBroadCastDataUDP udp;
    static_cast<PLiveUserBroadCastData&>(udp) = tcp;
    EXPECT_EQ(toBytes(udp), wire);
}

// The sender's string uid and the version at the end of the user messages
// are optional: a message that stops before them is read whole, one cut
// inside them is not.
TEST(MediaMsgsLayout, UserMessagesReadWithoutTheirStringUidOrVersion) {
    W app;
    app.u32(15).u32(42).u64(4200).str("hi").u32(1).str("g");
    W cast;
    cast.u32(15).u32(42).u64(4200).u32(1).u16(21).u32(1).u32(1).u32(65537).str("x").u32(0);
    struct Case {
        const char* name;
        std::string wire;
        long left;  // -1: error
        std::string strUid;
        uint32_t version;
    };
    const Case apps[] = {
        {"app without tails", app.b, 0, "", 0},
        {"app without version", W(app).str("alice").b, 0, "alice", 0},
        {"app with both", W(app).str("alice").u32(7).b, 0, "alice", 7},
        {"app cut in string uid", W(app).u16(5).u8('a').b, -1, "", 0},
        {"app cut in version", W(app).str("alice").u16(7).b, -1, "", 0},
    };
    for (const Case& k : apps) {
        PLiveUserAppMsgData m;
        EXPECT_EQ(readFrom(m, k.wire), k.left) << k.name;
        EXPECT_EQ(m.uid, 42u) << k.name;
        EXPECT_EQ(m.data, "hi") << k.name;
        if (k.left < 0) continue;  // what a cut field holds is not fixed
        EXPECT_EQ(m.stringUid, k.strUid) << k.name;
        EXPECT_EQ(m.version, k.version) << k.name;
    }
    const Case casts[] = {
        {"broadcast without tails", cast.b, 0, "", 0},
        {"broadcast without version", W(cast).str("bob").b, 0, "bob", 0},
        {"broadcast with both", W(cast).str("bob").u32(9).b, 0, "bob", 9},
        {"broadcast cut in version", W(cast).str("bob").u8(9).b, -1, "", 0},
    };
    for (const Case& k : casts) {
        PLiveUserBroadCastDataUDP m;
        EXPECT_EQ(readFrom(m, k.wire), k.left) << k.name;
        EXPECT_EQ(m.intDatas, (std::map<uint16_t, uint32_t>{{21, 1}})) << k.name;
        EXPECT_EQ(m.strDatas.at(65537), "x") << k.name;
        if (k.left < 0) continue;
        EXPECT_EQ(m.stringUid, k.strUid) << k.name;
        EXPECT_EQ(m.version, k.version) << k.name;
    }
}

}  // namespace

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBaseDataBuffer.h"
#include "media/transport/links/module/StatvoLinkModule.h"
#include "media/transport/statistics/tests/StatTestPlaySource.h"
#include "media/transport/statistics/StatvoHttpStat.h"
#include "testing/analytics_peer/AnalyticsPeer.h"

namespace {

using orvane::testing::AnalyticsPeer;
using orvane::testing::CollectedReport;

uint32_t fixedClock() { return 1700000000u; }

std::string text(StrStream& s) { return std::string(s.str(), s.size()); }

TEST(StatvoHttpStatEncoding, UrlEncodeKeepsTheUnreservedSetAndHash) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b#c/d~", "a+b#c%2Fd~"},
        {"\xC3\xA9", "%C3%A9"},
        {"", ""},
        {"A-z.0_9", "A-z.0_9"},
        {std::string("\x00\x7F&=", 4), "%00%7F%26%3D"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(StatvoHttpStat::urlEncode(in), out);
    EXPECT_EQ(StatvoHttpStat::toHex(0), '0');
    EXPECT_EQ(StatvoHttpStat::toHex(15), 'F');
}

TEST(StatvoHttpStatEncoding, FillUrlNamesOnlyKnownKeysInKeyOrder) {
    const StatvoHttpStat::NameMap names{{5, "x"}, {6, "y"}, {8, "unused"}};
    StrStream a(100);
    StatvoHttpStat::fillUrl(a, names, StatvoHttpStat::Values{{900, 1}, {6, 9}, {5, 7}});
    EXPECT_EQ(text(a), "&x=7&y=9");
    StrStream b(100);
    StatvoHttpStat::fillUrl(b, names, StatvoHttpStat::TextValues{{5, "a b"}});
    EXPECT_EQ(text(b), "&x=a+b");
}

TEST(StatvoHttpStatEncoding, TablesHoldTheirNames) {
    StatvoHttpStat s;
    EXPECT_EQ(s.liveFirstMediaStatMap().size(), 78u);
    EXPECT_EQ(s.videoQualityMap().size(), 233u);
    EXPECT_EQ(s.liveVideo20sQualityMap().size(), 212u);
    EXPECT_EQ(s.liveAudio20sQualityMap().size(), 135u);
    EXPECT_EQ(s.audio5MinKpiMap().size(), 38u);
    EXPECT_EQ(s.apLinkStatMap().size(), 21u);
    EXPECT_EQ(s.audio5MinKpiMap().count(27), 0u);
    EXPECT_EQ(s.audio5MinKpiMap().at(37), "apiAppId");
    EXPECT_EQ(s.liveAudio20sQualityMap().at(203), "sd");
    EXPECT_EQ(s.liveAudio20sQualityMap().at(405), "sd");
    EXPECT_EQ(s.liveVideo20sQualityMap().at(363), "rtt1");
    EXPECT_EQ(s.apLinkStatMap().at(20), "usable");
}

TEST(StatvoHttpStatDistribution, ContinuousLossRunsUpToSixNamedLongerOnesSummed) {
    using protocol::media::ContLossStatics;
    std::vector<ContLossStatics> v(7);
    v[0].contLoss = {{0, 10}, {1, 3}, {7, 2}, {9, 1}};
    v[1].contLoss = {{5, 4}};
    // v[2] empty: uses up minute 3
    v[3].contLoss = {{0, 1}};
    v[5].contLoss = {{0, 1}};  // minute 6: never written
    StrStream s(8192);
    StatvoHttpStat::setContLossDistr(s, v);
    EXPECT_EQ(text(s),
              "&contLoss1Min1=10&contLossFrm1Min1=10&contLoss1Min2=3&contLossFrm1Min2=6"
              "&contLoss1MinGreater6=3&contlossFrm1MinGreater6=26"
              "&contLoss2Min6=4&contLossFrm2Min6=24"
              "&contLoss4Min1=1&contLossFrm4Min1=1");
}

TEST(StatvoHttpStatDistribution, QuietMinutesOfVoiceFramesUseNoNumber) {
    using protocol::media::FramePlayStatics;
    std::vector<FramePlayStatics> v(8);
    v[0].dnlinkSnd = 50;  // skipped
    v[1].framePlay = 1;
    v[2].dnlinkSnd = 100;  // written though silent
    for (size_t i = 3; i < 8; ++i) v[i].framePlay = static_cast<uint32_t>(i);
    StrStream s(8192);
    StatvoHttpStat::setVoiceFrameDistr(s, v);
    const std::string t = text(s);
    EXPECT_EQ(t.rfind("&voiceFrmPlay1Min=1&voiceFrmLoss1Min=0&voiceFrmDisc1Min=0&dnlinkSnd1Min=0&dnlinkRcv1Min=0", 0),
              0u);
    EXPECT_NE(t.find("&dnlinkSnd2Min=100"), std::string::npos);
    EXPECT_NE(t.find("&voiceFrmPlay5Min=5"), std::string::npos);
    EXPECT_EQ(t.find("6Min"), std::string::npos);

    std::vector<UpPkgInfo> up(6, UpPkgInfo{1, 2, 3, 4});
    std::vector<RttPerMin> rtt{{300, 120}};
    StrStream u(8192);
    StatvoHttpStat::setUpPkgDistr(u, up);
    StatvoHttpStat::setRttDistr(u, rtt);
    const std::string ut = text(u);
    EXPECT_NE(ut.find("&upLnSnd5Min=1&upLnRcv5Min=2&upVoSnd5Min=3&upVoRcv5Min=4&maxRtt1Min=300&avgRtt1Min=120"),
              std::string::npos);
    EXPECT_EQ(ut.find("6Min"), std::string::npos);
}

// The reports travel through the real analytics link to the collector on
// loopback, which checks each key with the shared signing text.
class StatvoReportTest : public ::testing::Test {
protected:
    struct Wake : ILinkBaseDBProtocolHandler {
        void wakeUpTransThread() override {}
    };
    struct Link : LinkModule {
        explicit Link(StatvoLinkModule* statvo) : statvo(statvo) {}
        void sendMsg2Statvo(const std::string& path) override {
            paths.push_back(path);
            statvo->sendMsg2Statvo(path);
        }
        uint64_t getSmServerId() override { return 77; }
        StatvoLinkModule* statvo;
        std::vector<std::string> paths;
    };
    struct Streams : PlayModule {
        uint64_t getAudioStreamId(uint32_t uid) override { return uid == 11 ? 1100 : 2200; }
        void getAudioStreamKey(uint64_t id, std::string& key) override { key = id == 1100 ? "5_alice" : "nosplit"; }
        void getAudioGroupKey(uint64_t id, std::string& key) override { key = id == 1100 ? "6_room 1" : "7_g"; }
        bool getVideoStream(uint64_t id, VideoStreamStatInfo& out) override {
            if (id != 1 && id != 3) return false;
            out.streamId = id;
            out.streamKey = id == 1 ? "5_cam" : "nosplit";
            out.groupKey = id == 1 ? "6_grp" : "7_g";
            out.fromWhere = id == 1 ? 2 : 4;
            return true;
        }
    };

    static void SetUpTestSuite() {
        TimeUtils::create();
        TimerPool::create();
    }
    static void TearDownTestSuite() {
        TimerPool::release();
        TimeUtils::release();
    }
    void SetUp() override {
        LinkBaseDataBuffer::create(&wake);
        NetModStart();
        ASSERT_TRUE(peer.start());
        StatvoHostSettings s;
        s.shortHost = "127.0.0.1:" + std::to_string(peer.port());
        s.longHost = "127.0.0.1";
        s.regionalHost = "127.0.0.1";
        s.longPort = peer.port();
        StatvoHostSettings::set(s);
        statvoLink = std::make_unique<StatvoLinkModule>(true);
        link = new Link(statvoLink.get());
        LinkModule::setInstance(link);
        UserInfo::create();
        UserInfo::instance()->setUid(42);
        UserInfo::instance()->setSid(500);
        UserInfo::instance()->setSubSid(501);
        UserInfo::instance()->setChannelName("a b");
        AppIdInfo::create();
        AppIdInfo::instance()->setAppId(7);
    }
    void TearDown() override {
        StatvoHttpStat::setClock(nullptr);
        StatTestPlaySource::set(nullptr);
        LinkModule::setInstance(nullptr);
        delete link;
        statvoLink.reset();
        AppIdInfo::release();
        UserInfo::release();
        StatvoHostSettings::set(StatvoHostSettings());
        peer.stop();
        // The network thread delivers into the data buffer (the peer's closes
        // among it): it ends before the buffer does.
        NetModStop();
        LinkBaseDataBuffer::release();
    }
    bool pumpUntil(size_t reports, int ms = 10000) {
        for (int i = 0; i < ms; ++i) {
            uint32_t now = TimeUtils::instance()->getTickCount();
            LinkBaseDataBuffer::instance()->onTransRun(now);
            TimerPool::instance()->onTimeout(now);
            if (peer.reportCount() >= reports) return true;
            usleep(1000);
        }
        return peer.reportCount() >= reports;
    }

    Wake wake;
    AnalyticsPeer peer{AnalyticsPeer::Options{ORVANE_STATVO_SIGNING_TEXT, "", ""}};
    std::unique_ptr<StatvoLinkModule> statvoLink;
    Link* link = nullptr;
    StatvoHttpStat stat;
    // A test's log capture: it goes with the fixture, after TearDown has
    // stopped the network thread, which may still be logging a closing
    // connection when the test's last line has run.
    std::optional<LogCapture> capture;
};

TEST_F(StatvoReportTest, KpiReportCarriesUidBeforeAppidAndOnlyNamedKeys) {
    StatvoHttpStat::setClock(&fixedClock);
    stat.notify5minKpiStatic({{0, 42}, {27, 5}, {38, 1}});
    ASSERT_EQ(link->paths.size(), 1u);
    const std::string& p = link->paths[0];
    const std::string head = "/c.gif?act=p5minkpistatic&time=1700000000&key=";
    ASSERT_EQ(p.rfind(head, 0), 0u);
    EXPECT_EQ(p.substr(head.size() + 32), "&uid=42&appid=7&channelname=a+b&euid=42&akpiMyUid=42&akpiLowLate=1");
    EXPECT_EQ(p.substr(head.size(), 32),
              AnalyticsPeer::md5Hex(std::string("p5minkpistatic1700000000") + ORVANE_STATVO_SIGNING_TEXT));
    ASSERT_TRUE(pumpUntil(1));
    const CollectedReport r = peer.reports()[0];
    EXPECT_TRUE(r.keyValid);
    EXPECT_EQ(r.act(), "p5minkpistatic");
    EXPECT_EQ(r.param("channelname"), "a+b");  // the collector decodes percent forms only
    EXPECT_FALSE(r.has("akpi27"));
}

// The RTMP upload report names its first values as the video-quality report
// does (id 54 has no name there, only in the 20-second report) and sends
// none of the second map's values, whose names this client does not know.
TEST_F(StatvoReportTest, RtmpUploadReportNamesItsVideoValuesThroughTheVideoQualityNames) {
    StatvoHttpStat::setClock(&fixedClock);
    stat.notifyRtmpUploadStatic({{7, 30}, {0, 5}, {54, 1}, {320, 2}}, {{0, 3}, {7, 4}});
    ASSERT_EQ(link->paths.size(), 1u);
    const std::string& p = link->paths[0];
    const std::string head = "/c.gif?act=prtmpuploadstatic&time=1700000000&key=";
    ASSERT_EQ(p.rfind(head, 0), 0u);
    EXPECT_EQ(p.substr(head.size(), 32),
              AnalyticsPeer::md5Hex(std::string("prtmpuploadstatic1700000000") + ORVANE_STATVO_SIGNING_TEXT));
    EXPECT_EQ(p.substr(head.size() + 32), "&videoSendCount=5&realFrameRate=30&noVideoReason=2");
    ASSERT_TRUE(pumpUntil(1));
    const CollectedReport r = peer.reports()[0];
    EXPECT_TRUE(r.keyValid);
    EXPECT_EQ(r.act(), "prtmpuploadstatic");
}

TEST_F(StatvoReportTest, DownloadReportGoesOncePerSpeakerEntryWithItsOwnIdentification) {
    Streams streams;
    StatTestPlaySource::set(&streams);
    StatvoHttpStat::Values common{{3, 9}, {100000, 1}};
    std::map<uint32_t, std::vector<StatvoHttpStat::Values>> speakers;
    speakers[11] = {{{4, 1}}, {{4, 2}}, {{4, 3}}};
    speakers[12] = {{{5, 8}}};
    speakers[13] = {};  // no entry, no request
    std::string commonText = "&engine=x";
    std::map<uint32_t, std::string> speakerTexts{{12, "&spk=12"}};
    std::map<uint32_t, std::vector<StatvoHttpStat::TextValues>> textValues;
    textValues[11] = {{{606, "u1"}}, {{606, "u2"}}};
    stat.notifyLiveAudioDownload20sStatic(common, speakers, commonText, speakerTexts, textValues, 0x0100007F, 8000,
                                          8001);
    ASSERT_EQ(link->paths.size(), 4u);
    ASSERT_TRUE(pumpUntil(4));
    auto reports = peer.reportsWithAct("mobileaudiodownload");
    ASSERT_EQ(reports.size(), 4u);
    std::map<std::string, int> ids;
    for (const auto& r : reports) {
        EXPECT_TRUE(r.keyValid);
        EXPECT_EQ(r.param("uls"), "9");
        EXPECT_EQ(r.param("avpip"), std::to_string(0x0100007F));
        EXPECT_EQ(r.param("smid"), "77");
        EXPECT_FALSE(r.has("hdid"));  // no configuration module
        // The common text stands after chlPfl, before the named statistics.
        const auto chl = std::find(r.keys.begin(), r.keys.end(), "chlPfl");
        ASSERT_NE(chl, r.keys.end());
        EXPECT_EQ(*(chl + 1), "engine");
        EXPECT_EQ(*(chl + 2), "uls");
        ++ids[r.param("id")];
        if (r.param("id") == "1100") {
            EXPECT_EQ(r.param("name"), "alice");
            EXPECT_EQ(r.param("group"), "room+1");
            const std::string trtt = r.param("trtt");
            if (trtt == "3")
                EXPECT_FALSE(r.has("vu"));
            else
                EXPECT_EQ(r.param("vu"), trtt == "1" ? "u1" : "u2");
        } else {
            EXPECT_EQ(r.param("name"), "");
            EXPECT_EQ(r.param("group"), "g");
            EXPECT_EQ(r.param("urtt"), "8");
            EXPECT_EQ(r.param("spk"), "12");
        }
    }
    EXPECT_EQ(ids["1100"], 3);
    EXPECT_EQ(ids["2200"], 1);
}

// With a configuration module the AB-test texts stand between "os" and
// "appInfo"; an absent text is written empty, and the speaker's
// identification follows the whole common part.
TEST_F(StatvoReportTest, DownloadReportCarriesTheAbTestTextsAfterOsWhenConfigured) {
    ConfigModule config(nullptr);
    config.abTest()->setStringConfig(1, "h d");
    config.abTest()->setStringConfig(2, "t/1");
    ConfigModule::setInstance(&config);
    UserInfo::instance()->setSystemVersion("linux");
    std::map<uint32_t, std::vector<StatvoHttpStat::Values>> speakers{{11, {{{3, 4}}}}};
    std::string commonText;
    std::map<uint32_t, std::string> speakerTexts;
    std::map<uint32_t, std::vector<StatvoHttpStat::TextValues>> textValues;
    stat.notifyLiveAudioDownload20sStatic({}, speakers, commonText, speakerTexts, textValues, 1, 2, 3);
    ConfigModule::setInstance(nullptr);
    ASSERT_EQ(link->paths.size(), 1u);
    const std::string& p = link->paths[0];
    EXPECT_NE(p.find("&os=linux&hdid=h+d&temid=t%2F1&token=&appInfo="), std::string::npos) << p;
    const size_t chl = p.find("&chlPfl=0");
    ASSERT_NE(chl, std::string::npos) << p;
    EXPECT_EQ(p.substr(chl), "&chlPfl=0&id=0&group=&name=&uls=4");
}

TEST_F(StatvoReportTest, UploadLossAndApLinkReportsWithTheirOwnParameters) {
    ConfigModule config(nullptr);
    ConfigModule::setInstance(&config);
    protocol::media::PAudioUploadStatics up;
    up.uid = 9999;  // not the user's own uid
    up.sid = 1;
    up.subsid = 2;
    up.statics = {{3, 5}, {27, 1}};
    LiveAudioUpPubInfo pub{0x0100007F, 80, 81, 123456789012345ull, "stream 1", "grp"};
    std::string tail = "&cap=1";
    StatvoHttpStat::TextValues tv{{606, "v"}};
    stat.notifyLiveAudioUploadStatics(up, pub, tail, tv);

    Audio5MinBigDataInfo info;
    info.mpId = 1ull << 40;
    info.isVideo = true;
    info.rtt = {{10, 5}};
    stat.notifyAudioLossStatToBDS(77, info);
    stat.notifyApLinkQualityStatic({{0, 1}, {5, 30}, {21, 9}});
    ConfigModule::setInstance(nullptr);

    ASSERT_TRUE(pumpUntil(3));
    const auto upload = peer.reportsWithAct("mobileaudioupload");
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_TRUE(upload[0].keyValid);
    EXPECT_EQ(upload[0].param("uid"), "9999");
    EXPECT_EQ(upload[0].param("id"), "123456789012345");
    EXPECT_EQ(upload[0].param("name"), "stream+1");
    EXPECT_EQ(upload[0].param("uls"), "5");
    EXPECT_EQ(upload[0].param("vu"), "v");
    EXPECT_EQ(upload[0].keys.back(), "cap");
    EXPECT_FALSE(upload[0].has("os"));
    EXPECT_FALSE(upload[0].has("hdid"));

    const auto loss = peer.reportsWithAct("pmoblossstatics");
    ASSERT_EQ(loss.size(), 1u);
    EXPECT_TRUE(loss[0].keyValid);
    EXPECT_EQ(loss[0].param("groupId"), "77");
    EXPECT_EQ(loss[0].param("mpId"), std::to_string(1ull << 40));
    EXPECT_EQ(loss[0].param("isVideo"), "1");
    EXPECT_EQ(loss[0].param("maxRtt1Min"), "10");
    EXPECT_TRUE(loss[0].has("sdkVer"));
    EXPECT_FALSE(loss[0].has("scene"));

    // The access-point report signs with its own digest name.
    const auto ap = peer.reportsWithAct("paplinkstatic");
    ASSERT_EQ(ap.size(), 1u);
    EXPECT_EQ(ap[0].param("key"),
              AnalyticsPeer::md5Hex("mobileapaccess" + ap[0].param("time") + ORVANE_STATVO_SIGNING_TEXT));
    EXPECT_EQ(ap[0].param("ls"), "1");
    EXPECT_EQ(ap[0].param("rtt1"), "30");
    EXPECT_EQ(ap[0].keys.back(), "rtt1");
}

TEST_F(StatvoReportTest, VideoDownloadReportPerStreamWithAHandlerAndTheUploadReport) {
    Streams streams;
    StatTestPlaySource::set(&streams);
    StatvoHttpStat::Values common{{311, 1000}, {99999, 1}};
    std::map<uint64_t, protocol::media::PLiveQualityStatistics> perStream;
    perStream[1].first = {{300, 50}};
    perStream[1].second = {{363, 7}};
    perStream[2].first = {{300, 60}};  // no handler: skipped
    perStream[3].first = {{300, 70}};
    std::map<uint64_t, std::string> texts{{1, "&t1=a"}}, texts2{{3, "&t2=b"}, {9, "&t2=none"}};
    std::map<uint64_t, StatvoHttpStat::TextValues> textValues{{1, {{7, "fast"}}}};
    stat.notifyLiveVideoDownload20sStatic(common, perStream, texts, texts2, textValues, 0x0100007F, 80, 81);
    ASSERT_EQ(link->paths.size(), 2u);

    LiveVideoUpPubInfo pub;
    pub.proxyIp = 5;
    pub.streamId = 1ull << 33;
    pub.streamName = "cam";
    pub.groupName = "grp";
    protocol::media::PLiveQualityStatistics up;
    up.first = {{0, 11}};
    up.second = {{22, 12}};
    stat.notifyLiveVideoUpLoadQualityStatic({{6, 900}}, up, pub, {{7, "x"}}, "&enc=1");
    ASSERT_TRUE(pumpUntil(3));

    auto down = peer.reportsWithAct("mobilevideodownload");
    ASSERT_EQ(down.size(), 2u);
    std::map<std::string, CollectedReport> byId;
    for (const auto& r : down) {
        EXPECT_TRUE(r.keyValid);
        EXPECT_EQ(r.param("arpf"), "1000");
        EXPECT_EQ(r.param("devid"), "0");
        EXPECT_EQ(r.param("smid"), "77");
        byId[r.param("id")] = r;
    }
    ASSERT_EQ(byId.count("1"), 1u);
    ASSERT_EQ(byId.count("3"), 1u);
    EXPECT_EQ(byId["1"].param("name"), "cam");
    EXPECT_EQ(byId["1"].param("group"), "grp");
    EXPECT_EQ(byId["1"].param("ss"), "2");
    EXPECT_EQ(byId["1"].param("pfc"), "50");
    EXPECT_EQ(byId["1"].param("rtt1"), "7");
    EXPECT_EQ(byId["1"].param("fr"), "fast");
    EXPECT_EQ(byId["1"].keys.back(), "t1");
    EXPECT_EQ(byId["3"].param("name"), "");
    EXPECT_EQ(byId["3"].param("ss"), "4");
    EXPECT_EQ(byId["3"].keys.back(), "t2");
    EXPECT_FALSE(byId["3"].has("t1"));

    auto upload = peer.reportsWithAct("mobilevideoupload");
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_TRUE(upload[0].keyValid);
    EXPECT_EQ(upload[0].param("id"), std::to_string(1ull << 33));
    EXPECT_EQ(upload[0].param("br"), "900");
    EXPECT_EQ(upload[0].param("vsc"), "11");
    EXPECT_EQ(upload[0].param("vsf"), "12");
    EXPECT_EQ(upload[0].param("fr"), "x");
    EXPECT_FALSE(upload[0].has("appInfo"));
    EXPECT_EQ(upload[0].keys.back(), "enc");
}

// Names and groups are what follows the first "_" of the keys, as the
// stream keys are split everywhere else: "_cam" names cam (app id 0), "7_"
// names nothing, and a key without "_" names nothing.
TEST_F(StatvoReportTest, StreamNamesAreTheKeysPartAfterTheFirstUnderscore) {
    struct Keys : PlayModule {
        bool getVideoStream(uint64_t id, VideoStreamStatInfo& out) override {
            out.streamId = id;
            out.streamKey = id == 1 ? "_cam" : id == 2 ? "7_" : "cam";
            out.groupKey = id == 1 ? "_g_1" : "g";
            return true;
        }
    } keys;
    StatTestPlaySource::set(&keys);
    std::map<uint64_t, protocol::media::PLiveQualityStatistics> perStream;
    for (uint64_t id : {1u, 2u, 3u}) perStream[id].first = {{300, 1}};
    std::map<uint64_t, std::string> texts;
    stat.notifyLiveVideoDownload20sStatic({}, perStream, texts, {}, {}, 0, 0, 0);
    ASSERT_EQ(link->paths.size(), 3u);
    EXPECT_NE(link->paths[0].find("&name=cam&group=g_1&"), std::string::npos) << link->paths[0];
    EXPECT_NE(link->paths[1].find("&name=&group=&"), std::string::npos) << link->paths[1];
    EXPECT_NE(link->paths[2].find("&name=&group=&"), std::string::npos) << link->paths[2];
}

TEST_F(StatvoReportTest, AnOverlongReportIsCutButStillSentAndNothingGoesWithoutALink) {
    LogCapture& log = capture.emplace();
    StatvoHttpStat::Values many;
    for (uint32_t k = 0; k <= 38; ++k) many[k] = 0xFFFFFFFFu;
    // Make the KPI text outgrow 8191 characters through a long channel name.
    UserInfo::instance()->setChannelName(std::string(9000, 'c'));
    stat.notify5minKpiStatic(many);
    ASSERT_EQ(link->paths.size(), 1u);
    EXPECT_EQ(link->paths[0].size(), 8191u);

    LinkModule::setInstance(nullptr);
    stat.notify5minKpiStatic(many);
    EXPECT_EQ(link->paths.size(), 1u);
    EXPECT_FALSE(log.contains("c.gif"));  // and no line about the report
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "media/transport/statistics/tests/MsgBytes.h"

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/net/NetAddr.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/links/base/LinkBaseStatics.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/AudioStaticsImp.h"
#include "media/transport/statistics/FirstAudioStaticsImp.h"
#include "media/transport/statistics/FirstPlayMsgs.h"
#include "media/transport/statistics/StatModuleImp.h"

using namespace protocol::media;

namespace {

TEST(FirstPlayMsgs, LayoutsAndACutProxyMap) {
    EXPECT_EQ(toBytes(PFirstAudioPlayStatics()).size(), 28u);
    EXPECT_EQ(toBytes(PAppFirstVideoPlayStatics()).size(), 36u);
    TargetPortStatus t;
    t.tcpPortStatus[9000] = TcpPortStatus();
    t.tcpPortStatus[9000].status = 101;
    t.tcpPortStatus[80].status = 102;
    t.tcpPortStatus[80].error = 7;
    t.udpPorts = {5000};
    const std::string b = toBytes(t);
    const std::string expected(
        "\x02\x00\x00\x00"
        "\x50\x00\x66\x00\x00\x00\x07\x00\x00\x00"
        "\x28\x23\x65\x00\x00\x00\x00\x00\x00\x00"
        "\x01\x00\x00\x00\x88\x13",
        30);
    EXPECT_EQ(b, expected);

    PAppFirstVideoPlayStatics rec;
    rec.comStatics = {{1, 3}, {2, 4}};
    rec.proxyStatus[0x01020304] = t;
    rec.proxyStatus[0x05060708] = t;
    rec.linkStatics = {{200, 0}};
    const std::string all = toBytes(rec);
    const size_t proxyStart = 16 + 4 + 2 * 8;
    PAppFirstVideoPlayStatics back;
    mediaSox::Unpack up(all.data(), proxyStart + 4 + 4 + b.size() + 4 + 6);  // inside the second proxy
    back.unmarshal(up);
    EXPECT_TRUE(up.hasError());
    EXPECT_EQ(back.comStatics, rec.comStatics);
    EXPECT_EQ(back.proxyStatus.size(), 1u);
    EXPECT_TRUE(back.linkStatics.empty());
}

class FirstPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserInfo::create();
        UserInfo::instance()->setUid(42);
        AppIdInfo::create();
        AppIdInfo::instance()->setAppId(7);
        StatModuleImp::install();
        StatModule::create();
        LinkModule::setInstance(&link);
        first = FirstAudioStaticsImp::get();
        ASSERT_NE(first, nullptr);
    }
    void TearDown() override {
        LinkModule::setInstance(nullptr);
        ConfigModule::setInstance(nullptr);
        RuntimeStatus::setInstance(nullptr);
        StatModule::release();
        StatModule::setFactory(nullptr);
        AppIdInfo::release();
        UserInfo::release();
    }
    struct Link : LinkModule {
        void sendMsg2Statvo(const std::string& path) override { paths.push_back(path); }
        uint32_t getUserLoc() override { return userLoc; }
        bool isAvpLinkReady(uint32_t channel) override { return withChannels && channel == 0; }
        AvpLinkStaticsGeneral* avpLinkStaticsGeneral() override { return withChannels ? &general : nullptr; }
        LinkBaseStatics* avpLinkStaticsOf(uint32_t channel) override {
            if (!withChannels) return nullptr;
            return channel == 0 ? &tcp : &udp;
        }
        // The proxy connection in use, as the links layer describes it.
        struct General : AvpLinkStaticsGeneral {
            uint32_t getLinkIp(uint32_t channel) override { return channel == 0 ? 0x0A00000Bu : 0x0A00000Cu; }
            uint16_t getLinkPort(uint32_t channel) override { return channel == 0 ? 8000 : 9000; }
            uint32_t getWanIp() const override { return 0x0100A8C0u; }
            uint32_t getOriUserArea() const override { return 44; }
        } general;
        LinkBaseStatics tcp, udp;
        bool withChannels = false;
        std::vector<std::string> paths;
        uint32_t userLoc = 0;
    } link;
    FirstAudioStaticsImp* first = nullptr;
    LogCapture log;
};

TEST_F(FirstPlayTest, FetchResultCodesOnlyMoveUpAndSuccessSticks) {
    struct Step {
        uint32_t code, expect;
    };
    const std::vector<std::vector<Step>> runs = {
        {{8, 8}, {7, 8}},         {{15, 15}, {13, 15}},       {{16, 16}, {18, 18}},
        {{0, 0}, {8, 0}, {3, 0}}, {{6, 6}, {2, 2}, {10, 10}},
    };
    for (const auto& run : runs) {
        first->startFirstMediaStatics(1000, true, 1);
        for (const Step& s : run) {
            first->updateProxyFetchResult(s.code);
            EXPECT_EQ(first->proxyFetchResult(), s.expect) << s.code;
        }
    }
}

TEST_F(FirstPlayTest, LoginResultAndPortStatesWhileTheMeasurementRuns) {
    NetAddr addr;
    addr.m_ip = 0x0100007F;
    addr.m_tcpPorts = {80, 80, 443};
    addr.m_udpPorts = {5000, 5001};
    first->addNewProxyStatus(addr);  // not started: ignored
    EXPECT_TRUE(first->proxyStatus().empty());
    first->startFirstMediaStatics(1000, true, 1);
    first->addNewProxyStatus(addr);
    ASSERT_EQ(first->proxyStatus().size(), 1u);
    EXPECT_EQ(first->proxyStatus().at(addr.m_ip).tcpPortStatus.size(), 2u);
    EXPECT_EQ(first->proxyStatus().at(addr.m_ip).tcpPortStatus.at(443).status, 101u);
    first->updateProxyPortStatus(addr.m_ip, 8080, 103, 0);  // unknown port
    EXPECT_EQ(first->proxyLoginResult(), 101u);
    first->updateProxyPortStatus(addr.m_ip, 80, 102, 5);
    EXPECT_EQ(first->proxyLoginResult(), 102u);
    first->setProxyLoginResult(false, 1100);
    EXPECT_EQ(first->proxyLoginResult(), 102u);
    first->setProxyTcpLoginTime(1010);
    first->setProxyLoginResult(true, 1200);
    EXPECT_EQ(first->proxyLoginResult(), 0u);
    first->updateProxyPortStatus(addr.m_ip, 443, 104, 0);
    EXPECT_EQ(first->proxyLoginResult(), 0u);  // success sticks
    EXPECT_EQ(first->proxyStatus().at(addr.m_ip).tcpPortStatus.at(443).status, 104u);
    first->setProxyLoginResult(true, 1500);
    EXPECT_TRUE(log.contains("[firstaudio] set first statics.(tcploginspent:190ms 200ms)"));
}

TEST_F(FirstPlayTest, InChannelTimeIsNeverZeroOrNegative) {
    first->startFirstMediaStatics(5000, true, 1);
    EXPECT_EQ(first->getInChannelTime(), 0u);
    first->setLeaveChannelStamp(5000);
    EXPECT_EQ(first->getInChannelTime(), 1u);
    first->setLeaveChannelStamp(4999);
    EXPECT_EQ(first->getInChannelTime(), 1u);
    first->setLeaveChannelStamp(8000);
    EXPECT_EQ(first->getInChannelTime(), 3000u);
}

TEST_F(FirstPlayTest, ReportDueTwentySecondsAfterTheStartOnceAndNamedByTheFirstMediaTable) {
    first->startFirstMediaStatics(1000, true, 1);
    first->setFirstPullLateTime(30);
    first->setFirstPullLateTime(10);
    EXPECT_EQ(first->getFirstAudioPullLateTime(), 30u);
    first->setFirstPullLateTime(45);
    EXPECT_EQ(first->getFirstAudioPullLateTime(), 45u);
    first->setFirstMediaRecvTime(0);  // "not yet"
    first->setFirstMediaRecvTime(1300);
    first->setFirstMediaPlayTime(1400);
    first->onTimeout(20999);  // 19 999 ms
    EXPECT_TRUE(link.paths.empty());
    first->onTimeout(500);  // before the start: a huge difference
    EXPECT_TRUE(link.paths.empty());
    first->onTimeout(21000);
    ASSERT_EQ(link.paths.size(), 1u);
    first->onTimeout(22000);
    first->onLeaveMedia();
    EXPECT_EQ(link.paths.size(), 1u);
    const std::string& p = link.paths[0];
    EXPECT_EQ(p.rfind("/c.gif?act=mobilefirstaccess&time=", 0), 0u);
    for (const char* part :
         {"&appid=7&scene=0&uid=42&ss=0&sid=0&subsid=0&id=0&name=&group=&aid=0&aname=&agroup=", "&rsn=", "&ctype=3",
          "&fpr=6", "&lpr=101", "&sdu=20000", "&ha=0", "&fas=400", "&apl=45", "&pd=100"})
        EXPECT_NE(p.find(part), std::string::npos) << part;
    EXPECT_EQ(p.find("&hdid="), std::string::npos);  // no configuration module
    EXPECT_TRUE(log.contains("mob access stat: /c.gif?act=mobilefirstaccess"));
    EXPECT_TRUE(log.contains("[firstaudio] send first audio statics.(uid:42 sid:0 repseq:"));
    EXPECT_TRUE(log.contains("pulllate:45 firstaudio:400"));
    EXPECT_TRUE(log.contains(" apIp:0.0.0.0 apRtt:0 "));
}

TEST_F(FirstPlayTest, LeavingEarlySendsAtOnceAndRtmpPublishingNever) {
    first->startFirstMediaStatics(1000, true, 1);
    first->setLeaveChannelStamp(6000);
    first->onLeaveMedia();  // reads the real tick: elapsed is whatever it is
    ASSERT_EQ(link.paths.size(), 1u);
    EXPECT_NE(link.paths[0].find("&ha=1&ivu=0&fas=0"), std::string::npos);
    EXPECT_NE(link.paths[0].find("&pd=0"), std::string::npos);
    EXPECT_NE(link.paths[0].find("&ict=5000"), std::string::npos);

    RuntimeStatus rs;
    rs.setPublishMode(2);
    RuntimeStatus::setInstance(&rs);
    first->startFirstMediaStatics(1000, true, 1);
    first->onTimeout(30000);
    first->onLeaveMedia();
    EXPECT_EQ(link.paths.size(), 1u);
}

TEST_F(FirstPlayTest, InnerTransportModeTwoForcesTheResultsInTheObjectToo) {
    ConfigModule config(nullptr);
    config.video()->updateInnerTransMode(2);
    config.abTest();
    ConfigModule::setInstance(&config);
    first->startFirstMediaStatics(1000, true, 1);
    first->updateProxyFetchResult(8);
    first->onTimeout(21000);
    ASSERT_EQ(link.paths.size(), 1u);
    EXPECT_NE(link.paths[0].find("&fpr=0&lpr=208"), std::string::npos);
    EXPECT_NE(link.paths[0].find("&hdid=&temid=&token="), std::string::npos);
    EXPECT_EQ(first->proxyFetchResult(), 0u);
    EXPECT_EQ(first->proxyLoginResult(), 208u);
}

// The report names where the user is, as the link module knows it.
TEST_F(FirstPlayTest, ReportCarriesTheLinkModulesUserLocation) {
    link.userLoc = 31;
    first->startFirstMediaStatics(1000, true, 1);
    first->onTimeout(21000);
    ASSERT_EQ(link.paths.size(), 1u);
    EXPECT_NE(link.paths[0].find("&uloc=31"), std::string::npos) << link.paths[0];
}

// The audio report describes the proxy connection: both channels' server
// ports, which are ready or silent, their ping round trips, the address the
// proxy sees, and the user area.
TEST_F(FirstPlayTest, AudioReportDescribesBothProxyChannels) {
    link.withChannels = true;
    link.tcp.onPingRtt(40, 900);
    link.tcp.setRecvTime(20900);  // TCP heard from 100 ms ago
    link.udp.onPingRtt(60, 900);
    link.udp.setRecvTime(10000);  // UDP silent for 11 s
    first->startFirstMediaStatics(1000, true, 1);
    first->onTimeout(21000);
    ASSERT_EQ(link.paths.size(), 1u);
    const std::string& p = link.paths[0];
    // 209: bit 0 TCP ready, bit 3 UDP without data, bit 4 always set.
    for (const char* part :
         {"&avpip=167772171", "&tp=8000", "&up=9000", "&ls=25", "&ltr=40", "&lur=60", "&ip4=16820416"})
        EXPECT_NE(p.find(part), std::string::npos) << part << " in " << p;
    protocol::media::PAppFirstVideoPlayStatics rec;
    first->assembleLinkStatics(rec.linkStatics, 21000);
    EXPECT_EQ(rec.linkStatics.at(209), 25u);
    EXPECT_EQ(FirstAudioStaticsImp::oriUserArea(), 44u);
}

TEST_F(FirstPlayTest, TheRootResetStartsAFreshMeasurement) {
    first->startFirstMediaStatics(1000, true, 1);
    first->onTimeout(21000);
    EXPECT_TRUE(first->isReportSent());
    StatModuleImp::get()->audio();
    static_cast<AudioStaticsImp*>(StatModuleImp::get()->audio())->resetAudioStatics();
    EXPECT_FALSE(first->isReportSent());
    EXPECT_EQ(first->startStamp(), 0u);
}

TEST_F(FirstPlayTest, StoppingAudioPlayBeforeTheReportWasDueSendsItOnce) {
    auto* root = static_cast<AudioStaticsImp*>(StatModuleImp::get()->audio());
    first->startFirstMediaStatics(TimeUtils::readTick(), true, 1);
    root->resetAudioStatics();
    ASSERT_EQ(link.paths.size(), 1u);
    first->setLeaveChannelStamp(TimeUtils::readTick());
    first->onLeaveMedia();
    root->resetAudioStatics();
    EXPECT_EQ(link.paths.size(), 1u);
}

// The report that goes out when audio play stops on leave says how long the
// member was in the channel: from the start of the measurement to the stop.
TEST_F(FirstPlayTest, TheReportSentOnLeaveCarriesTheTimeInTheChannel) {
    auto* root = static_cast<AudioStaticsImp*>(StatModuleImp::get()->audio());
    first->startFirstMediaStatics(TimeUtils::readTick() - 5000, true, 1);
    root->resetAudioStatics();
    ASSERT_EQ(link.paths.size(), 1u);
    const std::string& p = link.paths[0];
    const size_t at = p.find("&ict=");
    ASSERT_NE(at, std::string::npos) << p;
    EXPECT_GE(std::stoul(p.substr(at + 5)), 5000u) << p;
}

// Audio play also stops and starts again while the member stays in the
// room (an anchor system switch, a change of transport mode): that ends the
// measurement without a report, since nobody left.
TEST_F(FirstPlayTest, StoppingAudioPlayWhileStillJoinedSendsNoReport) {
    auto* root = static_cast<AudioStaticsImp*>(StatModuleImp::get()->audio());
    UserInfo::instance()->setMediaJoined(true);
    first->startFirstMediaStatics(TimeUtils::readTick(), true, 1);
    root->resetAudioStatics();
    EXPECT_TRUE(link.paths.empty());
    EXPECT_EQ(first->startStamp(), 0u);
    EXPECT_FALSE(first->isReportSent());
}

}  // namespace

// Creating the first-audio statistics always says so in the log; an
// instance already there is kept.
TEST(FirstAudioCreate, EveryCreateIsLoggedAndKeepsAnInstanceThere) {
    LogCapture log;
    AudioStaticsImp first;
    EXPECT_EQ(log.count("create First Auido Statics"), 1u);
    FirstAudioStatics* kept = FirstAudioStatics::instance();
    ASSERT_NE(kept, nullptr);
    {
        AudioStaticsImp second;
        EXPECT_EQ(log.count("create First Auido Statics"), 2u);
        EXPECT_EQ(FirstAudioStatics::instance(), kept);
    }
}

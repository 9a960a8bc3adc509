#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/streaminfo/LiveGroupInfo.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/VideoStatSupport.h"
#include "media/transport/statistics/tests/StatTestLink.h"

// The neighbours of the video statistics in one process, with a settable
// clock: a link module that keeps what is sent, play and publish modules
// that keep what they are given, the media engine's side of the events.
namespace video_stat_test {

inline uint32_t g_now = 1000;
inline uint32_t testClock() { return g_now; }

struct Play : PlayModule {
    bool hasSubscribed() const override { return subscribed; }
    void onUplinkLossInfo(uint32_t sent, uint32_t recv, uint32_t) override { uplink.emplace_back(sent, recv); }
    void onDownlinkLossInfo(uint32_t sent, uint32_t recv, uint32_t) override { downlink.emplace_back(sent, recv); }
    void onRecvSpeakerUplinkStatics(uint64_t id, uint32_t sent, uint32_t recv, uint32_t interval) override {
        speakers.emplace_back(id, sent, recv, interval);
    }
    bool isStreamIdSubscribed(uint64_t id) override { return subscribedIds.count(id) != 0; }
    bool checkSubscribedStreamsLossResult(uint32_t& result) override {
        ++lossChecks;
        result = lossResult;
        return appStreams;
    }
    void getVideoStreams(std::vector<VideoStreamStatInfo>& out) override { out = streams; }
    uint32_t getPublisherResolution(uint32_t) override { return (640u << 16) | 360u; }
    uint32_t getPublisherCurBitRate(uint32_t uid) override { return uid * 10; }
    uint32_t regetOneSecondMaxResendTimes() override { return std::exchange(maxResend, 0); }
    std::vector<VideoStreamStatInfo> streams;
    uint32_t maxResend = 0;
    bool subscribed = true;
    std::set<uint64_t> subscribedIds;
    bool appStreams = true;
    uint32_t lossResult = 0;
    int lossChecks = 0;
    std::vector<std::pair<uint32_t, uint32_t>> uplink;
    std::vector<std::pair<uint32_t, uint32_t>> downlink;
    std::vector<std::tuple<uint64_t, uint32_t, uint32_t, uint32_t>> speakers;
};

struct Publish : PublishModule {
    void updateUplinkLossRate(uint32_t sent, uint32_t recv) override {
        updates.emplace_back(sent, recv);
        lossRate = sent == 0 ? 0 : (sent - recv) * 100 / sent;
    }
    uint32_t getUpLinkLossRate() override { return lossRate; }
    uint32_t getUpLinkRtt() override { return 77; }
    uint32_t getUplinkTransportJitter() override { return 12; }
    uint64_t getVideoStreamId() override { return 0xABCDEF; }
    bool isPublishingVideo() override { return publishing; }
    uint32_t getVideoPublishingBitRate() override { return bitRate; }
    uint32_t bitRate = 0;
    void preparVideoSpeakerQualityData(std::map<uint32_t, uint32_t>& common,
                                       protocol::media::PLiveQualityStatistics& record, bool final, uint32_t) override {
        ++prepared;
        lastFinal = final;
        common[7] = 25;
        record.first = {{3, 30}, {11, 4}, {26, 500}};
        record.second = {{1, 9}, {8, 800}, {9, 900}, {10, 1000}, {22, 400000}, {528, 20000}};
        record.text = "phone";
    }
    void getVideoPublishGroupInfo(std::string& name, std::map<std::string, LiveGroupInfo>& groups) override {
        name = "cam";
        LiveGroupInfo a(7, "a-group");
        a.setStreamIds({0xABCDEF});
        LiveGroupInfo b(7, "b-group");  // does not carry the stream
        groups["a"] = a;
        groups["b"] = b;
    }
    bool publishing = true;
    int prepared = 0;
    bool lastFinal = false;
    std::string getVideoStreamKey() override { return "stream-key"; }
    uint32_t lossRate = 0;
    std::vector<std::pair<uint32_t, uint32_t>> updates;
};

struct Engine : ITransEngineExtend {
    PlayModule* playDelegate() override { return &play; }
    PublishModule* publishDelegate() override { return &publish; }
    StatusHandler* statusHandler() override { return nullptr; }
    Play play;
    Publish publish;
};

// Events 1004 as the media engine receives them.
struct Events : ITransEngineCallBack {
    int32_t notify(IMediaEvent* e) override {
        std::lock_guard<std::mutex> g(mu);
        if (e->code == QTransCallZQSdkLinkLossRate::kCode) {
            auto* l = static_cast<QTransCallZQSdkLinkLossRate*>(e);
            linkLoss.push_back({l->linkType, l->direction, l->appId, l->uid, l->uplinkValue, l->lossRate});
        } else if (e->code == QTransCallZQSdkVideoStatToApp::kCode) {
            auto* a = static_cast<QTransCallZQSdkVideoStatToApp*>(e);
            appStats.push_back({a->kind, a->uid, a->stats});
        }
        return 0;
    }
    int32_t invoke(IMediaEvent*) override { return 0; }
    std::vector<std::vector<uint32_t>> loss() {
        std::lock_guard<std::mutex> g(mu);
        return linkLoss;
    }
    struct AppStat {
        uint32_t kind;
        uint32_t uid;
        std::map<uint32_t, uint32_t> stats;
    };
    std::vector<AppStat> app() {
        std::lock_guard<std::mutex> g(mu);
        return appStats;
    }
    std::mutex mu;
    std::vector<std::vector<uint32_t>> linkLoss;
    std::vector<AppStat> appStats;
};

// Installs the neighbours for a test's lifetime.
struct Env {
    Env() {
        UserInfo::create();
        UserInfo::instance()->setUid(42);
        AppIdInfo::create();
        AppIdInfo::instance()->setAppId(7);
        LinkModule::setInstance(&link);
        BridgeModule::create(nullptr, &events);
        ITransEngineExtend::setInstance(&engine);
        MediaChatState::setInstance(&chat);
        g_now = 1000;
        video_stat::setClock(&testClock);
    }
    ~Env() {
        video_stat::setClock(nullptr);
        MediaChatState::setInstance(nullptr);
        ITransEngineExtend::setInstance(nullptr);
        BridgeModule::release();
        LinkModule::setInstance(nullptr);
        AppIdInfo::release();
        UserInfo::release();
    }
    void uploading(bool on) { chat.setMediaUploading(false, on); }

    StatTestLink link;
    Events events;
    Engine engine;
    MediaChatState chat;
};

}  // namespace video_stat_test

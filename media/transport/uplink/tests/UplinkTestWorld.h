#pragma once

// The surroundings of the uplink in its unit tests: identity, ticks and the
// real configuration registry; the real bridge posting into a recording
// media-engine callback; a link module that keeps every message it is
// asked to send (as packet bytes) and can be told whether the UDP proxy
// link is ready; statistics whose uplink loss figures a test sets.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/AudioConfig.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/VideoConfig.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"

namespace uplink_test {

struct Sent {
    uint32_t uri = 0;
    bool flag = false;     // the send's force / UDP argument
    bool gateway = false;  // routed to the stream-manager gateway
    std::string packet;    // header and body
    std::string body() const { return packet.size() >= 10 ? packet.substr(10) : std::string(); }
};

struct PingStats : public AvpLinkStaticsGeneral {
    uint32_t pingRtt = 0;
    uint32_t getPingRtt() const override { return pingRtt; }
};

struct RecordingLinks : public LinkModule {
    std::mutex mu;
    std::vector<Sent> sent;
    bool udpReady = true;
    bool tcpReady = true;
    PingStats stats;

    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg, bool flag) override {
        std::string p = mediaCore::Sender::protoToString(uri, msg);
        std::lock_guard<std::mutex> g(mu);
        sent.push_back({uri, flag, false, p});
        return static_cast<uint32_t>(p.size());
    }
    bool sendMsg2SmGateWay(uint32_t uri, const mediaSox::Marshallable& msg, bool force) override {
        std::lock_guard<std::mutex> g(mu);
        sent.push_back({uri, force, true, mediaCore::Sender::protoToString(uri, msg)});
        return true;
    }
    bool isAvpLinkReady(uint32_t channel) override { return channel == 1 ? udpReady : tcpReady; }
    AvpLinkStaticsGeneral* avpLinkStaticsGeneral() override { return &stats; }

    std::vector<Sent> of(uint32_t uri) {
        std::lock_guard<std::mutex> g(mu);
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.uri == uri) out.push_back(s);
        return out;
    }
    size_t count(uint32_t uri) { return of(uri).size(); }
    void clear() {
        std::lock_guard<std::mutex> g(mu);
        sent.clear();
    }
};

// What the media engine was told.
struct Engine : public ITransEngineCallBack {
    std::mutex mu;
    std::vector<std::pair<uint32_t, std::string>> events;  // code, text
    std::vector<std::string> broadcasts;                   // packets of event 1003

    int32_t invoke(IMediaEvent*) override { return 0; }
    int32_t notify(IMediaEvent* e) override {
        std::string text;
        switch (e->code) {
            case 2001: {
                auto* m = static_cast<QTransCallZQSdkLivePublishStatus*>(e);
                text = m->streamName + " " + std::to_string(m->status);
                break;
            }
            case 2103:
                text = std::to_string(static_cast<QTransCallZQSdkAppMsgDataFailedStatus*>(e)->status);
                break;
            case 2111:
                text = std::to_string(static_cast<QTransCallZQSdkSendAudioExtraInfoFailedStatus*>(e)->status);
                break;
            case 2204: {
                auto* m = static_cast<QTransCallZQSdkNetworkQuality*>(e);
                text = m->uid + " " + std::to_string(m->txQuality) + " " + std::to_string(m->rxQuality);
                break;
            }
            case 1003: {
                auto* m = static_cast<QTransCallZQSdkSignalBroadcast*>(e);
                text = std::to_string(m->value1);
                std::lock_guard<std::mutex> g(mu);
                broadcasts.push_back(m->data);
                break;
            }
            case 1024: {
                auto* m = static_cast<QTransCallZQSdkEncodeParams*>(e);
                text = std::to_string(m->value1) + " " + std::to_string(m->value2);
                break;
            }
            case 1044: {
                auto* m = static_cast<QTransCallZQSdkForwardStatus*>(e);
                text = std::to_string(m->value1) + " " + std::to_string(m->value2) + " " + std::to_string(m->value3) +
                       " " + std::to_string(m->value4);
                break;
            }
            default:
                break;
        }
        std::lock_guard<std::mutex> g(mu);
        events.emplace_back(e->code, text);
        return 0;
    }
    std::vector<std::string> of(uint32_t code) {
        std::lock_guard<std::mutex> g(mu);
        std::vector<std::string> out;
        for (const auto& [c, t] : events)
            if (c == code) out.push_back(t);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mu);
        events.clear();
        broadcasts.clear();
    }
};

struct LossAnalyzer : public AudioULLossAnalyzer {
    uint32_t lossRun = 0;
    uint32_t maxRtt = 10;
    uint32_t getMaxContLoss1Min(uint32_t) override { return lossRun; }
    uint32_t getMaxRtt1Min(uint32_t) override { return maxRtt; }
};
struct AudioStats : public AudioStatics {
    LossAnalyzer loss;
    AudioULLossAnalyzer* getAudioULLossAnalyzer() override { return &loss; }
};
struct Stats : public StatModule {
    AudioStats audioStats;
    AudioStatics* audio() override { return &audioStats; }
};

struct Logs : public ILoggerCallback {
    std::mutex mu;
    std::vector<std::string> lines;
    void mediaLog(unsigned int, const char* line) override {
        std::lock_guard<std::mutex> g(mu);
        lines.emplace_back(line);
    }
    bool has(const std::string& text) {
        std::lock_guard<std::mutex> g(mu);
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    size_t count(const std::string& text) {
        std::lock_guard<std::mutex> g(mu);
        size_t n = 0;
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }
};

struct World {
    static constexpr uint32_t kUid = 1000;
    static constexpr uint32_t kAppId = 77;
    static constexpr uint32_t kSid = 44;
    static constexpr uint32_t kSubSid = 5;

    Logs logs;
    RecordingLinks links;
    Engine engine;
    BridgeModule bridge{nullptr, &engine};
    Stats stats;
    AudioGlobalStatics globalStats;
    ConfigModule config{nullptr};
    RuntimeStatus runtime;
    MediaChatState chat;

    World() {
        Logger::m_instance.setLoggerCallback(&logs);
        TimeUtils::create();
        TimeUtils::instance()->getTickCount();
        UserInfo::create();
        AppIdInfo::create();
        UserInfo::instance()->setUid(kUid);
        UserInfo::instance()->setSid(kSid);
        UserInfo::instance()->setSubSid(kSubSid);
        UserInfo::instance()->setMediaJoined(true);
        UserInfo::instance()->setInAnchorSys(true);
        AppIdInfo::instance()->setAppId(kAppId);
        LinkModule::setInstance(&links);
        BridgeModule::setInstance(&bridge);
        StatModule::setInstance(&stats);
        AudioGlobalStatics::setInstance(&globalStats);
        ConfigModule::setInstance(&config);
        RuntimeStatus::setInstance(&runtime);
        MediaChatState::setInstance(&chat);
    }
    ~World() {
        Logger::m_instance.setLoggerCallback(nullptr);
        LinkModule::setInstance(nullptr);
        BridgeModule::setInstance(nullptr);
        StatModule::setInstance(nullptr);
        AudioGlobalStatics::setInstance(nullptr);
        ConfigModule::setInstance(nullptr);
        RuntimeStatus::setInstance(nullptr);
        MediaChatState::setInstance(nullptr);
        AppIdInfo::release();
        UserInfo::release();
        TimeUtils::release();
    }
    void audioKeys(const std::map<uint32_t, uint32_t>& keys) { config.audio()->onLiveAudioConfig(keys); }
    void videoKeys(const std::map<uint32_t, uint32_t>& keys) { config.onLiveSetNimboConfig(3, keys); }
    LossAnalyzer& loss() { return stats.audioStats.loss; }
};

}  // namespace uplink_test

#pragma once

// Play, publish and link modules for the engine tests that record every
// call as "<module>.<operation> <values>" (with the calling thread), so a
// test states what a request must cause. Installed through the modules'
// factories before the engine starts.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "media/transport/extend/handle/RequestMsgs.h"

namespace rec {

struct Call {
    std::string text;
    std::thread::id thread;
};

class Journal {
public:
    static Journal& get() {
        static Journal j;
        return j;
    }
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        std::lock_guard<std::mutex> g(m_mutex);
        m_calls.push_back({buf, std::this_thread::get_id()});
    }
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_calls;
    }
    bool has(const std::string& prefix) const { return find(prefix) != nullptr; }
    size_t count(const std::string& prefix) const {
        std::lock_guard<std::mutex> g(m_mutex);
        size_t n = 0;
        for (const auto& c : m_calls)
            if (c.text.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // The first call starting with prefix, copied; null when none.
    std::unique_ptr<Call> find(const std::string& prefix) const {
        std::lock_guard<std::mutex> g(m_mutex);
        for (const auto& c : m_calls)
            if (c.text.rfind(prefix, 0) == 0) return std::make_unique<Call>(c);
        return nullptr;
    }
    // The calls starting with any of the module prefixes, in order.
    std::vector<std::string> texts(const std::string& prefix) const {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<std::string> out;
        for (const auto& c : m_calls)
            if (c.text.rfind(prefix, 0) == 0) out.push_back(c.text);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_calls.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

inline Journal& J() { return Journal::get(); }

inline std::string keys(const ConfigChangeMap& m) {
    std::string s;
    for (const auto& [k, v] : m) s += (s.empty() ? "" : ",") + std::to_string(k);
    return "{" + s + "}";
}

struct Play : public PlayModule {
    using PlayModule::PlayModule;
    void onTransRun(uint32_t) override {
        std::function<void()> once;
        {
            std::lock_guard<std::mutex> g(m_threadMutex);
            m_transThread = std::this_thread::get_id();
            once.swap(m_onNextPass);
        }
        if (once) once();
    }
    // Whether the engine is still the one the process names while its
    // transport thread ends (asked of the engine's rows; the module rows have
    // no engine).
    void onTransStop() override {
        if (engineNamed) J().add("play.onTransStop %s", engineNamed() ? "named" : "gone");
    }
    static inline bool (*engineNamed)() = nullptr;
    // Runs f once, in the next transport pass.
    void onNextPass(std::function<void()> f) {
        std::lock_guard<std::mutex> g(m_threadMutex);
        m_onNextPass = std::move(f);
    }
    void onTimeout(uint32_t, uint32_t) override {
        std::function<void()> once;
        {
            std::lock_guard<std::mutex> g(m_threadMutex);
            once.swap(m_onNextTick);
        }
        if (once) once();
    }
    // Runs f once, inside the engine's next one-second tick.
    void onNextTick(std::function<void()> f) {
        std::lock_guard<std::mutex> g(m_threadMutex);
        m_onNextTick = std::move(f);
    }
    // The thread of the last transport pass.
    std::thread::id transThread() const {
        std::lock_guard<std::mutex> g(m_threadMutex);
        return m_transThread;
    }
    void onJoinMedia() override { J().add("play.onJoinMedia"); }
    void onLeaveMedia() override { J().add("play.onLeaveMedia"); }
    void switchDecoderType() override { J().add("play.switchDecoderType"); }
    void onMediaDelete() override { J().add("play.onMediaDelete"); }
    void prepareReopen() override { J().add("play.prepareReopen"); }
    void onNetworkTypeChange() override { J().add("play.onNetworkTypeChange"); }
    void resetVideoFastAccessHandler() override { J().add("play.resetVideoFastAccessHandler"); }
    void onCheckThreadJoinChanged(bool on) override { J().add("play.onCheckThreadJoinChanged %d", on); }
    void switchInnerTransMode(uint32_t mode, bool reconnect, bool flag) override {
        J().add("play.switchInnerTransMode %u %d %d", mode, reconnect, flag);
    }
    void onFastPlayModeChannge() override { J().add("play.onFastPlayModeChannge"); }
    void onSwitchAppLowLate(bool on) override { J().add("play.onSwitchAppLowLate %d", on); }
    void removeSubscribe(bool all) override { J().add("play.removeSubscribe %d", all); }
    void onMuteAudio(bool mute, bool fromApp) override { J().add("play.onMuteAudio %d %d", mute, fromApp); }
    void onSetDecodeDelay(uint32_t appId, uint32_t ms) override { J().add("play.onSetDecodeDelay %u %u", appId, ms); }
    void onAppMuteAudioByUid(uint32_t uid, bool m) override { J().add("play.onAppMuteAudioByUid %u %d", uid, m); }
    void onAppMuteAudioByStringUid(std::string& s, bool m) override {
        J().add("play.onAppMuteAudioByStringUid %s %d", s.c_str(), m);
    }
    void onAppMuteAllAudio(bool m) override { J().add("play.onAppMuteAllAudio %d", m); }
    void onPullOneAudioFrame(uint32_t uid, bool flag, uint32_t param, bool& accelerate, double,
                             AVframe& frame) override {
        J().add("play.onPullOneAudioFrame %u %d %u", uid, flag, param);
        frame.payloadLen = 7;
        accelerate = true;
    }
    void setSubscribeInfo(QLiveStreamMap& as, QLiveGroupMap& ag, QLiveStreamMap& us, QLiveGroupMap& ug) override {
        J().add("play.setSubscribeInfo %zu %zu %zu %zu", as.size(), ag.size(), us.size(), ug.size());
    }
    void onJoinChannel(bool join, std::string& c) override { J().add("play.onJoinChannel %d %s", join, c.c_str()); }
    void queryChannelStreams(std::string& c, uint64_t app, uint64_t uid) override {
        J().add("play.queryChannelStreams %s %llu %llu", c.c_str(), static_cast<unsigned long long>(app),
                static_cast<unsigned long long>(uid));
    }
    void updateChannelUidMap(std::map<std::string, std::map<uint32_t, std::string>>& m) override {
        J().add("play.updateChannelUidMap %zu", m.size());
    }
    void notifrIvoduRenderEvent(std::vector<VideoRenderNotify>& n) override {
        J().add("play.notifrIvoduRenderEvent %zu", n.size());
    }
    void getAllGroupKeys(std::set<std::string>& keys) override { keys.insert("g1"); }
    void onAudioConfigChange(const ConfigChangeMap& c) override { J().add("play.audio %s", keys(c).c_str()); }
    void onVideoConfigChange(const ConfigChangeMap& c) override { J().add("play.video %s", keys(c).c_str()); }

private:
    mutable std::mutex m_threadMutex;
    std::thread::id m_transThread;
    std::function<void()> m_onNextPass;
    std::function<void()> m_onNextTick;
};

struct Publish : public PublishModule {
    using PublishModule::PublishModule;
    void init() override { J().add("publish.init"); }
    void onLiveStartAudioPublish(QLiveStartAudioPublish* r) override {
        J().add("publish.onLiveStartAudioPublish %s %zu %zu", r->streamName.c_str(), r->groups.size(),
                r->configs.size());
    }
    void startPublishVideoInLive(QLiveStartVideoPublish* r) override {
        J().add("publish.startPublishVideoInLive %s", r->streamName.c_str());
    }
    void stopPublishAudioInLive() override { J().add("publish.stopPublishAudioInLive"); }
    void stopPublishVideoInLive() override { J().add("publish.stopPublishVideoInLive"); }
    void setPublishConfig(uint32_t app, const std::string& s, std::map<uint32_t, uint32_t>& c) override {
        J().add("publish.setPublishConfig %u %s %zu", app, s.c_str(), c.size());
    }
    void onLiveStartPublish(QLiveStartPublish* r) override {
        J().add("publish.onLiveStartPublish %s %zu", r->channelid.c_str(), r->m_streams.size());
    }
    void onLiveStopPublish(QLiveStopPublish* r) override {
        J().add("publish.onLiveStopPublish %zu", r->streamNames.size());
    }
    void onAudioUploadData(QAudioUploadData* r) override { J().add("publish.onAudioUploadData %u", r->length); }
    void sendPacketInfo(QVideoUploadData* r) override { J().add("publish.sendPacketInfo %u", r->length); }
    void checkAudioFlowMode() override { J().add("publish.checkAudioFlowMode"); }
    void enableVad(bool on) override { J().add("publish.enableVad %d", on); }
    void updatePublishStreamUrl(std::set<std::string>& u) override {
        J().add("publish.updatePublishStreamUrl %zu", u.size());
    }
    void updateTranscodingParams(std::map<std::string, TranscodingParams>& p) override {
        J().add("publish.updateTranscodingParams %zu", p.size());
    }
    void updateOtherStreams(QLiveStreamMap& s) override { J().add("publish.updateOtherStreams %zu", s.size()); }
    void sendUserAppMsgData(std::string& d, const std::set<std::string>& g) override {
        J().add("publish.sendUserAppMsgData %zu %zu", d.size(), g.size());
    }
    void sendAudioExtraInfo(std::string& d) override { J().add("publish.sendAudioExtraInfo %zu", d.size()); }
    void onJoinMedia() override { J().add("publish.onJoinMedia"); }
    void onLeaveMedia() override { J().add("publish.onLeaveMedia"); }
    void onAppConfigUpdate(uint32_t k, uint32_t v) override { J().add("publish.onAppConfigUpdate %u %u", k, v); }
    void onAppReqBrocastMetadata() override { J().add("publish.onAppReqBrocastMetadata"); }
    void onUpdateEncoderInfo(QUpdateEncoderInfo* r) override { J().add("publish.onUpdateEncoderInfo %u", r->bitRate); }
    void onNotifyRtmpStream(uint32_t app, uint32_t on, std::map<std::string, std::string>& p) override {
        std::string entries;
        for (const auto& [k, v] : p) entries += " " + k + "=" + v;
        J().add("publish.onNotifyRtmpStream %u %u %zu%s", app, on, p.size(), entries.c_str());
    }
    void sendStopPublish() override { J().add("publish.sendStopPublish"); }
    void onTcpPing(uint32_t rtt) override { J().add("publish.onTcpPing %u", rtt); }
    void addSendFlow(uint32_t bytes, uint32_t tick, bool audio) override {
        J().add("publish.addSendFlow %u %u %d", bytes, tick, audio);
    }
    void sendStartPublish() override { J().add("publish.sendStartPublish"); }
    uint32_t getInitialBitRate(uint32_t start, uint32_t requested) override { return start * 1000 + requested; }
    bool sendAudioFilePlayerInfo(int ms) override {
        J().add("publish.sendAudioFilePlayerInfo %d", ms);
        return true;
    }
    void onAudioConfigChange(const ConfigChangeMap& c) override { J().add("publish.audio %s", keys(c).c_str()); }
    void onVideoConfigChange(const ConfigChangeMap& c) override { J().add("publish.video %s", keys(c).c_str()); }
};

struct Link : public LinkModule {
    using LinkModule::LinkModule;
    // What of the engine is still there when the links go.
    ~Link() override {
        ITransEngineExtend* e = ITransEngineExtend::instance();
        J().add("link.released, play %s", e != nullptr && e->playDelegate() != nullptr ? "kept" : "gone");
    }
    void startApLink() override { J().add("link.startApLink"); }
    void onJoinMedia() override { J().add("link.onJoinMedia"); }
    void onLeaveMedia() override { J().add("link.onLeaveMedia"); }
    void switchArea(uint32_t a) override { J().add("link.switchArea %u", a); }
    void setAvpToken(const std::string& t, const std::string& e) override {
        J().add("link.setAvpToken %s %s", t.c_str(), e.c_str());
    }
    void checkIfNeedToFetchAvpProxyInVipMode() override { J().add("link.checkIfNeedToFetchAvpProxyInVipMode"); }
    void onProxyFetchedUsingHttps(const std::string& url, const std::string& body, uint32_t status,
                                  int32_t err) override {
        J().add("link.onProxyFetchedUsingHttps %s %s %u %d", url.c_str(), body.c_str(), status, err);
    }
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg, bool udp) override {
        const auto* t = dynamic_cast<const protocol::media::PLiveUpdateToken*>(&msg);
        J().add("link.sendMsg2Avp %u %d %s", uri, udp, t != nullptr ? t->token.c_str() : "?");
        return 1;
    }
    bool sendMsg2Vg(uint32_t uri, const mediaSox::Marshallable& msg, bool force) override {
        const auto* r = dynamic_cast<const protocol::media::PSCI_RouteRequest*>(&msg);
        J().add("link.sendMsg2Vg %u %d %s %s", uri, force, r != nullptr ? r->serverName.c_str() : "?",
                r != nullptr ? r->funcName.c_str() : "?");
        return true;
    }
    void closeAvpLink() override { J().add("link.closeAvpLink"); }
    void openAvpLink() override { J().add("link.openAvpLink"); }
    void stopAvpLinkManager() override { J().add("link.stopAvpLinkManager"); }
    void startAvpLinkManager() override { J().add("link.startAvpLinkManager"); }
    void onVideoConfigChange(const ConfigChangeMap& c) override { J().add("link.video %s", keys(c).c_str()); }
    void onGlobalConfigChange(const ConfigChangeMap& c) override { J().add("link.global %s", keys(c).c_str()); }
};

inline void install() {
    PlayModule::setFactory([](IPlayModuleCallback* cb) -> PlayModule* { return new Play(cb); });
    PublishModule::setFactory([](IPublishModuleCallback* cb) -> PublishModule* { return new Publish(cb); });
    LinkModule::setFactory([](ILinkProtocolHandler* h) -> LinkModule* { return new Link(h); });
}

inline void uninstall() {
    PlayModule::setFactory(nullptr);
    PublishModule::setFactory(nullptr);
    LinkModule::setFactory(nullptr);
}

}  // namespace rec

#include "media/transport/statistics/AudioDLStaticsMgrImp.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/links/base/LinkBaseStatics.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/SystemStateMonitor.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/statistics/StatPlaySide.h"
#include "media/transport/config/AudioConfig.h"
#include "media/transport/statistics/AudioFlowStatics.h"

namespace {

const char* const kTag = "[audioStatics]";

uint32_t tickNow() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}

bool localAudioMuted() {
    ConfigModule* c = ConfigModule::instance();
    AudioConfig* a = c != nullptr ? c->audio() : nullptr;
    return a != nullptr && a->isAudioMute();
}

// The play module leaves this speaker's voice out of the playout.
bool speakerIgnored(uint32_t uid) {
    PlayModule* play = stat_play::playModule();
    return play != nullptr && play->isIgnoreSpeakerVoice(uid);
}

bool proxyAddressMissing() {
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* g = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    return g != nullptr && g->isNoProxyAddr();
}

uint32_t myUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}

bool cdnProxyMode() {
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* v = c != nullptr ? c->video() : nullptr;
    return v != nullptr && v->isCdnProxyMode();
}

// now - stamp has reached period and the stamp is not ahead of now.
bool elapsed(uint32_t now, uint32_t stamp, uint32_t period) {
    const uint32_t d = now - stamp;
    return d >= period && d < 0x7FFFFFFFu;
}

// part / whole scaled, truncated in single precision as the reports expect.
uint32_t ratio(uint32_t part, uint32_t whole, float scale) {
    return whole == 0 ? 0 : static_cast<uint32_t>(static_cast<float>(part) / static_cast<float>(whole) * scale);
}

bool lowLatency() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isEnableLowLatency();
}

}  // namespace

AudioDLStaticsImp::AudioDLStaticsImp(uint32_t uid) : m_uid(uid), m_readyStamp(tickNow()), m_lastPlayStamp(tickNow()) {}

void AudioDLStaticsImp::onMuteAudio(bool mute, bool fromApp) {
    Logger::m_instance.logger(2, "%s meet %s audio mute event.(%s)", kTag, fromApp ? "app" : "interrupt",
                              mute ? "mute" : "unmute");
    m_mutedOnce = true;
    // Unmuted: a grace period before the next no-audio check.
    if (!localAudioMuted()) m_readyStamp = tickNow();
}

void AudioDLStaticsImp::onAppBackground(bool background) {
    Logger::m_instance.logger(2, "%s meet app backgroud event.(->%hhu)", kTag, static_cast<unsigned char>(background));
    if (background) m_backgroundOnce = true;
    m_inBackground = background;
}

void AudioDLStaticsImp::addTotalAudioRttValue(uint32_t rtt) {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_transRtt.add(rtt, 0);
    // Through a CDN the round trip is not the publisher's: the sync leaves it out.
    if (!cdnProxyMode()) m_syncTransRtt.add(rtt, 0);
}

uint32_t AudioDLStaticsImp::getTotalTransRtt() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return m_transRtt.getAverage(0);
}

void AudioDLStaticsImp::addAudioError(uint32_t code) {
    size_t total = 0;
    {
        std::lock_guard<std::recursive_mutex> g(m_errorLock);
        m_errors.push_back(code);
        total = m_errors.size();
    }
    Logger::m_instance.logger(3, "%s%s Find new audio error.(speaker:%u error:%u %s total:%u)", kTag,
                              lowLatency() ? "[lowLatencyMode]" : "", m_uid, code,
                              AudioErrorStatics::parseAudioErrorName(code), static_cast<uint32_t>(total));
}

std::vector<uint32_t> AudioDLStaticsImp::errors() {
    std::lock_guard<std::recursive_mutex> g(m_errorLock);
    return m_errors;
}

void AudioDLStaticsImp::speakerNotifySpeaking(uint32_t now, uint32_t subSid, uint32_t seqnum, uint32_t clientType,
                                              uint32_t upLoss, uint32_t dnLoss, uint32_t rtt) {
    m_clientType = clientType;
    if (now - m_readyStamp.load() <= 9999) {
        Logger::m_instance.logger(2, "%s Not ready to check no audio.(speaker:%u subsid:%u clienttype:%u)", kTag, m_uid,
                                  subSid, clientType);
        return;
    }
    ++m_speakingCount;
    m_speakerUpLoss = upLoss;
    m_speakerDnLoss = dnLoss;
    m_speakerRtt = rtt;
    // Only with both modules present can the notice be put down to a local
    // mute or an ignored voice; otherwise the silence is checked.
    const bool modules = ConfigModule::instance() != nullptr && stat_play::playModule() != nullptr;
    if (modules && (localAudioMuted() || speakerIgnored(m_uid))) {
        Logger::m_instance.logger(2, "%s Not check no audio,since mute or ignored.(speaker:%u subsid:%u clienttype:%u)",
                                  kTag, m_uid, subSid, clientType);
        return;
    }
    checkNoAudio(now, subSid, seqnum, clientType, 10, true);
}

void AudioDLStaticsImp::onRecvUserMsgData(const std::map<uint16_t, uint32_t>& meta) {
    onRecvUserMsgData(meta, tickNow());
}

void AudioDLStaticsImp::onRecvUserMsgData(const std::map<uint16_t, uint32_t>& meta, uint32_t now) {
    auto value = [&](uint16_t k, uint32_t def) {
        auto it = meta.find(k);
        return it == meta.end() ? def : it->second;
    };
    m_speakerUpLoss = value(1, m_speakerUpLoss.load());
    m_speakerDnLoss = value(2, m_speakerDnLoss.load());
    m_speakerRtt = value(3, m_speakerRtt.load());
    m_clientType = value(4, m_clientType.load());
    const uint32_t subSid = value(7, 0), seqnum = value(5, 0);
    const bool canSpeak = value(9, 0) != 0;
    if (now - m_readyStamp.load() <= 9999) {
        Logger::m_instance.logger(2, "%s Not ready to check no audio.(speaker:%u subsid:%u clienttype:%u)", kTag, m_uid,
                                  subSid, m_clientType.load());
        return;
    }
    ++m_userDataCount;
    if (localAudioMuted() || speakerIgnored(m_uid)) {
        if (m_userDataCount % 5 == 0)
            Logger::m_instance.logger(
                2, "%s Not check no audio,since mute or ignored.(speaker:%u subsid:%u clienttype:%u)", kTag, m_uid,
                subSid, m_clientType.load());
        return;
    }
    // The speaker's own data names whether he may speak; its lines say so,
    // the no-audio one every 10th time, the speaking one every 20th.
    const uint32_t count = m_userDataCount;
    const uint32_t silence = now - m_lastPlayStamp.load();
    const uint32_t clientType = m_clientType.load();
    if (silence >= 20000) {
        if (count % 10 == 0)
            Logger::m_instance.logger(3,
                                      "%s speaker is speaking, but me no audio.(speaker:%u bcanSpeak:%hhu subsid:%u "
                                      "seqnum:%u noaudiotime:%u clienttype:%u)",
                                      kTag, m_uid, static_cast<unsigned char>(canSpeak), subSid, seqnum, silence,
                                      clientType);
        ++m_noAudioCount;
        addAudioError(0);
        m_lastPlayStamp = now;
    } else if (count % 20 == 0) {
        Logger::m_instance.logger(
            2,
            "%s speaker is speaking.(speaker:%u bCanSpeak:%hhu subsid:%u seqnum:%u clienttype:%u) "
            "(noaudio:%u notifytime:%u noaudiotime:%u)",
            kTag, m_uid, static_cast<unsigned char>(canSpeak), subSid, seqnum, clientType, m_noAudioCount, count,
            silence);
    }
}

void AudioDLStaticsImp::checkNoAudio(uint32_t now, uint32_t subSid, uint32_t seqnum, uint32_t clientType,
                                     uint32_t every, bool speaking) {
    const uint32_t count = speaking ? m_speakingCount : m_userDataCount;
    const uint32_t silence = now - m_lastPlayStamp.load();
    if (silence >= 20000) {
        if (count % every == 0)
            Logger::m_instance.logger(3,
                                      "%s speaker is speaking,but me no audio.(speaker:%u subsid:%u seqnum:%u "
                                      "noaudiotime:%u clienttype:%u)",
                                      kTag, m_uid, subSid, seqnum, silence, clientType);
        ++m_noAudioCount;
        addAudioError(0);
        m_lastPlayStamp = now;
    } else if (count % every == 0) {
        Logger::m_instance.logger(
            2,
            "%s speaker is speaking.(speaker:%u subsid:%u seqnum:%u clienttype:%u)(noaudio:%u notifytime:%u noaudiotime:%u)",
            kTag, m_uid, subSid, seqnum, clientType, m_noAudioCount, count, silence);
    }
}

AudioDLStaticsMgrImp* AudioDLStaticsMgrImp::get() { return dynamic_cast<AudioDLStaticsMgrImp*>(instance()); }

AudioDLStaticsMgrImp::~AudioDLStaticsMgrImp() {
    std::unique_lock<std::shared_mutex> g(m_lock);
    m_speakers.clear();
}

void AudioDLStaticsMgrImp::createAudioUser(uint32_t uid) {
    std::unique_lock<std::shared_mutex> g(m_lock);
    if (m_speakers.count(uid) != 0) return;
    m_speakers.emplace(uid, comptr<AudioDLStaticsImp>(new AudioDLStaticsImp(uid)));
}

void AudioDLStaticsMgrImp::removeAudioUser(uint32_t uid) {
    std::unique_lock<std::shared_mutex> g(m_lock);
    m_speakers.erase(uid);
}

void AudioDLStaticsMgrImp::resetAudioDLStaticsMgr() {
    std::unique_lock<std::shared_mutex> g(m_lock);
    m_speakers.clear();
}

comptr<AudioDLStaticsImp> AudioDLStaticsMgrImp::getDLStaticsRef(uint32_t uid) {
    std::shared_lock<std::shared_mutex> g(m_lock);
    auto it = m_speakers.find(uid);
    return it == m_speakers.end() ? comptr<AudioDLStaticsImp>() : it->second;
}

AudioDLStatics* AudioDLStaticsMgrImp::getDLStatics(uint32_t uid) {
    comptr<AudioDLStaticsImp> s = getDLStaticsRef(uid);
    if (!s) return nullptr;
    s->addRef();  // the caller's reference, given back by its release()
    return s.get();
}

comptr<AudioDLStaticsImp> AudioDLStaticsMgrImp::getFirstDLStatics() {
    std::shared_lock<std::shared_mutex> g(m_lock);
    return m_speakers.empty() ? comptr<AudioDLStaticsImp>() : m_speakers.begin()->second;
}

void AudioDLStaticsMgrImp::getAllAudioDLStatics(Map& out) {
    std::shared_lock<std::shared_mutex> g(m_lock);
    out = m_speakers;
}

void AudioDLStaticsMgrImp::onTimeout(uint32_t tick, uint32_t now) {
    forEach([&](AudioDLStaticsImp& s) { s.onTimeout(tick, now); });
}

void AudioDLStaticsMgrImp::onMuteAudio(bool mute, bool fromApp) {
    forEach([&](AudioDLStaticsImp& s) { s.onMuteAudio(mute, fromApp); });
}

void AudioDLStaticsMgrImp::onAppBackground(bool background) {
    forEach([&](AudioDLStaticsImp& s) { s.onAppBackground(background); });
}

void AudioDLStaticsMgrImp::onAudioDiagnose(int32_t kind) {
    forEach([kind](AudioDLStaticsImp& s) { s.onAudioDiagnose(kind); });
}

void AudioDLStaticsMgrImp::onNotifyAutoLowlateChanged() {
    forEach([&](AudioDLStaticsImp& s) { s.onNotifyAutoLowlateChanged(); });
}

// ---- feeders that need the statistics lock ----

void AudioDLStaticsImp::addRawFramesRecvCount(bool active) {
    add(active ? m_sec.rawActive : m_sec.rawInactive, 1);
    m_frameRecvPerSec.add(1);
}

void AudioDLStaticsImp::addAccelerateUs(uint32_t us) {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_accelerateUsSec += us;
}

void AudioDLStaticsImp::addAccelerateDuration(uint32_t ms) {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_accelerateMs += ms;
}

void AudioDLStaticsImp::addContLossCnt(uint32_t run) {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_lossRuns.push_back(run);
}

void AudioDLStaticsImp::onAudioPlay(uint32_t captureStamp, uint32_t recvTime, uint32_t playTime) {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    const uint32_t capToPlay = playTime - captureStamp;
    m_capToPlaySum += capToPlay;
    ++m_capToPlayCount;
    m_capToPlayMax = std::max(m_capToPlayMax, capToPlay);
    m_capToPlayMin = std::min(m_capToPlayMin, capToPlay);
    m_capToPlay[captureStamp] = playTime;
    const uint32_t held = playTime - recvTime;
    if (held <= 599999) m_playDelays.push_back(held);
}

void AudioDLStaticsImp::onNewRecvJitter(uint32_t j) {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    if (m_minJitter == 0 || m_minJitter > j) m_minJitter = j;
    if (m_maxJitter == 0 || m_maxJitter < j) m_maxJitter = j;
    m_jitterAvg.add(j, 0);
}

void AudioDLStaticsImp::addAudioDecodedDelay(uint32_t ms) {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_decodeSum += ms;
    ++m_decodeCount;
    m_decodeMax = std::max(m_decodeMax, ms);
    m_decodeMin = std::min(m_decodeMin, ms);
    if (ms >= 20) ++m_slowDecode;
}

void AudioDLStaticsImp::setAudioPendingCnt(uint32_t n) {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_maxPending = std::max(m_maxPending, n);
}

void AudioDLStaticsImp::updateMaxPlayerBuffer(uint32_t n) {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_maxPlayerBuffer = std::max(m_maxPlayerBuffer, n);
}

void AudioDLStaticsImp::addAudioRecvPacketStatics(uint32_t payloadSize) {
    ++m_win.packets;
    ++m_5min.packets;
    if (payloadSize != 0)
        ++m_win.withPayload;
    else
        ++m_win.withoutPayload;
    m_payloadBytes += payloadSize;
}

void AudioDLStaticsImp::setMaxRecvAudioSeqnum(uint32_t seq) {
    m_maxSeq = seq;
    if (m_firstSeq == 0 || seq == 0) m_firstSeq = seq;
}

// ---- take-and-clear readings ----

uint32_t AudioDLStaticsImp::rgetPlayDelay() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    const uint32_t avg = m_capToPlayCount == 0 ? 0 : static_cast<uint32_t>(m_capToPlaySum / m_capToPlayCount);
    m_capToPlaySum = 0;
    m_capToPlayCount = 0;
    m_capToPlayMax = 0;
    m_capToPlayMin = 0xFFFFFFFF;
    return avg;
}

void AudioDLStaticsImp::getCaptoPlayStamps(std::map<uint32_t, uint32_t>& out) {
    std::map<uint32_t, uint32_t> empty;
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    out.swap(m_capToPlay);
    m_capToPlay.swap(empty);
}

void AudioDLStaticsImp::rgetAudioContLossCnt(std::vector<uint32_t>& out) {
    std::vector<uint32_t> empty;
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    out.swap(m_lossRuns);
    m_lossRuns.swap(empty);
}

uint32_t AudioDLStaticsImp::getAccelerateUs() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return std::exchange(m_accelerateUsSec, 0);
}

uint32_t AudioDLStaticsImp::getMinJitter() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return m_minJitter;
}

uint32_t AudioDLStaticsImp::getMaxJitter() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return m_maxJitter;
}

uint32_t AudioDLStaticsImp::getDecodedMuchSpent() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return m_slowDecode;
}

uint32_t AudioDLStaticsImp::getMaxPlayerBuffer() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return m_maxPlayerBuffer;
}

uint32_t AudioDLStaticsImp::getMaxPendingAudioNum() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return m_maxPending;
}

uint32_t AudioDLStaticsImp::getAvgAudioDecodeSpent() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return m_decodeCount == 0 ? 0 : static_cast<uint32_t>(m_decodeSum / m_decodeCount);
}

uint32_t AudioDLStaticsImp::getAccelerateDuration() {
    // The play module's share is read before the statistics' lock: the
    // play path takes its own lock and then this one, for every frame played.
    PlayModule* play = stat_play::playModule();
    const uint32_t fromPlay = play != nullptr ? play->getAudioAccelerateDuration(m_uid) : 0;
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return std::exchange(m_accelerateMs, 0) + fromPlay;
}

// ---- averages ----

#define LOCKED_AVERAGE(name, member)                         \
    uint32_t AudioDLStaticsImp::name() {                     \
        std::lock_guard<std::recursive_mutex> g(m_statLock); \
        return member.getAverage(0);                         \
    }
LOCKED_AVERAGE(getPlayDelay, m_playDelay)
LOCKED_AVERAGE(getTotalDelay, m_totalDelay)
LOCKED_AVERAGE(getAudioAvgJitter, m_jitterAvg)
LOCKED_AVERAGE(getMultiAudioPlayDelay, m_syncPlayDelay)
LOCKED_AVERAGE(getMultiAudioTotalDelay, m_syncTotalDelay)
LOCKED_AVERAGE(getMultiAudioTransRtt, m_syncTransRtt)
#undef LOCKED_AVERAGE

uint32_t AudioDLStaticsImp::frames20() const {
    return m_20s.played + m_20s.netLoss + m_20s.activeDiscard + m_20s.inactiveDiscard;
}

uint32_t AudioDLStaticsImp::get20sDiscardRate() const { return ratio(m_20s.activeDiscard, frames20(), 10000.0f); }

uint32_t AudioDLStaticsImp::get20sNetlossRate() const { return ratio(m_20s.netLoss, frames20(), 10000.0f); }

bool AudioDLStaticsImp::is20AudioUnfullPublish(uint32_t duration) const {
    if (m_20s.rawActive == 0 || m_20s.rawInactive != 0 || m_20s.netLoss != 0 || duration <= 5000) return false;
    const int64_t missing =
        static_cast<int64_t>(duration) - static_cast<int64_t>(m_20s.rawActive) * m_frameDuration.load();
    return missing > 499;
}

std::vector<uint32_t> AudioDLStaticsImp::lastWindowErrors() {
    std::lock_guard<std::recursive_mutex> g(m_errorLock);
    return m_lastErrors;
}

std::string AudioDLStaticsImp::takeContLossText() { return std::exchange(m_contLossText, std::string()); }

// ---- the one-second tick ----

void AudioDLStaticsImp::onTimeout(uint32_t, uint32_t now) {
    foldSecond(now);
    foldTotalDelay();
    checkCycle();
    if (m_5min.start == 0) m_5min.start = now;
    checkAudio60sPlayStatics(now, false);
    checkAudio20sStatics(now, false);
}

void AudioDLStaticsImp::checkCycle() {
    m_frameRecvPerSec.calculate();
    m_enginePullPerSec.calculate();
}

void AudioDLStaticsImp::foldSecond(uint32_t now) {
    auto take = [](std::atomic<uint32_t>& c) { return c.exchange(0, std::memory_order_relaxed); };
    const uint32_t played = m_playCount.exchange(0, std::memory_order_relaxed);
    const uint32_t lost = take(m_sec.netLoss), active = take(m_sec.activeDiscard),
                   inactive = take(m_sec.inactiveDiscard);
    const uint32_t rawActive = take(m_sec.rawActive), rawInactive = take(m_sec.rawInactive);
    const uint32_t lateActive = take(m_sec.lateActive), lateInactive = take(m_sec.lateInactive);
    const uint32_t decoded = take(m_sec.decoded);
    m_20s.sysPlayTime += take(m_sec.sysPlayTime);
    m_20s.played += played;
    m_20s.netLoss += lost;
    m_20s.activeDiscard += active;
    m_20s.inactiveDiscard += inactive;
    m_20s.mismatchDiscard += take(m_sec.mismatchDiscard);
    m_20s.contDiscard += take(m_sec.contDiscard);
    m_20s.playEmpty += take(m_sec.playEmpty);
    m_20s.volumeSum += take(m_sec.volumeSum);
    m_20s.volumeCount += take(m_sec.volumeCount);
    m_20s.rawActive += rawActive;
    m_20s.rawInactive += rawInactive;
    m_20s.lateActive += lateActive;
    m_20s.lateInactive += lateInactive;
    m_20s.lateTotal += lateActive + lateInactive;
    m_20s.pending += take(m_sec.pending);
    m_20s.pushToDecode += take(m_sec.pushToDecode);
    m_20s.decoded += decoded;
    m_20s.additionDecoded += take(m_sec.additionDecoded);
    m_20s.missAsMute += take(m_sec.missAsMute);
    m_20s.missAsCode += take(m_sec.missAsCode);
    m_20s.pushToPlay += take(m_sec.pushToPlay);
    m_20s.invalidFrameId += take(m_sec.invalidFrameId);
    m_1min.played += played;
    m_1min.lost += lost;
    m_1min.activeDiscard += active;
    m_5min.played += played;
    m_5min.lost += lost;
    m_5min.activeDiscard += active;
    m_5min.inactiveDiscard += inactive;
    m_5min.raw += rawActive + rawInactive;
    m_5min.decoded += decoded;
    if (played != 0) m_lastPlayStamp = now;
    foldContLoss();
    m_accelerateUs20 += getAccelerateUs();
    foldPlayDelay();
}

void AudioDLStaticsImp::foldContLoss() {
    std::vector<uint32_t> runs;
    rgetAudioContLossCnt(runs);
    uint32_t buckets[10] = {};
    for (uint32_t n : runs) {
        const uint32_t m = std::min<uint32_t>(n, 40);
        if (m > 0) {
            ++m_hist20[m - 1];
            ++m_histMinute[m - 1];
        }
        ++buckets[n <= 8 ? n : 9];
    }
    m_contLossText += '#';
    for (uint32_t i = 0; i < 10; ++i) {
        if (buckets[i] == 0) continue;
        m_contLossText += std::to_string(i + 1) + "-" + std::to_string(buckets[i]) + "-";
    }
}

void AudioDLStaticsImp::foldPlayDelay() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    if (m_playDelays.empty()) return;
    uint64_t sum = 0;
    for (uint32_t d : m_playDelays) sum += d;
    const uint32_t avg = static_cast<uint32_t>(sum / m_playDelays.size());
    m_playDelays.clear();
    m_playDelay.add(avg, 0);
    m_syncPlayDelay.add(avg, 0);
}

void AudioDLStaticsImp::foldTotalDelay() {
    std::map<uint32_t, uint32_t> stamps;
    getCaptoPlayStamps(stamps);
    TimeSyncImp* sync = TimeSyncImp::instance();
    if (stamps.empty() || sync == nullptr) return;
    uint64_t sum = 0;
    uint32_t count = 0;
    for (auto& [capture, play] : stamps) {
        if (capture == 0) continue;
        const uint32_t v = sync->calculateDelay(m_uid, capture, play);
        if (v == 0xFFFFFFFF) continue;
        // The value carries a bias of 1000; one at or below it is taken as it is.
        sum += v > 1000 ? v - 1000 : v;
        ++count;
    }
    if (count == 0 || cdnProxyMode()) return;
    const uint32_t avg = static_cast<uint32_t>(sum / count);
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_totalDelay.add(avg, 0);
    m_syncTotalDelay.add(avg, 0);
}

void AudioDLStaticsImp::reset1sStaticsInfo() {
    for (std::atomic<uint32_t>* c :
         {&m_sec.sysPlayTime,     &m_sec.netLoss,     &m_sec.activeDiscard, &m_sec.inactiveDiscard,
          &m_sec.mismatchDiscard, &m_sec.contDiscard, &m_sec.playEmpty,     &m_sec.volumeSum,
          &m_sec.volumeCount,     &m_sec.rawActive,   &m_sec.rawInactive,   &m_sec.lateActive,
          &m_sec.lateInactive,    &m_sec.pending,     &m_sec.pushToDecode,  &m_sec.decoded,
          &m_sec.additionDecoded, &m_sec.missAsMute,  &m_sec.missAsCode,    &m_sec.pushToPlay,
          &m_sec.invalidFrameId,  &m_playCount})
        c->store(0, std::memory_order_relaxed);
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_accelerateUsSec = 0;
}

void AudioDLStaticsImp::reset20sStaticsInfo() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_minJitter = m_maxJitter = m_slowDecode = m_maxPlayerBuffer = m_maxPending = 0;
    m_jitterAvg.reset();
    m_decodeSum = 0;
    m_decodeCount = m_decodeMax = 0;
    m_decodeMin = 0xFFFFFFFF;
}

void AudioDLStaticsImp::resetMultiSyncDelay() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_syncPlayDelay.reset();
    m_syncTotalDelay.reset();
    m_syncTransRtt.reset();
}

void AudioDLStaticsImp::reset() {
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    m_playDelays.clear();
    m_capToPlay.clear();
    m_capToPlaySum = 0;
    m_capToPlayCount = m_capToPlayMax = 0;
    m_capToPlayMin = 0xFFFFFFFF;
    m_lossRuns.clear();
    m_accelerateUsSec = m_accelerateMs = 0;
    reset1sStaticsInfo();
    reset20sStaticsInfo();
    resetMultiSyncDelay();
}

// ---- the 20-second window ----

void AudioDLStaticsImp::checkAudio20sStatics(uint32_t now, bool force) {
    if (m_windowStart == 0) {
        m_windowStart = now;
        return;
    }
    const uint32_t duration = now - m_windowStart;
    if (!force && !elapsed(now, m_windowStart, 20000)) return;
    reportAudio20sStatics(duration, now, force);
}

// A window close once its checks said so.
void AudioDLStaticsImp::reportAudio20sStatics(uint32_t duration, uint32_t now, bool force) {
    ++m_closedWindows;
    m_prevWindowStart = m_windowStart;
    m_windowStart = m_windowEnd = now;
    readLast20sPlayStatics();
    checkAnyAudioErrorHappen(now, duration);
    askGlobalReportStatics(duration, now, force);
    m_diagnose.doAudioDiagnose(duration, now);
    showAudioPlayStatics(duration);
    resetAudio20PlayStatics();
    if (AudioGlobalStaticsImp* global = AudioGlobalStaticsImp::get()) global->checkAudio20sPlayStatics(now, duration);
}

void AudioDLStaticsImp::askGlobalReportStatics(uint32_t duration, uint32_t now, bool force) {
    uint32_t extra = 0;
    const uint32_t errorMask = AudioErrorStatics::FormatAudioErrors(lastWindowErrors(), extra);
    m_5min.errorMask |= errorMask;
    std::map<uint32_t, uint32_t> r = {
        {400, m_uid},
        {404, m_codecType.load()},
        {405, duration},
        {406, m_snap.packets},
        {407, m_snap.fec},
        {408, m_snap.nakReported},
        {409, m_snap.loss},
        {410, m_20s.rawActive + m_20s.rawInactive},
        {411, m_20s.decoded},
        {412, m_20s.played},
        {413, m_20s.netLoss},
        {414, m_20s.activeDiscard},
        {415, getTotalTransRtt()},
        {416, getPlayDelay()},
        {417, getTotalDelay()},
        {418, errorMask},
        {419, m_snap.minJitter},
        {420, m_snap.maxJitter},
        {421, m_20s.lateActive + m_20s.lateInactive},
        {422, m_20s.lateTotal},
        {423, m_noAudioReason},
        {425, m_20s.sysPlayTime},
        {427, lowLatency() ? 1u : 0u},
        {428, m_20s.additionDecoded},
        {429, m_20s.playEmpty},
        {430, m_snap.frames},
        {431, m_snap.parseFail},
        {432, m_20s.missAsMute},
        {433, m_20s.missAsCode},
        {444, m_20s.invalidFrameId},
        {445, m_snap.rs.packets},
        {446, m_snap.rs.recovered},
        {447, m_snap.rs.failed},
        {448, m_20s.inactiveDiscard},
        {462, m_payloadBytes},
        {463, m_prevWindowStart},
        {464, now},
        {500, m_snap.maxPending},
        {501, m_20s.pending},
        {502, m_20s.pushToDecode},
        {503, m_20s.pushToPlay},
        {504, m_20s.rawInactive},
        {505, m_20s.volumeCount == 0 ? 0 : m_20s.volumeSum / m_20s.volumeCount},
        {506, m_snap.maxPlayerBuffer},
        {508, m_voiceLossRate},
        {509, lowLatency() && !m_lowLateChanged.load() ? 1u : 0u},
        {514, m_20s.mismatchDiscard},
        {516, force ? 1u : 0u},
        {517, m_accelerateUs20},
    };
    PlayModule* play = stat_play::playModule();
    r[401] = play != nullptr && play->hasSyncVideo(m_uid) ? 1 : 0;
    r[507] = play != nullptr && play->isIgnoreSpeakerVoice(m_uid) ? 1 : 0;
    if (MediaChatState* chat = MediaChatState::instance(); chat != nullptr && chat->isVideoChatting()) {
        r[403] = m_speakingCount != 0 ? 1 : 0;
        r[449] = m_clientType.load();
    }
    TimeSyncImp* sync = TimeSyncImp::instance();
    r[607] = sync != nullptr ? sync->getMyCurLocalTime(now) : 0;
    if (SystemStateMonitor* host = SystemStateMonitor::instance()) {
        r[11] = host->getCpuNum();
        r[12] = host->getSysCpuRate();
        r[13] = host->getSysMemRate();
        r[21] = host->getAppCpuRate();
        r[22] = host->getAppMemRate();
        r[23] = host->getCpuMaxFreq();
        r[24] = host->getCpuMinFreq();
        r[25] = host->getCpuCurFreq();
        r[40] = host->getTotalPhysByMb();
    }
    UserInfo* user = UserInfo::instance();
    r[26] = user != nullptr && user->isLoudSpeaker() ? 1 : 0;
    NotifyEvent* notify = BridgeModule::instance() != nullptr ? BridgeModule::instance()->notify() : nullptr;
    const bool devFailed = notify != nullptr && notify->getAudioDeviceStatus(0);
    const bool devStarted = notify != nullptr && notify->getAudioDeviceStatus(1);
    r[14] = (devFailed ? 2u : 0u) | (devStarted ? 1u : 0u);
    r[424] = devStarted ? 1 : 0;
    if (ConfigModule* config = ConfigModule::instance()) {
        r[402] = localAudioMuted() ? 1 : 0;
        if (AudioConfig* audio = config->audio()) r[515] = audio->getLowLateMinBuffer();
    }
    m_accelerateDurUs20 = getAccelerateDuration() * 1000;
    r[518] = m_accelerateDurUs20;
    if (m_closedWindows % 3 == 0 || force) {
        r[467] = m_minute.level;
        r[468] = m_minute.badMinute;
        m_minute.reset();
    }
    if (m_closedWindows % 15 == 0 || force) {
        r[465] = m_kpiResult;
        r[466] = m_lowLateChanged15w.exchange(false) ? 0u : (lowLatency() ? 1u : 0u);
        m_kpiResult = 0;
    }
    std::map<uint32_t, std::string> texts;
    getStr20sPerSecFrameRecv(texts[521]);
    getStr20sPerSecAudioEnginePull(texts[522]);
    texts[523] = takeContLossText();
    if (AudioGlobalStaticsImp* global = AudioGlobalStaticsImp::get())
        global->addAudioDnPlayStaticsReport(m_uid, r, texts);
    if (notify != nullptr)
        notify->notifyAudioPlayState(user != nullptr ? user->getSid() : 0, user != nullptr ? user->getSubSid() : 0,
                                     m_uid, m_20s.played, m_20s.netLoss, m_20s.activeDiscard, duration);
}

void AudioDLStaticsImp::showAudioPlayStatics(uint32_t duration) {
    const std::vector<uint32_t> errors = lastWindowErrors();
    std::string errorText;
    if (!errors.empty()) {
        errorText = "[errors:";
        for (uint32_t e : errors) errorText += std::to_string(e) + ",";
        errorText += "]";
        if (m_noAudioCount != 0) errorText += "[noaudiorsn:" + std::to_string(m_noAudioReason) + "]";
        Logger::m_instance.logger(3, "%s (uid:%u)Audio quality error happens.[%s]", kTag, m_uid, errorText.c_str());
    }
    const bool low = lowLatency();
    LinkModule* link = LinkModule::instance();
    LinkBaseStatics* tcp = link != nullptr ? link->avpLinkStaticsOf(0) : nullptr;
    LinkBaseStatics* udp = link != nullptr ? link->avpLinkStaticsOf(1) : nullptr;
    SystemStateMonitor* host = SystemStateMonitor::instance();
    UserInfo* user = UserInfo::instance();
    auto hostValue = [&](uint32_t (SystemStateMonitor::*get)() const) { return host != nullptr ? (host->*get)() : 0u; };
    const uint32_t volume = m_20s.volumeCount == 0 ? 0 : m_20s.volumeSum / m_20s.volumeCount;
    PlayModule* play = stat_play::playModule();
    PooledStrStream t;
    StrStream& o = *t;
    o << kTag << (low ? "[lowLatencyMode]" : "") << "audio download report." << errorText.c_str() << " (speaker "
      << m_uid << " " << m_speakingCount << " " << m_clientType.load() << ") ( lowlateMode "
      << (low && !m_lowLateChanged.load() ? 1u : 0u) << " totalrtt " << getTotalTransRtt() << " playdelay "
      << getPlayDelay() << " totaldelay " << getTotalDelay() << " jitterrange[" << m_snap.minJitter << ","
      << m_snap.maxJitter << "]) (rtt " << (tcp != nullptr ? tcp->getPingRtt() : 0u) << ","
      << (udp != nullptr ? udp->getPingRtt() : 0u) << " rto " << (play != nullptr ? play->getAudioDownlinkRTO() : 0u)
      << " mp) (frame sysplay " << m_20s.sysPlayTime;
    o << " recv " << m_snap.frames << " raw " << m_20s.rawActive + m_20s.rawInactive << "=" << m_20s.rawActive << "+"
      << m_20s.rawInactive << " invalid " << m_20s.invalidFrameId << " pending " << m_20s.pending << " pushToDecode "
      << m_20s.pushToDecode << " decoded " << m_20s.decoded << " addition " << m_20s.additionDecoded << " miss "
      << m_20s.missAsMute << "+" << m_20s.missAsCode;
    o << " play " << m_20s.played << " loss " << m_20s.netLoss << " discard " << m_20s.activeDiscard << "+"
      << m_20s.inactiveDiscard << " contdiscard " << m_20s.contDiscard << " mismatch " << m_20s.mismatchDiscard
      << " volume " << volume << " dcspent " << m_snap.avgDecode << "," << m_snap.slowDecode << " netlate "
      << m_20s.lateActive << "+" << m_20s.lateInactive << " playlate " << m_20s.lateTotal << " playerDelay "
      << m_snap.maxPlayerBuffer << " gap " << m_20s.playEmpty;
    o << " netlossrate " << m_voiceLossRate / 100.0f << "%"
      << " badrate " << m_badRate / 100.0f << "%)(";
    o << "packet recv " << m_snap.packets << "=" << m_snap.withPayload << "+" << m_snap.withoutPayload << " fec "
      << m_snap.fec << " rsfec [" << m_snap.rs.packets << " " << m_snap.rs.recovered << " " << m_snap.rs.failed << "]"
      << " parsefail " << m_snap.parseFail << " checksum "
      << (play != nullptr && play->isEnableAudioPacketCheckSum() ? 1u : 0u) << " seqrange "
      << (m_maxSeq - m_firstSeq) / 2 << " naks " << m_snap.nakReported << " validnaks " << m_snap.validNak
      << " duplicated " << m_snap.dup << " rloss " << m_snap.loss << " frames " << m_frameNumInPacket.load()
      << " pktlossrate " << m_lossPercent << "%"
      << " duprate " << m_dupPercent << "%";
    o << " accelerateUs " << m_accelerateUs20 << " accDurationUs " << m_accelerateDurUs20 << " duration " << duration
      << ") ("
      << "once mute " << (m_mutedOnce.load() ? 1u : 0u) << " once backgroud " << (m_backgroundOnce.load() ? 1u : 0u)
      << " inbackgroud " << (m_inBackground.load() ? 1u : 0u) << " type " << m_codecType.load() << " hasvideo "
      << (play != nullptr && play->hasSyncVideo(m_uid) ? 1u : 0u) << ")(";
    o << hostValue(&SystemStateMonitor::getCpuNum) << "x cpu " << hostValue(&SystemStateMonitor::getSysCpuRate) << "%"
      << " mem " << hostValue(&SystemStateMonitor::getSysMemRate) << "%"
      << " freq [" << hostValue(&SystemStateMonitor::getCpuMinFreq) << " "
      << hostValue(&SystemStateMonitor::getCpuCurFreq) << " " << hostValue(&SystemStateMonitor::getCpuMaxFreq) << "]"
      << " app [" << hostValue(&SystemStateMonitor::getAppCpuRate) << "% "
      << hostValue(&SystemStateMonitor::getAppMemRate) << "%] "
      << (user != nullptr && user->isLoudSpeaker() ? "yes" : "no") << ")"
      << " userLoc " << (link != nullptr ? link->getUserLoc() : 0u);
    Logger::m_instance.logger(10, "%s", o.str());
}

namespace {
// (sent - received) in percent of sent since the kept totals, which move on.
uint32_t periodLoss(uint32_t sentTotal, uint32_t recvTotal, uint32_t& keptSent, uint32_t& keptRecv) {
    const uint32_t sent = sentTotal - keptSent, recv = recvTotal - keptRecv;
    keptSent = sentTotal;
    keptRecv = recvTotal;
    return sent != 0 && recv < sent ? static_cast<uint32_t>((sent - recv) * 100.0 / sent) : 0;
}
}  // namespace

uint32_t AudioDLStaticsImp::calc5minUplinkLossRate() {
    AudioGlobalStaticsImp* g = AudioGlobalStaticsImp::get();
    if (g == nullptr) return 0;
    return periodLoss(g->getUpLinkTotalSentCnt(), g->getUpLinkTotalRecvCnt(), m_5min.upSent, m_5min.upRecv);
}

uint32_t AudioDLStaticsImp::calc5minDownlinkLossRate() {
    AudioGlobalStaticsImp* g = AudioGlobalStaticsImp::get();
    if (g == nullptr) return 0;
    return periodLoss(g->getDnLinkTotalSentCnt(), g->getDnLinkTotalRecvCnt(), m_5min.dnSent, m_5min.dnRecv);
}

void AudioDLStaticsImp::readLast20sPlayStatics() {
    {
        std::lock_guard<std::recursive_mutex> g(m_statLock);
        m_snap.minJitter = m_minJitter;
        m_snap.maxJitter = m_maxJitter;
        m_snap.avgDecode = m_decodeCount == 0 ? 0 : static_cast<uint32_t>(m_decodeSum / m_decodeCount);
        m_snap.slowDecode = m_slowDecode;
        m_snap.maxPlayerBuffer = m_maxPlayerBuffer;
        m_snap.maxPending = m_maxPending;
    }
    reset20sStaticsInfo();
    {
        std::lock_guard<std::recursive_mutex> g(m_statLock);
        static_cast<Receive&>(m_snap) = std::exchange(m_win, Receive());
    }
    m_snap.rs = std::exchange(m_rs, RsFec());

    m_quality20.framePlay.framePlay = m_20s.played;
    m_quality20.framePlay.frameLoss = m_20s.netLoss;
    m_quality20.framePlay.frameDiscard = m_20s.activeDiscard;
    AudioGlobalStaticsImp* global = AudioGlobalStaticsImp::get();
    const uint32_t sent = global != nullptr ? global->getAudioServerSent() : 0;
    const uint32_t recv = global != nullptr ? global->getAudioClientRecv() : 0;
    m_quality20.framePlay.dnlinkSnd = sent - m_prevServerSent;
    m_quality20.framePlay.dnlinkRcv = recv - m_prevClientRecv;
    m_prevServerSent = sent;
    m_prevClientRecv = recv;
    m_quality20.contLoss.contLoss = std::exchange(m_hist20, {});
}

void AudioDLStaticsImp::checkAnyAudioErrorHappen(uint32_t now, uint32_t duration) {
    const uint32_t silence = now - m_lastPlayStamp.load();
    if (m_noAudioCount != 0 || (silence > 20000 && silence < 0x7FFFFFFFu)) {
        addAudioError(0);
        m_noAudioReason = analyzeNoAudioReason();
        Logger::m_instance.logger(2, "%s (uid:%u)No audio reason analyze.(times:%u,%u) no audio %u", kTag, m_uid,
                                  m_noAudioCount, m_noAudioReason, silence);
    }
    if (AudioQosAnalyzer::verifyBadAudioHappen(m_codecType.load(), m_quality20)) addAudioError(1);
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* general = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    if (general != nullptr && general->getPingRtt() >= 1000) addAudioError(9);
    if (m_snap.packets != 0) {
        m_lossPercent = ratio(m_snap.loss, m_snap.packets, 100.0f);
        m_dupPercent = ratio(m_snap.dup, m_snap.packets, 100.0f);
    } else {
        m_lossPercent = 100;
    }
    if (m_lossPercent >= 10) addAudioError(18);
    if (m_dupPercent >= 10) addAudioError(20);
    if (m_snap.packets != 0 && ratio(m_snap.nakReported, m_snap.packets, 100.0f) >= 30) addAudioError(19);
    const uint32_t total = frames20();
    if (total > 0) {
        m_voiceLossRate = ratio(m_20s.netLoss, total, 10000.0f);
        m_badRate = ratio(m_20s.netLoss + m_20s.activeDiscard, total, 10000.0f);
    }
    if (m_badRate >= 1000) addAudioError(21);
    uint32_t p = 0, t = 0;
    {
        std::lock_guard<std::recursive_mutex> g(m_statLock);
        p = m_playDelay.getAverage(0);
        t = m_totalDelay.getAverage(0);
    }
    m_5min.playDelay = m_5min.playDelay == 0 ? p : (m_5min.playDelay + p) / 2;
    m_5min.totalDelay = m_5min.totalDelay == 0 ? t : (m_5min.totalDelay + t) / 2;
    if (p >= 10000) addAudioError(28);
    if (t >= 10000) addAudioError(11);
    if (is20AudioUnfullPublish(duration)) {
        addAudioError(32);
        Logger::m_instance.logger(3, "%s (uid:%u) speaker may publish unfull. (statictime %ums)", kTag, m_uid,
                                  duration);
    }
    std::lock_guard<std::recursive_mutex> g(m_errorLock);
    m_errors.swap(m_lastErrors);
}

uint32_t AudioDLStaticsImp::analyzeNoAudioReason() {
    Logger::m_instance.logger(2, "%s (uid:%u)No audio happened.(times:%u)", kTag, myUid(), m_noAudioCount);
    AudioGlobalStaticsImp* global = AudioGlobalStaticsImp::get();
    const uint32_t tcpDiscon = global != nullptr ? global->getAudioTcpDisconTime() : 0;
    const uint32_t udpDiscon = global != nullptr ? global->getAudioUdpDisconTime() : 0;
    const uint32_t sent = m_quality20.framePlay.dnlinkSnd, recv = m_quality20.framePlay.dnlinkRcv;
    const uint32_t serverLoss = sent > 0 && sent > recv ? static_cast<uint32_t>((sent - recv) * 100.0 / sent) : 0;
    BridgeModule* bridge = BridgeModule::instance();
    NotifyEvent* notify = bridge != nullptr ? bridge->notify() : nullptr;
    const bool devFailed = notify != nullptr && notify->getAudioDeviceStatus(0);
    const bool devStarted = notify != nullptr && notify->getAudioDeviceStatus(1);
    const uint32_t played = m_20s.played;
    if (devFailed) return 7;
    if (!devStarted) return 8;
    if (proxyAddressMissing()) return 0;
    if (tcpDiscon > 4999) return 1;
    if (udpDiscon > 4999) return 2;
    if (m_snap.packets == 0) return 3;
    if (m_snap.frames == 0) return 10;
    if (played == 0 && localAudioMuted()) return 15;
    if (played == 0 && speakerIgnored(m_uid)) return 16;
    if (played == 0) return 5;
    if (serverLoss > 20) return 6;
    return 65535;
}

void AudioDLStaticsImp::resetAudio20PlayStatics() {
    m_lossPercent = m_dupPercent = 0;
    m_mutedOnce = false;
    m_backgroundOnce = false;
    m_noAudioCount = 0;
    m_speakingCount = 0;
    m_snap.maxPlayerBuffer = m_snap.maxPending = m_snap.slowDecode = 0;
    m_prevWindowStart = m_windowEnd = 0;
    m_20s = Window20();
    // The kept duration is the report's to take: what the pull path adds
    // after the report took it belongs to the next window.
    m_accelerateUs20 = m_accelerateDurUs20 = 0;
    m_payloadBytes = 0;
    m_lowLateChanged = false;
    {
        std::lock_guard<std::recursive_mutex> g(m_errorLock);
        m_lastErrors.clear();
    }
    m_noAudioReason = 65534;
    m_firstSeq = m_maxSeq;
    m_frameRecvPerSec.clear();
    m_enginePullPerSec.clear();
}

// ---- the minute and the five minutes ----

void AudioDLStaticsImp::checkAudio60sPlayStatics(uint32_t now, bool force) {
    if (!force) {
        if (m_minuteStamp == 0) {
            m_minuteStamp = now;
            return;
        }
        if (!elapsed(now, m_minuteStamp, 60000)) return;
        m_minuteStamp = now;
    }
    AudioQualityStatics minute;
    minute.framePlay.framePlay = m_1min.played;
    minute.framePlay.frameLoss = m_1min.lost;
    minute.framePlay.frameDiscard = m_1min.activeDiscard;
    AudioGlobalStaticsImp* global = AudioGlobalStaticsImp::get();
    const uint32_t sent = global != nullptr ? global->getAudioServerSent() : 0;
    const uint32_t recv = global != nullptr ? global->getAudioClientRecv() : 0;
    minute.framePlay.dnlinkSnd = sent - m_1min.serverSent;
    minute.framePlay.dnlinkRcv = recv - m_1min.clientRecv;
    m_1min = Minute{0, 0, 0, sent, recv};
    minute.contLoss.contLoss = std::exchange(m_histMinute, {});

    m_minute.badMinute =
        AudioQosAnalyzer::analyzeAudioQualityOneMinute(m_codecType.load(), minute, m_minute.level) ? 1 : 0;
    m_minutes.push_back(m_minute);
    if (m_minutes.size() < 5 && !force) return;
    uint32_t kpi = 65535;
    bool allBad = true;
    for (size_t i = 0; i < std::min<size_t>(m_minutes.size(), 5); ++i) {
        if (kpi == 65535 || kpi < m_minutes[i].level) kpi = m_minutes[i].level;
        allBad = allBad && m_minutes[i].badMinute != 0;
    }
    if (kpi != 65535 && allBad) kpi = 3;
    m_kpiResult = kpi;
    m_minutes.clear();
    sendAudio5MinKpiResult(now);
}

void AudioDLStaticsImp::sendAudio5MinKpiResult(uint32_t now) {
    const uint32_t upLoss = calc5minUplinkLossRate(), dnLoss = calc5minDownlinkLossRate();
    const uint32_t duration = now - m_5min.start;
    m_5min.start = now;
    UserInfo* u = UserInfo::instance();
    ConfigModule* c = ConfigModule::instance();
    AppConfig* app = c != nullptr ? c->app() : nullptr;
    const uint32_t appType = app != nullptr ? app->getApplicationType() : 0;
    const bool low = lowLatency();
    PlayModule* play = stat_play::playModule();
    std::map<uint32_t, uint32_t> kpi = {
        {0, u != nullptr ? u->getUid() : 0},
        {1, appType},
        {2, u != nullptr ? u->getSid() : 0},
        {3, u != nullptr ? u->getSubSid() : 0},
        {4, u != nullptr ? u->getSdkVersion() : 0},
        {5, MediaUtils::GetClientType()},
        {6, u != nullptr ? u->getNetState() : 0},
        {7, m_codecType.load()},
        {8, m_uid},
        {9, play != nullptr && play->hasSyncVideo(m_uid) ? 1u : 0u},
        {10, m_kpiResult},
        {17, dnLoss},
        {18, upLoss},
        {19, localAudioMuted() ? 1u : 0u},
        {20, m_speakingCount != 0 ? 1u : 0u},
        {21, m_5min.packets},
        {22, m_5min.fec},
        {23, m_5min.raw},
        {24, m_5min.decoded},
        {25, m_5min.played},
        {26, m_5min.lost},
        {27, m_5min.activeDiscard},
        {28, getTotalTransRtt()},
        {29, m_5min.playDelay},
        {30, m_5min.totalDelay},
        {31, m_5min.errorMask},
        {32, duration},
        {33, m_5min.rsFec},
        {34, m_5min.inactiveDiscard},
        {35, m_clientType.load()},
        {36, u != nullptr ? u->getTransVersion() : 0},
        {37, appType},
        {38, m_lowLateChanged5min.exchange(false) ? 0u : (low ? 1u : 0u)},
        {446, m_5min.rsFecRecovered},
        {447, m_5min.rsFecFailed},
    };
    assemble5MinLinkStatics(kpi, now);
    if (StatModuleImp* stat = StatModuleImp::get()) stat->statvo()->notify5minKpiStatic(kpi);
    print5MinKpiResult(kpi);
    reset5MinKPIInfo();
}

void AudioDLStaticsImp::print5MinKpiResult(const std::map<uint32_t, uint32_t>& kpi) {
    const auto at = [&kpi](uint32_t key) {
        const auto it = kpi.find(key);
        return it != kpi.end() ? it->second : 0u;
    };
    const bool low = lowLatency();
    const uint32_t badSum = m_5min.lost + m_5min.played + m_5min.activeDiscard;
    const uint32_t badRate =
        badSum == 0 ? 0 : static_cast<uint32_t>((uint64_t{m_5min.lost} + m_5min.activeDiscard) * 10000 / badSum);
    const uint32_t links = at(14);
    PooledStrStream t;
    *t << kTag << (low ? "[lowLatencyMode]" : "") << " " << m_uid << " send audio 5min kpi result. appId " << at(37)
       << "(5minkpi:" << AudioQosAnalyzer::parseAudioQualityName(at(10)) << ")(totalrtt:" << at(28)
       << " lowlateMode:" << at(38) << " playdelay:" << m_5min.playDelay << " totaldelay:" << m_5min.totalDelay
       << " badrate:" << badRate << " errors:" << m_5min.errorMask << ")(pktrecv:" << m_5min.packets
       << " fecrecv:" << m_5min.fec << " rsfec[:" << m_5min.rsFec << "," << m_5min.rsFecRecovered << ","
       << m_5min.rsFecFailed << "] raw:" << m_5min.raw << " decoded:" << m_5min.decoded << " play:" << m_5min.played
       << " loss:" << m_5min.lost << " discard:" << m_5min.activeDiscard << "+" << m_5min.inactiveDiscard
       << ")(rtt:" << at(15) << "," << at(16) << " loss:" << at(18) << "%," << at(17)
       << "% linkstate:" << ((links & 1) != 0 ? "ok" : "nok") << ", " << ((links & 2) != 0 ? "ok" : "nok") << ", "
       << ((links & 4) != 0 ? "nodata" : "ok") << ", " << ((links & 8) != 0 ? "nodata" : "ok") << " "
       << (at(19) != 0 ? "mute" : "unmute") << " codec " << m_codecType.load() << " duration " << m_frameDuration.load()
       << ")";
    Logger::m_instance.logger(2, "%s", t->str());
}

// The proxy link's keys of the five-minute report: address, the port of
// each channel, link state and each channel's round trip.
void AudioDLStaticsImp::assemble5MinLinkStatics(std::map<uint32_t, uint32_t>& kpi, uint32_t now) {
    LinkModule* link = LinkModule::instance();
    if (link == nullptr) return;
    AvpLinkStaticsGeneral* general = link->avpLinkStaticsGeneral();
    LinkBaseStatics* tcp = link->avpLinkStaticsOf(0);
    LinkBaseStatics* udp = link->avpLinkStaticsOf(1);
    kpi[11] = general != nullptr ? general->getLinkIp(0) : 0;
    kpi[12] = general != nullptr ? general->getLinkPort(0) : 0;
    kpi[13] = general != nullptr ? general->getLinkPort(1) : 0;
    kpi[14] = AudioGlobalStaticsImp::linkStateBits(*link, now);
    kpi[15] = tcp != nullptr ? tcp->getPingRtt() : 0;
    kpi[16] = udp != nullptr ? udp->getPingRtt() : 0;
}

// The period starts again; discards and decodes count for the life of the speaker.
void AudioDLStaticsImp::reset5MinKPIInfo() {
    m_5min.raw = m_5min.rsFec = m_5min.rsFecRecovered = m_5min.rsFecFailed = 0;
    m_5min.playDelay = m_5min.totalDelay = m_5min.errorMask = 0;
    m_5min.packets = m_5min.fec = m_5min.played = m_5min.lost = 0;
}

void AudioDLStaticsImp::statAndSendAudioPlayStatics(uint32_t now) {
    if (m_5min.start == 0) m_5min.start = now;
    const uint32_t kept = std::exchange(m_minuteStamp, now);
    if (kept != 0) checkAudio60sPlayStatics(now, true);
    checkAudio20sStatics(now, true);
}

void AudioDLStaticsMgrImp::statAndSendAudioPlayStatics(uint32_t now) {
    forEach([&](AudioDLStaticsImp& s) { s.statAndSendAudioPlayStatics(now); });
}

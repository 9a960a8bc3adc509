#include "media/transport/downlink/AudioReceiver.h"

#include <algorithm>
#include <deque>

#include "media/transport/common/streaminfo/StreamInfoHelper.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/downlink/AudioPacket.h"
#include "media/transport/downlink/AudioPacketHandler.h"
#include "media/transport/downlink/AudioParser.h"
#include "media/transport/downlink/AudioPullPlayer.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/downlink/IAudioPlayModuleParent.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/info/RuntimeStatus.h"

namespace {
constexpr const char* kTag = "[audioRecv]";
using downlink::isNewer;

uint32_t durationOf(int32_t codec) {
    InvokeSDK* sdk = downlink::engineCodecs();
    return sdk != nullptr ? sdk->getDurationByNetCodec(codec) : 20;
}
}  // namespace

// ---------------------------------------------------------------- AudioSeqChecker

AudioSeqChecker::AudioSeqChecker(AudioReceiver* receiver, uint64_t streamId)
    : m_receiver(receiver), m_streamId(streamId) {}

void AudioSeqChecker::limits(uint32_t& reset, uint32_t& count, uint32_t& small) const {
    uint32_t p = m_receiver->getFrameDuration() * m_receiver->getNumFrameInPacket();
    if (p == 0) {
        reset = 20;
        count = 200;
        small = 1000;
        return;
    }
    reset = std::max<uint32_t>(500 / p, 10);
    count = std::max<uint32_t>(5000 / p, 100);
    small = std::max<uint32_t>(10000 / p, 500);
}

void AudioSeqChecker::adopt(uint8_t ssrc, uint32_t seq, uint32_t frameIndex, uint32_t cap, int32_t codec,
                            uint32_t frames) {
    m_lastCaptureStamp = cap;
    m_lastSeq = seq;
    m_lastFrameIndex = frameIndex;
    m_codec = codec;
    m_ssrc = ssrc;
    m_packetDuration = frames * durationOf(codec);
    m_numbering.reset();
    m_numbering.observe(seq, cap, false);
}

void AudioSeqChecker::resetAudioSession() {
    m_lastSeq = m_lastCaptureStamp = 0;
    m_resetCount = m_mismatchCount = m_exceptionCount = m_codecResetCount = 0;
    m_packetDuration = 0;
    m_ssrc = 0;
    m_codec = kNoCodec;
}

bool AudioSeqChecker::isTimeToResetAudio() const {
    uint32_t r, c, s;
    limits(r, c, s);
    return m_resetCount >= r || m_mismatchCount >= c || m_exceptionCount >= c || m_codecResetCount >= 50;
}

bool AudioSeqChecker::isExceptionSmallSeqnum(uint32_t seq) const {
    uint32_t r, c, s;
    limits(r, c, s);
    uint32_t d = m_lastSeq - seq;
    return d != 0 && d <= 0x7FFFFFFEu && d > s;
}

void AudioSeqChecker::checkReset(uint8_t ssrc, uint32_t seq, uint32_t frameIndex, uint32_t cap, int32_t codec,
                                 bool fast, bool& drop) {
    const char* kind = fast ? "fast" : "normal";
    uint32_t r, c, small;
    limits(r, c, small);
    if (codec != m_codec) {
        m_resetCount = m_mismatchCount = m_exceptionCount = 0;
        ++m_codecResetCount;
        Logger::m_instance.logger(2, "%s recv new codec %d, old %d", kTag, codec, m_codec);
        drop = true;
        return;
    }
    const bool capOlder = isNewer(m_lastCaptureStamp, cap);
    const bool capNewer = isNewer(cap, m_lastCaptureStamp);
    if (capOlder && static_cast<uint32_t>(seq - m_lastSeq) <= 0x7FFFFFFEu) {
        ++m_mismatchCount;
        m_resetCount = m_exceptionCount = m_codecResetCount = 0;
        Logger::m_instance.logger(2,
                                  "%s meet mismatch audio session packet.(times:%u ssrc %u,%u) (captime:%u,%u "
                                  "seqnum:%u,%u %s)",
                                  kTag, m_mismatchCount, m_ssrc, ssrc, m_lastCaptureStamp, cap, m_lastSeq, seq, kind);
        drop = true;
        return;
    }
    if (capNewer && static_cast<uint32_t>(m_lastSeq - seq) <= 0x7FFFFFFEu) {
        ++m_resetCount;
        m_mismatchCount = m_exceptionCount = m_codecResetCount = 0;
        Logger::m_instance.logger(2,
                                  "%s meet audio session reset event.(times:%u) (captime:%u,%u seqnum:%u,%u ssrc "
                                  "%u,%u %s)",
                                  kTag, m_resetCount, m_lastCaptureStamp, cap, m_lastSeq, seq, m_ssrc, ssrc, kind);
        drop = true;
        return;
    }
    uint32_t d = m_lastSeq - seq;
    if (d > small && d != 0 && d <= 0x7FFFFFFEu) {
        ++m_exceptionCount;
        m_resetCount = m_mismatchCount = m_codecResetCount = 0;
        Logger::m_instance.logger(2,
                                  "%s meet exception small audio session packet.(times:%u) (captime:%u,%u seqnum:%u,%u "
                                  "ssrc %u,%u %s)",
                                  kTag, m_exceptionCount, m_lastCaptureStamp, cap, m_lastSeq, seq, m_ssrc, ssrc, kind);
        return;
    }
    m_resetCount = m_mismatchCount = m_exceptionCount = m_codecResetCount = 0;
    if (isNewer(seq, m_lastSeq)) {
        m_lastSeq = seq;
        m_lastFrameIndex = frameIndex;
        m_lastCaptureStamp = cap;
        m_ssrc = ssrc;
    }
}

bool AudioSeqChecker::checkRecvAudioSession(uint8_t ssrc, uint32_t seq, uint32_t frameIndex, uint32_t cap,
                                            int32_t codec, uint64_t streamId, bool fast, uint32_t frameCount,
                                            bool& resetSession) {
    resetSession = false;
    if (streamId != 0 && m_streamId != 0 && streamId != m_streamId) {
        Logger::m_instance.logger(2, "%s recv wrong audio streamId packet, seqNum %u, streamId %u-%u, m_streamId %u-%u",
                                  kTag, seq, static_cast<uint32_t>(streamId >> 32), static_cast<uint32_t>(streamId),
                                  static_cast<uint32_t>(m_streamId >> 32), static_cast<uint32_t>(m_streamId));
        return true;
    }
    if (m_lastCaptureStamp == 0) {
        const uint8_t lastSsrc = m_ssrc;  // the session byte before this packet's
        adopt(ssrc, seq, frameIndex, cap, codec, frameCount);
        Logger::m_instance.logger(
            2, "%s recv first audio packet.(times:%u lastSsrc %u curSsrc %u captime:%u seqnum:%u %s codec:%d)", kTag,
            m_mismatchCount, lastSsrc, ssrc, cap, seq, fast ? "fast" : "normal", codec);
        return false;
    }
    // Far from the stream: a sequence number beyond the span ahead, or a
    // capture stamp beyond it with a sequence number that is not a
    // straggler of the stream's recent past (those the exception rules below
    // take in).
    const bool seqAhead = isNewer(seq, m_lastSeq);
    const uint32_t seqApart = NumberingRestartCheck::distance(seq, m_lastSeq);
    const bool capFar = NumberingRestartCheck::distance(cap, m_lastCaptureStamp) > kStampSpanMs;
    const bool far = (seqAhead && seqApart > kSeqSpan) || (capFar && (seqAhead || seqApart > kSeqSpan));
    switch (m_numbering.observe(seq, cap, far)) {
        case NumberingRestartCheck::Verdict::InLine:
            break;
        case NumberingRestartCheck::Verdict::Stray:
            Logger::m_instance.logger(3, "%s stray audio packet far from the stream.(seqnum:%u,%u captime:%u,%u %s)",
                                      kTag, m_lastSeq, seq, m_lastCaptureStamp, cap, fast ? "fast" : "normal");
            return true;
        case NumberingRestartCheck::Verdict::Restart:
            Logger::m_instance.logger(2, "%s speaker's numbering started anew.(seqnum:%u,%u captime:%u,%u %s)", kTag,
                                      m_lastSeq, seq, m_lastCaptureStamp, cap, fast ? "fast" : "normal");
            resetSession = true;
            adopt(ssrc, seq, frameIndex, cap, codec, frameCount);
            m_resetCount = m_mismatchCount = m_exceptionCount = m_codecResetCount = 0;
            return true;
    }
    bool drop = false;
    checkReset(ssrc, seq, frameIndex, cap, codec, fast, drop);
    if (isTimeToResetAudio()) {
        Logger::m_instance.logger(
            3,
            "%s meet reset audio receive session.(reset:%u mismatch:%u exception:%u resetcodec:%u "
            "netmaxseqnum:%u captime:%u ssrc:%u %s)",
            kTag, m_resetCount, m_mismatchCount, m_exceptionCount, m_codecResetCount, seq, cap, ssrc,
            fast ? "fast" : "normal");
        resetSession = true;
        adopt(ssrc, seq, frameIndex, cap, codec, frameCount);
        m_resetCount = m_mismatchCount = m_exceptionCount = m_codecResetCount = 0;
        return true;
    }
    return drop;
}

bool AudioSeqChecker::checkAudioMutePacketSeq(AudioPacket* packet, uint32_t n) {
    uint32_t seq = packet->seqNum;
    if (m_lastSeq == 0 || seq == m_lastSeq) return false;
    int32_t d = static_cast<int32_t>(seq - m_lastSeq);
    if (d > 500 || d < -500) return false;
    packet->frameIndex = m_lastFrameIndex + n * static_cast<uint32_t>(d >> 1);
    packet->ssrc = m_ssrc;
    packet->codec = static_cast<uint32_t>(m_codec);
    return true;
}

void AudioSeqChecker::checkCorrectVadRecvStamp(AudioPacket* packet) {
    uint32_t seq = packet->seqNum;
    if (m_ssrc == 0 || m_lastSeq == 0) return;
    if (static_cast<uint8_t>(packet->ssrc + 1) != m_ssrc) return;
    if (!isNewer(m_lastSeq, seq) || m_lastSeq - seq > 50) return;
    packet->recvStamp =
        packet->recvStamp - m_lastCaptureStamp + packet->captureStamp + ((m_lastSeq - seq) >> 1) * m_packetDuration;
    packet->recvStampCorrected = 1;
}

// ---------------------------------------------------------------- AudioReceiver

AudioReceiver::AudioReceiver(IAudioPlayModuleParent* parent, AudioPacketHandler* handler, uint32_t uid,
                             uint32_t streamAppId, uint64_t streamId)
    : m_parent(parent),
      m_handler(handler),
      m_resendLimit(std::make_unique<DownlinkResendLimit>()),
      m_resendChecker(std::make_unique<AudioResendChecker>(this)),
      m_seqStatus(std::make_unique<SeqStatus>()),
      m_uid(uid),
      m_streamId(streamId),
      m_streamAppId(streamAppId) {
    start(uid, streamId);
}

// What making a receiver does once its members are set: its resend limit,
// sequence statistics and checker, its resend policy and its stream's index.
void AudioReceiver::start(uint32_t uid, uint64_t streamId) {
    m_resendLimit->setResendLimit(500, 50);
    char name[64];
    snprintf(name, sizeof(name), "%u audio fast access packet", uid);
    m_fastSeqStatics = std::make_unique<SeqStatics>(1000, kTag, name);
    snprintf(name, sizeof(name), "%u audio packet", uid);
    m_seqStatics = std::make_unique<SeqStatics>(12000, kTag, name);
    m_seqChecker = std::make_unique<AudioSeqChecker>(this, streamId);
    selectResendPolicy(1);
    m_handler->getStreamIds()->addAudioStreamId(uid, streamId);
    updateStreamIndex();
}

AudioReceiver::~AudioReceiver() {
    if (m_retired) return;
    stopAudioReceiver();
    if (AudioPullPlayer* p = m_parent->frameHandler()) p->onDeleteAudioReceiver(m_uid);
    m_handler->getStreamIds()->delAudioStreamId(m_uid);
    Logger::m_instance.logger(2, "end of audio receiver destruction");
}

// The destructor's body, then its parts that say or give back anything as
// they go, in the order they went.
void AudioReceiver::retire() {
    stopAudioReceiver();
    if (AudioPullPlayer* p = m_parent->frameHandler()) p->onDeleteAudioReceiver(m_uid);
    m_handler->getStreamIds()->delAudioStreamId(m_uid);
    Logger::m_instance.logger(2, "end of audio receiver destruction");
    m_frames.clear();
    m_seqChecker.reset();
    m_seqStatics.reset();
    m_fastSeqStatics.reset();
    m_resendChecker.reset();
    m_resendPolicy.reset();
    m_resendLimit.reset();
    m_retired = true;
}

// Every member as the constructor leaves it, in their order.
void AudioReceiver::restart(IAudioPlayModuleParent* parent, AudioPacketHandler* handler, uint32_t uid,
                            uint32_t streamAppId, uint64_t streamId) {
    m_parent = parent;
    m_handler = handler;
    m_resendLimit = std::make_unique<DownlinkResendLimit>();
    m_resendPolicy.reset();
    m_policyType = 2;
    m_resendChecker = std::make_unique<AudioResendChecker>(this);
    m_seqStatus->restart();
    m_codecType = 0;
    m_frameDuration = 20;
    m_framesPerPacket = 1;
    m_uid = uid;
    m_lastRecvTick = 0;
    m_streamId = streamId;
    m_videoStreamId = 0;
    m_actualUids.clear();
    m_streamOrGroupKey.clear();
    m_spkStrUid.clear();
    m_streamStatus = 0;
    m_streamIndex = 0;
    m_streamAppId = streamAppId;
    m_frames.clear();
    m_retired = false;
    start(uid, streamId);
}

void AudioReceiver::stopAudioReceiver() {
    Logger::m_instance.logger(2, "%s %u stop all audio threads", "[thread]", m_uid);
    // The loss analyser forgets the stream's link numbers and the speaker's
    // delays: a speaker back on the same stream starts from nothing there.
    if (StatModule* m = StatModule::instance())
        if (AudioStatics* a = m->audio())
            if (AudioDLLossAnalyzer* l = a->getAudioDLLossAnalyzer()) l->onDeletStreamId(m_streamId);
    m_seqStatics->end(downlink::now());
    m_seqChecker->resetAudioSession();
}

void AudioReceiver::selectResendPolicy(uint32_t type) {
    Logger::m_instance.logger(2, "%s selectResendPolicy current type=%d, policyType=%d", "[ADLRS]",
                              static_cast<int>(m_policyType), static_cast<int>(type));
    if (type == 2) type = 1;
    if (type == m_policyType && m_resendPolicy) return;
    m_resendPolicy = std::make_unique<AudioDLMultiResend>(this, m_uid, downlink::audioMinJitterBuffer());
    m_policyType = type;
}

void AudioReceiver::updateStreamIndex() {
    uint32_t index = m_parent->getStatus(m_streamId, 1012, 0);
    if (index == m_streamIndex) return;
    Logger::m_instance.logger(2, "%s %u update streamId:%llu index from %u to %u, streamAppId %u", kTag, m_uid,
                              static_cast<unsigned long long>(m_streamId), m_streamIndex, index, m_streamAppId);
    m_streamIndex = index;
}

void AudioReceiver::setAudioStreamId(uint64_t id) {
    if (id == m_streamId) return;
    Logger::m_instance.logger(3, "%s change streamid from %u-%u to %u-%u", kTag,
                              static_cast<uint32_t>(m_streamId >> 32), static_cast<uint32_t>(m_streamId),
                              static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id));
    m_streamId = id;
}

void AudioReceiver::setMergeLinkMediaParamInLive(const protocol::media::PLiveMediaConfig& cfg) {
    auto k8 = cfg.streamConfig.find(8);
    if (k8 == cfg.streamConfig.end() || k8->second != 1) return;
    if (m_policyType != 1) selectResendPolicy(1);
    static_cast<AudioDLMultiResend*>(m_resendPolicy.get())->setMergeLinkMultiResendParamInLive(cfg);
}

void AudioReceiver::recvSpkStringUid(const std::string& strUid) {
    if (strUid == m_spkStrUid) return;
    m_spkStrUid = strUid;
    if (m_streamStatus == 2) m_streamStatus = 1;
}

void AudioReceiver::addFecLossCount(uint32_t n) {
    if (downlink::SpeakerStatics s{m_uid}) s->addAudioRecvRsFecFailPacket(n);
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->addAudioRsFecFailCount(n);
}

void AudioReceiver::onTaskRun(uint32_t now) { m_resendChecker->onTaskRun(now); }

void AudioReceiver::onTimeout(uint32_t count, uint32_t now) {
    // On the FLV transport no resend is asked for: the limit's seconds stand.
    RuntimeStatus* r = RuntimeStatus::instance();
    if (r == nullptr || !r->isFlvMode()) m_resendLimit->onTimeout(count, now);
    if (downlink::SpeakerStatics s{m_uid}) {
        s->setCodecType(static_cast<uint32_t>(m_codecType));
        s->setFrameNumInPacket(m_framesPerPacket);
        s->setFrameDuration(m_frameDuration);
    }
    m_resendPolicy->calcDownlinkResendStat(count);
}

bool AudioReceiver::isTimeout(uint32_t now) {
    if (m_lastRecvTick == 0) return false;
    uint32_t elapsed = now - m_lastRecvTick;
    uint32_t limit = downlink::isLowLatency() ? 30000 : 10000;
    if (elapsed <= limit || elapsed > 0x7FFFFFFEu) return false;
    Logger::m_instance.logger(2, "%s %u meet audio no receive timeout %ums)", kTag, m_uid, elapsed);
    return true;
}

void AudioReceiver::resetAudioReceiver() {
    m_seqStatus->reset();
    m_resendPolicy->reset();
    m_seqChecker->resetAudioSession();
    m_handler->getStreamIds()->addAudioStreamId(m_uid, m_streamId);
    if (AudioPullPlayer* p = m_parent->frameHandler()) p->resetAudioSpeaker(m_uid);
    if (downlink::SpeakerStatics s{m_uid}) s->addAudioError(26);
    Logger::m_instance.logger(2, "%s reset audio receiver,since session invalid.(speaker:%u)", kTag, m_uid);
}

uint32_t AudioReceiver::getMaxPlayPacketId() {
    AudioPullPlayer* p = m_parent->frameHandler();
    return p != nullptr ? p->getMaxPlayPacketId(m_uid) : 0;
}

void AudioReceiver::announce(uint32_t status, const std::vector<uint32_t>& uids) {
    NotifyEvent* n = downlink::notifier();
    if (n == nullptr) return;
    uint32_t appId = 0;
    std::string name;
    StreamInfoHelper::parseKey(m_streamOrGroupKey, appId, name);
    std::vector<uint32_t> copy = uids;
    n->notifyAudioStreamStatusInLive(appId, name, status, m_uid, copy);
}

void AudioReceiver::checkStreamStatus(const AudioPacket* packet) {
    if (m_streamStatus != 2) {
        std::string key;
        m_parent->getAudioStreamKeyByStreamId(packet->streamId, key);
        if (!key.empty()) {
            std::vector<uint32_t> uids;
            if (downlink::isInAnchorSys())
                uids.push_back(m_uid);
            else
                uids = packet->actualUids;
            std::sort(uids.begin(), uids.end());
            m_streamOrGroupKey = key;
            m_actualUids = uids;
            if (m_streamStatus != 1) announce(1, uids);
            announce(2, uids);
            m_streamStatus = 2;
            LogText text;
            for (uint32_t u : uids) *text << u << " ";
            Logger::m_instance.logger(2, "%s AudioStream Start:%s uid:%u actualUids:%s", kTag, key.c_str(), m_uid,
                                      text->str());
        } else if (m_streamStatus == 0) {
            announce(1, {});
            m_streamStatus = 1;
        }
        return;
    }
    if (downlink::isInAnchorSys()) return;
    std::vector<uint32_t> uids = packet->actualUids;
    std::sort(uids.begin(), uids.end());
    if (uids != m_actualUids) {
        m_actualUids = uids;
        announce(4, uids);
    }
}

void AudioReceiver::onLiveDeleteReceiver() {
    announce(3, m_actualUids);
    LogText text;
    for (uint32_t u : m_actualUids) *text << u << " ";
    Logger::m_instance.logger(2, "%s AudioStream Stop:%s uid:%u actualUids:%s", kTag, m_streamOrGroupKey.c_str(), m_uid,
                              text->str());
}

void AudioReceiver::handleAudioPacket(AudioPacket* packet, uint32_t now) {
    const uint32_t seq = packet->seqNum;
    const bool fast = packet->isFastAccess != 0;
    checkStreamStatus(packet);
    const downlink::SpeakerStatics stats{m_uid};
    if (stats) {
        if (packet->recoveredByFec != 0) stats->addAudioRecvRsFecRecoveredPacket();
        if (!fast) stats->addAudioRecvPacketStatics(packet->length);
    }
    AudioGlobalStatics* global = AudioGlobalStatics::instance();
    if (global != nullptr) {
        if (packet->recoveredByFec != 0) global->addAudioRsFecRecoveredCount();
        if (!fast) global->addPacketCnt();
    }
    if (fast)
        if (FirstAudioStatics* f = FirstAudioStatics::instance()) f->setRecvFastAccessPacket();
    if (packet->isMute != 0) {
        packet->frameNum = m_framesPerPacket;
        packet->frameDuration = m_frameDuration;
        if (!m_seqChecker->checkAudioMutePacketSeq(packet, m_framesPerPacket)) {
            if (global != nullptr) global->addAudioRecvInvalidPacket();
            return;
        }
    }
    bool resetSession = false;
    if (m_seqChecker->checkRecvAudioSession(packet->ssrc, seq, packet->frameIndex, packet->captureStamp,
                                            static_cast<int32_t>(packet->codec), packet->streamId, fast,
                                            packet->frameNum, resetSession)) {
        if (resetSession) resetAudioReceiver();
        Logger::m_instance.logger(3, "%s drop mismatch session audio packet.(ssrc:%u seqnum:%u captime:%u codec:%d)",
                                  kTag, packet->ssrc, seq, packet->captureStamp, static_cast<int32_t>(packet->codec));
        if (global != nullptr) global->addAudioRecvInvalidPacket();
        return;
    }
    if (static_cast<int32_t>(packet->codec) != m_codecType) {
        Logger::m_instance.logger(2, "%s update audio property.(codetype:%d->%d frames:%u->%u)", kTag, m_codecType,
                                  static_cast<int32_t>(packet->codec), m_framesPerPacket, packet->frameNum);
        m_codecType = static_cast<int32_t>(packet->codec);
        m_frameDuration = durationOf(m_codecType);
    }
    m_framesPerPacket = packet->frameNum;
    AudioPullPlayer* player = m_parent->frameHandler();
    if (fast && player != nullptr)
        player->checkSetFastAccessStampInfo(m_uid, packet->fastAccessStamp1, packet->fastAccessStamp2);
    uint32_t p = player != nullptr ? player->getMaxPlayPacketId(m_uid) : 0;
    if (p != 0) m_resendPolicy->updatePlaySeq(p);
    m_lastRecvTick = now;
    const bool duplicate = m_seqStatus->hasProperty(seq, SeqStatus::kReceived);
    if (!duplicate) {
        m_seqStatus->onRecvPacket(packet, m_resendPolicy->getLastDecodedPacketSeq(), now);
        (fast ? m_fastSeqStatics : m_seqStatics)->add(seq, now);
    }
    const uint32_t maxSeq = m_resendPolicy->recvAudio(seq, false, now, fast);
    if (stats) stats->setMaxRecvAudioSeqnum(maxSeq);
    if (duplicate) {
        if (stats) stats->addAudioRecvDuplicatedCount();
        return;
    }
    packet->recvStamp = now;
    if (packet->recoveredByFec != 0 || packet->fromPacketSet != 0) m_seqChecker->checkCorrectVadRecvStamp(packet);
    std::deque<AVframe>& frames = m_frames;
    AudioParser::Parse(packet, m_handler->getStreamIds()->getAudioStreamId(m_uid), frames);
    if (!frames.empty()) {
        if (stats) stats->addAudioRecvFrameStatics(static_cast<uint32_t>(frames.size()));
    } else {
        if (stats) stats->addPacketParseFrameFailureStatics();
        Logger::m_instance.logger(4, "%s Failed to parse audio packet to frames.(uri:0x%08X seqnum:%u)", kTag,
                                  packet->uri, seq);
    }
    if (player != nullptr) {
        player->onRecvFrames(m_uid, frames);
    } else {
        for (AVframe& f : frames) downlink::releaseFrame(f);
    }
    frames.clear();
}

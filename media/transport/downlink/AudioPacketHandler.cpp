#include "media/transport/downlink/AudioPacketHandler.h"

#include "media/transport/downlink/KeptAudioSpeakers.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "media/transport/common/protocol/Sender.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/downlink/AudioPullPlayer.h"
#include "media/transport/downlink/AudioReceiver.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/downlink/IAudioPlayModuleParent.h"

namespace {
constexpr const char* kTag = "[audioRecv]";
constexpr uint32_t kUriStreamData = 30059u << 8 | 8;
constexpr uint32_t kUriSimpStreamData = 30203u << 8 | 8;
constexpr uint32_t kUriFastAccess = 30060u << 8 | 8;
constexpr uint32_t kUriSimpFastAccess = 30204u << 8 | 8;
using downlink::isNewer;

// A received packet packed whole for the FEC receiver, which copies what it
// keeps: into one buffer kept by the thread, as every packet of a speaker
// with FEC groups is packed and a buffer of its own took and freed a block
// of 4 KiB each time.
std::string_view packForFec(uint32_t uri, const mediaSox::Marshallable& msg) {
    static thread_local mediaSox::Buffer buffer;
    return mediaCore::Sender::protoToBuffer(uri, msg, buffer);
}

// The header of a whole media packet: the URI (the type of a compact
// header) and the body; false when the bytes hold no header.
bool splitPacket(const std::string& s, uint32_t& uri, const char*& body, size_t& bodyLen) {
    if (s.size() < 2) return false;
    uint32_t first = 0;
    std::memcpy(&first, s.data(), std::min<size_t>(4, s.size()));
    if (s.size() >= 4 && (first & 0x80000000u) != 0) {
        uint16_t v = static_cast<uint16_t>(first & 0xFFFF);
        uri = v & 0xF;
        size_t len = std::min<size_t>(v >> 4, s.size());
        body = s.data() + 2;
        bodyLen = len > 2 ? len - 2 : 0;
        return true;
    }
    if (s.size() < 10) return false;
    uint32_t len = first;
    std::memcpy(&uri, s.data() + 4, 4);
    body = s.data() + 10;
    bodyLen = std::min<size_t>(len, s.size()) > 10 ? std::min<size_t>(len, s.size()) - 10 : 0;
    return true;
}

void countInvalid() {
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->addAudioRecvInvalidPacket();
}

void flowRecv(uint32_t uid, uint32_t bytes, uint32_t now) {
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance())
        if (AudioFlowStatics* f = g->getAudioFlowStatics()) f->onRecv(uid, bytes, now);
}

AudioDLLossAnalyzer* lossAnalyzer() {
    StatModule* s = StatModule::instance();
    AudioStatics* a = s != nullptr ? s->audio() : nullptr;
    return a != nullptr ? a->getAudioDLLossAnalyzer() : nullptr;
}

// A live packet taken in (not a fast-access one): how late it arrived.
void reportToLossAnalyzer(const AudioPacket& p, uint32_t now) {
    if (AudioDLLossAnalyzer* l = lossAnalyzer()) l->onRecvAudioPacket(p.streamId, p.seqNum, p.captureStamp, now);
}
}  // namespace

AudioPacketHandler::AudioPacketHandler(IAudioPlayModuleParent* parent)
    : m_parent(parent),
      m_fecReceiver(std::make_unique<RsFECReceiver>()),
      m_streamIds(std::make_unique<AudioStreamIds>()) {
    if (MemPacketPool<AudioPacket>::m_pInstance == nullptr) {
        MemPacketPool<AudioPacket>::m_pInstance = new MemPacketPool<AudioPacket>(kPoolMin, kPoolMax);
        m_ownsPool = true;
    }
}

AudioPacketHandler::~AudioPacketHandler() {
    deleteAllAudioReceiver();
    m_streamIds.reset();
    m_fecReceiver.reset();
    if (m_ownsPool) {
        delete MemPacketPool<AudioPacket>::m_pInstance;
        MemPacketPool<AudioPacket>::m_pInstance = nullptr;
    }
}

AudioPacket* AudioPacketHandler::takePacket() {
    if (auto* pool = MemPacketPool<AudioPacket>::m_pInstance) return pool->getPacket();
    return new AudioPacket();
}

void AudioPacketHandler::givePacket(AudioPacket* p) {
    if (auto* pool = MemPacketPool<AudioPacket>::m_pInstance)
        pool->pushPacket(p);
    else
        delete p;
}

bool AudioPacketHandler::resolveIndex(uint32_t index, uint32_t& appId, uint32_t& uid, uint64_t& streamId) {
    uint32_t high = 0;
    if (!m_parent->parseStreamIndexMappingInfo(index, appId, high, streamId)) return false;
    uid = high;
    return true;
}

// ---------------------------------------------------------------- single messages

void AudioPacketHandler::handleAudioPacket(AudioPacket* packet, uint32_t now) {
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->setLastRecvAudioStamp(now);
    packet->seqNum &= ~1u;
    if (AudioReceiver* r = createAudioReceiver(packet->uid, now, packet->streamAppId, packet->streamId)) {
        r->setAudioStreamId(packet->streamId);
        r->handleAudioPacket(packet, now);
    }
    givePacket(packet);
}

void AudioPacketHandler::onLiveAudioStreamDataDown(protocol::media::PLiveAudioStreamDataDown& msg, uint32_t now) {
    AudioPacket* p = takePacket();
    if (!p->copyLiveAudioStreamData(msg, m_checkSumEnabled)) {
        countInvalid();
        givePacket(p);
        return;
    }
    reportToLossAnalyzer(*p, now);
    if (m_fecReceiver->hasFECQueue(msg.uid)) {
        uint32_t seq = msg.seq;
        msg.seq &= ~1u;
        const std::string_view bytes = packForFec(kUriStreamData, msg);
        msg.seq = seq;
        std::vector<std::string*> recovered;
        m_fecReceiver->onPacket(recovered, msg.uid, seq & ~1u, bytes.data(), static_cast<uint32_t>(bytes.size()), true);
        if (!recovered.empty()) handleRecovered(recovered, false, now);
    }
    handleAudioPacket(p, now);
}

void AudioPacketHandler::onLiveAudioSimpStreamDataDown(protocol::media::PLiveAudioSimpStreamDataDown& msg, uint32_t now,
                                                       bool fromSet) {
    if (!resolveIndex(msg.streamIndex, msg.appid, msg.uid, msg.streamId)) {
        countInvalid();
        return;
    }
    AudioPacket* p = takePacket();
    if (!p->copyLiveAudioSimpStreamData(msg, m_checkSumEnabled)) {
        countInvalid();
        givePacket(p);
        return;
    }
    reportToLossAnalyzer(*p, now);
    p->fromPacketSet = fromSet ? 1 : 0;
    if (m_fecReceiver->hasFECQueue(msg.uid)) {
        uint32_t seq = msg.seq;
        msg.seq &= ~1u;
        msg.fecInput = 1;
        const std::string_view bytes = packForFec(kUriSimpStreamData, msg);
        msg.fecInput = 0;
        msg.seq = seq;
        std::vector<std::string*> recovered;
        m_fecReceiver->onPacket(recovered, msg.uid, seq & ~1u, bytes.data(), static_cast<uint32_t>(bytes.size()), true);
        if (!recovered.empty()) handleRecovered(recovered, true, now);
    }
    handleAudioPacket(p, now);
}

void AudioPacketHandler::onLiveAudioFastAccess(protocol::media::PLiveAudioFastAccess& msg, uint32_t now) {
    AudioPacket* p = takePacket();
    if (!p->copyLiveAudioFastAccess(msg, m_checkSumEnabled)) {
        givePacket(p);
        return;
    }
    handleAudioPacket(p, now);
}

void AudioPacketHandler::onLiveAudioSimpFastAccess(protocol::media::PLiveAudioSimpFastAccess& msg, uint32_t now) {
    if (!resolveIndex(msg.streamIndex, msg.appid, msg.uid, msg.streamId)) {
        countInvalid();
        return;
    }
    AudioPacket* p = takePacket();
    if (!p->copyLiveAudioSimpFastAccess(msg, m_checkSumEnabled)) {
        givePacket(p);
        return;
    }
    handleAudioPacket(p, now);
}

void AudioPacketHandler::onLiveBroadcastVoice(protocol::media::PLiveBroadcastAudio& msg, uint32_t now) {
    if (!checkDiscardBroadcastAudio(msg.subSids, msg.roleMask)) return;
    AudioPacket* p = takePacket();
    if (!p->copyLiveBroadcastVoice(msg)) {
        countInvalid();
        givePacket(p);
        return;
    }
    handleAudioPacket(p, now);
}

bool AudioPacketHandler::checkDiscardBroadcastAudio(const std::vector<uint32_t>& subSids, uint32_t flags) {
    const uint32_t now = downlink::now();
    UserInfo* u = downlink::user();
    if (subSids.empty()) {
        if (m_lastBroadcastListTick != 0 && static_cast<uint32_t>(now - m_lastBroadcastListTick) > 10000) {
            m_lastBroadcastListTick = 0;
            m_inBroadcastList = false;
            return false;
        }
    } else {
        uint32_t mine = u != nullptr ? u->getSubSid() : 0;
        bool in = std::find(subSids.begin(), subSids.end(), mine) != subSids.end();
        if (in != m_inBroadcastList) {
            LogText text;
            for (size_t i = 0; i < subSids.size(); ++i) *text << (i == 0 ? "" : ", ") << subSids[i];
            Logger::m_instance.logger(2,
                                      "%s recv LiveBroadcastVoice subSids %s, subSid Size %u, my curSid %u, in bc list "
                                      "from %u to %u",
                                      "[audioSwitch]", text->str(), static_cast<uint32_t>(subSids.size()), mine,
                                      m_inBroadcastList ? 1u : 0u, in ? 1u : 0u);
        }
        m_inBroadcastList = in;
        m_lastBroadcastListTick = now;
    }
    if (!m_inBroadcastList) return false;
    uint32_t role = u != nullptr ? u->getRolers() : 0;
    return (flags & 0x01) != 0 || role == 400 || ((flags & 0x10) != 0 && role < 26) ||
           ((flags & 0x08) != 0 && (role == 66 || role == 88)) || ((flags & 0x04) != 0 && role == 100) ||
           ((flags & 0x02) != 0 && role > 149);
}

// ---------------------------------------------------------------- sets

template <class Msg, class F>
void AudioPacketHandler::walkSet(const std::vector<std::string>& voices, uint32_t uri, const char* line, bool trackMax,
                                 uint32_t now, F single) {
    m_setMaxSeq = 0;
    m_setLastUid = 0;
    for (const std::string& v : voices) {
        uint32_t u = 0;
        const char* body = nullptr;
        size_t len = 0;
        if (!splitPacket(v, u, body, len)) continue;
        if (u != uri) {
            Logger::m_instance.logger(2, line, "[ADLRS]", u >> 8, u & 0xFF);
            continue;
        }
        Msg msg;
        mediaSox::Unpack up(body, len);
        msg.unmarshal(up);
        if (up.hasError()) continue;
        single(msg);
        flowRecv(msg.uid, static_cast<uint32_t>(v.size()), now);
        if (trackMax) {
            uint32_t seq = msg.seq & ~1u;
            if (static_cast<uint32_t>(seq - m_setMaxSeq) < 0x7FFFFFFFu) m_setMaxSeq = seq;
            m_setLastUid = msg.uid;
        }
    }
    if (!trackMax || m_setMaxSeq == 0) return;
    uint32_t maxSeq = m_setMaxSeq;
    withReceiver(m_setLastUid,
                 [&](AudioReceiver& r) { r.getAudioDownlinkResender()->recvMaxAudioResendSeq(maxSeq, now, false); });
}

void AudioPacketHandler::onLiveAudioPacketSet(protocol::media::PLiveAudioPacketSet& msg, uint32_t now) {
    walkSet<protocol::media::PLiveAudioStreamDataDown>(
        msg.voices, kUriStreamData, "%s bug in onLiveAudioPacketSet uri:%u - %u", true, now,
        [&](protocol::media::PLiveAudioStreamDataDown& m) { onLiveAudioStreamDataDown(m, now); });
}

void AudioPacketHandler::onLiveAudioSimpPacketSet(protocol::media::PLiveAudioSimpPacketSet& msg, uint32_t now) {
    walkSet<protocol::media::PLiveAudioSimpStreamDataDown>(
        msg.voices, kUriSimpStreamData, "%s bug in onLiveAudioSimpPacketSet uri:%u - %u", true, now,
        [&](protocol::media::PLiveAudioSimpStreamDataDown& m) { onLiveAudioSimpStreamDataDown(m, now, true); });
}

void AudioPacketHandler::onLiveAudioFastAccessSet(protocol::media::PLiveAudioFastAccessSet& msg, uint32_t now) {
    walkSet<protocol::media::PLiveAudioFastAccess>(
        msg.voices, kUriFastAccess, "%s bug in onLiveAudioFastAccessSet uri:%u - %u", false, now,
        [&](protocol::media::PLiveAudioFastAccess& m) { onLiveAudioFastAccess(m, now); });
}

void AudioPacketHandler::onLiveAudioSimpFastAccessSet(protocol::media::PLiveAudioSimpFastAccessSet& msg, uint32_t now) {
    walkSet<protocol::media::PLiveAudioSimpFastAccess>(
        msg.voices, kUriSimpFastAccess, "%s bug in onLiveAudioSimpFastAccessSet uri:%u - %u", false, now,
        [&](protocol::media::PLiveAudioSimpFastAccess& m) { onLiveAudioSimpFastAccess(m, now); });
}

// ---------------------------------------------------------------- FEC

namespace {
// The FEC record from either form of the message (they name the fields alike).
template <class Msg>
protocol::media::PRSFecData fecRecordOf(const Msg& msg) {
    protocol::media::PRSFecData fec;
    fec.appId = msg.appid;
    fec.uid = msg.uid;
    fec.firstSeq = msg.firstSeq;
    fec.groupId = msg.groupId;
    fec.oriBlkCnt = msg.oriBlkCnt;
    fec.rddBlkCnt = msg.rddBlkCnt;
    fec.curBlkId = msg.curBlkId;
    fec.seqStep = msg.seqStep;
    fec.vecSeqGap = msg.vecSeqGap;
    fec.fecData = msg.fecData;
    fec.actualSeqFlag = msg.actualSeqFlag;
    return fec;
}
}  // namespace

void AudioPacketHandler::onLiveAudioRSFecData(protocol::media::PLiveAudioRSFecData& msg, uint32_t now) {
    protocol::media::PRSFecData fec = fecRecordOf(msg);
    fec.firstWord = msg.reserved;
    fecData(fec, false, now);
}

void AudioPacketHandler::onLiveAudioSimpRSFecData(protocol::media::PLiveAudioSimpRSFecData& msg, uint32_t now) {
    if (!resolveIndex(msg.streamIndex, msg.appid, msg.uid, msg.streamId)) {
        countInvalid();
        return;
    }
    fecData(fecRecordOf(msg), true, now);
}

void AudioPacketHandler::fecData(const protocol::media::PRSFecData& in, bool simple, uint32_t now) {
    bool known = false;
    {
        std::shared_lock lock(m_lock);
        known = m_receivers.count(in.uid) != 0;
    }
    if (!known) return;
    if (downlink::SpeakerStatics s{in.uid}) s->addAudioRecvRsFecPacket();
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->addAudioRsFecRecvCount();
    protocol::media::PRSFecData fec = in;
    std::vector<std::string*> recovered;
    uint32_t lossCount = 0;
    m_fecReceiver->onFecData(recovered, fec, lossCount, true);
    if (!recovered.empty()) handleRecovered(recovered, simple, now);
    uint32_t last = in.firstSeq + 2u * in.oriBlkCnt - 2;
    withReceiver(in.uid, [&](AudioReceiver& r) {
        r.getAudioDownlinkResender()->recvFecData(last, false, now);
        r.addFecLossCount(lossCount);
    });
}

void AudioPacketHandler::handleRecovered(std::vector<std::string*>& recovered, bool simple, uint32_t now) {
    // The strings belong to the FEC receiver and are overwritten by its next
    // call: take copies before handling any packet.
    std::vector<std::string> packets;
    for (std::string* s : recovered)
        if (s != nullptr && !s->empty()) packets.push_back(*s);
    recovered.clear();
    const char* func = simple ? "onRecoveredLiveVoiceBySimpProto" : "onRecoveredLiveVoiceByOldProto";
    for (const std::string& bytes : packets) {
        uint32_t uri = 0;
        const char* body = nullptr;
        size_t len = 0;
        if (!splitPacket(bytes, uri, body, len)) continue;
        mediaSox::Unpack up(body, len);
        AudioPacket* p = nullptr;
        if (simple) {
            protocol::media::PLiveAudioSimpStreamData msg;
            msg.unmarshal(up);
            if (up.hasError()) {
                Logger::m_instance.logger(2, "%s in func %s, uri %u %u", "[protocolError]", func, uri >> 8, uri & 0xFF);
                continue;
            }
            if (!resolveIndex(msg.streamIndex, msg.appid, msg.uid, msg.streamId)) {
                countInvalid();
                return;
            }
            flowRecv(msg.uid, static_cast<uint32_t>(bytes.size()), now);
            p = takePacket();
            if (!p->copyLiveAudioSimpStreamData(msg, m_checkSumEnabled)) {
                countInvalid();
                givePacket(p);
                continue;
            }
            reportToLossAnalyzer(*p, now);
        } else {
            protocol::media::PLiveAudioStreamData msg;
            msg.unmarshal(up);
            if (up.hasError()) {
                Logger::m_instance.logger(2, "%s in func %s, uri %u %u", "[protocolError]", func, uri >> 8, uri & 0xFF);
                continue;
            }
            flowRecv(msg.uid, static_cast<uint32_t>(bytes.size()), now);
            p = takePacket();
            if (!p->copyLiveAudioStreamData(msg, m_checkSumEnabled)) {
                countInvalid();
                givePacket(p);
                continue;
            }
        }
        // Of the normal form, only what the proxy delivered is timed: a
        // rebuilt packet comes with its group, long after its slot.
        p->recoveredByFec = 1;
        handleAudioPacket(p, now);
    }
}

// ---------------------------------------------------------------- receivers

AudioReceiver* AudioPacketHandler::createAudioReceiver(uint32_t uid, uint32_t now, uint32_t streamAppId,
                                                       uint64_t streamId) {
    {
        std::shared_lock lock(m_lock);
        auto it = m_receivers.find(uid);
        if (it != m_receivers.end()) return it->second;
    }
    if (!m_parent->isValidStreamId(streamId)) {
        Logger::m_instance.logger(1, "%s create audio receiver failed %u streamAppId %u streamId %u-%u, no subscribe",
                                  kTag, uid, streamAppId, static_cast<uint32_t>(streamId >> 32),
                                  static_cast<uint32_t>(streamId));
        return nullptr;
    }
    AudioReceiver* r = nullptr;
    {
        std::unique_lock lock(m_lock);
        auto it = m_receivers.find(uid);
        if (it != m_receivers.end()) return it->second;
        Logger::m_instance.logger(10, "%s create audio receiver %u streamAppId %u streamId %u-%u", kTag, uid,
                                  streamAppId, static_cast<uint32_t>(streamId >> 32), static_cast<uint32_t>(streamId));
        r = KeptAudioSpeakers::makeReceiver(m_parent, this, uid, streamAppId, streamId);
        m_receivers[uid] = r;
    }
    announceSpeaker(uid, now);
    return r;
}

void AudioPacketHandler::announceSpeaker(uint32_t uid, uint32_t now) {
    if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) m->createAudioUser(uid);
    if (AudioPullPlayer* p = m_parent->frameHandler()) p->createAudioPullRecvHandle(uid);
    m_parent->onAddAudioSpeaker(uid);
    if (FirstAudioStatics* f = FirstAudioStatics::instance()) f->setFirstMediaRecvTime(now);
    m_parent->checkChattingStateOnDownload(true, true);
}

void AudioPacketHandler::deleteAudioSpeaker(uint32_t uid) {
    auto it = m_receivers.find(uid);
    if (it != m_receivers.end()) it->second->onLiveDeleteReceiver();
    if (AudioPullPlayer* p = m_parent->frameHandler()) p->deleteAudioPullRecvHandle(uid);
    if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) m->removeAudioUser(uid);
    if (AudioDLLossAnalyzer* l = lossAnalyzer()) l->deleteAudioContLossStatics(uid);
}

void AudioPacketHandler::removeOutdateReceiver(uint32_t now) {
    bool emptied = false;
    {
        std::unique_lock lock(m_lock);
        if (m_receivers.empty()) return;
        for (auto it = m_receivers.begin(); it != m_receivers.end();) {
            AudioReceiver* r = it->second;
            if (!r->isTimeout(now)) {
                ++it;
                continue;
            }
            uint32_t uid = it->first;
            Logger::m_instance.logger(10, "%s %u delete outdate audio receiver", kTag, uid);
            r->stopAudioReceiver();
            deleteAudioSpeaker(uid);
            KeptAudioSpeakers::dropReceiver(r);
            it = m_receivers.erase(it);
        }
        emptied = m_receivers.empty();
    }
    if (emptied) m_parent->checkChattingStateOnDownload(true, false);
}

void AudioPacketHandler::addAudioReceiverByStreamId(uint64_t streamId, uint32_t appId) {
    const uint32_t uid = static_cast<uint32_t>(streamId >> 32);
    if (uid == downlink::ownUid()) return;
    {
        std::unique_lock lock(m_lock);
        auto it = m_receivers.find(uid);
        if (it != m_receivers.end()) {
            uint64_t old = it->second->getStreamId();
            if (old == streamId) {
                Logger::m_instance.logger(2, "%s addAudioReceiverByStreamId, audio receiver %u-%u already create.",
                                          "[subscribe]", uid, static_cast<uint32_t>(streamId));
                return;
            }
            Logger::m_instance.logger(10,
                                      "%s addAudioReceiverByStreamId, delete audio receiver for streamId change from "
                                      "%u-%u to %u-%u",
                                      "[subscribe]", static_cast<uint32_t>(old >> 32), static_cast<uint32_t>(old), uid,
                                      static_cast<uint32_t>(streamId));
            it->second->stopAudioReceiver();
            deleteAudioSpeaker(uid);
            KeptAudioSpeakers::dropReceiver(it->second);
            m_receivers.erase(it);
        }
        Logger::m_instance.logger(2, "%s addAudioReceiverByStreamId, add audio receiver %u-%u, appid %u", "[subscribe]",
                                  uid, static_cast<uint32_t>(streamId), appId);
        m_receivers[uid] = KeptAudioSpeakers::makeReceiver(m_parent, this, uid, appId, streamId);
    }
    announceSpeaker(uid, downlink::now());
}

void AudioPacketHandler::deleteAudioReceiverByStreamid(uint64_t streamId) {
    const uint32_t uid = static_cast<uint32_t>(streamId >> 32);
    bool emptied = false;
    {
        std::unique_lock lock(m_lock);
        auto it = m_receivers.find(uid);
        if (it == m_receivers.end()) return;
        Logger::m_instance.logger(10, "delete audio receiver streamkey:%s streamid:%u-%u",
                                  it->second->getStreamOrGroupKey().c_str(), uid, static_cast<uint32_t>(streamId));
        it->second->stopAudioReceiver();
        deleteAudioSpeaker(uid);
        KeptAudioSpeakers::dropReceiver(it->second);
        m_receivers.erase(it);
        emptied = m_receivers.empty();
    }
    if (emptied) m_parent->checkChattingStateOnDownload(true, false);
}

void AudioPacketHandler::deleteAllAudioReceiver() {
    {
        std::unique_lock lock(m_lock);
        for (auto& [uid, r] : m_receivers) {
            Logger::m_instance.logger(10, "%s %u delete audio receiver", kTag, uid);
            deleteAudioSpeaker(uid);
            KeptAudioSpeakers::dropReceiver(r);
        }
        m_receivers.clear();
    }
    m_parent->checkChattingStateOnDownload(true, false);
}

void AudioPacketHandler::onTaskRun(uint32_t now) {
    std::shared_lock lock(m_lock);
    for (auto& [uid, r] : m_receivers) r->onTaskRun(now);
}

void AudioPacketHandler::onTimeout(uint32_t count, uint32_t now) {
    removeOutdateReceiver(now);
    std::shared_lock lock(m_lock);
    for (auto& [uid, r] : m_receivers) r->onTimeout(count, now);
}

void AudioPacketHandler::updateAudioReceiverStreamIndex() {
    std::shared_lock lock(m_lock);
    for (auto& [uid, r] : m_receivers) r->updateStreamIndex();
}

void AudioPacketHandler::recvSpkStringUid(uint32_t uid, const std::string& strUid) {
    withReceiver(uid, [&](AudioReceiver& r) { r.recvSpkStringUid(strUid); });
}

void AudioPacketHandler::setMergeLinkMediaParamInLive(const protocol::media::PLiveMediaConfig& cfg) {
    std::shared_lock lock(m_lock);
    for (auto& [uid, r] : m_receivers) r->setMergeLinkMediaParamInLive(cfg);
}

void AudioPacketHandler::setEnableCheckSum(bool on) {
    if (on == m_checkSumEnabled) return;
    m_checkSumEnabled = on;
    Logger::m_instance.logger(2, "%s recv audio download check sum control.(->%s)", "[audioParam]",
                              on ? "enable" : "disable");
}

void AudioPacketHandler::getAudioSpeakerList(std::set<uint32_t>& out) {
    std::shared_lock lock(m_lock);
    for (auto& [uid, r] : m_receivers) out.insert(uid);
}

uint32_t AudioPacketHandler::getAudioReceiverSize() {
    std::shared_lock lock(m_lock);
    return static_cast<uint32_t>(m_receivers.size());
}

void AudioPacketHandler::resetAudioPacketHandler() {
    m_checkSumEnabled = false;
    m_inBroadcastList = false;
    m_lastBroadcastListTick = 0;
    deleteAllAudioReceiver();
    m_fecReceiver->resetRsFecReceiver();
}

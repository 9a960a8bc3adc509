#include "media/transport/uplink/AudioUploader.h"

#include <cstring>

#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioRawPacket.h"
#include "media/transport/uplink/AudioSenderRsFec.h"
#include "media/transport/uplink/AudioUploadPreparer.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/SpeakingChecker.h"
#include "media/transport/uplink/common/UplinkMsgs.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoInteractor.h"

using protocol::media::PLiveAudioRSFecData;
using protocol::media::PLiveAudioSimpRSFecData;
using protocol::media::PLiveAudioSimpStreamDataUp;
using protocol::media::PLiveAudioStreamDataUp;

namespace {
const char* const kTag = "[audioUpload]";

uint32_t appId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
uint32_t myUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}
AudioGlobalStatics* globalStatics() { return AudioGlobalStatics::instance(); }

void giveByUri(uint32_t uri, mediaSox::Marshallable* m) {
    switch (uri) {
        case mediaUri::PLiveAudioStreamDataUp:
            uplink_pools::give(static_cast<PLiveAudioStreamDataUp*>(m));
            break;
        case mediaUri::PLiveAudioSimpStreamDataUp:
            uplink_pools::give(static_cast<PLiveAudioSimpStreamDataUp*>(m));
            break;
        case mediaUri::PLiveAudioRSFecData:
            uplink_pools::give(static_cast<PLiveAudioRSFecData*>(m));
            break;
        case mediaUri::PLiveAudioSimpRSFecData:
            uplink_pools::give(static_cast<PLiveAudioSimpRSFecData*>(m));
            break;
        default:
            delete m;
            break;
    }
}
}  // namespace

AudioUploader::AudioUploader(AudioPublishModule* module)
    : m_module(module),
      m_preparer(std::make_unique<AudioUploadPreparer>(this)),
      m_resender(std::make_unique<AudioUploadResender>(this)),
      m_speaking(std::make_unique<SpeakingChecker>(module)),
      m_fec(std::make_unique<RsSenderFecQueue>(this)),
      m_lastUploadStamp(uplink::tickCount()) {}

AudioUploader::~AudioUploader() {
    clearAudioWrapper();
    m_fec.reset();
    m_speaking.reset();
    m_resender.reset();
    m_preparer.reset();
}

bool AudioUploader::isRsFecEnable() const { return m_fec->isEnable(); }

size_t AudioUploader::sendQueueSize() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_sendQueue.size();
}

void AudioUploader::addAudioWapper(uint32_t uri, mediaSox::Marshallable* msg) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_sendQueue.push_back({uri, msg});
}

void AudioUploader::clearAudioWrapper() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (AudioWapper& w : m_sendQueue) giveByUri(w.uri, w.msg);
    m_sendQueue.clear();
}

void AudioUploader::startAudioUploader() {
    Logger::m_instance.logger(2, "%s start audio uploader.", kTag);
    m_firstAckPending = 1;
}

void AudioUploader::stopAudioUploader(bool keepFecParams) {
    Logger::m_instance.logger(2, "%s stop audio uploader.", kTag);
    resetAudioUploaderData(keepFecParams);
    m_lastUploadTime = 0;
    m_cycleStart = 0;
    m_cycleLast = 0;
    m_isUploading = 0;
    m_lastForwardNotify = 0;
    m_lastCaptureStamp = 0;
    m_firstAckPending = 1;
    m_speaking->resetSpeakingChecker();
}

void AudioUploader::resetAudioUploaderData(bool keepFecParams) {
    Logger::m_instance.logger(2, "%s reset audio upload data.", kTag);
    clearAudioWrapper();
    m_preparer->resetAudioUploadPreparer();
    m_resender->reset();
    m_distribution.reset();
    std::memset(m_voiceBuffer, 0, sizeof(m_voiceBuffer));
    m_checkSumOn = 0;
    m_keyFlagControl = 0;
    m_lastCounterCycle = 0;
    m_lastLimitUpdate = 0;
    m_fec->resetRsFecSender(keepFecParams);
    m_rttHistory.reset();
    m_burst.clear();
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_normalSendCounter.clear();
}

void AudioUploader::setRsFecParam(uint32_t mAndLoss, uint32_t mAndN, uint32_t rttThreshold) {
    m_fec->setParamWords(mAndLoss, mAndN, rttThreshold);
}

void AudioUploader::setEnableCheckSum(bool on) {
    uint8_t v = on ? 1 : 0;
    if (v == m_checkSumOn) return;
    Logger::m_instance.logger(2, "%s recv audio upload check sum control.(->%s)", "[audioParam]",
                              on ? "enable" : "disable");
    m_checkSumOn = v;
}

void AudioUploader::setEnableKeyFlag(uint8_t value) {
    if (value == m_keyFlagControl) return;
    Logger::m_instance.logger(2, "%s recv audio frame key flag control.(%hhu->%hhu)", "[audioParam]",
                              m_keyFlagControl.load(), value);
    m_keyFlagControl = value;
}

bool AudioUploader::isUploadAudioRecently() const {
    AudioProxyConfig* a = uplink::audioProxyConfig();
    uint32_t intv = a != nullptr ? a->getBigDataStaticsIntv() : 20000;
    return !uplink::isAfter(uplink::tickCount(), m_lastUploadTime + intv);
}

void AudioUploader::regetBigDataCycleStaticsTime(uint32_t& start, uint32_t& last) {
    start = m_cycleStart.exchange(0);
    last = m_cycleLast.exchange(0);
}

void AudioUploader::addSendNormalCnt(uint32_t count) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_normalSendCounter.add(count);
}

void AudioUploader::notifyForwardConfig(uint32_t now) {
    if (m_lastForwardNotify != 0 && now - m_lastForwardNotify < 5000) return;
    m_lastForwardNotify = now;
    if (m_module != nullptr && m_module->parent() != nullptr) m_module->parent()->notifyForwardConfig();
}

void AudioUploader::onAudioUploadData(QAudioUploadData* frame) {
    uint32_t now = uplink::localTickCount();
    m_lastUploadTime = now;
    m_lastUploadStamp = now;
    m_lastCaptureStamp = frame->captureStamp;
    if (m_isUploading == 0) {
        Logger::m_instance.logger(2, "%s checkEnableUploadingFlag m_isUploading to true", kTag);
        m_isUploading = 1;
    }
    setBigDataCycleStaticsTime(now);
    notifyForwardConfig(now);
    // Counted before the preparer takes the frame's bytes over.
    AudioGlobalStatics* stats = globalStatics();
    if (stats != nullptr) stats->addAudioEncodeFlow(frame->length);
    const bool voiced = frame->active;

    std::list<AudioRawPacket*> packets;
    if (m_preparer->prepare(frame, packets)) m_fec->resetRsFecPackets();
    UserInfo* u = UserInfo::instance();
    for (AudioRawPacket* p : packets) {
        if (stats != nullptr) stats->onSendAudioPacket(p->keyFlag != 0, static_cast<uint32_t>(p->frames.size()));
        m_speaking->checkSpeaking(u != nullptr ? u->getSubSid() : 0, p->packetSeq, now);
        PublishStreamInfo* info = m_module != nullptr ? m_module->getPublishStreamInfo() : nullptr;
        if (info != nullptr) sendAudioPacket(p, info, now);
        uplink_pools::give(p);
    }
    // Each batch of uploaded audio may be due for the ten-second P2P ping.
    if (AudioStatics* s = handle_support::audioStatics())
        if (AudioP2pPing* ping = s->getAudioP2pPing()) ping->checkAudioP2pPing(now);
    if (stats != nullptr) stats->onRequePublishAudio(now, voiced);
}

void AudioUploader::setBigDataCycleStaticsTime(uint32_t now) {
    if (m_cycleStart == 0) m_cycleStart = now;
    m_cycleLast = now;
}

void AudioUploader::sendAudioPacket(AudioRawPacket* packet, PublishStreamInfo* info, uint32_t now) {
    if (info->getLiveStream().getStreamIndex() != 0)
        sendLiveAudioPacketHasStreamIndex(packet, info, now);
    else
        sendLiveAudioPacketNoStreamIndex(packet, info, now);
}

// FEC path of the full form: the whole serialised packet, header included,
// goes into the FEC queue; parity due now goes out behind it.
void AudioUploader::checkSendRsFecNoStreamIndex(const PLiveAudioStreamDataUp& data, bool keyFlag, uint32_t now) {
    const std::string packet = mediaCore::Sender::protoToString(mediaUri::PLiveAudioStreamDataUp, data);
    m_fec->addPacket(data.seq, packet.data(), static_cast<uint16_t>(packet.size()), keyFlag, now);
    if (m_fec->isEnable()) {
        RsFecOutput out;
        m_fec->encode(out, uplink::localTickCount(), true);
        for (size_t i = 0; i < out.packets.size(); ++i) {
            PLiveAudioRSFecData* f = uplink_pools::take<PLiveAudioRSFecData>();
            f->stampc = 0;
            f->streamId = data.streamId;
            f->uid = data.uid;
            f->appid = data.appid;
            f->firstSeq = out.firstSeq;
            f->groupId = out.groupId;
            f->oriBlkCnt = out.oriBlkCnt;
            f->rddBlkCnt = out.rddBlkCnt;
            f->seqStep = out.seqStep;
            f->curBlkId = static_cast<uint8_t>(out.oriBlkCnt + i);
            f->fecData = out.packets[i];
            if (f->fecData.size() % 8 != 0 || f->fecData.size() != out.packets[0].size())
                Logger::m_instance.logger(2, "%s rsfec Add bad data len.", "[audioRsFec]");
            addAudioWapper(mediaUri::PLiveAudioRSFecData, f);
        }
    }
}

// FEC path of the compact form: the packet is serialised in its FEC-input
// shape (without the send stamp and the server's sequence).
void AudioUploader::checkSendRsFecHasStreamIndex(PLiveAudioSimpStreamDataUp& data, bool keyFlag, uint32_t now) {
    data.fecInput = 1;
    const std::string packet = mediaCore::Sender::protoToString(mediaUri::PLiveAudioSimpStreamDataUp, data);
    data.fecInput = 0;
    m_fec->addPacket(data.seq, packet.data(), static_cast<uint16_t>(packet.size()), keyFlag, now);
    if (m_fec->isEnable()) {
        RsFecOutput out;
        m_fec->encode(out, uplink::localTickCount(), true);
        for (size_t i = 0; i < out.packets.size(); ++i) {
            PLiveAudioSimpRSFecData* f = uplink_pools::take<PLiveAudioSimpRSFecData>();
            f->firstSeq = out.firstSeq;
            f->groupId = out.groupId;
            f->oriBlkCnt = out.oriBlkCnt;
            f->rddBlkCnt = out.rddBlkCnt;
            f->seqStep = out.seqStep;
            f->curBlkId = static_cast<uint8_t>(out.oriBlkCnt + i);
            f->streamIndex = data.streamIndex;
            f->appid = data.appid;
            f->uid = data.uid;
            f->streamId = data.streamId;
            f->stampc = 0;
            f->fecData = out.packets[i];
            if (f->fecData.size() % 8 != 0 || f->fecData.size() != out.packets[0].size())
                Logger::m_instance.logger(2, "%s rsfec Add bad data len.", "[audioRsFec]");
            addAudioWapper(mediaUri::PLiveAudioSimpRSFecData, f);
        }
    }
}

void AudioUploader::sendLiveAudioPacketNoStreamIndex(AudioRawPacket* packet, PublishStreamInfo* info, uint32_t now) {
    std::string payload;
    if (!packet->getChatVoice(m_keyFlagControl != 0, m_voiceBuffer, kVoiceBufferSize, payload)) return;
    PLiveAudioStreamDataUp* msg = uplink_pools::take<PLiveAudioStreamDataUp>();
    msg->seq = packet->packetSeq;
    msg->capTimeStamp = packet->captureStamp;
    msg->appid = appId();
    msg->uid = myUid();
    msg->encodeStamp = packet->encodeStamp;
    msg->chat = payload;
    msg->hasVoice = packet->keyFlag;
    msg->streamId = info->getLiveStream().getStreamId();
    msg->flag = 0;
    if (m_checkSumOn != 0) {
        msg->flag = PLiveAudioStreamDataUp::kFlagCheckSum;
        msg->checkSum = protocol::media::audioChatCheckSum(msg->chat);
    }
    PLiveAudioStreamDataUp* copy = uplink_pools::take<PLiveAudioStreamDataUp>();
    *copy = *msg;
    addAudioWapper(mediaUri::PLiveAudioStreamDataUp, copy);

    checkSendRsFecNoStreamIndex(*msg, packet->keyFlag != 0, now);
    uplink_pools::give(msg);
}

void AudioUploader::sendLiveAudioPacketHasStreamIndex(AudioRawPacket* packet, PublishStreamInfo* info, uint32_t now) {
    std::string payload;
    if (packet->muteFlag == 0 && !packet->getChatVoice(m_keyFlagControl != 0, m_voiceBuffer, kVoiceBufferSize, payload))
        return;
    PLiveAudioSimpStreamDataUp* msg = uplink_pools::take<PLiveAudioSimpStreamDataUp>();
    msg->seq = packet->packetSeq;
    msg->capTimeStamp = packet->captureStamp;
    msg->chat = payload;
    msg->streamIndex = info->getLiveStream().getStreamIndex();
    msg->appid = appId();
    msg->uid = myUid();
    msg->streamId = info->getLiveStream().getStreamId();
    msg->flag = 0;
    if (m_checkSumOn != 0) msg->checkSum = protocol::media::audioChatCheckSum(msg->chat);
    msg->encodeStamp = packet->encodeStamp;
    msg->hasVoice = packet->keyFlag;
    PLiveAudioSimpStreamDataUp* copy = uplink_pools::take<PLiveAudioSimpStreamDataUp>();
    *copy = *msg;
    addAudioWapper(mediaUri::PLiveAudioSimpStreamDataUp, copy);

    checkSendRsFecHasStreamIndex(*msg, packet->keyFlag != 0, now);
    uplink_pools::give(msg);
}

void AudioUploader::tracePacketSend(uint32_t seq, uint32_t now) {
    LogText text;
    m_distribution.addOut(*text, seq, now);
    if (!text->empty()) Logger::m_instance.logger(2, "%s tracePacketSend(in->ack out->send) %s", kTag, text->str());
}

void AudioUploader::tracePacketAck(const std::set<uint32_t>& acked, uint32_t now) {
    for (uint32_t s : acked) {
        LogText text;
        m_distribution.addIn(*text, s, now);
        if (!text->empty()) Logger::m_instance.logger(2, "%s tracePacketAck(in->ack out->send) %s", kTag, text->str());
    }
}

void AudioUploader::onTaskRun(uint32_t now) {
    if (m_isUploading == 0) return;
    smoothSendAudio(now);
    updateResendLimit(now);
    LogText text;
    m_distribution.checkCycle(*text, now);
    if (!text->empty()) Logger::m_instance.logger(2, "%s checkPrintLog(in->ack out->send) %s", kTag, text->str());
    m_resender->onTaskRun(now);
}

void AudioUploader::smoothSendAudio(uint32_t now) {
    std::deque<AudioWapper>& queue = m_sending;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        queue.swap(m_sendQueue);
    }
    bool optimise = uplink::useUploadOptimization();
    LinkModule* link = LinkModule::instance();
    for (AudioWapper& w : queue) {
        switch (w.uri) {
            case mediaUri::PLiveAudioStreamDataUp: {
                auto* m = static_cast<PLiveAudioStreamDataUp*>(w.msg);
                // The full form carries its send tick in the first fast stamp,
                // set only now: its FEC input was taken without it.
                if (optimise) m->firstFastStamp = now;
                if (link != nullptr) link->sendMsg2Avp(w.uri, *m, false);
                countFirstSend(static_cast<uint32_t>(m->chat.size()), m->capTimeStamp, m->encodeStamp, now);
                tracePacketSend(m->seq, now);
                m_resender->pushMergeLinkAudioInLive(m, now);
                break;
            }
            case mediaUri::PLiveAudioSimpStreamDataUp: {
                auto* m = static_cast<PLiveAudioSimpStreamDataUp*>(w.msg);
                if (optimise) m->stampc = now;
                if (link != nullptr) link->sendMsg2Avp(w.uri, *m, false);
                countFirstSend(static_cast<uint32_t>(m->chat.size()), m->capTimeStamp, m->encodeStamp, now);
                tracePacketSend(m->seq, now);
                m_resender->pushLiveAudioHasStreamIndex(m, now);
                break;
            }
            case mediaUri::PLiveAudioRSFecData:
            case mediaUri::PLiveAudioSimpRSFecData: {
                if (optimise) {
                    if (w.uri == mediaUri::PLiveAudioRSFecData)
                        static_cast<PLiveAudioRSFecData*>(w.msg)->stampc = now;
                    else
                        static_cast<PLiveAudioSimpRSFecData*>(w.msg)->stampc = now;
                }
                AudioGlobalStatics* stats = globalStatics();
                if (!m_resender->isUpLinkResendAudioLimit(now)) {
                    const uint32_t bytes = link != nullptr ? link->sendMsg2Avp(w.uri, *w.msg, false) : 0;
                    ++m_fecSent;
                    // Repair packets are the uplink's only FEC: they count
                    // as FEC sent (with their bytes) and as RS-FEC sent.
                    if (stats != nullptr) {
                        stats->addAudioFecSentCount(bytes);
                        stats->addAudioRsFecSentCount();
                    }
                } else {
                    ++m_fecMissed;
                    if (stats != nullptr) stats->addMissFecCount();
                }
                giveByUri(w.uri, w.msg);
                break;
            }
            default:
                giveByUri(w.uri, w.msg);
                break;
        }
    }
    queue.clear();
}

void AudioUploader::countFirstSend(uint32_t payloadLength, uint32_t captureStamp, uint32_t encodeStamp, uint32_t now) {
    AudioGlobalStatics* stats = globalStatics();
    if (stats == nullptr) return;
    // A mute packet has no payload: it counts among the sends without one.
    stats->addAudioNormalSentCount(payloadLength);
    stats->addUploadSendDelay(now - encodeStamp);
    stats->addUploadEncodeDelay(encodeStamp - captureStamp);
}

void AudioUploader::updateResendLimit(uint32_t now) {
    if (m_lastCounterCycle == 0) {
        m_lastCounterCycle = now;
    } else if (now >= m_lastCounterCycle + 50) {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        m_normalSendCounter.calculate();
        m_lastCounterCycle = now;
    }
    if (m_lastLimitUpdate == 0) {
        m_lastLimitUpdate = now;
    } else if (now >= m_lastLimitUpdate + 200) {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        m_resender->updateResendLimit(m_normalSendCounter.openCount() + m_normalSendCounter.windowSum());
        m_lastLimitUpdate = now;
    }
}

void AudioUploader::firstAckCheck(bool& ignore) {
    ignore = false;
    if (m_firstAckPending == 0) return;
    PublishStreamInfo* info = m_module != nullptr ? m_module->getPublishStreamInfo() : nullptr;
    if (info == nullptr) {
        ignore = true;
        return;
    }
    std::string name = info->getLiveStream().getStreamName();
    if (NotifyEvent* n = handle_support::notifier()) n->notifyPublishStatusInLive(name, 0);
    if (m_module->parent() != nullptr)
        if (VideoInteractor* vi = m_module->parent()->getVideoInteractor()) vi->updateCheckStreamStatus(2, 0);
    m_firstAckPending = 0;
}

void AudioUploader::onLiveVoiceAck(protocol::media::PLiveAudioSAck& ack, uint32_t now) {
    bool ignore = false;
    firstAckCheck(ignore);
    if (ignore) return;
    std::list<protocol::media::SeqSegment> segments(ack.segments.begin(), ack.segments.end());
    std::set<uint32_t> acked;
    m_resender->onVoiceAck(ack.startSeq, segments, acked, now, ack.lastRecvSeq, m_fec->isEnable());
    if (uplink::useUploadOptimization() && ack.stampc != 0) checkInvalidUplinkRtt(now - ack.stampc, now);
    tracePacketAck(acked, now);
    if (AudioGlobalStatics* stats = globalStatics()) stats->addAudioAckRecvCount();
}

void AudioUploader::onLiveVoiceSimpAck(protocol::media::PLiveAudioSimpSAck& ack, uint32_t now) {
    bool ignore = false;
    firstAckCheck(ignore);
    if (ignore) return;
    std::set<uint32_t> received = getServerRecvSeqs(ack.startSeq, ack.lastRecvSeq, ack.pkgRecvStatus);
    std::set<uint32_t> acked;
    m_resender->onVoiceAck(ack.startSeq, received, acked, now, ack.lastRecvSeq, m_fec->isEnable());
    if (AudioStatics* s = handle_support::audioStatics())
        if (AudioULLossAnalyzer* l = s->getAudioULLossAnalyzer()) l->onRecvNormalAck(acked, now);
    if (uplink::useUploadOptimization() && ack.stampc != 0) checkInvalidUplinkRtt(now - ack.stampc, now);
    tracePacketAck(acked, now);
    if (AudioGlobalStatics* stats = globalStatics()) stats->addAudioAckRecvCount();
}

std::set<uint32_t> AudioUploader::getServerRecvSeqs(uint32_t startSeq, uint32_t lastRecvSeq, uint64_t status) {
    std::set<uint32_t> out;
    if (startSeq != 0 && !uplink::isAfter(lastRecvSeq, startSeq)) return out;
    out.insert(lastRecvSeq);
    uint32_t prev = lastRecvSeq;
    for (uint32_t l = 0; l < 64; ++l) {
        if (startSeq != 0 && !uplink::isAfter(prev, startSeq)) break;
        uint32_t s = lastRecvSeq - 2 - 2 * l;
        if ((status >> l) & 1u) out.insert(s);
        prev = s;
    }
    return out;
}

void AudioUploader::checkInvalidUplinkRtt(uint32_t rtt, uint32_t now) {
    uint32_t max = m_rttHistory.getMax(0);
    bool fec = m_fec->isEnable();
    if (max == 0 || (rtt <= max + 500 && !(max > 50 && rtt > 5 * max))) {
        m_rttHistory.add(rtt, now);
        m_resender->onAckRtt(rtt, now - rtt, fec);
        return;
    }
    m_burst.addInvalid(rtt, now);
    if (m_burst.isBurstUnderWay() && m_burst.size() > 10) {
        std::deque<uint32_t> values;
        m_burst.getInvalidValues(values);
        for (uint32_t v : values) {
            m_rttHistory.add(v, now);
            m_resender->onAckRtt(v, now - v, fec);
        }
        m_burst.clear();
        return;
    }
    Logger::m_instance.logger(2, " %s %u recv invalid up link rtt, max %u, rtt %u, consistantNum %u", kTag, appId(),
                              max, rtt, static_cast<uint32_t>(m_burst.size()));
}

void AudioUploader::onTimeout(uint32_t, uint32_t now) {
    if (m_isUploading != 0 && m_lastUploadTime != 0 && TimeUtils::isAtOrAfter(now, m_lastUploadTime + 30000)) {
        Logger::m_instance.logger(2, "%s checkDisableUploadingFlag m_isUploading to false", kTag);
        m_isUploading = 0;
    }
    m_speaking->checkIamSpeaking(now);
    if (m_isUploading != 0) notifyForwardConfig(now);
}

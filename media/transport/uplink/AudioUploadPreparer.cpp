#include "media/transport/uplink/AudioUploadPreparer.h"

#include "media/transport/bridge/InvokeSDK.h"
#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/uplink/AudioRawPacket.h"
#include "media/transport/uplink/AudioSenderRsFec.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/common/UplinkSupport.h"

namespace {
const char* const kTag = "[audioUpload]";

AudioRawPacket* takePacket() { return uplink_pools::take<AudioRawPacket>(); }
void givePacket(AudioRawPacket* p) { uplink_pools::give(p); }
}  // namespace

AudioUploadPreparer::AudioUploadPreparer(AudioUploader* owner) : m_owner(owner) {
    m_frameDuration = durationOf(m_codecType);
}

AudioUploadPreparer::~AudioUploadPreparer() { clearPreparer(); }

uint32_t AudioUploadPreparer::durationOf(uint32_t codec) {
    BridgeModule* b = BridgeModule::instance();
    InvokeSDK* i = b != nullptr ? b->invoke() : nullptr;
    uint32_t d = i != nullptr ? i->getDurationByNetCodec(static_cast<int32_t>(codec)) : 0;
    return d != 0 ? d : 20;
}

uint8_t AudioUploadPreparer::getNumOfFramesPerPacket(uint32_t codec, uint32_t bitRate) const {
    return isLowQualityVoice(codec, bitRate) ? m_framesLowQuality : m_framesNormal;
}

void AudioUploadPreparer::clearPreparer() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    givePacket(m_packet);
    m_packet = nullptr;
}

void AudioUploadPreparer::checkEnableSendMute() {
    if (!isLowQualityVoice(m_codecType, m_bitRate)) {
        m_enableMute = 0;
        return;
    }
    uint32_t mode = 1;
    if (AudioConfig* a = uplink::audioConfig()) {
        RuntimeStatus* rs = RuntimeStatus::instance();
        mode = a->getAudioFlowMode(rs != nullptr ? rs->getChannelProfile() : 0);
    }
    uint8_t on = mode == 2 ? 1 : 0;
    Logger::m_instance.logger(2, "%s update enable mute from %hhu to %hhu.", kTag, m_enableMute.load(), on);
    m_enableMute = on;
}

void AudioUploadPreparer::enableVad(bool on) {
    uint8_t v = on ? 1 : 0;
    if (v == m_enableVad) return;
    Logger::m_instance.logger(2, "%s update enable vad from %hhu to %hhu.", kTag, m_enableVad.load(), v);
    m_enableVad = v;
}

void AudioUploadPreparer::setFramesPerPkt(uint8_t lowQualityFrames, uint8_t normalFrames, uint8_t transferMode) {
    // A packet carries at most 15 frames (the voice record counts them in
    // four bits); a larger count is refused and the old one kept.
    if (lowQualityFrames > AudioRawPacket::kMaxFramesPerPacket || normalFrames > AudioRawPacket::kMaxFramesPerPacket)
        Logger::m_instance.logger(2, "%s refuse frames per packet %hhu %hhu, at most %u.", kTag, lowQualityFrames,
                                  normalFrames, static_cast<uint32_t>(AudioRawPacket::kMaxFramesPerPacket));
    if (lowQualityFrames != 0 && lowQualityFrames <= AudioRawPacket::kMaxFramesPerPacket)
        m_framesLowQuality = lowQualityFrames;
    if (normalFrames != 0 && normalFrames <= AudioRawPacket::kMaxFramesPerPacket) m_framesNormal = normalFrames;
    m_frameTransMode = transferMode;
}

void AudioUploadPreparer::resetAudioUploadPreparer() {
    // A stop of the upload on the transport thread resets what the frames
    // coming in on the media task thread are prepared with.
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_codecType = 0;
    m_bitRate = 16000;
    m_frameDuration = 20;
    ++m_talkSpurt;
    m_frameTransMode = 0;
    m_framesNormal = 1;
    m_framesLowQuality = 2;
    m_framesPerPacket = 2;
    m_muteRunArmed = 1;
    m_enableMute = 0;
    m_suppressed = 0;
    m_unkeyedPackets = 0;
    m_lastCaptureStamp = 0;
    if (m_enableVad != 0) {
        Logger::m_instance.logger(2, "%s update enable vad from %hhu to %hhu.", kTag, m_enableVad.load(), uint8_t{0});
        m_enableVad = 0;
    }
    clearPreparer();
}

bool AudioUploadPreparer::prepare(QAudioUploadData* frame, std::list<AudioRawPacket*>& out) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    out.clear();
    uint8_t perPacket = getNumOfFramesPerPacket(frame->codecType, frame->bitrate);

    if (frame->codecType != m_codecType || perPacket != m_framesPerPacket) {
        m_packetSeq += 1000;
        m_frameSeq += 1000;
        m_framesPerPacket = perPacket;
        m_codecType = frame->codecType;
        m_bitRate = frame->bitrate;
        m_muteCount = 50;
        m_unkeyedPackets = 0;
        m_muteRunArmed = 1;
        m_lastCaptureStamp = 0;
        clearPreparer();
        m_frameDuration = durationOf(m_codecType);
        checkEnableSendMute();
    }

    bool key = frame->active;
    if (m_enableVad != 0 && !key) {
        bool packetHasKey = m_packet != nullptr && m_packet->keyFlag != 0;
        RsSenderFecQueue* fec = m_owner != nullptr ? m_owner->getRsSenderFecQueue() : nullptr;
        bool fecNeeds = fec != nullptr && fec->isNeedSendInactive();
        if (!packetHasKey && !fecNeeds && m_unkeyedPackets >= 5) {
            bool withinSilence =
                m_lastCaptureStamp == 0 || !uplink::isAfter(frame->captureStamp, m_lastCaptureStamp + 5000);
            if (withinSilence) {
                m_suppressed = 1;
                if (FrameUtils* f = FrameUtils::instance())
                    f->freeBuffer(frame->data, false, true);
                else
                    AVUtils::freeBuffer(frame->data);
                frame->data = nullptr;
                frame->length = 0;
                return false;
            }
            m_unkeyedPackets = 0;
        }
    }

    bool resumed = false;
    if (m_suppressed != 0) {
        ++m_talkSpurt;
        resumed = true;
        if (m_framesPerPacket >= 2) clearPreparer();
    }
    m_suppressed = 0;

    if (m_packet == nullptr) {
        m_packet = takePacket();
        m_packet->captureStamp = frame->captureStamp;
        m_packet->encodeStamp = frame->encodeTick;
        m_packet->packetSeq = m_packetSeq;
        m_packet->codecType = frame->codecType;
        m_packet->segmentSeq = static_cast<uint8_t>(m_talkSpurt);
        m_packet->frameSeq = m_frameSeq;
        m_packet->packetKind = 1;
    }
    m_packet->keyFlag |= key ? 1 : 0;
    m_packet->muteFlag &= key ? 0 : m_enableMute.load();
    m_packet->AddFrame(frame->data, frame->length);
    frame->data = nullptr;
    frame->length = 0;

    if (m_packet->frames.size() >= m_framesPerPacket.load()) {
        AudioRawPacket* p = m_packet;
        if (m_muteRunArmed == 1) {
            if (p->muteFlag != 0 && m_muteCount < 50) {
                ++m_muteCount;
            } else if (p->muteFlag != 0) {
                p->muteFlag = 0;
                m_muteCount = 1;
            } else {
                m_muteCount = 1;
            }
        }
        m_muteRunArmed = p->muteFlag;
        m_unkeyedPackets = p->keyFlag != 0 ? 0 : m_unkeyedPackets + 1;
        m_packetSeq += 2;
        m_frameSeq += static_cast<uint32_t>(p->frames.size());
        out.push_back(p);
        m_packet = nullptr;
        m_lastCaptureStamp = frame->captureStamp;
    }
    return resumed;
}

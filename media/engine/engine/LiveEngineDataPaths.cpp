// The data plane of the media engine: encoded video packed into FLV video
// tags with its sequence header and SEI side information, audio side data,
// taps, and the small senders of messages and extra information.
#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/VideoStreamProcessor.h"
#include "media/transport/common/utils/SEIUtility.h"
#include "media/transport/engine/ITransEngine.h"

namespace {

constexpr const char* kVideoTag = "rivodu";

void putBE(std::string& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One FLV video tag whose payload is `lead` (an SEI unit, or nothing)
// followed by the frame's bytes, both copied straight into `out`.
void appendFlvVideoTag(uint32_t codec, uint32_t frameType, uint32_t dts, uint32_t pts, const std::string& lead,
                       const uint8_t* data, uint32_t len, std::string& out) {
    const uint32_t payload = static_cast<uint32_t>(lead.size()) + len;
    out.push_back(9);
    putBE(out, payload + 5, 3);
    putBE(out, dts & 0xFFFFFF, 3);
    out.push_back(static_cast<char>((dts >> 24) & 0xFF));
    putBE(out, 0, 3);
    const uint8_t codecId = codec == 2002 ? 12 : (codec == 2001 ? 13 : 7);
    const bool key = frameType == 0 || frameType == 4;
    out.push_back(static_cast<char>((key ? 0x10 : 0x20) | codecId));
    out.push_back(1);
    putBE(out, (pts - dts) & 0xFFFFFF, 3);
    out += lead;
    if (data && len) out.append(reinterpret_cast<const char*>(data), len);
    putBE(out, payload + 16, 4);
}

}  // namespace

// ---- builders ----

void LiveEngine::makeAVCDecorderConfigurationRecord(const std::string& sps, const std::string& pps, std::string& out) {
    // Profile, compatibility and level are bytes 1 to 3 of the SPS: a
    // shorter SPS gives no record.
    if (sps.size() < 4 || pps.empty()) return;
    std::string r;
    r.push_back(1);
    r.append(sps, 1, 3);
    r.push_back(static_cast<char>(0xFF));
    r.push_back(static_cast<char>(0xE1));
    putBE(r, static_cast<uint32_t>(sps.size()) & 0xFFFF, 2);
    r += sps;
    r.push_back(1);
    putBE(r, static_cast<uint32_t>(pps.size()) & 0xFFFF, 2);
    r += pps;
    out = std::move(r);
}

void LiveEngine::makeSeiPlayloadByType(int32_t type, const std::string& data, std::string& out) {
    const uint32_t n = static_cast<uint32_t>(data.size()) & 0xFFFF;
    if (type == 2) {
        putBE(out, (n + 5) & 0xFFFF, 2);
        out.push_back(2);
        putBE(out, n, 2);
        out.append(data, 0, n);
    } else if (type == 3) {
        putBE(out, (n + 3) & 0xFFFF, 2);
        out.push_back(3);
        out.append(data, 0, n);
    }
}

void LiveEngine::makeFlvVideoTagData(uint32_t codec, uint32_t frameType, uint32_t dts, uint32_t pts,
                                     const uint8_t* data, uint32_t len, std::string& out) {
    appendFlvVideoTag(codec, frameType, dts, pts, std::string(), data, len, out);
}

void LiveEngine::makeSeiNalu(int32_t codecKind, std::string& out) {
    MutexStackLock lock(m_extraInfoMutex);
    if (!m_bExtraInfoDirty) return;
    std::string payload;
    if (!m_videoExtraInfo.empty()) {
        makeSeiPlayloadByType(2, m_videoExtraInfo, payload);
        m_videoExtraInfo.clear();
        if (m_mixVideoExtraInfo.empty()) m_bExtraInfoDirty = false;
    }
    if (!m_mixVideoExtraInfo.empty()) {
        makeSeiPlayloadByType(3, m_mixVideoExtraInfo, payload);
        if (m_mixVideoExtraInfo[0] == 0) {
            m_mixVideoExtraInfo.clear();
            m_bExtraInfoDirty = false;
        }
    }
    const size_t start = out.size();
    SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(codecKind, payload, out);
    // H.264 frames are length-prefixed: so is the SEI unit in front of them.
    if (codecKind == 0 && out.size() >= start + 4) {
        const uint32_t n = static_cast<uint32_t>(out.size() - start - 4);
        for (int i = 0; i < 4; ++i) out[start + i] = static_cast<char>((n >> (8 * (3 - i))) & 0xFF);
    }
}

// ---- video ----

void LiveEngine::onVideoEncodedFrame(const uint8_t* data, uint32_t length, uint32_t codec, uint32_t dts, uint32_t pts,
                                     uint32_t svcSid, uint32_t svcTid, uint32_t frameType) {
    if (svcTid != 0) PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kVideoTag, " svc_sid : %d , svc_tid : %d \n", svcSid, svcTid);
    if (!m_bVideoPublishing) return;
    const uint32_t count = m_encodedVideoCount.fetch_add(1);
    if (count % 250 == 0) {
        PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kVideoTag,
                "onVideoEncodedFrame: pts=%u, dts=%u, len=%u, codec=%u, frameType=%u, count=%u, now=%u", pts, dts,
                length, codec, frameType, count, static_cast<uint32_t>(LiveEngineUtils::getTickCount()));
    }
    // The SEI unit, when extra information waits, goes in front of the
    // frame; the frame itself is copied once, straight into the output.
    std::string sei;
    if (codec == 2002) {
        if (frameType == 9) {
            MutexStackLock header(m_videoHeaderMutex);
            m_videoSeqHeader.assign(reinterpret_cast<const char*>(data), length);
            return;
        }
        if (m_bExtraInfoDirty) makeSeiNalu(1, sei);
    } else if (codec == 2000) {
        if (frameType == 5 || frameType == 6) {
            MutexStackLock header(m_videoHeaderMutex);
            (frameType == 5 ? m_avcSps : m_avcPps).assign(reinterpret_cast<const char*>(data), length);
            makeAVCDecorderConfigurationRecord(m_avcSps, m_avcPps, m_videoSeqHeader);
            return;
        }
        if (m_bExtraInfoDirty) makeSeiNalu(0, sei);
    } else {
        return;
    }

    // Kept from frame to frame: a fresh buffer of a key frame's size is
    // handed back to the system when freed, and faulting its pages in again
    // cost more than the copy itself.
    thread_local std::string output;
    output.clear();
    const size_t tagSize = sei.size() + length + 16;
    // The sequence header goes only in front of the frames the transport
    // sends as key frames, the IDR pictures (type 4). A type-0 frame (a
    // non-IDR I picture, or a unit the video engine could not name) leaves
    // the uplink as a P frame, and a viewer reads a P frame as the bare tag:
    // with a header in front it would be dropped as of no known codec.
    if (frameType == 4) {
        MutexStackLock header(m_videoHeaderMutex);
        output.reserve(4 + m_videoSeqHeader.size() + tagSize);
        const uint32_t n = static_cast<uint32_t>(m_videoSeqHeader.size());
        for (int i = 0; i < 4; ++i) output.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
        output += m_videoSeqHeader;
    } else {
        output.reserve(tagSize);
    }
    appendFlvVideoTag(codec, frameType, dts, pts, sei, data, length, output);
    QZQSdkCallTransUploadVideoData e;
    e.appId = m_appId;
    e.pts = pts;
    e.dts = dts;
    e.length = static_cast<uint32_t>(output.size());
    e.frameType = frameType;
    e.data = reinterpret_cast<const uint8_t*>(output.data());
    // The upload record keeps a byte of each layer id.
    e.svcTid = static_cast<uint8_t>(svcTid);
    e.svcSid = static_cast<uint8_t>(svcSid);
    send(e);
}

VideoStreamProcessor* LiveEngine::createVideoStreamProcessor(const std::string& streamKey, uint64_t streamId) {
    auto* processor = new VideoStreamProcessor(streamKey, streamId);
    const bool onlyDecoded = m_pVideoEngine != nullptr && m_pVideoEngine->queryOnlyDecoded(uidOfStreamId(streamId));
    processor->setOnlyDecoded(onlyDecoded);
    {
        MutexStackLock lock(m_decodersMutex);
        m_videoDecoders[streamId] = processor;
    }
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kVideoTag,
            "transInvokeSdkCreateVideoDecoder streamId %llu, spkUid %u only decoded %u",
            static_cast<unsigned long long>(streamId), uidOfStreamId(streamId), onlyDecoded ? 1u : 0u);
    return processor;
}

void LiveEngine::releaseVideoStreamProcessor(IVideoDecoder* decoder) {
    if (decoder == nullptr) return;
    {
        MutexStackLock lock(m_decodersMutex);
        for (auto it = m_videoDecoders.begin(); it != m_videoDecoders.end(); ++it) {
            if (it->second != decoder) continue;
            m_videoDecoders.erase(it);
            break;
        }
    }
    delete decoder;
}

size_t LiveEngine::videoStreamProcessorCount() {
    MutexStackLock lock(m_decodersMutex);
    return m_videoDecoders.size();
}

void LiveEngine::onVideoRenderedFrames(std::vector<VideoRenderNotify>& notifies) {
    // Each shown or dropped picture ends its frame's way through playout:
    // the stream's decode thread takes the frame's record back from its
    // decoder when the batch reaches it.
    for (VideoRenderNotify& n : notifies) n.userGroupid = m_appId;
    QZQSdkCallTransNotifrIvoduRenderEvent e;
    e.renderNotifies = notifies;
    send(e);
}

// ---- audio side ----

void LiveEngine::onAudioEngineNotify(const ZQAudio::LiveEngineAudioEngineNotify& notify) {
    if (notify.type == 2 || notify.type == 5) switchMute(1, notify.value != 0);
}

void LiveEngine::onAudioRenderSpectrumData(uint8_t* data, int32_t length) {
    ZQNotificationAudioPlaySpectrumData r;
    r.length = static_cast<uint32_t>(length);
    r.data = data;
    raise(r);
}

void LiveEngine::onAudioCapturePcmData(char* data, uint32_t length, uint32_t sampleRate, uint32_t channels) {
    ZQNotificationAudioCapturePcmData r;
    r.length = length;
    r.sampleRate = sampleRate;
    r.channel = channels;
    r.data = reinterpret_cast<const uint8_t*>(data);
    raise(r);
}

void LiveEngine::onAudioRenderPcmData(char* data, uint32_t length, uint32_t durationMs, uint32_t sampleRate,
                                      uint32_t channels) {
    ZQNotificationAudioRenderPcmData r;
    r.length = length;
    r.duration = durationMs;
    r.sampleRate = sampleRate;
    r.channel = channels;
    r.data = reinterpret_cast<const uint8_t*>(data);
    raise(r);
}

void LiveEngine::onAudioAncData(uint32_t uid, char** datas, int32_t* lengths, int32_t* types, int32_t count) {
    if (count <= 0 || !datas || !lengths || !types) return;
    std::vector<MixAudioExtraInfo> list;
    for (int32_t i = 0; i < count; ++i) {
        if (!datas[i] || static_cast<uint32_t>(lengths[i]) > 1023) continue;
        SEIUtility::decodeDSEPayload(static_cast<uint8_t>(types[i] & 0xFF), reinterpret_cast<const uint8_t*>(datas[i]),
                                     static_cast<uint32_t>(lengths[i]), list);
    }
    if (list.empty()) return;
    ZQNotificationMixAudioExtraInfo r;
    r.uid = uid;
    r.infos.assign(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    raise(r);
}

// ---- senders ----

void LiveEngine::sendUserAppMsgData(std::string& data) {
    QZQSdkCallTransUserAppMsgData e;
    e.userData = data;
    send(e);
}

void LiveEngine::sendAudioExtraInfoData(std::string& data) {
    QZQSdkCallTransSendAudioExtraInfo e;
    e.extraInfo = data;
    send(e);
}

void LiveEngine::sendAudioFilePlayerInfo(int32_t info, int32_t currentMs, int32_t totalMs) {
    QZQSdkCallTransAudioFilePlayerInfo e;
    e.info = info;
    e.currentMs = currentMs;
    e.totalMs = totalMs;
    send(e);
}

void LiveEngine::sendVideoExtraInfoData(std::string& data) {
    MutexStackLock lock(m_extraInfoMutex);
    m_videoExtraInfo = data;
    m_bExtraInfoDirty = true;
}

void LiveEngine::enableMixVideoExtraInfo(bool enable) {
    MutexStackLock lock(m_extraInfoMutex);
    m_mixVideoExtraInfo = std::string(1, static_cast<char>(enable ? 1 : 0));
    m_bExtraInfoDirty = true;
}

#include "media/engine/engine/VideoStreamProcessor.h"

#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/base/PlatLog.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/engine/ITransEngine.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"

namespace {
constexpr const char* kTag = "rivodu";
// Shared by the decode threads of every stream, for log thinning only.
std::atomic<uint32_t> g_decodeCount{0};
}  // namespace

VideoStreamProcessor::VideoStreamProcessor(const std::string& streamKey, uint64_t streamId)
    : m_streamId(streamId), m_streamKey(streamKey) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "VideoStreamProcessor construct, streamId=%llu, streamKey=%s",
            static_cast<unsigned long long>(m_streamId), m_streamKey.c_str());
}

VideoStreamProcessor::~VideoStreamProcessor() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "VideoStreamProcessor destruct, streamId=%llu, codec=%u",
            static_cast<unsigned long long>(m_streamId), m_codec);
    MutexStackLock lock(m_frameLock);
    m_pendingFrames.clear();
}

void VideoStreamProcessor::createDecoder(uint32_t codec, uint32_t /*micPos*/, uint32_t frameRate, bool flag) {
    m_frameRate = frameRate;
    ITransEngine* trans = ITransEngine::instance();
    const bool hardware = trans != nullptr && trans->isAppEnableHardwareDecode(codec, false, flag);
    m_codec = codec;
    ZQVideoLibLiveMediator::useNewDecoderStateChange(true);
    const int32_t ret = ZQVideoLibLiveMediator::create(static_cast<int32_t>(codec), m_streamId, 0, hardware);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag,
            "VideoStreamProcessor::createDecoder, codecType=%u, bHardDecode=%u, ret=%d, stream=%llu", codec,
            hardware ? 1u : 0u, ret, static_cast<unsigned long long>(m_streamId));
}

void VideoStreamProcessor::stopDecode() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "VideoStreamProcessor::stopDecode");
    m_codec = 0;
}

bool VideoStreamProcessor::setOnlyDecoded(bool onlyDecoded) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "VideoStreamProcessor::setOnlyDecoded %d", onlyDecoded ? 1 : 0);
    m_onlyDecoded = onlyDecoded;
    return true;
}

void VideoStreamProcessor::addPendingFrame(AVframe& frame) {
    AVframe copy = frame;
    // A description only: the data belongs to whoever holds the frame.
    copy.data = nullptr;
    copy.dataSize = 0;
    MutexStackLock lock(m_frameLock);
    m_pendingFrames.push_back(std::move(copy));
    if (m_pendingFrames.size() > kMaxPendingFrames) m_pendingFrames.pop_front();
}

bool VideoStreamProcessor::decodeVideoFrames(AVframe& frame, AVframeList& /*out*/, bool flag) {
    if (frame.codecType != m_codec) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "decodeVideoFrames, netCodec change: %u->%u", m_codec, frame.codecType);
        stopDecode();
        createDecoder(frame.codecType, 0, m_frameRate, flag);
    }
    const uint32_t before = static_cast<uint32_t>(LiveEngineUtils::getTickCount());
    // The stream data's capture stamp is the frame's decode time stamp.
    const int32_t ret = ZQVideoLibLiveMediator::decode(
        frame.data, frame.dataSize, static_cast<int32_t>(frame.frameType), frame.pts, frame.captureStamp, m_streamId);
    const uint32_t spent = static_cast<uint32_t>(LiveEngineUtils::getTickCount()) - before;
    QZQSdkCallTransSetDecodeDelay e;
    e.kind = 1;
    e.delayMs = spent;
    e.streamId = m_streamId;
    if (ITransEngine* trans = ITransEngine::instance()) trans->call(&e);
    const uint32_t count = g_decodeCount.fetch_add(1);
    if (count % 250 == 0) {
        PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag,
                "decodeVideoFrames, codec=%u, spent=%u, ret=%d, count=%u, streamid=%llu, pts=%u, dts=%u",
                frame.codecType, spent, ret, count, static_cast<unsigned long long>(m_streamId), frame.pts,
                frame.captureStamp);
    }
    return ret == 0;
}

bool VideoStreamProcessor::getDecodedFrameByPts(uint32_t pts, AVframe& out) {
    bool found = false;
    {
        MutexStackLock lock(m_frameLock);
        for (auto it = m_pendingFrames.begin(); it != m_pendingFrames.end(); ++it) {
            if (it->pts != pts) continue;
            out.frameId = it->frameId;
            out.frameType = it->frameType;
            out.codecType = it->codecType;
            out.packetId = it->packetId;
            out.ssrc = it->ssrc;
            out.flag1 = it->flag1;
            out.isFastAccess = it->isFastAccess;
            out.discardFlag = it->discardFlag;
            out.captureStamp = it->captureStamp;
            out.recvStamp = it->recvStamp;
            out.pendingStamp = it->pendingStamp;
            out.prepareDecodeStamp = it->prepareDecodeStamp;
            out.playStamp = it->playStamp;
            out.streamId = it->streamId;
            out.seiData = it->seiData;
            // The renderer paces a handed-out picture as one of 50 ms.
            out.frameUnits = 50;
            m_pendingFrames.erase(it);
            found = true;
            break;
        }
        if (!found) {
            if (m_missCount % 1000 == 0) {
                PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "getDecodedFrameByPts can't find pts %d in pendingFrame %d ",
                        static_cast<int32_t>(pts), static_cast<int32_t>(m_pendingFrames.size()));
            }
            ++m_missCount;
        }
    }
    // Handed out as a decoded frame, numbered in output order.
    ++m_outputSeq;
    out.mediaKind = 4;
    out.playFrameId = m_outputSeq;
    out.pts = pts;
    return found;
}

// Under the frame lock: the render notices of the library's pictures reach
// the pending list through the transport's task thread, never from inside
// the library's own locks, so the two are always taken in this order.
uint32_t VideoStreamProcessor::getDecodeType() {
    MutexStackLock lock(m_frameLock);
    return static_cast<uint32_t>(ZQVideoLibLiveMediator::getDecoderType(m_streamId));
}

size_t VideoStreamProcessor::pendingCount() const {
    MutexStackLock lock(m_frameLock);
    return m_pendingFrames.size();
}

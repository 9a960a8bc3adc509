#include "media/transport/playout/VideoStreamHolder.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/jitter/SerialOrder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
constexpr const char* kTag = "[videoDecode]";
constexpr const char* kSvcTag = "[svc][videoDecode]";
constexpr uint32_t kIFrame = 0;
constexpr uint32_t kP = 1;
bool isKey(const AVframe& f) { return f.frameType == kIFrame; }
}  // namespace

VideoStreamHolder::NoStatics VideoStreamHolder::s_noStatics;

VideoStreamHolder::VideoStreamHolder(const VideoStreamSettings& s)
    : m_settings(s),
      m_frameRate(s.frameRate),
      m_rateCalculator(s.frameRate),
      m_decodeDiscard(&m_discardSource, s.bitRate, s.frameRate),
      m_rawList(s.appId, s.uid),
      m_pendingList(s.appId, s.uid) {
    Logger::m_instance.logger(2, "%s %u %u video stream holder construct", kTag, s.appId, s.uid);
    m_jitterBuffer = std::make_unique<VideoJitterBuffer>(this, s.uid, s.appId, s.minBuffer, s.resendJitter,
                                                         std::max(100u, 10 * s.frameRate));
}

VideoStreamHolder::~VideoStreamHolder() {
    m_jitterBuffer.reset();
    Logger::m_instance.logger(2, "%s %u %u video stream holder destruct", kTag, m_settings.appId, m_settings.uid);
}

void VideoStreamHolder::release(AVframe& f) { FrameHolder::release(f); }

uint32_t VideoStreamHolder::getDefaultHardDecodeInterval() {
    uint32_t fr = getFrameRate();
    if (fr == 0) return 0;
    return fr < 15 ? 350 : 5000 / fr;
}

// ---------------------------------------------------------------- receive

void VideoStreamHolder::onRecvFrame(const AVframe& frame) {
    m_rateCalculator.onRecvFrame(frame.frameId, frame.frameType == 2, frame.captureStamp);
    m_realFrameRate.store(static_cast<uint32_t>(m_rateCalculator.getRealFrameRate()));
}

bool VideoStreamHolder::pushRawFrame(AVframe& frame) {
    VideoJitterBuffer& jb = *m_jitterBuffer;
    jb.getJitterBufferLogger()->recvRawFrame(frame);
    if (isLessThanDecodedFrameId(frame.frameId)) {
        jb.addRecvJitter(frame.captureStamp, frame.recvStamp, frame.frameId, frame.packetId, frame.isFastAccess != 0,
                         frame.jitterAsIs != 0);
        onFrameLatePlay();
        return false;
    }
    if (!m_rawList.addFrame(frame)) return false;
    if (!checkRawFrameSize(frame)) {
        m_rawList.eraseFrame(frame.frameId);
        return false;
    }
    jb.addRecvJitter(frame.captureStamp, frame.recvStamp, frame.frameId, frame.packetId, frame.isFastAccess != 0,
                     frame.jitterAsIs != 0);
    onFrameToRawlist(frame, frame.recvStamp);
    if (tryPushFrameToPending(frame)) {
        jb.traceFramePassedBy(frame);
    } else {
        jb.addFrameToJitterBuffer(frame);
    }
    return true;
}

bool VideoStreamHolder::checkRawFrameSize(const AVframe& frame) {
    AVframe oldest;
    if (m_rawList.checkFrameSize(getMaxRawFrameSize(), oldest)) return true;
    if (oldest.frameId == frame.frameId) return false;
    uint32_t target = m_rawList.getSecondGopIFrameId();
    if (target == 0) target = oldest.frameId + 10;
    m_jitterBuffer->tryCutdownVideoJitterBuffer(target);
    return serial::isAtOrAfter(frame.frameId, target);
}

bool VideoStreamHolder::tryPushFrameToPending(AVframe& frame) {
    // Only a late frame that fills a hole behind frames already released.
    if (!isCanMoveToPending(frame.frameId, frame.ssrc)) return false;
    uint32_t due = frame.captureStamp + (frame.isFastAccess != 0 ? m_jitterBuffer->getFastAccessDecodeDelta()
                                                                 : m_jitterBuffer->getDecodeDelta());
    flushRawFrameToPending(frame.recvStamp, due);
    return true;
}

// ---------------------------------------------------------------- pending

void VideoStreamHolder::getPendingFrames(uint32_t now) {
    FrameBufferInfo info;
    while (m_jitterBuffer->getPlayFrame(info, now)) fetchPendingFrame(info, now);
}

void VideoStreamHolder::fetchPendingFrame(const FrameBufferInfo& info, uint32_t now) {
    if (updateLastPendingFrameId(info.frameId, info.ssrc)) m_jitterBuffer->updateLastPendingFrame(now, info);
    flushRawFrameToPending(now, info.playTime);
}

bool VideoStreamHolder::updateLastPendingFrameId(uint32_t frameId, uint8_t ssrc) {
    Lock lock(m_mutex);
    if (m_lastPendingFrameId != 0 && !serial::isAfter(frameId, m_lastPendingFrameId)) return false;
    m_lastPendingFrameId = frameId;
    m_lastPendingSsrc = ssrc;
    return true;
}

bool VideoStreamHolder::isCanMoveToPending(uint32_t frameId, uint8_t) {
    Lock lock(m_mutex);
    return m_lastPendingFrameId != 0 && serial::isBefore(frameId, m_lastPendingFrameId);
}

bool VideoStreamHolder::isLessThanDecodedFrameId(uint32_t frameId) {
    Lock lock(m_mutex);
    return m_lastDecodedFrameId != 0 && serial::isBefore(frameId, m_lastDecodedFrameId);
}

void VideoStreamHolder::flushRawFrameToPending(uint32_t now, uint32_t due) {
    uint32_t last;
    {
        Lock lock(m_mutex);
        last = m_lastPendingFrameId;
    }
    // The scratch list keeps its storage between calls: no allocation per frame.
    std::lock_guard<std::mutex> scratch(m_flushMutex);
    std::deque<AVframe>& moved = m_flushScratch;
    moved.clear();
    m_rawList.getAndEraseFrameLessThanId(last, moved);
    for (AVframe& f : moved) {
        f.pendingStamp = now;
        f.playStamp = due;
        if (!m_pendingList.addFrame(f)) {
            Logger::m_instance.logger(2, "%s %u %u duplicated pending frame %u", kTag, m_settings.appId, m_settings.uid,
                                      f.frameId);
            release(f);
            continue;
        }
        onFrameToPending(f, now);
    }
    moved.clear();
    staticsPendingCnt();
}

void VideoStreamHolder::onFrameToRawlist(AVframe& frame, uint32_t) {
    m_statics->addRecvFrameCount(frame.frameType == 2);
}

void VideoStreamHolder::onFrameLatePlay() {
    ++m_lateTotal;
    m_statics->addVideoLatePlayCnt();
}

void VideoStreamHolder::staticsPendingCnt() { m_statics->setVideoPendingCnt(m_pendingList.getFrameSize()); }

// ---------------------------------------------------------------- to the decoder

bool VideoStreamHolder::getFirstIFrame(AVframe& out) { return m_pendingList.getAndEraseFirstIFrame(out); }

bool VideoStreamHolder::getAndErasePendingFrame(uint32_t frameId, AVframe& out) {
    return m_pendingList.getAndEraseFrame(frameId, out);
}

bool VideoStreamHolder::isBFrameLoss(uint32_t frameId, uint32_t types) {
    uint32_t last;
    {
        Lock lock(m_mutex);
        last = m_lastDecodedFrameId;
    }
    uint32_t gap = frameId - last;
    if (gap < 2 || gap > 4) return false;
    // Bits 2i and 2i+1 of the type word hold the type of the i-th frame before.
    for (uint32_t i = 1; i < gap; ++i)
        if (((types >> (2 * i)) & 3u) != 2u) return false;
    return true;
}

void VideoStreamHolder::getAllRawFrames(std::deque<AVframe>& out) {
    size_t before = out.size();
    m_rawList.getAndEraseAllFrames(out);
    m_pendingList.getAndEraseAllFrames(out);
    if (out.size() != before)
        Logger::m_instance.logger(2, "%s %u %u getAllRawFrames %u", kTag, m_settings.appId, m_settings.uid,
                                  static_cast<uint32_t>(out.size() - before));
}

void VideoStreamHolder::clearVideoFrameLossQueue() {
    Lock lock(m_mutex);
    m_lossQueue.clear();
}

bool VideoStreamHolder::takeNext(uint32_t id, AVframe& out) {
    if (!getAndErasePendingFrame(id, out)) return false;
    clearOutdateFrame(id - 1);
    return true;
}

bool VideoStreamHolder::getNextKeyFrame(AVframe& out, uint32_t now) {
    uint32_t lastKey, last;
    {
        Lock lock(m_mutex);
        lastKey = m_lastDecodedIFrameId;
        last = m_lastDecodedFrameId;
    }
    if (!m_pendingList.skipToNextKeyFrame(out, lastKey, now)) return false;
    // The type as the frame helper names it ("VIDEO_I", "VIDEO_SEI").
    const char* type = nullptr;
    if (FrameUtils* frames = FrameUtils::instance()) type = frames->getFrameTypeDesc(out);
    if (type != nullptr)
        Logger::m_instance.logger(2, "%s %u %u next frame is ready %u, frameType %s frameLoss %u, lastDecodeFrame %u",
                                  kTag, m_settings.appId, m_settings.uid, out.frameId, type, out.frameId - 1 - last,
                                  last);
    clearOutdateFrame(out.frameId - 1);
    return true;
}

bool VideoStreamHolder::selectNormal(AVframe& out, uint32_t now) {
    uint32_t last;
    bool decodedAny;
    {
        Lock lock(m_mutex);
        last = m_lastDecodedFrameId;
        decodedAny = m_decodedAny;
    }
    if (!decodedAny) return getFirstIFrame(out);
    AVframe first;
    if (!m_pendingList.getFirstFrame(first)) return false;
    uint32_t f = first.frameId;
    if (!serial::isAfter(f, last)) {
        clearOutdateFrame(last);
        return false;
    }
    uint32_t firstKey = m_jitterBuffer->getFirstNormalIFrameId();
    if (f == last + 1 || (firstKey != 0 && f == firstKey)) return takeNext(f, out);
    if (serial::isAfter(first.playStamp, now)) return false;  // the missing frames may still arrive
    if (m_rawList.hasFrame(last + 1))
        Logger::m_instance.logger(2, "%s %u %u VideoStreamHolder::getVideoFrameToDecode frameId %u in raw list !!!",
                                  kTag, m_settings.appId, m_settings.uid, last + 1);
    if (isBFrameLoss(f, first.packType)) return takeNext(f, out);
    return getNextKeyFrame(out, now);
}

// Layered streams: a lost frame of a higher temporal layer than the next one
// is not referenced by it, so that frame may be decoded at once; a lost base
// layer frame (or more than three lost frames) needs the next key frame.
bool VideoStreamHolder::selectSvc(AVframe& out, uint32_t now) {
    uint32_t last;
    {
        Lock lock(m_mutex);
        last = m_lastDecodedFrameId;
    }
    if (last == 0) return getFirstIFrame(out);
    AVframe first;
    if (!m_pendingList.getFirstFrame(first)) return false;
    uint32_t f = first.frameId;
    if (!serial::isAfter(f, last)) {
        clearOutdateFrame(last);
        return false;
    }
    uint32_t firstKey = m_jitterBuffer->getFirstNormalIFrameId();
    if (f == last + 1 || (firstKey != 0 && f == firstKey)) {
        bool clean;
        {
            Lock lock(m_mutex);
            clean = m_minSvcLossTid == 0 && first.svcTid == 0;
        }
        if (clean) resetSvcLoss();
        return takeNext(f, out);
    }
    if (m_rawList.hasFrame(last + 1))
        Logger::m_instance.logger(2, "%s %u %u VideoStreamHolder::getSvcVideoFrameToDecode frameId %u in raw list !!!",
                                  kSvcTag, m_settings.appId, m_settings.uid, last + 1);
    updateSvcLossInfo(first, last);
    // The whole gap, not its low byte: 257 missing frames are not none.
    uint32_t n = f - last - 1;
    uint8_t g;
    {
        Lock lock(m_mutex);
        g = m_minSvcLossTid;
    }
    uint8_t t = first.svcTid;
    if (g == 0 || n > 3) {
        if (n > 3 && g == 0) Logger::m_instance.logger(2, "%s lossCnt %u > max %u lossSvc 1", kSvcTag, n, 3u);
        if (g == 0) {
            // The frame records the layers of the three frames before it at
            // most: a longer hole names those.
            std::string lost;
            for (uint32_t k = std::min(n, 3u); k >= 1; --k)
                lost += std::to_string(f - k) + ":" + std::to_string((first.svcPrevTids >> (2 * k - 2)) & 3u) + " ";
            Logger::m_instance.logger(2, "%s may loss svc t0 frame curFrame %u lastDecode %u %s", kSvcTag, f, last,
                                      lost.c_str());
        }
        return skipSvcToNextKeyFrame(out, now, f, last);
    }
    if (g > t) {
        Logger::m_instance.logger(2, "%s frameId %u minLossTid %u > pFrameSvcTid %u lastDecodeFrameId %u lossTid %s",
                                  kSvcTag, f, g, t, last, "");
        return takeNext(f, out);
    }
    if (g < t) {
        // This frame may reference the lost lower-layer frame: it cannot be shown.
        Logger::m_instance.logger(2, "%s minLossTid %u < pFrame->svcTid %u erase frameId %u", kSvcTag, g, t, f);
        AVframe gone;
        if (m_pendingList.getAndEraseFrame(f, gone)) release(gone);
        clearOutdateFrame(f - 1);
        return false;
    }
    return skipSvcToNextKeyFrame(out, now, f, last);
}

bool VideoStreamHolder::skipSvcToNextKeyFrame(AVframe& out, uint32_t now, uint32_t f, uint32_t last) {
    if (!getNextKeyFrame(out, now)) return false;
    resetSvcLoss();
    Logger::m_instance.logger(2, "%s cur %u last %u nextKeyFrame %u", kSvcTag, f, last, out.frameId);
    return true;
}

void VideoStreamHolder::updateSvcLossInfo(const AVframe& frame, uint32_t last) {
    uint32_t f = frame.frameId;
    uint32_t n = f - last - 1;
    if (n < 1 || n > 3) return;
    bool reset = false;
    {
        Lock lock(m_mutex);
        uint8_t before = m_minSvcLossTid;
        for (uint32_t k = n; k >= 1; --k) {
            uint8_t layer = static_cast<uint8_t>((frame.svcPrevTids >> (2 * k - 2)) & 3u);
            if (layer != 0) {
                m_minSvcLossTid = std::min(m_minSvcLossTid, layer);
            } else {
                m_lostBaseLayerFrames.insert(f - k);
                m_minSvcLossTid = 0;
            }
        }
        if (m_minSvcLossTid == 0) {
            std::string text = "lossT0SetSize " + std::to_string(m_lostBaseLayerFrames.size()) + " lossT0Frame:";
            for (uint32_t id : m_lostBaseLayerFrames) text += std::to_string(id) + " ";
            Logger::m_instance.logger(
                2, "%s curFrame %u org %x m_minSvcLossTid %u lossCnt %u lastPlay %u now %u orgMin %u %s", kSvcTag, f,
                frame.svcPrevTids, m_minSvcLossTid, n, last, f, before, text.c_str());
        }
        if (!m_lostBaseLayerFrames.empty() && *m_lostBaseLayerFrames.begin() == f) {
            Logger::m_instance.logger(2, "%s frameId %u == first lossT0", kSvcTag, f);
            reset = true;
        }
    }
    if (reset) resetSvcLoss();
}

void VideoStreamHolder::resetSvcLoss() {
    Lock lock(m_mutex);
    m_minSvcLossTid = 255;
    m_lostBaseLayerFrames.clear();
}

uint8_t VideoStreamHolder::getMinSvcLossTid() {
    Lock lock(m_mutex);
    return m_minSvcLossTid;
}

std::set<uint32_t> VideoStreamHolder::getLostBaseLayerFrames() {
    Lock lock(m_mutex);
    return m_lostBaseLayerFrames;
}

void VideoStreamHolder::noteDiscard(uint32_t frameId) {
    if (m_discardObserver != nullptr) m_discardObserver->onDiscardFrame(frameId);
}

int32_t VideoStreamHolder::getFrameToDecode(AVframe& out, uint32_t now) {
    bool svc = m_svcStream.load();
    if (!(svc ? selectSvc(out, now) : selectNormal(out, now))) return 0;
    uint32_t firstKey = m_jitterBuffer->getFirstNormalIFrameId();
    if (firstKey != 0 && firstKey == out.frameId) {
        m_firstNormalIFramePts.store(out.pts);
        Logger::m_instance.logger(2, "%s %u %u get first normal key frame to decode, frameId %u, dts %u, pts %u", kTag,
                                  m_settings.appId, m_settings.uid, out.frameId, out.captureStamp, out.pts);
    }
    out.prepareDecodeStamp = now;
    if (m_decoder != nullptr) m_decoder->addPendingFrame(out);
    if (!svc && discardCurrentFrame(out, now)) return -1;
    updateToDecodeInfo(out, now);
    onFrameOutPending(out, 2, now);
    statVideoLossCount(out.frameId);
    if (out.isFastAccess == 0) addCyclePlayCnt();
    m_statics->onFirstVideoFramePrepareDecode(now);
    return 1;
}

void VideoStreamHolder::onFrameOutPending(AVframe& frame, uint32_t, uint32_t) {
    m_statics->addPushToDecodeFrameCount();
    m_frameTrace.onFrameDecoding(frame);
}

void VideoStreamHolder::onFrameToPending(AVframe& frame, uint32_t now) {
    if (m_errorChecker != nullptr && frame.isFastAccess == 0)
        m_errorChecker->checkFrameToPendingStamp(frame.frameId, frame.recvStamp, now, frame.playStamp);
    m_statics->onFirstVideoFrameToPending(now);
    m_statics->addPendingFrameCount();
    m_frameTrace.onFramePending(frame);
    if (m_lastBeforeHandUpdate == 0) {
        m_lastBeforeHandUpdate = now;
    } else if (static_cast<uint32_t>(now - m_lastBeforeHandUpdate) >= 6000) {
        m_lastBeforeHandUpdate = now;
        uint32_t t = 20;
        if (m_decoder != nullptr && m_decoder->isSoftDecoder()) t = m_decodeDiscard.getBeforeHandDecodeTime();
        m_jitterBuffer->setBeforeHandDecodeTime(t);
    }
}

bool VideoStreamHolder::discardCurrentFrame(AVframe& frame, uint32_t now) {
    if (frame.frameType == kIFrame || frame.frameType == 3) return false;  // key and SEI frames are never dropped
    if (!m_decodeDiscard.discardCurFrame(frame)) return false;
    if (frame.frameType == 2) {
        discardVideoFrame(frame, now);
        return true;
    }
    uint32_t k = m_frameTrace.getFirstSPIFrameInTail(frame.frameId);
    if (k == 0) return false;  // a P frame goes only with a later key or SEI frame waiting
    Logger::m_instance.logger(2, "%s %u %u discard video cnt:%u,range[%u,%u)", kTag, m_settings.appId, m_settings.uid,
                              k - frame.frameId, frame.frameId, k);
    uint32_t first = frame.frameId;
    discardVideoFrame(frame, now);
    // Walk the frames held, not the ids: the key frame may lie far ahead.
    std::deque<AVframe> between;
    m_pendingList.getAndEraseFrameInRange(first, k, between);
    for (AVframe& f : between) discardVideoFrame(f, now);
    return true;
}

void VideoStreamHolder::discardVideoFrame(AVframe& frame, uint32_t now) {
    updateToDecodeInfo(frame, now);
    ++m_discardTotal;
    // Frames of the fast-access burst are dropped to catch up with the live
    // stream by design: they say nothing of the decoder keeping pace.
    if (frame.isFastAccess == 0) {
        addCycleDiscardCnt();
        m_statics->addVideoDecodeDiscardCount();
        if (frame.frameType == kP) m_statics->setDiscardPFrame();
    }
    statVideoLossCount(frame.frameId);
    noteDiscard(frame.frameId);
    onFrameOutPending(frame, 1, now);
    release(frame);
}

uint32_t VideoStreamHolder::getPendingListPlayTime() {
    double interval = m_rateCalculator.getFrameInterval();
    return m_pendingList.getPlayTime(static_cast<uint32_t>(interval));
}

void VideoStreamHolder::addDecodeTime(uint32_t ms) {
    if (ms >= 10001) {
        Logger::m_instance.logger(2, "%s %u %u ignore valid decode use %u", "[perf]", m_settings.appId, m_settings.uid,
                                  ms);
        return;
    }
    double c = m_decodeDiscard.getDecodeTime();
    if (ms > static_cast<uint32_t>(c) + 500) {
        Logger::m_instance.logger(2, "%s %u %u ignore valid decode use %u, curDecodeUse %u", kTag, m_settings.appId,
                                  m_settings.uid, ms, static_cast<uint32_t>(c));
        return;
    }
    m_decodeDiscard.addDecodeTime(ms);
    m_statics->addDecodeUse(ms);
}

namespace {
// Keeps the newest value: at or after the stored one, or any value when none is stored.
bool keepNewest(uint32_t& stored, uint32_t v) {
    if (stored != 0 && !serial::isAtOrAfter(v, stored)) return false;
    stored = v;
    return true;
}
}  // namespace

void VideoStreamHolder::updateLastDecodeFrameId(uint32_t frameId) {
    Lock lock(m_mutex);
    if (keepNewest(m_lastDecodedFrameId, frameId)) m_jitterBuffer->updateLastDecodeId(frameId);
    m_decodedAny = true;
}

void VideoStreamHolder::updateLastDecodePacketId(uint32_t packetId) {
    Lock lock(m_mutex);
    keepNewest(m_lastDecodedPacketId, packetId);
}

void VideoStreamHolder::updateLastDecodeIFrameId(uint32_t frameId) {
    Lock lock(m_mutex);
    keepNewest(m_lastDecodedIFrameId, frameId);
}

void VideoStreamHolder::updateLastDecodedFrameMaxPacketSeq(uint32_t seq) {
    Lock lock(m_mutex);
    keepNewest(m_lastDecodedMaxPacketSeq, seq);
}

void VideoStreamHolder::updateToDecodeInfo(const AVframe& frame, uint32_t now) {
    Lock lock(m_mutex);
    updateLastDecodeFrameId(frame.frameId);
    updateLastDecodePacketId(frame.packetId);
    updateLastDecodedFrameMaxPacketSeq(frame.packetId);
    if (isKey(frame)) updateLastDecodeIFrameId(frame.frameId);
    m_lastToDecodeStamp = now;
}

uint32_t VideoStreamHolder::getLastDecodedFrameId() {
    Lock lock(m_mutex);
    return m_lastDecodedFrameId;
}

uint32_t VideoStreamHolder::getLastDecodedFrameMaxPacketSeq() {
    Lock lock(m_mutex);
    return m_lastDecodedMaxPacketSeq;
}

uint32_t VideoStreamHolder::getDecodeRequireFrameId(uint32_t lookahead, uint32_t now) {
    uint32_t interval = static_cast<uint32_t>(m_rateCalculator.getFrameInterval());
    uint32_t ahead = std::min(lookahead, m_jitterBuffer->getMinBufferSize() / 2);
    Lock lock(m_mutex);
    if (m_lastToDecodeStamp == 0 || serial::isAfter(m_lastToDecodeStamp, now) || interval == 0) return 0;
    return m_lastDecodedFrameId + (ahead + (now - m_lastToDecodeStamp)) / interval;
}

// ---------------------------------------------------------------- losses

void VideoStreamHolder::statVideoLossCount(uint32_t frameId) {
    uint32_t firstKey = m_jitterBuffer->getFirstNormalIFrameId();
    if (firstKey == 0 || !serial::isAtOrAfter(frameId, firstKey)) return;
    bool lost = false;
    {
        Lock lock(m_mutex);
        uint32_t p = m_lastLossCheckFrameId;
        if (p != 0 && !serial::isAfter(frameId, p)) return;
        if (p != 0 && serial::isAfter(frameId, p + 1)) {
            uint32_t count = frameId - p - 1;
            Logger::m_instance.logger(2, "%s %u %u loss VideoFrames lossCnt: %u, range [%u %u]", "[videoLoss]",
                                      m_settings.appId, m_settings.uid, count, p + 1, frameId - 1);
            pushLossNotice(p + 1, frameId);
            m_lossTotal += count;
            addCycleNetLossCnt(count);
            m_statics->addLossCount(count);
            lost = true;
        }
        m_lastLossCheckFrameId = frameId;
    }
    // Outside the lock: the observer reaches the jitter buffers, which call
    // back into this holder under their own locks.
    if (lost && m_lossObserver != nullptr) m_lossObserver->onVideoFramesLost(jitterenv::now());
}

void VideoStreamHolder::pushLossNotice(uint32_t first, uint32_t received) {
    m_lossQueue.push_back({first, received});
    if (m_lossQueue.size() > kMaxLossNotices) {
        Logger::m_instance.logger(2, "%s %u %u video loss notify queu out of size, loss %u, recv %u", kTag,
                                  m_settings.appId, m_settings.uid, m_lossQueue.front().firstLost,
                                  m_lossQueue.front().received);
        m_lossQueue.pop_front();
    }
}

bool VideoStreamHolder::takeLossNotices(std::deque<NotifrIvoduFrameLoss>& out) {
    Lock lock(m_mutex);
    out.swap(m_lossQueue);
    m_lossQueue.clear();
    return !out.empty();
}

namespace {

// Runs of consecutive frame ids, each as "[first, last] "; the last run is
// closed by "]" alone when `closeLast` is set.
template <typename It>
void appendIdRuns(std::string& out, It it, It end, bool closeLast) {
    while (it != end) {
        const uint32_t first = *it;
        uint32_t last = first;
        for (++it; it != end && *it == last + 1; ++it) last = *it;
        out += "[" + std::to_string(first) + ", " + std::to_string(last) + "]";
        if (it != end || !closeLast) out += " ";
    }
}

}  // namespace

void VideoStreamHolder::clearOutdateFrame(uint32_t frameId) {
    uint32_t now = jitterenv::now();
    // The scratch lists keep their storage: the step runs for every frame taken.
    std::lock_guard<std::mutex> scratch(m_clearMutex);
    m_clearScratch.clear();
    m_clearIds.clear();
    m_pendingList.getAndEraseFrameLessThanId(frameId, m_clearScratch);
    for (AVframe& f : m_clearScratch) {
        m_clearIds.push_back(f.frameId);
        onFrameOutPending(f, 0, now);
        release(f);
    }
    const size_t pending = m_clearIds.size();
    m_clearScratch.clear();
    m_rawList.getAndEraseFrameLessThanId(frameId, m_clearScratch);
    for (AVframe& f : m_clearScratch) {
        m_clearIds.push_back(f.frameId);
        release(f);
    }
    m_clearScratch.clear();
    if (m_clearIds.empty()) return;
    std::string text;
    const auto split = m_clearIds.begin() + static_cast<std::ptrdiff_t>(pending);
    appendIdRuns(text, m_clearIds.begin(), split, false);
    text += "raw ";
    appendIdRuns(text, split, m_clearIds.end(), true);
    Logger::m_instance.logger(2, "%s %u %u clear outdate pending %s lastdecoded:%u", kTag, m_settings.appId,
                              m_settings.uid, text.c_str(), frameId);
}

void VideoStreamHolder::deleteRawFrames(const std::set<uint32_t>& frameIds) {
    uint32_t now = jitterenv::now();
    std::vector<uint32_t> deleted;
    for (uint32_t id : frameIds) {
        AVframe f;
        if (m_rawList.getAndEraseFrame(id, f)) {
            discardVideoRawFrame(f, now);
            deleted.push_back(id);
        }
    }
    if (deleted.empty()) return;
    std::string text;
    appendIdRuns(text, deleted.begin(), deleted.end(), true);
    Logger::m_instance.logger(2, "%s %u %u delete raw frame:%s.", kTag, m_settings.appId, m_settings.uid, text.c_str());
}

void VideoStreamHolder::onDiscardRawFrameStatics(AVframe& frame) { discardVideoRawFrame(frame, jitterenv::now()); }

void VideoStreamHolder::discardVideoRawFrame(AVframe& frame, uint32_t now) {
    // Dropped by the buffer's cut, not lost on the way: the loss count steps
    // over it.
    updateToDecodeInfo(frame, now);
    m_statics->addVideoRawDiscardCount();
    statVideoLossCount(frame.frameId);
    noteDiscard(frame.frameId);
    m_frameTrace.onFrameDecoding(frame);
    release(frame);
}

// ---------------------------------------------------------------- render notices

void VideoStreamHolder::onFrameDecoded(AVframe& frame, uint32_t stamp) {
    frame.decodedStamp = stamp;
    m_statics->addDecodedFrameCount();
    if (frame.prepareDecodeStamp != 0) m_statics->addFrameDecodeSpent(stamp - frame.prepareDecodeStamp);
    m_statics->onFirstVideoFrameDecoded(stamp);
    // What the decoder noted on the frame goes out with the next decode-slow notice.
    m_decodeDiscard.onFrameDecoded(frame.decodeReportA, frame.decodeReportB);
}

void VideoStreamHolder::onFramePlaying(AVframe& frame, uint32_t now) {
    m_statics->addPushToRenderFrameCount();
    m_statics->addFrameRenderSpent(now - frame.decodedStamp);
    frame.playStamp = now;
}

void VideoStreamHolder::onFramePlayed(uint32_t) {
    ++m_playedTotal;
    m_statics->addRenderFrameCount();
}

void VideoStreamHolder::onFrameAbortDecode(AVframe&, uint32_t) {
    ++m_abortedTotal;
    m_statics->addAbortDecodeFrameCount();
}

void VideoStreamHolder::onRecvJitterSample(uint32_t jitter) { m_statics->onNewRecvJitter(jitter); }

void VideoStreamHolder::onFrameToDecode(uint32_t captureStamp, uint32_t now) {
    m_statics->updateFrameDtsAndToDecodets(captureStamp, now);
}

void VideoStreamHolder::addDecodeFailedCount() {
    ++m_decodeFailedTotal;
    m_statics->addDecodeFailedFrameCount();
}

// ---------------------------------------------------------------- play status

void VideoStreamHolder::resetCycleCntInfo() {
    m_cyclePlayCount.store(0);
    m_cycleNetLossCount.store(0);
    m_cycleDiscardCount.store(0);
}

void VideoStreamHolder::reportCycleCntInfo(uint32_t now) {
    bool counting;
    {
        Lock lock(m_mutex);
        counting = m_lastLossCheckFrameId != 0;
    }
    std::lock_guard<std::mutex> report(m_reportMutex);
    if (m_lastCycleReport == 0) {
        m_lastCycleReport = now;
        return;
    }
    uint32_t elapsed = now - m_lastCycleReport;
    if (elapsed >= 0x80000000u || elapsed < 2000) return;
    m_lastCycleReport = now;
    if (!counting || !m_statics->isStreamSubscribed()) return;  // the counts go on growing
    // Taken and zeroed at once: a count raised meanwhile goes to the next report.
    uint32_t played = m_cyclePlayCount.exchange(0);
    uint32_t netLoss = m_cycleNetLossCount.exchange(0);
    uint32_t discarded = m_cycleDiscardCount.exchange(0);
    if (++m_cycleReportCount % 5 == 0)
        Logger::m_instance.logger(2, "%s %u %u notify app video frame loss %llu %u %u %u", "[callBack]",
                                  m_settings.appId, m_settings.uid,
                                  static_cast<unsigned long long>(m_settings.streamId), played, netLoss, discarded);
    m_statics->notifyPlayStatus(m_settings.streamId, elapsed,
                                static_cast<uint32_t>(m_rateCalculator.getRealFrameRate()), played, netLoss, discarded);
}

// ---------------------------------------------------------------- lifecycle

void VideoStreamHolder::clearAllFrames() {
    Logger::m_instance.logger(2, "%s %u %u clearAllFrames raw %u pending %u", kTag, m_settings.appId, m_settings.uid,
                              m_rawList.getFrameSize(), m_pendingList.getFrameSize());
    m_rawList.clearFrames();
    m_pendingList.clearFrames();
}

void VideoStreamHolder::reset() {
    m_jitterBuffer->reset();
    clearAllFrames();
    Lock lock(m_mutex);
    m_lossQueue.clear();
    m_decodeDiscard.reset();
    m_frameTrace.reset();
    m_rateCalculator.reset();
    m_lastBeforeHandUpdate = 0;
    m_lastStatusLog.store(0);
    m_lastDecodedFrameId = m_lastDecodedPacketId = m_lastDecodedIFrameId = m_lastDecodedMaxPacketSeq = 0;
    m_decodedAny = false;
    m_lastPendingFrameId = 0;
    m_lastPendingSsrc = 0;
    m_lastLossCheckFrameId = 0;
    m_lastToDecodeStamp = 0;
    m_firstNormalIFramePts.store(0);
    m_minSvcLossTid = 255;
    m_lostBaseLayerFrames.clear();
    resetCycleCntInfo();
    m_cycleReportCount.store(0);
    {
        std::lock_guard<std::mutex> report(m_reportMutex);
        m_lastCycleReport = 0;
    }
    Logger::m_instance.logger(2, "%s %u %u VideoStreamHolder reset", kTag, m_settings.appId, m_settings.uid);
}

// Each pass of the decode thread: the 2-s play status, then the minute's
// decode status.
void VideoStreamHolder::onTimeout(uint32_t now) {
    reportCycleCntInfo(now);
    printLogStatic(now);
}

void VideoStreamHolder::printLogStatic(uint32_t now) {
    const uint32_t last = m_lastStatusLog.load();
    if (last == 0) {
        m_lastStatusLog.store(now);
        return;
    }
    uint32_t elapsed = now - last;
    if (elapsed >= 0x80000000u || elapsed < kStatusLogInterval) return;
    m_lastStatusLog.store(now);
    // The stream's statistics keep the count; taking it starts their next minute.
    const uint32_t failed = m_statics->regetDecodeFailedCount();
    Logger::m_instance.logger(2,
                              "%s %u %u decodeStatus in past %u ms raw %u pending %u failed %u IFrame %u decodeUse "
                              "%.3lf, rate %u %.3lf %.3lf lastDecode %u",
                              "[videoDecode]", m_settings.appId, m_settings.uid, elapsed, rawCount(), pendingCount(),
                              failed, m_frameTrace.getIFrameCount(), m_decodeDiscard.getDecodeTime(), getFrameRate(),
                              m_rateCalculator.getRealFrameRate(), m_rateCalculator.getRealBFrameRate(),
                              getLastDecodedFrameId());
}

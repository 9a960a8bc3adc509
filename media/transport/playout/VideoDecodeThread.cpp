#include "media/transport/playout/VideoDecodeThread.h"

#include <algorithm>
#include <string>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/jitter/SerialOrder.h"
#include "media/transport/playout/FrameHolder.h"

VideoDecodeThread::VideoDecodeThread(VideoStreamHolder* holder, IVideoDecoder* decoder)
    : mediaTrans::XThread("video decode", kBaseInterval, true), m_holder(holder), m_decoder(decoder) {
    m_holder->setDecoder(decoder);
}

VideoDecodeThread::~VideoDecodeThread() { stopThread(); }

void VideoDecodeThread::onThreadRun(unsigned int) {
    resetWakeUpEvent();
    runPass(jitterenv::now());
}

void VideoDecodeThread::runPass(uint32_t now) {
    tryCreateDecoder();
    m_holder->getPendingFrames(now);
    uint32_t n = decodeFrames(now);
    checkDecodePerformance(n, now);
    m_holder->onTimeout(now);
    if (jitterenv::isDisableVideoFluencyMode()) {
        // Without the wake-up timing the interval stays as the check set it.
        m_expectWait.store(interval());
    } else {
        printThreadRunInfo(now);
        adjustThreadTimeout(now);
    }
    m_lastPassTick.store(now);
    ++m_passes;
}

uint32_t VideoDecodeThread::decodeFrames(uint32_t now) {
    // A decoder that takes one frame at a time gets one per pass, and the
    // pass interval follows the next frame's due time; one that takes
    // several gets more while it says so. Without a decoder the frames taken
    // are only dropped, so a pass clears up to ten of them.
    uint32_t n = 0;
    while (n < kMaxFramesPerPass && decodeOneFrame(now)) {
        ++n;
        if (m_decoder != nullptr && !m_decoder->isAndroidHardDecoder1()) break;
    }
    return n;
}

bool VideoDecodeThread::getRawFrme(AVframe& frame, uint32_t now) {
    for (;;) {
        int32_t r = m_holder->getFrameToDecode(frame, now);
        if (r == 0) return false;
        if (r > 0) return true;
        frame = AVframe();  // dropped by the decode discard: ask again
    }
}

bool VideoDecodeThread::decodeOneFrame(uint32_t now) {
    AVframe frame;
    if (!getRawFrme(frame, now)) return false;
    updateDecodedStatus(frame);
    checkCodecChange(frame.frameType == 0);
    processDecoding(frame, now);
    ++m_decoded;
    return true;
}

void VideoDecodeThread::updateDecodedStatus(const AVframe& frame) {
    uint32_t firstKey = m_holder->getJitterBuffer().getFirstNormalIFrameId();
    if (firstKey != 0 && firstKey == frame.frameId) onFirstNormalIFrameDecode(firstKey);
}

void VideoDecodeThread::onFirstNormalIFrameDecode(uint32_t frameId) {
    Logger::m_instance.logger(2, "%s %u %u time to decode first normal I frame %u", "[videoDecode]",
                              m_holder->getAppId(), m_holder->getUid(), frameId);
    if (m_pushObserver != nullptr) m_pushObserver->onFirstNormalIFrameDecode(frameId);
}

void VideoDecodeThread::processDecoding(AVframe& frame, uint32_t now) {
    if (m_decoder == nullptr) {
        m_holder->addDecodeFailedCount();
        FrameHolder::release(frame);  // no decoder to hand it to: the buffer is ours
        return;
    }
    m_holder->onFrameToDecode(frame.captureStamp, now);
    if (m_pushObserver != nullptr) m_pushObserver->onPushFrameToDecode(frame.frameId, now, frame.pts);
    // The decoder's answer is not read: a frame it could not take simply
    // never comes back as rendered, and only a stream without a decoder
    // counts decode failures. The decoder took its copy: the buffer is
    // freed, and counted as released once (by the free itself; a second
    // count would show more buffers released than were ever taken).
    m_decodedList.count = 0;
    m_decoder->decodeVideoFrames(frame, m_decodedList, true);
    if (FrameUtils* u = FrameUtils::instance())
        u->freeBuffer(frame.data, false, true);
    else
        AVUtils::freeBuffer(frame.data);
    frame.data = nullptr;
}

void VideoDecodeThread::notifrIvoduRenderEvent(uint32_t pts, uint32_t renderStamp, uint32_t decodedStamp,
                                               bool discarded) {
    if (m_decoder == nullptr) return;
    AVframe frame;
    m_decoder->getDecodedFrameByPts(pts, frame);
    if (discarded) {
        m_holder->onFrameAbortDecode(frame, renderStamp);
        if (m_pushObserver != nullptr) m_pushObserver->onFrameAbortDecode(frame, renderStamp);
        return;
    }
    const uint32_t first = m_holder->getFirstNormalIFramePts();
    m_holder->onFrameDecoded(frame, decodedStamp != 0 ? decodedStamp : renderStamp);
    m_holder->onFramePlaying(frame, renderStamp);
    m_holder->onFramePlayed(frame.playFrameId);
    if (m_pushObserver != nullptr) {
        m_pushObserver->onFrameMoveToPlay(frame, first, renderStamp);
        m_pushObserver->onVideoFrameDraw(frame, renderStamp);
    }
    if (!frame.seiData.empty()) onNotifySeiData(frame);
}

void VideoDecodeThread::onNotifySeiData(const AVframe& frame) {
    if (m_pushObserver != nullptr) m_pushObserver->onNotifySeiData(frame);
}

void VideoDecodeThread::tryCreateDecoder() {
    if (m_codecStatus.load() != 1) return;
    setCodecStatus(2);
    if (m_decoder == nullptr) return;
    // Without the handler to ask (a bare thread), no position and the holder's rate.
    uint32_t micPos = m_pushObserver != nullptr ? m_pushObserver->getPublisherMicPos() : 0;
    uint32_t rate = m_pushObserver != nullptr ? m_pushObserver->getPublisherFrameRate() : m_holder->getFrameRate();
    m_decoder->createDecoder(m_codecType.load(), micPos, rate, true);
}

void VideoDecodeThread::checkDecodePerformance(uint32_t decoded, uint32_t now) {
    const uint32_t t = jitterenv::now();
    if (m_lastDecodeCheck == 0) m_lastDecodeCheck = now;
    if (decoded != 0 && serial::isAfter(t, m_lastDecodeCheck)) m_holder->addDecodeTime(t - m_lastDecodeCheck);
    m_lastDecodeCheck = t;
    uint32_t spare = m_holder->getVideoDecodeDiscard().getDecodeAllSpareTime();
    resetInterval(spare == 0 ? 1 : std::min(spare, kBaseInterval));
}

void VideoDecodeThread::checkCodecChange(bool isKeyFrame) {
    if (!isKeyFrame || !m_codecChange.load()) return;
    setCodecChangeStatus(false);
    if (m_decoder != nullptr) m_decoder->stopDecode();
}

void VideoDecodeThread::onCreate() {
    setCodecChangeStatus(false);
    mediaTrans::XThread::onCreate();
}

void VideoDecodeThread::onStop() {
    setCodecStatus(0);
    m_codecType.store(0);
    m_lastDecodeCheck = 0;
    setCodecChangeStatus(false);
    if (m_decoder != nullptr) m_decoder->stopDecode();
    m_lastRunStamp = 0;
    m_expectWait.store(0);
    mediaTrans::XThread::onStop();
}

void VideoDecodeThread::setCodecType(uint32_t codec) {
    uint32_t expected = 0;
    if (m_codecStatus.load() != 0) return;
    m_codecType.store(codec);
    if (m_codecStatus.compare_exchange_strong(expected, 1))
        Logger::m_instance.logger(2, "%s %u %u set codec status from %u to %u", "[videoDecode]", m_holder->getAppId(),
                                  m_holder->getUid(), 0u, 1u);
}

void VideoDecodeThread::setCodecStatus(uint32_t status) {
    uint32_t old = m_codecStatus.exchange(status);
    if (old != status)
        Logger::m_instance.logger(2, "%s %u %u set codec status from %u to %u", "[videoDecode]", m_holder->getAppId(),
                                  m_holder->getUid(), old, status);
}

void VideoDecodeThread::setCodecChangeStatus(bool on) {
    bool old = m_codecChange.exchange(on);
    if (old != on)
        Logger::m_instance.logger(2, "%s %u %u set codec change status from %s to %s", "[videoDecode]",
                                  m_holder->getAppId(), m_holder->getUid(), old ? "true" : "false",
                                  on ? "true" : "false");
}

void VideoDecodeThread::adjustThreadTimeout(uint32_t now) {
    uint32_t w = m_holder->getJitterBuffer().getExpectWaitDecodeTime(now);
    uint32_t c = w < 2 ? 1 : w < 20 ? w : w < 40 ? w / 2 : 20;
    uint32_t m = m_wakeupOpt.correction();
    uint32_t interval = c > m ? c - m : 1;
    m_expectWait.store(interval);
    resetInterval(interval);
}

template <class K>
void VideoDecodeThread::count(Hist<K>& h, K v) {
    auto at = std::lower_bound(h.begin(), h.end(), v, [](const std::pair<K, uint32_t>& e, K k) { return e.first < k; });
    if (at != h.end() && at->first == v)
        ++at->second;
    else
        h.emplace(at, v, 1u);
}

void VideoDecodeThread::printThreadRunInfo(uint32_t now) {
    if (m_lastRunStamp == 0) {
        m_lastRunStamp = now;
        return;
    }
    uint32_t d = now - m_lastRunStamp;
    m_lastRunStamp = now;
    if (d > 60000) return;
    int32_t diff = static_cast<int32_t>(d - m_expectWait.load());
    count(m_intervalHist, d);
    count(m_diffHist, diff);
    m_wakeupOpt.addSample(diff);
    if (m_lastRunReport == 0) {
        m_lastRunReport = now;
        return;
    }
    if (now - m_lastRunReport < 20000) return;
    m_lastRunReport = now;
    // A line nobody takes is not built: the window is dropped all the same.
    if (Logger::m_instance.loggerCallback() == nullptr) {
        m_intervalHist.clear();
        m_diffHist.clear();
        return;
    }
    std::string text = "interval: {";
    uint64_t sum = 0, count = 0;
    for (auto& [v, n] : m_intervalHist) {
        text += "[" + std::to_string(v) + ":" + std::to_string(n) + "] ";
        sum += static_cast<uint64_t>(v) * n;
        count += n;
    }
    text += "} diff: {";
    for (auto& [v, n] : m_diffHist) text += "[" + std::to_string(v) + ":" + std::to_string(n) + "] ";
    text += "} ";
    Logger::m_instance.logger(2, "%s printThreadRunInfo: [%s], avg %.2f, count %u", "[videoDecode]", text.c_str(),
                              count == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(count),
                              static_cast<uint32_t>(count));
    m_intervalHist.clear();
    m_diffHist.clear();
}

void ThreadWakeupOpt::addSample(int32_t lateness) {
    // Early wake-ups carry no lateness; very late ones are not typical.
    if (lateness < 0 || lateness > static_cast<int32_t>(kMaxSample)) return;
    uint32_t s = static_cast<uint32_t>(lateness);
    m_samples.push_back(s);
    m_sortedSamples.insert(s);
    m_sum += s;
    if (m_samples.size() <= m_windowSize) return;
    uint32_t old = m_samples.front();
    m_samples.pop_front();
    m_sum = m_sum >= old ? m_sum - old : 0;
    m_sortedSamples.Erease(old);
}

uint32_t ThreadWakeupOpt::correction() const {
    if (m_samples.size() < m_windowSize) return 0;
    uint32_t mean = static_cast<uint32_t>(m_sum / m_windowSize);
    uint32_t need = 2 * m_windowSize / 5, seen = 0, pct = 0;
    bool found = false;
    for (auto& [v, n] : m_sortedSamples.counts()) {
        seen += n;
        if (seen >= need) {
            pct = v;
            found = true;
            break;
        }
    }
    return std::min(mean, found ? pct : 0u);
}

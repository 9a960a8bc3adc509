#include "media/transport/playout/VideoDecodeThread.h"

#include "media/transport/jitter/JitterEnv.h"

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
    m_holder->getPendingFrames(now);
    for (uint32_t n = 0; n < kMaxFramesPerPass;) {
        AVframe frame;
        int32_t r = m_holder->getFrameToDecode(frame, now);
        if (r == 0) break;
        if (r < 0) continue;
        ++n;
        if (m_decoder != nullptr) m_decoder->decode(frame, now);
        ++m_decoded;
    }
    m_lastPassTick.store(now);
    ++m_passes;
}

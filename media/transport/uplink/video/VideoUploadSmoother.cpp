#include "media/transport/uplink/video/VideoUploadSmoother.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoSender.h"

namespace {
const char* const kTag = "[smoothUplink]";
}

VideoUploadSmoother::VideoUploadSmoother(VideoSender* sender) : m_sender(sender) {
    m_sendNum = getConfigSendNum();
    m_expectRemainSize = (m_lowerBufferTime + m_upperBufferTime) * m_sendNum / 2000;
    Logger::m_instance.logger(2, "%s update remain size %u", kTag, m_expectRemainSize);
}

uint32_t VideoUploadSmoother::rawSendNum(VideoSender* sender) {
    uint32_t frameRate = sender != nullptr ? sender->getHostFrameRate() : 0;
    uint32_t bitRate = sender != nullptr ? sender->getHostBitRate() : 0;
    if (sender != nullptr && sender->isSvcStream() && sender->svcOnlySendTZeroThreshold() > bitRate)
        bitRate = static_cast<uint32_t>(bitRate * 0.6);
    return VideoCalculate::calculateVideoNum(bitRate, 932, std::max(15u, frameRate));
}

uint32_t VideoUploadSmoother::getConfigSendNum() {
    uint32_t raw = getRawSendNum();
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    if (cfg != nullptr && cfg->isDoubleSendSpeed()) raw *= 2;
    return std::max(100u, raw);
}

void VideoUploadSmoother::getVideoSendPara(double& interval, double& count) const {
    interval = 1000.0 / m_sendNum;
    count = 1.0;
    if (interval < 10.0) {
        interval = 10.0;
        count = std::max(1.0, m_sendNum * 10.0 / 1000.0);
    }
}

void VideoUploadSmoother::updateVideoSendInterval() {
    uint32_t old = m_sendNum;
    m_sendNum = getConfigSendNum();
    Logger::m_instance.logger(2, "%s update video send num %u %u %u %u", kTag,
                              m_sender != nullptr ? m_sender->getHostBitRate() : 0,
                              m_sender != nullptr ? m_sender->getHostFrameRate() : 0, old, m_sendNum);
}

void VideoUploadSmoother::resetExpectRemainSize() {
    m_expectRemainSize = (m_lowerBufferTime + m_upperBufferTime) * getConfigSendNum() / 2000;
    clearWindow();
    Logger::m_instance.logger(2, "%s update remain size %u", kTag, m_expectRemainSize);
}

void VideoUploadSmoother::onCodeRateChanged(bool raiseOnly) {
    if (raiseOnly) {
        m_sendNum = std::max(m_sendNum, getConfigSendNum());
        return;
    }
    updateVideoSendInterval();
    resetExpectRemainSize();
}

void VideoUploadSmoother::clearWindow() {
    m_queueSum = 0;
    m_sampleCount = 0;
    m_windowStart = 0;
}

void VideoUploadSmoother::checkSendInterval(uint32_t queueLength, uint32_t now) {
    m_queueSum += queueLength;
    ++m_sampleCount;
    if (m_windowStart == 0) m_windowStart = now;
    if (now - m_windowStart < kAdjustWindow) return;
    double interval = 1000.0 / m_sendNum;
    uint32_t average = m_sampleCount != 0 ? static_cast<uint32_t>(m_queueSum / m_sampleCount) : 0;
    double bufferTime = interval * average;
    if (bufferTime > m_upperBufferTime) {
        tryIncreaseSendNum(average);
    } else if (bufferTime < m_lowerBufferTime) {
        tryDecreaseSendNum(average);
    }
    Logger::m_instance.logger(2, "%s send num %u, size %u %u, buffer %u %.2lf %u", kTag, m_sendNum, m_expectRemainSize,
                              average, m_lowerBufferTime, bufferTime, m_upperBufferTime);
    clearWindow();
    m_expectRemainSize = average;
    m_windowStart = now;
}

void VideoUploadSmoother::tryIncreaseSendNum(uint32_t average) {
    if (m_expectRemainSize > average) return;
    uint32_t d = (average - m_expectRemainSize) * 1000u;
    uint32_t step = d < kAdjustWindow ? 1 : std::min(d / kAdjustWindow, 6u);
    uint32_t cap = 2 * getConfigSendNum();
    m_sendNum = std::min(std::max(m_sendNum + step, 1u), cap);
    Logger::m_instance.logger(2, "%s smooth increase send num %u %u %u %u %u", kTag, m_sendNum, cap, m_expectRemainSize,
                              average, step);
}

void VideoUploadSmoother::tryDecreaseSendNum(uint32_t average) {
    if (m_expectRemainSize < average) return;
    uint32_t config = getConfigSendNum();
    if (m_sendNum <= config) return;
    --m_sendNum;
    Logger::m_instance.logger(2, "%s smooth decrease send num %u %u %u %u", kTag, m_sendNum, m_expectRemainSize,
                              average, config);
}

#include "media/transport/playout/ViewerLossNotifier.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/jitter/SerialOrder.h"

void ViewerLossNotifier::onLiveVideoBroadcast2(const protocol::media::PLiveVideoBroadcast2& msg) {
    m_broadcastStamp = jitterenv::now();
    auto value = [&](uint32_t key, uint32_t dflt) {
        auto it = msg.intData.find(key);
        return it == msg.intData.end() ? dflt : it->second;
    };
    m_dropFrames = value(206, 0);
    m_publishRate = value(207, 100);
    m_backgroundTimes = value(208, 0);
    m_maxCaptureGap = value(209, 0);
    m_maxDisconnect = value(211, 0);
}

void ViewerLossNotifier::updateSpeakerLossInfo(uint32_t sent, uint32_t received) {
    m_speakerLoss.emplace_back(sent, received);
    if (m_speakerLoss.size() > 2) m_speakerLoss.pop_front();
}

void ViewerLossNotifier::updateSpeakerRtt(uint32_t rtt) {
    m_speakerRtts.push_back(rtt);
    if (m_speakerRtts.size() > 2) m_speakerRtts.pop_front();
}

void ViewerLossNotifier::updateSenseQualityStat5s(uint32_t quality, uint32_t noVideo) {
    if (noVideo > m_noVideoMax.load()) {
        m_quality.store(quality);
        m_noVideoMax.store(noVideo);
    }
}

void ViewerLossNotifier::getSpeakerLossInfo(uint32_t& sent, uint32_t& received) {
    for (const auto& [s, r] : m_speakerLoss) {
        // Products in 64 bits: packet counts of a long period do not wrap the comparison.
        if (s >= sent && static_cast<uint64_t>(r) * sent < static_cast<uint64_t>(received) * s) {
            sent = s;
            received = r;
        }
    }
}

bool ViewerLossNotifier::isSpeakerHugeLossRate() {
    uint32_t sent = 80, received = 80;
    getSpeakerLossInfo(sent, received);
    return static_cast<uint64_t>(received) * 100 < static_cast<uint64_t>(sent) * 85;
}

uint32_t ViewerLossNotifier::getPublisherMaxRtt() {
    uint32_t m = 0;
    for (uint32_t r : m_speakerRtts) m = std::max(m, r);
    return m;
}

bool ViewerLossNotifier::isPublisherStatusOk(uint32_t now) {
    if (m_broadcastStamp != 0 && now != m_broadcastStamp) {
        uint32_t age = now - m_broadcastStamp;
        if (age >= 10001 && age <= 0x7FFFFFFFu) return false;
    }
    if (m_dropFrames != 0 || m_publishRate < 90 || m_maxCaptureGap > 999 || m_maxDisconnect > 1999) return false;
    if (isSpeakerHugeLossRate()) return false;
    return !isSpeakerHugeRtt();
}

uint32_t ViewerLossNotifier::getLossNotifyResult(bool myNetOk, uint32_t now) {
    uint32_t rendered = m_renderFrameCount.load();
    uint32_t quality = m_quality.load();
    uint32_t noVideo = m_noVideoMax.load();
    if (rendered != 0 && quality == 0) return 0;
    uint32_t subscribed = m_handler != nullptr ? m_handler->getAppSubscribeStamp() : 0;
    if (rendered == 0 && serial::isBefore(now, subscribed + 5000)) return 0;
    bool ok = isPublisherStatusOk(now);
    uint32_t verdict;
    if (rendered != 0) {
        if (noVideo < 1000) return 0;
        if (quality == 9 || quality == 10)
            verdict = 3;
        else if (myNetOk && !ok)
            verdict = 1;
        else
            verdict = myNetOk ? 4 : 2;
    } else {
        verdict = !myNetOk ? 2 : (ok ? 4 : 1);
    }
    Logger::m_instance.logger(2,
                              "%s getLossNotifyResult streamId %llu render %u quality %u noInterval %u myNetStatus %u "
                              "publishser stauts %u stamp %u drop %u rate %u background %u lossResult %u",
                              "[videoStatics]",
                              static_cast<unsigned long long>(m_handler != nullptr ? m_handler->getStreamId() : 0),
                              rendered, quality, noVideo, myNetOk ? 1u : 0u, ok ? 1u : 0u, m_broadcastStamp,
                              m_dropFrames, m_publishRate, m_backgroundTimes, verdict);
    return verdict;
}

void ViewerLossNotifier::resetLossInfo() {
    m_renderFrameCount.store(0);
    m_quality.store(0);
    m_noVideoMax.store(0);
}

void ViewerLossNotifier::resetViewerLossNotifier() {
    resetLossInfo();
    m_broadcastStamp = 0;
    m_dropFrames = 0;
    m_publishRate = 100;
    m_backgroundTimes = 0;
    m_maxCaptureGap = 0;
    m_maxDisconnect = 0;
    m_speakerLoss.clear();
    m_speakerRtts.clear();
}

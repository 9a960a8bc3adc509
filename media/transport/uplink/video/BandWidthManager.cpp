#include "media/transport/uplink/video/BandWidthManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "media/transport/common/log/Logger.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/BandWidthEstimator.h"
#include "media/transport/uplink/video/BitRateEstimator.h"
#include "media/transport/uplink/video/FECStatistics.h"
#include "media/transport/uplink/video/FullPathBandWidthEstimator.h"
#include "media/transport/uplink/video/HluBbrSender.h"
#include "media/transport/uplink/video/HluUnackedPacketMap.h"
#include "media/transport/uplink/video/RttStats.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUpLossRateCalctor.h"
#include "media/transport/uplink/video/VideoSendHost.h"
#include "media/transport/uplink/video/VideoUplinkSupport.h"

using video_uplink::isAfter;

namespace {
const char* const kFlowTag = "[upFlowCtrl]";

bool flowCtrlLog() {
    VideoProxyConfig* c = uplink::videoProxyConfig();
    return c != nullptr && c->isOpenFlowCtrlLog();
}

SendFlowMonitor* monitorOf(VideoSendHost* owner) {
    IPublishModuleParent* p = owner != nullptr ? owner->parent() : nullptr;
    return p != nullptr ? p->getSendFlowMonitor() : nullptr;
}

// What the send-side split keeps for audio (bits per second): 50 kbit/s, or
// with the server's audio figure the larger of that and the audio sent over
// the last 10 s and the last second, which it also hands back.
uint32_t audioReserveOf(VideoSendHost* owner, uint32_t now, uint32_t& audio10, uint32_t& audio1) {
    SendFlowMonitor* monitor = monitorOf(owner);
    audio10 = monitor != nullptr ? monitor->getLatestAudioFlow(now, 10000) : 0;
    audio1 = monitor != nullptr ? monitor->getLatestAudioFlow(now, 1000) : 0;
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    if (cfg == nullptr || !cfg->isEnableServerCalcAudioBW()) return 50000;
    return std::max(50000u, 8 * std::max(audio10, audio1));
}
}  // namespace

BandWidthManager::BandWidthManager(VideoSendHost* owner)
    : m_owner(owner),
      m_bitRateEstimator(std::make_unique<BitRateEstimator>(owner)),
      m_bandWidthEstimator(std::make_unique<BandWidthEstimator>(owner)),
      m_bitrateController(std::make_unique<mediaWebrtc::BitrateControllerImpl>(true, true)),
      m_rtcpObserver(m_bitrateController->CreateRtcpBandwidthObserver()),
      m_fullPathEstimator(std::make_unique<FullPathBandWidthEstimator>(owner)),
      m_rttStats(std::make_unique<HluBwe::RttStats>()) {
    VideoSender* sender = videoSender();
    m_senderAlgorithm = HluBwe::HluSendAlgorithmInterface::create(
        m_rttStats.get(), sender != nullptr ? sender->unackedPacketMap() : nullptr, 20);
    if (m_senderAlgorithm == nullptr) Logger::m_instance.logger(4, "%s NULL == m_senderAlgorithm", kFlowTag);
}

BandWidthManager::~BandWidthManager() {
    m_senderAlgorithm.reset();
    m_rttStats.reset();
    m_fullPathEstimator.reset();
    m_rtcpObserver.reset();
    m_bitrateController.reset();
    m_bandWidthEstimator.reset();
    m_bitRateEstimator.reset();
}

uint32_t BandWidthManager::estimateMode() {
    VideoProxyConfig* c = uplink::videoProxyConfig();
    return c != nullptr ? c->getBandWidthEstimateMode() : 0;
}

void BandWidthManager::init() {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    // Under send flow control the controller's figure may exceed the
    // encoder's maximum; it never falls below the encoder's minimum.
    m_bitrateController->EnforceMaxBitrate(cfg == nullptr || !cfg->isEnableSendFlowControl());
    m_lastDecreaseStamp = 0;
    resetLowlateBWInfo();
}

VideoSender* BandWidthManager::videoSender() const { return m_owner != nullptr ? m_owner->getVideoSender() : nullptr; }

void BandWidthManager::reset() {
    VideoSender* sender = videoSender();
    std::unique_lock<std::recursive_mutex> senderLock;
    if (sender != nullptr) senderLock = std::unique_lock<std::recursive_mutex>(sender->mutex());
    std::lock_guard<std::mutex> g(m_bbrLock);
    if (m_senderAlgorithm) m_senderAlgorithm->reset();
    if (sender != nullptr) sender->resetUnackedPacketMap();
    m_bbrBwHistory.reset();
    m_videoBwHistory.reset();
}

void BandWidthManager::resetLowlateBWInfo() {
    m_lowLateLastTarget = m_lowLateRate = m_lowLateIncreaseStamp = m_lowLateDecreaseStamp = 0;
    m_lowLatePrevRate = m_lowLateMaxRate = m_lowLateDecreaseCount = 0;
}

void BandWidthManager::setBitRateLevel(uint32_t min, uint32_t max, uint32_t cur) {
    m_bitRateEstimator->setBitRateLevel(min, max, cur);
    m_bandWidthEstimator->setBitRateRange(min, max, cur);
    m_bitrateController->SetBitrateObserver(this, cur, min, max);
    m_minBitRate = min;
}

void BandWidthManager::setSwitchStamp(uint32_t stamp) {
    m_bitRateEstimator->setSwitchStamp(stamp);
    m_bandWidthEstimator->setSwitchStamp(stamp);
}

void BandWidthManager::onTcpPing(uint32_t rtt) { m_bitRateEstimator->onTcpPing(rtt); }

void BandWidthManager::onPublishStatusChange() {
    m_bitRateEstimator->onPublishStatusChange();
    m_bandWidthEstimator->onPublishStatusChange();
}

void BandWidthManager::onUnAck() {
    m_bitRateEstimator->onUnAck();
    m_bandWidthEstimator->onUnAck();
}

void BandWidthManager::onTimeout(uint32_t count, uint32_t now) { m_bandWidthEstimator->onTimeout(count, now); }

void BandWidthManager::checkCurrentCodeRate(uint32_t now) {
    AppConfig* app = uplink::appConfig();
    if (app == nullptr || !app->isUseCRControl()) return;
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    // Mode 0 gives the flow-control path no bandwidth figure, so under flow
    // control it would never set the rate: it keeps its own estimator.
    if (cfg != nullptr && cfg->isEnableSendFlowControl() && estimateMode() != 0) {
        m_bandWidthEstimator->allocAvailBandWidthOnFlowCtrl(now);
        return;
    }
    if (cfg != nullptr && cfg->isAllocBandWithByWebRtcMod()) {
        m_bandWidthEstimator->allocateAvailableBandWidth(now);
        return;
    }
    LinkModule* link = LinkModule::instance();
    bool linkReady = link != nullptr && link->isAvpLinkReady(1);
    if (estimateMode() != 0)
        m_bandWidthEstimator->checkBitRate(now);
    else
        m_bitRateEstimator->checkBitRate(linkReady, now);
}

void BandWidthManager::registerBbrPacket(uint32_t now, uint32_t seq, uint32_t size, uint32_t type, uint32_t fecIndex,
                                         bool isFirstSend) {
    VideoSender* sender = videoSender();
    if (sender == nullptr || !m_senderAlgorithm) return;
    std::lock_guard<std::recursive_mutex> s(sender->mutex());
    std::lock_guard<std::mutex> g(m_bbrLock);
    // The sampled parity line shows the flight the packet joins, before it
    // is added.
    if (type == HluBwe::kFec && seq % 100 == 0)
        Logger::m_instance.logger(
            2, "%s BBR_LOG onPacketSent now:%u, bytesInFlight:%llu, seq:%u, size:%u, HAS_RETRANSMITTABLE_DATA(%i).",
            kFlowTag, now, static_cast<unsigned long long>(sender->unackedPacketMap()->bytesInFlight()), seq, size, 1);
    uint64_t packetNumber = 0;
    sender->addSendPacket(packetNumber, seq, now, static_cast<HluBwe::SendPacketType>(type), size, fecIndex,
                          isFirstSend);
    // The BBR sender is given the flight with the packet in it.
    uint64_t inFlight = sender->unackedPacketMap()->bytesInFlight();
    m_senderAlgorithm->onPacketSent(static_cast<int64_t>(now) * 1000, inFlight, packetNumber, size,
                                    HluBwe::HAS_RETRANSMITTABLE_DATA);
    if (type == HluBwe::kFec)
        Logger::m_instance.logger(2, "BBR_LOG onPacketSent now:%llu sendPacketNumber %llu seq %u",
                                  static_cast<unsigned long long>(now) * 1000,
                                  static_cast<unsigned long long>(packetNumber), seq);
}

// A send of 0 bytes put nothing on the wire: it is neither numbered for the
// BBR sender nor counted.
void BandWidthManager::onSendVideoPacket(uint32_t now, uint32_t seq, uint32_t size, bool isResend) {
    if (size == 0) return;
    if (estimateMode() == 3)
        registerBbrPacket(now, seq, size, isResend ? HluBwe::kVideoResend : HluBwe::kVideoNormal, 0, !isResend);
    FECStatistics* f = m_owner != nullptr ? m_owner->getFecStatistics() : nullptr;
    if (isResend) {
        m_bitRateEstimator->addResent();
        if (f != nullptr) f->addResendFlow(size);
    } else {
        m_bitRateEstimator->addSent();
        if (f != nullptr) f->addNormalSendFlow(size);
    }
}

void BandWidthManager::onSendPaddingPacket(uint32_t now, uint32_t seq, uint32_t size, bool isResend) {
    if (size == 0) return;
    if (estimateMode() == 3)
        registerBbrPacket(now, seq, size, isResend ? HluBwe::kVideoResend : HluBwe::kVideoNormal, 0, !isResend);
    if (FECStatistics* f = m_owner != nullptr ? m_owner->getFecStatistics() : nullptr) f->addPaddingFlow(size);
}

void BandWidthManager::onSendRSFECPacket(uint32_t size, uint32_t stamp, uint32_t seq, uint8_t fecIndex) {
    if (size == 0) return;
    if (estimateMode() == 3) registerBbrPacket(stamp, seq, size, HluBwe::kFec, fecIndex, false);
    if (FECStatistics* f = m_owner != nullptr ? m_owner->getFecStatistics() : nullptr) f->addFecFlow(size);
}

void BandWidthManager::onRecvStreamDataAck(uint32_t bwKbps, uint32_t serverValue, uint32_t rtt, uint32_t now,
                                           uint32_t seq, uint32_t sendStamp, uint8_t statusFlags, uint64_t statusMask,
                                           uint8_t statusStep) {
    uint32_t mode = estimateMode();
    if (bwKbps != 0 && mode != 3) {
        if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) {
            gs->addBandWidth(bwKbps);
            gs->addIncomingBitRate(serverValue);
        }
    }
    if (mode == 3) {
        onRecvAckOnBbrMode(rtt, now, seq, sendStamp, statusFlags, statusMask, statusStep, 0, HluBwe::kVideoAny, 0);
    } else if (mode == 2) {
        onRecvAckOnWebrtcMode(bwKbps, serverValue, rtt, now);
    } else if (mode == 1) {
        uint32_t chosen = std::max(bwKbps, serverValue);
        if (chosen > 40) chosen -= 40;
        m_bandWidthEstimator->updateBandWidth(chosen * 1000, now);
    }
}

void BandWidthManager::onRecvAckOnWebrtcMode(uint32_t bwKbps, uint32_t serverLoss, uint32_t rtt, uint32_t now) {
    VideoSender* sender = videoSender();
    VideoUpLossRateCalctor* calc = sender != nullptr ? sender->getVideoUpLossRateCalctor() : nullptr;
    uint32_t actual = calc != nullptr ? calc->getUpLossRate() : 0;
    // Each figure over-counts for its own reason: this client's counts the
    // packets whose acknowledgements were lost on the way back, the proxy's
    // the sequences flow control deleted before sending. The smaller of the
    // two is the loss of the link.
    auto fractionOf = [](uint32_t hundredths) { return static_cast<uint8_t>(hundredths * 255u / 10000u); };
    uint8_t fraction = std::min(fractionOf(actual), fractionOf(serverLoss));
    if (flowCtrlLog())
        Logger::m_instance.logger(2,
                                  "%s [debug] bw %u kb actRtt %u lossRate %u serverLossRate %u%% actualLossRate %u%%",
                                  kFlowTag, bwKbps, rtt, fraction, serverLoss / 100, actual / 100);
    m_rtcpObserver->OnReceivedRtcpReceiverReport(fraction, static_cast<uint16_t>(rtt), now);
    if (bwKbps != 0) m_rtcpObserver->OnReceivedEstimatedBitrate(bwKbps * 1000);
}

void BandWidthManager::onRecvRSFecDataAck(uint32_t rtt, uint32_t now, uint32_t seq, uint32_t stamp, uint32_t statusMask,
                                          uint8_t fecIndex, uint8_t fecBase) {
    if (estimateMode() != 3) return;
    onRecvAckOnBbrMode(rtt, now, seq, stamp, 0, statusMask, 1, fecIndex, HluBwe::kFec, fecBase);
}

void BandWidthManager::onRecvStreamDataAckByRecover(uint32_t seq, uint32_t stamp) {
    if (VideoSender* sender = videoSender()) sender->onRecvStreamDataAckByRecover(seq, stamp);
}

void BandWidthManager::onRecvAckOnBbrMode(uint32_t rtt, uint32_t now, uint32_t seq, uint32_t sendStamp,
                                          uint8_t statusFlags, uint64_t statusMask, uint8_t statusStep,
                                          uint32_t indexToMatch, uint32_t type, uint32_t base) {
    VideoSender* sender = videoSender();
    uint32_t bw = 0;
    std::string debugState;
    {
        std::unique_lock<std::recursive_mutex> senderLock;
        if (sender != nullptr) senderLock = std::unique_lock<std::recursive_mutex>(sender->mutex());
        std::lock_guard<std::mutex> g(m_bbrLock);
        m_rttStats->updateRtt(static_cast<int64_t>(rtt) * 1000, 0, static_cast<int64_t>(now) * 1000);
        m_rttHistory.add(rtt, now);
        m_ackedSendTimeUs = static_cast<int64_t>(sendStamp) * 1000;
        if (m_rttStats->smoothedRtt() != 0)
            m_lossDetectDelayUs = lossDetectDelayFor(m_rttStats->smoothedRtt(), m_rttStats->meanDeviation());
        if (sender == nullptr || !m_senderAlgorithm) return;
        HluBwe::HluPacketList acked, lost;
        uint32_t ackedCount = 0, lostCount = 0;
        sender->updateAckedAndLossPacketInfo(acked, lost, seq, sendStamp, static_cast<HluBwe::SendPacketType>(type),
                                             statusFlags, statusMask, statusStep, indexToMatch, base, ackedCount,
                                             lostCount);
        if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->addBBRAckedAndLossedCnt(ackedCount, lostCount);
        int64_t sendRate = 0;
        m_senderAlgorithm->onCongestionEvent(true, sender->unackedPacketMap()->bytesInFlight(),
                                             static_cast<int64_t>(now) * 1000, acked, lost, sendRate);
        bw = static_cast<uint32_t>(std::min<int64_t>(m_senderAlgorithm->bandwidthEstimate() / 8, 0xFFFFFFFF));
        if (flowCtrlLog()) debugState = m_senderAlgorithm->getDebugState();
    }
    // The RTT sample is already in the history. The sender's state is logged
    // with the figures of an estimate, after them.
    if (onBbrBandwidthEstimate(bw, 0, now) && !debugState.empty())
        Logger::m_instance.logger(2, "%s [debug] bbr info:%s", kFlowTag, debugState.c_str());
}

void BandWidthManager::onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_downAckLock);
    m_downAckHistory.add(bytes, now);
}

void BandWidthManager::calcLowLateBWInfo(uint32_t target, uint32_t now, uint32_t& newBitrate, float& vRatio) {
    newBitrate = target;
    uint32_t& L = m_lowLateLastTarget;
    uint32_t& R = m_lowLateRate;
    uint32_t& I = m_lowLateIncreaseStamp;
    uint32_t& D = m_lowLateDecreaseStamp;
    if (L != 0 && target < L && R == 0) {
        R = target;
        I = 0;
        D = now;
        m_lowLateDecreaseCount = 0;
        Logger::m_instance.logger(2, "%s calc first new bitrate to %u", kFlowTag, target);
    }
    if (R == 0) {
        L = target;
        return;
    }
    if (L != 0 && target < L) {
        if (D == 0 || isAfter(now, D + 200)) {
            if (m_lowLateDecreaseCount == 0 && m_lowLatePrevRate != 0) m_lowLateMaxRate = m_lowLatePrevRate;
            R = std::min(static_cast<uint32_t>(R * 0.9), target);
            D = now;
            ++m_lowLateDecreaseCount;
            Logger::m_instance.logger(2, "%s descr new br to %u, targetBr %u", kFlowTag, R, target);
        }
    } else {
        uint32_t M = m_lowLateMaxRate;
        float step = 1.1f;
        uint32_t interval = 1000;
        if (M == 0) {
            interval = 2000;
        } else if (M > 1.2 * R) {
            interval = 1000;
        } else if (M * 1.1 > R) {
            step = 1.05f;
            interval = 2000;
        }
        if ((D == 0 || now - D >= 501) && (I == 0 || isAfter(now, I + interval))) {
            R = std::min(static_cast<uint32_t>(step * static_cast<float>(R)), target);
            I = now;
            D = 0;
            m_lowLateDecreaseCount = 0;
            Logger::m_instance.logger(2, "%s incr new br to %u, targetBr %u, lastMaxBr %u", kFlowTag, R, target, M);
        }
    }
    R = std::max(R, m_bandWidthEstimator->getMinBitrate());
    vRatio = 0.95f;
    newBitrate = R;
    m_lowLatePrevRate = R;
    L = target;
}

void BandWidthManager::OnNetworkChanged(unsigned int target, unsigned char fractionLoss, unsigned int rtt) {
    if (m_owner == nullptr || !m_owner->isPublishingVideo()) return;
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    if (cfg == nullptr || !cfg->isEnableSendFlowControl()) {
        m_bandWidthEstimator->setBandWidth(target > 40000 ? target - 40000 : target);
        return;
    }
    uint32_t now = uplink::localTickCount();
    uint32_t newBitrate = target;
    float vRatio = 1.0f;
    MediaChatState* chat = MediaChatState::instance();
    bool chatting = chat != nullptr && (chat->isVideoChatting() || chat->isAudioChatting());
    if (chatting && !cfg->isDisableLowlateBWOpt()) calcLowLateBWInfo(target, now, newBitrate, vRatio);
    SendFlowMonitor* monitor = monitorOf(m_owner);
    uint32_t old = monitor != nullptr ? monitor->getBandWidth() * 8 : 0;
    if (monitor != nullptr) monitor->updateBandWidthInfo(newBitrate / 8, now);
    if (old > newBitrate) m_lastDecreaseStamp = now;
    bool increasing = m_lastDecreaseStamp != 0 && isAfter(now, m_lastDecreaseStamp + 5000);
    if (monitor != nullptr) monitor->updateBandWidthIncreasing(increasing);
    uint32_t audio10 = 0, audio1 = 0;
    uint32_t audioBw = audioReserveOf(m_owner, now, audio10, audio1);
    if (increasing && newBitrate != 0 && audioBw > newBitrate / 3 && !cfg->isDisableSendMoreVideoFlow())
        audioBw = newBitrate / 3;
    uint32_t videoBw = static_cast<uint32_t>((newBitrate > audioBw ? newBitrate - audioBw : newBitrate) * vRatio);
    if (flowCtrlLog())
        Logger::m_instance.logger(
            2,
            "%s [debug] PublishManager::OnNetworkChanged target_bitrate %ukbps, fraction_loss %u "
            "rtt %u audioBw (%u %u %u)kbps videoBw %ukbps, bandWidthIncreasing %u, newBitrate %u, "
            "vRatio %.2f",
            kFlowTag, target / 1000, fractionLoss, rtt, audioBw / 1000, audio10 * 8 / 1000, audio1 * 8 / 1000,
            videoBw / 1000, increasing ? 1u : 0u, newBitrate, vRatio);
    m_bandWidthEstimator->setBandWidth(videoBw);
}

int64_t BandWidthManager::lossDetectDelayFor(int64_t srtt, int64_t dev) {
    int64_t d;
    if (dev < 10000 || srtt > 10 * dev)
        d = srtt / 4;
    else
        d = srtt <= 2 * dev ? srtt + 2 * dev : srtt;
    return d == 0 ? 1000 : d;
}

bool BandWidthManager::onBbrBandwidthEstimate(uint32_t bw, uint32_t rtt, uint32_t now) {
    std::lock_guard<std::mutex> g(m_bbrLock);
    if (rtt != 0) m_rttHistory.add(rtt, now);
    m_bbrBwHistory.add(bw, now);
    uint32_t n = 0;
    uint32_t avg = m_bbrBwHistory.getLatestAverage(now, 500, n);
    VideoGlobalStatics* gs = VideoGlobalStatics::instance();
    if (gs != nullptr) gs->addBandWidth(static_cast<uint32_t>(uint64_t{avg} * 8 / 1000));
    if (avg == 0) return false;
    m_videoBwHistory.add(avg, now);
    uint32_t avg5 = m_videoBwHistory.getLatestAverage(now, 5000, n);
    uint32_t avg10 = m_videoBwHistory.getLatestAverage(now, 10000, n);
    uint32_t delta = 0;
    if (m_smoothedVideoBw == 0) {
        m_smoothedVideoBw = avg;
    } else {
        delta = (avg > m_smoothedVideoBw ? avg - m_smoothedVideoBw : m_smoothedVideoBw - avg) / 8;
        m_smoothedVideoBw = avg > m_smoothedVideoBw ? m_smoothedVideoBw + delta : m_smoothedVideoBw - delta;
    }
    uint64_t videoBw = std::min(avg, m_smoothedVideoBw);
    SendFlowMonitor* monitor = monitorOf(m_owner);
    uint32_t audio10 = monitor != nullptr ? monitor->getLatestAudioFlow(now, 10000) : 0;
    uint32_t audio1 = monitor != nullptr ? monitor->getLatestAudioFlow(now, 1000) : 0;
    uint64_t audioReserve = std::max<uint64_t>(50000, 8ull * std::max(audio10, audio1));
    uint32_t downAck = 0;
    {
        std::lock_guard<std::recursive_mutex> d(m_downAckLock);
        downAck = m_downAckHistory.getLatestAverage(now, 1000, n);
    }
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint64_t minBuffer = uint64_t{cfg != nullptr ? cfg->getBbrBweMinBuffer() : 50} * 1000;
    // The buffer is taken as written: 120 % of the byte rate against a
    // minimum in bits (a byte rate of 100000 gives a target of 680000).
    uint64_t bwBuffer = std::max(videoBw * 120 / 100, minBuffer);
    uint64_t target = videoBw * 8 > uint64_t{downAck} * 1000 + bwBuffer
                          ? videoBw * 8 - uint64_t{downAck} * 1000 - bwBuffer
                          : m_minBitRate;
    target = std::max<uint64_t>(target, m_minBitRate);
    uint32_t rttMin10 = m_rttHistory.getLatestMin(now, 10000);
    uint32_t rttMin1 = m_rttHistory.getLatestMin(now, 1000);
    uint32_t rttAvg1 = m_rttHistory.getLatestAverage(now, 1000, n);
    uint32_t loss3s = 0, lossAvg = 0, lossMax = 0;
    if (gs != nullptr) gs->getLossRate(loss3s, lossAvg, lossMax, now);
    float g0 = m_bbrGain + (m_stableRounds % 3 == 0 ? 0.01f : 0.0f);
    // At a loss of 100 % (or more) the loss sets no cap, without a division
    // by zero.
    float lossCap =
        lossMax >= 100 ? std::numeric_limits<float>::infinity() : 100.0f / static_cast<float>(100 - lossMax) + 0.1f;
    float gain = std::min(lossCap, g0);
    uint32_t margin = std::max(30u, static_cast<uint32_t>(rttMin10 * 0.2));
    uint32_t rttWindow = m_stableRounds < 10 ? rttAvg1 : rttAvg1 / m_stableRounds;
    auto within = [&](uint32_t ref) {
        return videoBw > static_cast<uint32_t>(ref * 0.9) && videoBw < static_cast<uint32_t>(ref * 1.1);
    };
    bool stable = (within(avg10) || (m_stableRounds >= 10 && (within(avg5) || m_stableRounds >= 101))) &&
                  now - m_lastUnstableStamp > m_holdTime && now - m_lastStableStamp > rttWindow &&
                  rttMin1 < rttMin10 + margin / 2;
    if (stable) {
        if (m_stableRounds == 0) {
            m_baseRtt = rttMin10;
            m_baseLoss = lossAvg;
        }
        m_lastStableStamp = now;
        target = static_cast<uint64_t>(static_cast<double>(target) * gain);
        m_bbrGain = gain;
        ++m_stableRounds;
        if (m_stableRounds >= 15 && m_holdTime >= 1500 && now - m_lastHoldChangeStamp > m_holdTime) {
            m_holdTime -= 500;
            m_lastHoldChangeStamp = now;
        }
    } else if ((rttMin1 > m_baseRtt + margin || loss3s > m_baseLoss + 10) && now - m_lastStableStamp < 20u * rttAvg1) {
        m_lastUnstableStamp = now;
        if (m_stableRounds <= 4 && now - m_lastHoldChangeStamp > m_holdTime) {
            m_holdTime += 500;
            m_lastHoldChangeStamp = now;
        }
        m_stableRounds = 0;
        m_bbrGain = 1.0f;
    }
    if (rttMin1 > rttMin10 + 100) target = rttMin1 > rttMin10 + 150 ? target / 2 : target * 3 / 4;
    uint32_t t32 = static_cast<uint32_t>(std::min<uint64_t>(target, 0xFFFFFFFFu));
    uint64_t flowCtrl = uint64_t{t32} + audioReserve;
    if (monitor != nullptr) monitor->updateBandWidthInfo(static_cast<uint32_t>(flowCtrl / 8), now);
    if (gs != nullptr) gs->addFlowCtrBandWidth(static_cast<uint32_t>(flowCtrl / 8));
    if (flowCtrlLog()) {
        const long long senderMinRtt = m_senderAlgorithm ? static_cast<long long>(m_senderAlgorithm->getMinRtt()) : 0;
        Logger::m_instance.logger(
            2,
            "%s [debug] onRecvAckOnBbrMode bw %ukbps, flowctl %ukbps, rtt (%lli,%lli, %lli, %lli, %lli) audioBw (%u %u "
            "%u)kbps videoBw %ukbps. bw %u[%u %u] delta %u nakFlow %ukbps bwBuffer %u minBit %u",
            kFlowTag, static_cast<uint32_t>((audioReserve + videoBw * 8) / 1000),
            static_cast<uint32_t>(flowCtrl / 1000), static_cast<long long>(m_rttStats->latestRtt()),
            static_cast<long long>(m_rttStats->minRtt()), static_cast<long long>(m_rttStats->smoothedRtt()),
            static_cast<long long>(m_rttStats->meanDeviation()), senderMinRtt,
            static_cast<uint32_t>(audioReserve / 1000), static_cast<uint32_t>(uint64_t{audio10} * 8 / 1000),
            static_cast<uint32_t>(uint64_t{audio1} * 8 / 1000), t32 / 1000, static_cast<uint32_t>(videoBw * 8 / 1000),
            static_cast<uint32_t>(uint64_t{avg5} * 8 / 1000), static_cast<uint32_t>(uint64_t{avg10} * 8 / 1000),
            static_cast<uint32_t>(uint64_t{delta} * 8 / 1000), downAck, static_cast<uint32_t>(bwBuffer), m_minBitRate);
    }
    if (flowCtrlLog())
        Logger::m_instance.logger(2, "%s [debug] BBR BW gain %f %f %f AckRTT %u %u %u %u LossRate %u %u %u", kFlowTag,
                                  gain, m_bbrGain, lossCap, rttMin1, rttMin10, margin, m_baseRtt, loss3s, lossAvg,
                                  m_baseLoss);
    m_lastBbrTarget = t32;
    m_bandWidthEstimator->setBandWidth(t32);
    return true;
}

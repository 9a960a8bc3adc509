#include "media/transport/uplink/video/media_opt_util.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoSender.h"

namespace {

const float kVp8LayerRateAlloction[4][4] = {
    {1.0f, 1.0f, 1.0f, 1.0f}, {0.6f, 1.0f, 1.0f, 1.0f}, {0.4f, 0.6f, 1.0f, 1.0f}, {0.25f, 0.4f, 0.6f, 1.0f}};

// The protection table. Its known rows and shape: every row starts at 0 and
// never falls along the loss, except rows 1 to 4, which fall once between
// loss 119 and 120; row 0 tops out at 51, rows 1 to 3 stay below 127, rows
// from 4 on reach 127 (row 5 from loss 65 on). The rows given in full at
// low loss are kept as given; the rest rise evenly to their top.
struct Table {
    std::array<uint8_t, fec_table::kSize> v{};
    uint8_t& at(int row, int loss) { return v[row * fec_table::kLossCols + loss]; }

    // Rises from `from` at loss `start` to `top` at loss `end`, then stays.
    void ramp(int row, int start, int from, int end, int top) {
        for (int l = start; l < fec_table::kLossCols; ++l) {
            int x = l >= end ? top : from + (top - from) * (l - start) / (end - start);
            at(row, l) = static_cast<uint8_t>(std::max<int>(x, at(row, l > 0 ? l - 1 : 0)));
        }
    }
    Table() {
        static const uint8_t row5[20] = {0, 0, 0, 0, 0, 0, 0, 4, 14, 27, 27, 27, 27, 27, 31, 41, 52, 52, 56, 69};
        static const uint8_t row20[20] = {0,  29, 29, 29, 29, 29, 56, 56, 59,  70,
                                          70, 79, 86, 89, 89, 89, 89, 89, 100, 100};
        static const uint8_t row49[20] = {0,  13, 27, 40, 54, 54, 67,  76,  76,  76,
                                          85, 85, 85, 85, 85, 85, 112, 112, 112, 112};
        // Row 0: up to 51.
        ramp(0, 1, 1, 60, 51);
        // Rows 1 to 4: up to their value at 119, one fall at 120, then up again.
        const int before[4] = {87, 105, 116, 127};
        const int after[4] = {78, 88, 100, 115};
        const int last[4] = {90, 110, 124, 127};
        for (int r = 1; r <= 4; ++r) {
            ramp(r, 1, 1, 119, before[r - 1]);
            for (int l = 120; l < fec_table::kLossCols; ++l)
                at(r, l) = static_cast<uint8_t>(after[r - 1] + (last[r - 1] - after[r - 1]) * (l - 120) /
                                                                   (fec_table::kLossCols - 1 - 120));
        }
        for (int r = 5; r < fec_table::kRateRows; ++r) {
            const uint8_t* given = r == 5 ? row5 : r == 20 ? row20 : r == 49 ? row49 : nullptr;
            // Higher rate rows protect more and reach the top sooner.
            int end = r == 5 ? 65 : std::max(20, 64 - (r - 5));
            if (given != nullptr) {
                for (int l = 0; l < 20; ++l) at(r, l) = given[l];
                ramp(r, 20, at(r, 19), end, 127);
            } else {
                ramp(r, 1, 2 + r / 2, end, 127);
            }
        }
    }
};

// The stamps are the 32-bit tick: the time between two of them is taken
// modulo 2^32, so a wrap of the tick neither weighs a sample by minus 49 days
// nor holds the loss seconds still.
uint32_t elapsed(int64_t from, int64_t to) { return static_cast<uint32_t>(to - from); }

const Table& table() {
    static const Table t;
    return t;
}

}  // namespace

uint8_t fec_table::at(int index) { return table().v[static_cast<size_t>(index)]; }

float ExpFilter::Apply(float exp, float sample) {
    if (m_filtered == kValueUndefined) {
        m_filtered = sample;
    } else {
        float a = exp == 1.0f ? m_alpha : std::pow(m_alpha, exp);
        m_filtered = a * m_filtered + (1 - a) * sample;
    }
    if (m_max != kValueUndefined && m_filtered > m_max) m_filtered = m_max;
    return m_filtered;
}

uint8_t VCMFecMethod::ConvertFECRate(uint8_t c) {
    return static_cast<uint8_t>(std::min(255.0, c * 255.0 / (255.0 - c) + 0.5));
}

uint8_t VCMFecMethod::BoostCodeRateKey(uint8_t packetsDelta, uint8_t packetsKey) {
    if (packetsDelta == 0) return 2;
    return std::max<uint8_t>(2, static_cast<uint8_t>(packetsKey / packetsDelta));
}

int VCMFecMethod::BitsPerFrame(const VCMProtectionParameters* p) {
    int layers = std::clamp(p->layerCount, 1, 4);
    float share = kVp8LayerRateAlloction[layers - 1][0];
    float frameRate = std::pow(0.5f, static_cast<float>(layers - 1)) * p->frameRate;
    return static_cast<int>(share * p->bitRate / frameRate);
}

bool VCMFecMethod::ProtectionFactor(const VCMProtectionParameters* p) {
    uint8_t loss = static_cast<uint8_t>(static_cast<int>(p->filteredLoss * 255));
    m_protectionFactorK = m_protectionFactorD = 0;
    if (loss == 0) return true;
    // Without a frame rate or a resolution the per-frame figures have no
    // meaning: no protection rather than an infinite factor.
    if (p->frameRate <= 0 || p->frameWidth == 0 || p->frameHeight == 0) return true;
    float resFactor = 1.0f / std::pow(static_cast<float>(p->frameWidth) * p->frameHeight / 405504.0f, 0.3f);
    int bitsPerFrame = BitsPerFrame(p);
    uint8_t expectedPackets =
        static_cast<uint8_t>(static_cast<int>(bitsPerFrame * 1000.0 / (8.0 * m_payloadBytes) + 0.5) + 1);
    int effRate = static_cast<uint16_t>(static_cast<int>(resFactor * bitsPerFrame));
    int rateIndex = std::clamp((effRate - 5) / 5, 0, fec_table::kRateRows - 1);
    uint8_t l = std::min<uint8_t>(loss, 128);
    int d = fec_table::at(rateIndex * fec_table::kLossCols + l);
    if (expectedPackets > 1) d = std::max(d, 51);
    d = std::min(d, 128);
    uint8_t deltaPackets = static_cast<uint8_t>(static_cast<int>(p->packetsPerFrame + 0.5f));
    uint8_t keyPackets = static_cast<uint8_t>(static_cast<int>(p->packetsPerFrameKey + 0.5f));
    int boost = BoostCodeRateKey(deltaPackets, keyPackets);
    int keyRateIndex = std::clamp(1 + (boost * effRate - 5) / 5, 0, fec_table::kRateRows - 1);
    int keyIndex = std::min(keyRateIndex * fec_table::kLossCols + l, fec_table::kSize - 1);
    int boosted = std::min(static_cast<int>(m_keyBoostFactor * d), 128);
    int k = std::max({static_cast<int>(l), boosted, static_cast<int>(fec_table::at(keyIndex))});
    m_protectionFactorD = static_cast<uint8_t>(d);
    m_protectionFactorK = static_cast<uint8_t>(std::min(k, 128));
    return true;
}

bool VCMFecMethod::UpdateParameters(const VCMProtectionParameters* p) {
    ProtectionFactor(p);
    m_effectivePacketLoss = 0;
    m_protectionFactorK = ConvertFECRate(m_protectionFactorK);
    m_protectionFactorD = ConvertFECRate(m_protectionFactorD);
    return true;
}

bool VCMNackFecMethod::UpdateParameters(const VCMProtectionParameters* p) {
    ProtectionFactor(p);
    if (m_lowRttThreshold == -1 || p->rtt < m_lowRttThreshold) m_protectionFactorD = 0;
    m_effectivePacketLoss = 0;
    if (p->layerCount > 2) {
        m_maxFramesFec = 1;
    } else {
        float fr = p->frameRate / std::pow(2.0f, static_cast<float>(p->layerCount - 1));
        int n = static_cast<int>(static_cast<float>(p->rtt) * 2.0f * fr / 1000.0f + 0.5f);
        m_maxFramesFec = std::clamp(n, 1, 6);
        if (p->frameRate > 0) {
            int bitsPerFrame = BitsPerFrame(p);
            uint32_t pixels = static_cast<uint32_t>(p->frameWidth) * p->frameHeight;
            int maxBytes = pixels <= 101376 ? 400 : pixels <= 307200 ? 700 : 1000;
            if (bitsPerFrame * 125 < maxBytes && p->rtt <= 199) m_protectionFactorK = m_protectionFactorD = 0;
        }
    }
    m_protectionFactorK = ConvertFECRate(m_protectionFactorK);
    m_protectionFactorD = ConvertFECRate(m_protectionFactorD);
    return true;
}

VCMLossProtectionLogic::VCMLossProtectionLogic(int64_t nowMs)
    : m_method(std::make_unique<VCMNackFecMethod>(40, -1)),
      m_lossUpdateTime(nowMs),
      m_deltaFrameUpdateTime(nowMs),
      m_keyFrameUpdateTime(nowMs) {}

VCMLossProtectionLogic::~VCMLossProtectionLogic() = default;

void VCMLossProtectionLogic::UpdatePacketsPerFrame(float n, int64_t nowMs) {
    std::lock_guard<std::mutex> g(m_frameMutex);
    m_packetsPerFrame.Apply(static_cast<float>(elapsed(m_deltaFrameUpdateTime, nowMs)), n);
    m_deltaFrameUpdateTime = nowMs;
}

void VCMLossProtectionLogic::UpdatePacketsPerFrameKey(float n, int64_t nowMs) {
    std::lock_guard<std::mutex> g(m_frameMutex);
    m_packetsPerFrameKey.Apply(static_cast<float>(elapsed(m_keyFrameUpdateTime, nowMs)), n);
    m_keyFrameUpdateTime = nowMs;
}

void VCMLossProtectionLogic::onBandWidthChanged(uint32_t bps) {
    float kbps = bps / 1000.0f;
    if (kbps != m_bitRate) m_bitRate = kbps;
}

void VCMLossProtectionLogic::UpdateMaxLossHistory(uint8_t l, int64_t nowMs) {
    if (m_lossHistory[0].time != -1 && elapsed(m_lossHistory[0].time, nowMs) <= 999) {
        m_currentSecondMaxLoss = std::max(m_currentSecondMaxLoss, l);
        return;
    }
    bool empty = m_lossHistory[0].time == -1;
    if (!empty)
        for (int i = kLossHistory - 1; i > 0; --i) m_lossHistory[i] = m_lossHistory[i - 1];
    if (m_currentSecondMaxLoss == 0 || empty) m_currentSecondMaxLoss = l;
    m_lossHistory[0] = {m_currentSecondMaxLoss, nowMs};
    m_currentSecondMaxLoss = 0;
}

uint8_t VCMLossProtectionLogic::MaxFilteredLossPr(int64_t nowMs) const {
    uint8_t m = m_currentSecondMaxLoss;
    for (const LossEntry& e : m_lossHistory) {
        if (e.time == -1 || elapsed(e.time, nowMs) > 10000) break;
        m = std::max(m, e.loss);
    }
    return m;
}

uint8_t VCMLossProtectionLogic::FilteredLoss(int64_t nowMs, FilterPacketLossMode mode, uint8_t l) {
    UpdateMaxLossHistory(l, nowMs);
    m_averageLoss.Apply(static_cast<float>(elapsed(m_lossUpdateTime, nowMs)), l);
    m_lossUpdateTime = nowMs;
    switch (mode) {
        case kNoFilter:
            return l;
        case kAvgFilter:
            return static_cast<uint8_t>(m_averageLoss.filtered() + 0.5f);
        case kMaxFilter:
            return MaxFilteredLossPr(nowMs);
    }
    return l;
}

void VCMLossProtectionLogic::fillParameters(uint32_t frameRate) {
    m_parameters.rtt = m_rtt;
    m_parameters.filteredLoss = m_filteredLoss;
    m_parameters.bitRate = m_bitRate;
    {
        std::lock_guard<std::mutex> g(m_frameMutex);
        m_parameters.packetsPerFrame = m_packetsPerFrame.filtered();
        m_parameters.packetsPerFrameKey = m_packetsPerFrameKey.filtered();
        m_parameters.keyFrameSize = m_keyFrameSize;
    }
    m_parameters.frameRate = static_cast<float>(frameRate);
    m_parameters.frameWidth = m_frameWidth;
    m_parameters.frameHeight = m_frameHeight;
    m_parameters.layerCount = m_layerCount;
}

void VCMLossProtectionLogic::handFactors(VideoSender* sender) {
    m_lastDelta = {m_method->RequiredProtectionFactorD(), m_method->MaxFramesFec()};
    m_lastKey = {m_method->RequiredProtectionFactorK(), m_method->MaxFramesFec()};
    if (sender != nullptr) sender->setWebRTCProtectionParam(m_lastDelta, m_lastKey);
}

bool VCMLossProtectionLogic::UpdateMethod(uint32_t frameRate, VideoSender* sender) {
    if (!m_method) return false;
    fillParameters(frameRate);
    bool ok = m_method->UpdateParameters(&m_parameters);
    ++m_evaluations;
    handFactors(sender);
    return ok;
}

void VCMLossProtectionLogic::updateFECParam(uint32_t frameRate, VideoSender* sender) {
    if (!m_method) return;
    fillParameters(frameRate);
    handFactors(sender);
}

void VCMLossProtectionLogic::onLossPacketChanged(float loss) {
    uint8_t l = static_cast<uint8_t>(static_cast<int>(loss * 255));
    uint8_t f = FilteredLoss(uplink::tickCount(), kMaxFilter, l);
    m_filteredLoss = f / 255.0f;
}

void VCMLossProtectionLogic::checkNetWorkStatus(const Inputs& in, int64_t nowMs, VideoSender* sender) {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    LinkModule* link = LinkModule::instance();
    if (cfg == nullptr || cfg->getRSFECType() != 1 || link == nullptr || !link->isAvpLinkReady(1)) return;
    if (in.bandwidth == m_lastBandwidth && in.rtt == m_lastRtt && in.loss == m_lastLoss) return;
    m_lastBandwidth = in.bandwidth;
    m_lastRtt = in.rtt;
    m_lastLoss = in.loss;
    m_bitRate = in.bandwidth / 1000.0f;
    if (in.rtt != 0) m_rtt = in.rtt;
    uint8_t l = static_cast<uint8_t>(static_cast<int>(in.loss * 255));
    uint8_t f = FilteredLoss(nowMs, kMaxFilter, l);
    m_filteredLoss = f / 255.0f;
    UpdateMethod(in.frameRate, sender);
}

void VCMLossProtectionLogic::Reset(int64_t nowMs) {
    std::lock_guard<std::mutex> g(m_frameMutex);
    m_lossUpdateTime = m_deltaFrameUpdateTime = m_keyFrameUpdateTime = nowMs;
    m_averageLoss.Reset(0.9999f);
    m_packetsPerFrame.Reset(0.9999f);
    for (LossEntry& e : m_lossHistory) e = LossEntry{};
    m_currentSecondMaxLoss = 0;
}

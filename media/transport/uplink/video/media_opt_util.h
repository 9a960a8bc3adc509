#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "media/transport/uplink/video/VideoRSFECSender.h"

class VideoSender;

// Exponential filter of one value; -1 is undefined (the first sample is
// taken as it is) and, as a maximum, none.
class ExpFilter {
public:
    static constexpr float kValueUndefined = -1.0f;
    explicit ExpFilter(float alpha, float max = kValueUndefined) : m_alpha(alpha), m_max(max) {}
    void Reset(float alpha) {
        m_alpha = alpha;
        m_filtered = kValueUndefined;
    }
    void UpdateBase(float alpha) { m_alpha = alpha; }
    float Apply(float exp, float sample);
    float filtered() const { return m_filtered; }

private:
    float m_alpha;
    float m_filtered = kValueUndefined;
    float m_max;
};

struct VCMProtectionParameters {
    int64_t rtt = 0;
    float filteredLoss = 0;
    float bitRate = 0;  // kbit/s
    float packetsPerFrame = 0;
    float packetsPerFrameKey = 0;
    float frameRate = 0;
    float keyFrameSize = 0;
    uint8_t spare1 = 0;
    uint8_t spare2 = 0;
    uint16_t frameWidth = 0;
    uint16_t frameHeight = 0;
    int32_t layerCount = 1;
};

class VCMProtectionMethod {
public:
    virtual ~VCMProtectionMethod() = default;
    virtual bool UpdateParameters(const VCMProtectionParameters* p) = 0;
    virtual uint8_t RequiredPacketLossER() { return m_effectivePacketLoss; }
    virtual uint8_t RequiredProtectionFactorK() { return m_protectionFactorK; }
    virtual uint8_t RequiredProtectionFactorD() { return m_protectionFactorD; }
    virtual bool RequiredUepProtectionK() { return m_uepProtectionK; }
    virtual bool RequiredUepProtectionD() { return m_uepProtectionD; }
    virtual int MaxFramesFec() const { return 1; }

protected:
    uint8_t m_effectivePacketLoss = 0;
    uint8_t m_protectionFactorK = 0;
    uint8_t m_protectionFactorD = 0;
    float m_keyBoostFactor = 2.0f;
    int32_t m_payloadBytes = 1460;
    bool m_uepProtectionK = false;
    bool m_uepProtectionD = true;
};

class VCMFecMethod : public VCMProtectionMethod {
public:
    bool UpdateParameters(const VCMProtectionParameters* p) override;
    // The table lookup: K and D in 1/255 of all packets, at most 128.
    bool ProtectionFactor(const VCMProtectionParameters* p);
    static uint8_t ConvertFECRate(uint8_t codeRate);
    static uint8_t BoostCodeRateKey(uint8_t packetsDelta, uint8_t packetsKey);
    static int BitsPerFrame(const VCMProtectionParameters* p);
};

class VCMNackFecMethod : public VCMFecMethod {
public:
    VCMNackFecMethod(int64_t lowRttThreshold, int64_t highRttThreshold)
        : m_lowRttThreshold(lowRttThreshold), m_highRttThreshold(highRttThreshold) {}
    bool UpdateParameters(const VCMProtectionParameters* p) override;
    int MaxFramesFec() const override { return m_maxFramesFec; }

private:
    int64_t m_lowRttThreshold;
    int64_t m_highRttThreshold;
    int32_t m_maxFramesFec = 1;
};

class VCMNackMethod : public VCMProtectionMethod {
public:
    bool UpdateParameters(const VCMProtectionParameters*) override {
        m_effectivePacketLoss = 0;
        return true;
    }
};

// The protection table: 50 rate rows × 129 loss columns (loss in 1/255),
// entry = protection factor in 1/255 of the total packets.
namespace fec_table {
constexpr int kRateRows = 50;
constexpr int kLossCols = 129;
constexpr int kSize = kRateRows * kLossCols;
uint8_t at(int index);  // index = row × 129 + loss
}  // namespace fec_table

enum FilterPacketLossMode { kNoFilter = 0, kAvgFilter = 1, kMaxFilter = 2 };

// FEC protection factors for key and delta frames in the protection-factor
// mode: a NACK-and-FEC hybrid (no delta-frame FEC at short round trips,
// none at all when a frame's bits are too few for it to pay), driven by the
// worst one-second loss of the last ten seconds.
class VCMLossProtectionLogic {
public:
    explicit VCMLossProtectionLogic(int64_t nowMs);
    ~VCMLossProtectionLogic();

    // Inputs of the one-second evaluation; the publish module gathers them.
    struct Inputs {
        uint32_t bandwidth = 0;  // bit/s
        uint32_t rtt = 0;        // smoothed, ms
        float loss = 0;          // fraction
        uint32_t frameRate = 0;
    };
    // Evaluates when the inputs changed and hands the factors to the sender.
    void checkNetWorkStatus(const Inputs& in, int64_t nowMs, VideoSender* sender);
    void updateResolution(uint16_t width, uint16_t height) {
        m_frameWidth = width;
        m_frameHeight = height;
    }
    void UpdateKeyFrameSize(float bytes) {
        std::lock_guard<std::mutex> g(m_frameMutex);
        m_keyFrameSize = bytes;
    }
    void UpdatePacketsPerFrame(float n, int64_t nowMs);
    void UpdatePacketsPerFrameKey(float n, int64_t nowMs);
    uint8_t FilteredLoss(int64_t nowMs, FilterPacketLossMode mode, uint8_t loss255);
    bool UpdateMethod(uint32_t frameRate, VideoSender* sender);
    // Hands the method's present factors to the sender without working
    // them out again.
    void updateFECParam(uint32_t frameRate, VideoSender* sender);
    void onBandWidthChanged(uint32_t bps);
    void UpdateBitRate(float kbps) { m_bitRate = kbps; }
    // A round trip of 0 is no measurement: the last one stays.
    void onRttChanged(int64_t rtt) {
        if (rtt != 0) m_rtt = rtt;
    }
    void UpdateRtt(int64_t rtt) { m_rtt = rtt; }
    // The loss steps of the one-second evaluation alone, at the present tick.
    void onLossPacketChanged(float loss);
    void UpdateFrameSize(uint16_t width, uint16_t height) { updateResolution(width, height); }
    void UpdateFilteredLossPr(uint8_t l) { m_filteredLoss = l / 255.0f; }
    void UpdateMaxLossHistory(uint8_t loss255, int64_t nowMs);
    void Reset(int64_t nowMs);

    float keyFrameSize() const {
        std::lock_guard<std::mutex> g(m_frameMutex);
        return m_keyFrameSize;
    }
    float packetsPerFrame() const {
        std::lock_guard<std::mutex> g(m_frameMutex);
        return m_packetsPerFrame.filtered();
    }
    float packetsPerFrameKey() const {
        std::lock_guard<std::mutex> g(m_frameMutex);
        return m_packetsPerFrameKey.filtered();
    }
    FecProtectionParams lastDelta() const { return m_lastDelta; }
    FecProtectionParams lastKey() const { return m_lastKey; }
    uint32_t evaluations() const { return m_evaluations; }

private:
    static constexpr int kLossHistory = 10;
    struct LossEntry {
        uint8_t loss = 0;
        int64_t time = -1;
    };
    uint8_t MaxFilteredLossPr(int64_t nowMs) const;
    void fillParameters(uint32_t frameRate);
    void handFactors(VideoSender* sender);

    std::unique_ptr<VCMProtectionMethod> m_method;
    VCMProtectionParameters m_parameters;
    int64_t m_rtt = 0;
    float m_filteredLoss = 0;
    float m_bitRate = 0;
    // The frames' figures come on the media task thread, the evaluation
    // reads them on the transport thread.
    mutable std::mutex m_frameMutex;
    float m_keyFrameSize = 0;
    int64_t m_lossUpdateTime, m_deltaFrameUpdateTime, m_keyFrameUpdateTime;
    ExpFilter m_averageLoss{0.9999f};
    LossEntry m_lossHistory[kLossHistory];
    uint8_t m_currentSecondMaxLoss = 0;
    ExpFilter m_packetsPerFrame{0.9999f};
    ExpFilter m_packetsPerFrameKey{0.9999f};
    uint16_t m_frameWidth = 0, m_frameHeight = 0;
    int32_t m_layerCount = 1;
    uint32_t m_lastBandwidth = 0, m_lastRtt = 0;
    float m_lastLoss = 0;
    FecProtectionParams m_lastDelta, m_lastKey;
    uint32_t m_evaluations = 0;
};

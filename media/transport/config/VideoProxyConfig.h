#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "media/transport/config/ConfigHelper.h"

// The numeric video keys of the transport: construction defaults until the
// first push, then exactly the pushed map. Each getter knows its key, how to
// read it and what to answer when the key is absent (often not the
// construction default). One lookup under the lock per key read.
class VideoProxyConfig {
public:
    static constexpr uint32_t kAll = 0xFFFFFFFFu;

    VideoProxyConfig();
    virtual ~VideoProxyConfig() = default;
    VideoProxyConfig(const VideoProxyConfig&) = delete;
    VideoProxyConfig& operator=(const VideoProxyConfig&) = delete;

    void onLiveVideoConfig(const ConfigKeyMap& incoming, ConfigChangeMap& changes) {
        std::lock_guard<std::recursive_mutex> g(m_keys.mutex());
        m_keys.replace(incoming, changes);
    }
    void resetVideoProxyCfg() {
        std::lock_guard<std::recursive_mutex> g(m_keys.mutex());
        m_keys.clear();
    }
    uint32_t getValue(uint32_t key, uint32_t fallback, const ConfigKeyMap& map) const;
    void getCapCfg(std::vector<uint32_t>& out) const;
    double getPairValue(uint8_t key, double fallback) const;
    ConfigKeyMap snapshot() const { return m_keys.snapshot(); }

#define VPC_WHOLE(name, key, fb) \
    uint32_t name() const { return get(key, fb); }
#define VPC_NZ(name, key, fb) \
    bool name() const { return get(key, (fb) ? 1u : 0u) != 0; }
#define VPC_BIT(name, key, b) \
    bool name() const { return ((get(key, 0) >> (b)) & 1u) != 0; }

    // Video receive, downlink resend and fast access.
    VPC_WHOLE(getMaxMergeResendNum, 54, 0)
    VPC_WHOLE(getFastAccessMaxMergeResendNum, 91, 0)
    VPC_WHOLE(getFirstDownlinkRtoLimit, 82, kAll)
    VPC_WHOLE(getNextDownlinkRtoLimit, 83, kAll)
    VPC_WHOLE(getTwentySecondDownlinkResendLimit, 85, kAll)
    VPC_WHOLE(getOneSecondDownlinkResendLimit, 86, kAll)
    VPC_WHOLE(getMaxSeqGapSize, 87, kAll)
    VPC_WHOLE(getDoubleResendTimesThreshold, 89, kAll)
    VPC_WHOLE(getFastAccessDownlinkRto, 72, 20)
    VPC_WHOLE(getFastAccessIncreaseStep, 73, 5)
    VPC_WHOLE(getIncreaseEndPoint, 74, 60)
    VPC_WHOLE(getDecreaseStartPoint, 75, 200)
    VPC_WHOLE(getMaxFastAccessInterval, 123, 5000)
    VPC_WHOLE(getServerPushFramesViaTcpDuration, 228, 0)
    VPC_NZ(isServerPushAllThroughTcp, 229, false)

    // Video publish, send, uplink resend and forward error correction.
    uint32_t getVideoPayloadSize() const {
        uint32_t v = get(64, 932);
        return v > 932 ? v : 932;
    }
    VPC_WHOLE(getSendOneFrameConsumingTime, 88, 100)
    uint32_t getVideoSendPolicyType() const { return (get(94, 0) & 1u) != 0 ? 4 : 3; }
    uint32_t getUpFlowQueueDropPacketThreshold(bool high) const { return half(95, high, 3000, 1500); }
    uint32_t getUpFlowQueueNoIncreaseThreshold(bool high) const { return half(96, high, 1000, 500); }
    uint32_t getUpFlowQueueDisableFecThreshold(bool high) const { return half(97, high, 500, 300); }
    VPC_WHOLE(getIFrameMaxSendDelay, 147, 100)
    VPC_WHOLE(getUnackStatMaxDelay, 120, 0)
    uint32_t getOptResendRtoHistoryNum() const { return clamp(get(132, 100), 100, 2000); }
    double getFirstUplinkRtoPara() const { return getPairValue(66, 4.0); }
    double getNextUplinkRtoPara() const { return getPairValue(67, 4.0); }
    VPC_WHOLE(getUplinkResendJitterRedundancy, 113, 40)
    uint32_t getMobilePublishMinBitRate() const {
        uint32_t v = get(98, 0);
        return v != 0 ? v * 1000u : 300000u;
    }
    VPC_WHOLE(getMobMinBitRatePer, 10001, 50)
    uint32_t getHDVideoBitRate() const { return get(49, 0) * 1000u; }
    uint32_t getSendToAckDelayThreshold(bool high) const { return half(134, high, 1000, 400); }
    VPC_WHOLE(getUplinkRSFecDelayThreshold, 116, 600)
    VPC_WHOLE(getUplinkRSFecInvalidDelayTimes, 117, 3)
    VPC_WHOLE(getUplinkRSFecBadScore, 118, 1000)
    uint32_t getUplinkRSFECParam() const { return getBandWidthEstimateMode() == 0 ? 0 : get(119, 0); }
    uint32_t getRSFECType() const { return getUplinkRSFECParam() >> 28; }
    uint32_t getFECSourcePacketNumPerGroup() const { return (getUplinkRSFECParam() >> 22) & 0x3F; }
    uint32_t getFECPacketNumPerGroup() const { return (getUplinkRSFECParam() >> 16) & 0x3F; }
    uint32_t getRSFECTimeoutInterval() const { return getUplinkRSFECParam() & 0xFFFF; }
    bool isNeedTransCode(uint32_t x) const { return x == get(170, 0) || x == get(171, 0) || x == get(204, 0); }
    VPC_NZ(isAudienceUseH5PullStreamFunc, 450, false)

    // Bandwidth estimation, synchronisation, jitter buffers and P2P.
    uint32_t getBandWidthEstimateMode() const;
    uint32_t getLowestBandWidthThreshold(bool high) const { return half(135, high, 500, 300); }
    VPC_WHOLE(getBbrBweMinBuffer, 10003, 50)
    VPC_WHOLE(getMinJitterBuffer, 138, 0)
    VPC_WHOLE(getMaxJitterBuffer, 137, 0)
    VPC_WHOLE(getMultiVideoStreamMaxJitterBuffer, 432, 0)
    VPC_WHOLE(getAVSyncOverMinJitter, 139, 3000)
    VPC_WHOLE(getAVSyncCutDownInterv, 140, 10000)
    bool isSupportP2p() const { return p2pKeys(1); }
    bool isSupportServerCycleDectet() const { return p2pKeys(2); }
    VPC_NZ(isSupportMobP2PPunch, 46, false)
    VPC_NZ(isSupportMobP2PDataFlow, 121, false)

    // Flag key 65.
    VPC_BIT(isOpenDecodeForceResend, 65, 0)
    VPC_BIT(isOpenDynamicExternalJitter, 65, 1)
    VPC_BIT(isOpenRecvJitter, 65, 2)
    VPC_BIT(isDoubleSendSpeed, 65, 3)
    VPC_BIT(isZeroLatencyEncodeMode, 65, 4)
    VPC_BIT(isOpenExternalJitter, 65, 5)
    VPC_BIT(isLimitFirstDownlinkRto, 65, 6)
    VPC_BIT(isUsingUdpPingTimeout, 65, 7)
    VPC_BIT(isUsingNewBitRateControl, 65, 8)
    VPC_BIT(isUsingP2PResend, 65, 9)
    VPC_BIT(isLimitDLLossRate, 65, 10)
    VPC_BIT(isLimitDLResendPerSecond, 65, 11)
    VPC_BIT(isLimitDowninkDoubleResend, 65, 12)
    VPC_BIT(isLimitJitterThreshold, 65, 13)
    VPC_BIT(isOpenDebugLog, 65, 14)
    VPC_BIT(isLimitFirstDownlinkResend, 65, 15)
    VPC_BIT(isIgnoreDownlinkResendAlive, 65, 16)
    VPC_BIT(isUsingDelaySend, 65, 17)
    VPC_BIT(isOpenLanP2p, 65, 18)
    VPC_BIT(isOpenDecodeForceResendForMobile, 65, 19)
    VPC_BIT(isEnhanceDoubleResend, 65, 20)
    VPC_BIT(isLimitDowninkDoubleResendForMobile, 65, 21)
    VPC_BIT(isLimitFirstDownlinkResendForMobile, 65, 22)
    VPC_BIT(isLimitUploadRto, 65, 23)
    VPC_BIT(isSeparateUploadResendAndNormal, 65, 24)
    VPC_BIT(isCalcResendTimesForUpload, 65, 25)
    VPC_BIT(isUsingDownlinkResend2, 65, 26)
    VPC_BIT(isUsingAvgFirstRto, 65, 27)
    VPC_BIT(isUsingPiggybackingResend, 65, 28)
    VPC_BIT(isUsingJitterBufferOpt, 65, 29)
    VPC_BIT(isUsingDownlinkResendPriority, 65, 30)
    VPC_BIT(isEnableVpResendLimit, 65, 31)

    // Flag key 90.
    VPC_BIT(isUsingExtRecvStatus, 90, 0)
    VPC_BIT(isUsingPublisherResendJitter, 90, 1)
    VPC_BIT(isUsingAckDynamicSteps, 90, 2)
    VPC_BIT(isCheckAbnormalAudio, 90, 3)
    VPC_BIT(isSupportChangeVideoSidType, 90, 4)
    VPC_BIT(isOpenAudioFastAccess, 90, 5)
    VPC_BIT(isOpenNewCheckSum, 90, 6)
    VPC_BIT(isSupportBandWidthEstimate, 90, 7)
    VPC_BIT(isEnableRenderJitterBuffer, 90, 8)
    VPC_BIT(isUsingLinkScoreFecSwitch, 90, 9)
    VPC_BIT(isOpenPublishLowLatency, 90, 10)
    VPC_BIT(isAllocBandWithByWebRtcMod, 90, 11)
    VPC_BIT(isSupportFastAccessMergeResend, 90, 13)
    VPC_BIT(isSupportMobileBandWidthEstimate, 90, 16)
    bool isUsingAudioPlayerDelay() const { return ((get(90, 0) >> 19) & 1u) == 0; }
    VPC_BIT(isEnableFastPlayHQMode, 90, 20)
    VPC_BIT(isEnableMutiAudienceSyncer, 90, 21)
    VPC_BIT(isEnableAvSyncCutdown, 90, 22)
    VPC_BIT(isEnableSidForward, 90, 26)
    VPC_BIT(isOpenUserNetDetect, 90, 29)

    // Flag key 94.
    VPC_BIT(isEnableSendFlowControl, 94, 0)
    VPC_BIT(isDisableLowDelayEncode, 94, 1)
    VPC_BIT(isEnableSendPaddingPacket, 94, 2)
    VPC_BIT(isOpenOptResend, 94, 3)
    VPC_BIT(isUsingRadicalUpload, 94, 4)
    VPC_BIT(isDisableSendVideoInLowBW, 94, 5)
    VPC_BIT(isDisableSendMoreVideoFlow, 94, 7)
    bool isUseRefactorDecoder() const;
    VPC_BIT(isEnableServerCalcAudioBW, 94, 10)
    VPC_BIT(isDisableLowlateBWOpt, 94, 11)
    VPC_BIT(isDisableMultiAvSyncCutdown, 94, 12)
    VPC_BIT(isDisableMultiAvSyncTargetDecrease, 94, 13)
    VPC_BIT(isDisableDecoderParseFrameType, 94, 14)
    VPC_BIT(isDisableVideoFluencyMode, 94, 15)
    VPC_BIT(isEnableVideoAckIncidNack, 94, 16)
    VPC_BIT(isEnableDownLinkBWE, 94, 17)

    // Other flag keys.
    VPC_BIT(isOpenVideoULFlowLog, 10002, 0)
    VPC_BIT(isOpenAudioULFlowLog, 10002, 1)
    VPC_BIT(isOpenFlowCtrlLog, 10002, 2)
    VPC_BIT(isKalmanFilter, 206, 0)
    VPC_BIT(isSupportP2pProxy, 453, 0)
    VPC_BIT(isSupportFlvP2p, 459, 0)
    VPC_BIT(isSupportFlvP2pMultiAudio, 459, 1)
    VPC_BIT(isSupportFlvP2pRootResend, 459, 2)
    VPC_BIT(isFlvP2pIgnoreSid, 459, 3)
    VPC_BIT(isFlvP2pFrameCheckSum, 459, 4)
    VPC_BIT(isEncodeDefinitionPref, 471, 0)

    // Getters without a reader yet.
    VPC_WHOLE(getExpCodeRate, 17, 300)
    VPC_NZ(isUsingVarSendInterval, 39, true)
    VPC_WHOLE(getHDVideoPlayDelay, 42, 0)
    VPC_WHOLE(getSendIntervalRedundance, 43, 15)
    VPC_WHOLE(getLDVideoPlayDelay, 48, 0)
    uint32_t getLDVideoBitRate() const { return get(45, 0) * 1000u; }
    VPC_WHOLE(getCodeRateType, 101, 0)
    VPC_WHOLE(getP2pVersion, 25, 0)
    VPC_NZ(isUsingSmoothEncode, 44, false)
    VPC_NZ(isSupportVideoCheckSum, 50, false)
    VPC_NZ(isSupportMergeResend, 51, false)
    VPC_NZ(isUsingSmoothUplinkResend, 55, false)
    VPC_NZ(isUsingSmoothDownlinkResend, 57, false)
    VPC_NZ(isPublisherPingMachineRoom, 62, false)
    VPC_NZ(getHasConfigedByProxy, 30, false)
    VPC_NZ(isUsingVbrEncode, 38, false)
    VPC_NZ(isLowLatencyMode, 61, false)
    VPC_NZ(isSupportNewZQChannel, 63, false)
    VPC_NZ(isSyncAllAudioNotPubliser, 70, false)
    VPC_NZ(isSyncAudioNewType, 70, false)
    VPC_NZ(isUsingEarlyDecodeVideo, 81, false)
    VPC_NZ(isSupportReadInnerAudioFrame, 71, true)
    VPC_NZ(isSupportHardWare, 102, true)
    VPC_WHOLE(getDownlinkResendLimit, 52, kAll)
    VPC_WHOLE(getUplinkRtoLimit, 84, kAll)
    double getNextDownlinkRtoPara() const { return getPairValue(68, 4.0); }
    bool isSupportPublisherSwitchProxy() const { return get(62, 0) != 0 && get(77, 0) != 0; }
    VPC_WHOLE(getSwitchProxyInterval, 79, 300)
    VPC_WHOLE(getSwitchProxyHistoryDataNum, 80, 5)
    uint32_t getMinSwitchProxyRtt() const { return key78(16, 0xFFFF, 10); }
    uint32_t getMinSwitchProxyPercentage() const { return key78(8, 0xFF, 30); }
    uint32_t getSaveProxyRttSwitch() const { return key78(0, 0xFF, 2); }
    bool isSupportUseLossRate() const { return key78(0, 1, 0) != 0; }
    bool isSupportDifferentArea() const { return key78(1, 1, 1) != 0; }
    bool isSupportDifferentISP() const { return key78(2, 1, 0) != 0; }
    bool isSupportUseRttVar() const { return key78(3, 1, 0) != 0; }
    bool isSupportSwitchInnerMachine() const { return key78(4, 1, 0) != 0; }
    VPC_WHOLE(getAvSyncExteramAudioJitter, 142, 3276900)
    bool isStatvoShortConnect() const { return get(93, 0) == 0; }
    VPC_WHOLE(getAndroidP2pMinApiLevel, 125, 0)
    VPC_WHOLE(getPeerKickThreshold, 126, 20)
    VPC_WHOLE(getMergeLinkRefetchProxyInterval, 129, 0)
    int32_t getOppoPtsAdjustVal(bool b) const { return signedHalf(b ? 433 : 145, true); }
    int32_t getVivoPtsAdjustVal(bool b) const { return signedHalf(b ? 433 : 145, false); }
    int32_t getXiaomiPtsAdjustVal(bool b) const { return signedHalf(b ? 434 : 146, true); }
    int32_t getHuaweiPtsAdjustVal(bool b) const { return signedHalf(b ? 434 : 146, false); }
    uint32_t getOppoExternalBuffer() const { return halfOrFallback(143, true, 300); }
    uint32_t getVivoExternalBuffer() const { return halfOrFallback(143, false, 200); }
    uint32_t getXiaomiExternalBuffer() const { return halfOrFallback(144, true, 250); }
    uint32_t getHuaweiExternalBuffer() const { return halfOrFallback(144, false, 150); }
    uint32_t getMeizuExternalBuffer() const { return halfOrFallback(451, false, 150); }
    uint32_t getFlvP2pRemoveDiffTime() const { return clamp(get(460, 3000), 1000, 10000); }
    VPC_WHOLE(getFlvP2pCycleCheckInterval, 461, 788742)
    uint32_t getFlvAudioHistoryDtsNum() const {
        uint32_t v = get(462, 5);
        return v > 20 ? 20 : v;
    }
    VPC_WHOLE(getFlvSkipAudioInterval, 463, 200)
    VPC_WHOLE(getFlvSkipVideoInterval, 464, 300)
    VPC_WHOLE(getFlvSkipAudioWaitNum, 465, 20)
    VPC_WHOLE(getFlvSkipVideoWaitNum, 466, 30)
    VPC_WHOLE(getFlvForceSubscribeSwitchRatio, 467, 6)
    uint32_t getFlvForceSubscribeContinueTime() const {
        uint32_t v = 0;
        return m_keys.find(468, v) ? v * 1000u : 30000u;
    }
    VPC_WHOLE(getFlvP2pSendToNewAudioNum, 469, 15)

#undef VPC_WHOLE
#undef VPC_NZ
#undef VPC_BIT

private:
    uint32_t get(uint32_t key, uint32_t fallback) const { return m_keys.get(key, fallback); }
    static uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
    // Present and non-zero: the chosen half; absent or 0: the fallback.
    uint32_t half(uint32_t key, bool high, uint32_t fbLow, uint32_t fbHigh) const {
        uint32_t v = get(key, 0);
        if (v == 0) return high ? fbHigh : fbLow;
        return high ? (v >> 16) : (v & 0xFFFF);
    }
    uint32_t halfOrFallback(uint32_t key, bool high, uint32_t fallback) const {
        uint32_t v = 0;
        if (!m_keys.find(key, v)) return fallback;
        return high ? (v >> 16) : (v & 0xFFFF);
    }
    int32_t signedHalf(uint32_t key, bool high) const {
        uint32_t v = get(key, 0);
        return static_cast<int16_t>(high ? (v >> 16) : (v & 0xFFFF));
    }
    uint32_t key78(unsigned shift, uint32_t mask, uint32_t fallback) const {
        uint32_t v = 0;
        if (!m_keys.find(78, v)) return fallback;
        return (v >> shift) & mask;
    }
    bool p2pKeys(uint32_t minKey33) const;

    LockedKeyMap m_keys;
};

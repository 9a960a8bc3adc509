#include "media/transport/statistics/VideoGlobalStaticsImp.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/statistics/VideoStatSupport.h"

using namespace video_stat;

namespace {
constexpr const char* kFlowTag = "[VideoULFlow]";

uint32_t toKbps(uint32_t bytes) { return bytes * 8u / 1000u; }

// T2 at or after T1 on the wrapping tick.
bool atOrAfter(uint32_t t2, uint32_t t1) { return t2 == t1 || t1 - t2 >= 0x7FFFFFFFu; }

bool flowLogOn() {
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* v = c != nullptr ? c->video() : nullptr;
    VideoProxyConfig* p = v != nullptr ? v->proxy() : nullptr;
    return p != nullptr && p->isOpenVideoULFlowLog();
}
}  // namespace

void VideoGlobalStaticsImp::create() {
    if (instance() == nullptr) setInstance(new VideoGlobalStaticsImp());
}

void VideoGlobalStaticsImp::release() {
    VideoGlobalStatics* gone = instance();
    setInstance(nullptr);
    delete gone;
}

VideoGlobalStaticsImp::VideoGlobalStaticsImp() {
    const uint32_t now = tickNow();
    m_startupTime = now;
    m_lastSpeakerReportTime = now;
    m_lastViewerReportTime = now;
    m_lastFiveMinuteReportTime = now;
    m_lastRecvVideoStamp = now;
}

VideoGlobalStaticsImp::~VideoGlobalStaticsImp() {
    resetSenderInfo();
    resetReceiverInfo();
}

void VideoGlobalStaticsImp::keepMax(std::atomic<uint32_t>& a, uint32_t v) {
    uint32_t cur = a.load();
    while (v > cur && !a.compare_exchange_weak(cur, v)) {}
}

void VideoGlobalStaticsImp::checkUpdateSenseQualityLevel(uint32_t secs) {
    if (secs % 5 == 0) keepMax(m_maxBadQualityCount5s, m_badQualityCount5s.exchange(0));
    if (secs % 60 == 0) keepMax(m_maxBadQualityCount1Min, m_badQualityCount1Min.exchange(0));
}

void VideoGlobalStaticsImp::onTimeout(uint32_t secs, uint32_t now) {
    checkUpdateSenseQualityLevel(secs);
    calcVideoUploadFlowInfo(now);
    calcVideoEncodeStampInfo();
    printVideoUploadFlowInfo(secs);
}

void VideoGlobalStaticsImp::setStartupTime(uint32_t t) {
    uint32_t zero = 0;
    m_startupTime.compare_exchange_strong(zero, t);
}

// --- uplink flows -----------------------------------------------------------

// The uplink's feeders and the close of each second run without the lock:
// the bandwidth figures come from the acknowledgement path on the transport
// thread, where the tick and the reports also run, and a value added during
// a close may land in either second. Only the once-a-second push of the
// encoded bits takes it.

void VideoGlobalStaticsImp::addEncodeFlow(uint32_t bits, uint32_t now) {
    m_encodedBitsTotal += bits;
    m_encodedBitsThisSecond += bits;
    m_encodeRate.add(bits);
    const uint32_t stamp = m_encodeSecondStamp.load();
    if (stamp == 0) {
        m_encodeSecondStamp = now;
        return;
    }
    if (now - stamp - 1000u <= 0x7FFFFC16u) {
        m_encodeSecondStamp = now;
        Lock l(m_lock);
        m_encodeBitsPerSecond.add(m_encodedBitsThisSecond.exchange(0), 0);
    }
}

void VideoGlobalStaticsImp::addResendAndNormalFlow(uint32_t bytes, bool isResend) {
    (isResend ? m_resendFlow : m_normalFlow).add(bytes);
    m_sendFlow.add(bytes);
}

void VideoGlobalStaticsImp::addRSFECSend(uint32_t bytes) {
    ++m_rsFecSendCount;
    m_fecFlow.add(bytes);
    m_sendFlow.add(bytes);
}

void VideoGlobalStaticsImp::addPaddingSend(uint32_t bytes) {
    ++m_paddingSendCount;
    m_paddingFlow.add(bytes);
    m_sendFlow.add(bytes);
}

void VideoGlobalStaticsImp::addBBRAckedAndLossedCnt(uint32_t acked, uint32_t lost) {
    m_bbrAcked.add(acked);
    m_bbrLost.add(lost);
}

void VideoGlobalStaticsImp::addBandWidth(uint32_t bw) {
    if (bw == 0) return;
    m_bandwidth.add(bw);
    m_latestBandwidth = bw;
}

void VideoGlobalStaticsImp::addFullPathDLEncBandWidth(uint32_t bw) {
    if (bw == 0) return;
    m_fullPathBandwidth.add(bw);
    m_latestFullPathBandwidth = bw;
}

void VideoGlobalStaticsImp::addFlowCtrBandWidth(uint32_t bw) { m_flowCtrlBandwidth.add(bw); }

void VideoGlobalStaticsImp::addIncomingBitRate(uint32_t rate) {
    if (rate == 0) return;
    m_incomingBitRate.add(rate);
}

void VideoGlobalStaticsImp::calcVideoUploadFlowInfo(uint32_t now) {
    const uint32_t fullPath = m_latestFullPathBandwidth.load();
    m_fullPathWindow.calculate([fullPath](uint32_t) { return fullPath; });
    m_encodeRate.calculate([](uint32_t bits) { return bits / 1000u; });
    const uint32_t bw = m_latestBandwidth.load();
    m_bandwidthWindow.calculate([bw](uint32_t) { return bw; });
    m_sendFlow.calculate(toKbps);
    for (CycleCounter* c :
         {&m_resendFlow, &m_fecFlow, &m_paddingFlow, &m_normalFlow, &m_flowCtrlNormalFlow, &m_flowCtrlResendFlow})
        c->calculate(toKbps);
    m_sendFrameCount.calculate();
    const uint32_t acked = m_bbrAcked.calculate();
    const uint32_t lost = m_bbrLost.calculate();
    const uint32_t both = acked + lost;
    const uint32_t percent = both == 0 ? 0 : lost * 100u / both;
    m_bbrLossPercent.add(percent, now);
    const uint32_t flowCtrl = m_flowCtrlBandwidth.count == 0 ? 0 : toKbps(m_flowCtrlBandwidth.average());
    m_flowCtrlBandwidthWindow.calculate([flowCtrl](uint32_t) { return flowCtrl; });
    m_flowCtrlBandwidth.reset();
}

void VideoGlobalStaticsImp::calcVideoEncodeStampInfo() {
    const uint32_t capture = m_captureIntervalNow.exchange(0);
    m_captureInterval.calculate([capture](uint32_t) { return capture; });
    const uint32_t dts = m_dtsIntervalNow.exchange(0);
    m_dtsInterval.calculate([dts](uint32_t) { return dts; });
    const uint32_t encoded = m_encodedIntervalNow.exchange(0);
    m_encodedInterval.calculate([encoded](uint32_t) { return encoded; });
}

void VideoGlobalStaticsImp::printVideoUploadFlowInfo(uint32_t secs) {
    if (!videoUploading() || !flowLogOn() || secs % 20 != 0) return;
    std::string setting;
    if (PublishModule* p = publishModule()) p->getStr20sSettingCodeRate(setting);
    struct Line {
        const char* format;
        void (VideoGlobalStaticsImp::*window)(std::string&) const;
    };
    static constexpr Line kLines[] = {
        {"%s [bitrate] 20s fullPathBw is : %s", &VideoGlobalStaticsImp::getStr20sFullPathDLEncodeBw},
        {"%s [bitrate] 20s setting coderate is : %s", nullptr},
        {"%s [bitrate] 20s encoderate is : %s", &VideoGlobalStaticsImp::getStr20sEncodeRate},
        {"%s [bitrate] 20s bandwidth is : %s", &VideoGlobalStaticsImp::getStr20sBandWidth},
        {"%s [bitrate] 20s flowCtrBW is : %s", &VideoGlobalStaticsImp::getStr20sFlowCtrBandWidth},
        {"%s [bitrate] 20s send video flow is : %s", &VideoGlobalStaticsImp::getStr20sSendFlow},
        {"%s [bitrate] 20s in flow normal flow is : %s", &VideoGlobalStaticsImp::getStr20sFlowCtrNorFlow},
        {"%s [bitrate] 20s in flow resend flow is : %s", &VideoGlobalStaticsImp::getStr20sFlowCtrResFlow},
        {"%s [bitrate] 20s video resend is : %s", &VideoGlobalStaticsImp::getStr20sResendFlow},
        {"%s [bitrate] 20s video FEC is : %s", &VideoGlobalStaticsImp::getStr20sFecFlow},
        {"%s [bitrate] 20s video padding is : %s", &VideoGlobalStaticsImp::getStr20sPaddingFlow},
        {"%s [bitrate] 20s video normal is : %s", &VideoGlobalStaticsImp::getStr20sNormalFlow},
        {"%s [bitrate] 20s video send frame Cnt is : %s", &VideoGlobalStaticsImp::getStr20sSendFrameCnt},
        {"%s [BBR] 20s BBR Acked cnt is : %s", &VideoGlobalStaticsImp::getStr20sBBRAckedCnt},
        {"%s [BBR] 20s BBR Lossed cnt is : %s", &VideoGlobalStaticsImp::getStr20sBBRLossedCnt},
    };
    std::string text;
    for (const Line& line : kLines) {
        if (line.window != nullptr) {
            (this->*line.window)(text);
        } else {
            text = setting;
        }
        Logger::m_instance.logger(2, line.format, kFlowTag, text.c_str());
    }
}

void VideoGlobalStaticsImp::getLossRate(uint32_t& recent, uint32_t& average, uint32_t& max, uint32_t now) {
    uint32_t used = 0;
    recent = m_bbrLossPercent.getLatestAverage(now, 3000, used);
    average = m_bbrLossPercent.getAverage(0);
    max = m_bbrLossPercent.getMax(0);
}

// --- publisher-side counters --------------------------------------------------

void VideoGlobalStaticsImp::updateRtt(uint32_t rtt) {
    if (rtt > kMaxSample) return;
    Lock l(m_lock);
    if (rtt < m_rttMin) m_rttMin = rtt;
    if (rtt > m_rttMax) m_rttMax = rtt;
    m_rttSamples.add(rtt, 0);
}

void VideoGlobalStaticsImp::addAckDelay(uint32_t sendToAck, uint32_t encodeToAck) {
    if (sendToAck > kMaxSample || encodeToAck > kMaxSample) return;
    m_ackDelay.add(sendToAck);
    m_encodeToAckDelay.add(encodeToAck);
}

void VideoGlobalStaticsImp::addEncodeDelay(uint32_t d) {
    ++m_encodedFrameCount;
    addLimited(m_encodeDelay, d);
}

// The cycle's extremes (a sample after a minimum of 0 restarts them) and
// the largest interval of the running second.
void VideoGlobalStaticsImp::addInterval(std::atomic<uint32_t>& min, std::atomic<uint32_t>& max,
                                        std::atomic<uint32_t>& second, uint32_t i) {
    if (i > kMaxSample) return;
    if (min.load() == 0) {
        min = i;
        max = i;
    } else {
        min = std::min(min.load(), i);
        keepMax(max, i);
    }
    keepMax(second, i);
}

void VideoGlobalStaticsImp::addEncodeJitter(uint32_t i) {
    addInterval(m_encodeIntervalMin, m_encodeIntervalMax, m_encodedIntervalNow, i);
}

void VideoGlobalStaticsImp::addCaptureJitter(uint32_t i) {
    addInterval(m_captureIntervalMin, m_captureIntervalMax, m_captureIntervalNow, i);
}

void VideoGlobalStaticsImp::addDtsJitter(uint32_t i) {
    if (i > kMaxSample) return;
    keepMax(m_dtsIntervalNow, i);
}

void VideoGlobalStaticsImp::updateMaxSendFlow(uint32_t bits) { keepMax(m_maxSendFlow, bits); }

void VideoGlobalStaticsImp::onPacketOutFlowQueue(uint32_t delay) {
    ++m_flowQueueOut;
    Lock l(m_lock);
    m_flowQueueDelay.add(delay);
}

void VideoGlobalStaticsImp::onFlowQueueDropFrame(bool pFrame) {
    ++m_flowQueueDropFrame;
    if (pFrame) m_flowQueueDroppedP = true;
}

void VideoGlobalStaticsImp::addVideoFrameSeqnum(uint32_t seq, uint32_t frameId) {
    Lock l(m_lock);
    m_frameSeqs[frameId].insert(seq);
    if (m_frameSeqs.size() > kMaxFrames) m_frameSeqs.erase(m_frameSeqs.begin());
}

void VideoGlobalStaticsImp::rmVideoFrameSeqnum(uint32_t frameId) {
    Lock l(m_lock);
    m_frameSeqs.erase(frameId);
}

// A frame gives one delay, at the acknowledgement of its last outstanding
// packet, from the time that packet was prepared.
void VideoGlobalStaticsImp::rmVideoFrameSeqnum(uint32_t seq, uint32_t frameId, uint32_t preparedAt, uint32_t now) {
    Lock l(m_lock);
    auto it = m_frameSeqs.find(frameId);
    if (it == m_frameSeqs.end()) return;
    it->second.erase(seq);
    if (!it->second.empty()) return;
    m_frameSeqs.erase(it);
    if (now - preparedAt <= kMaxSample) m_frameAckDelay.add(now - preparedAt);
}

void VideoGlobalStaticsImp::onStartPublish(uint32_t now) {
    m_startPublishTime = now;
    Lock l(m_lock);
    m_frameSeqs.clear();
}

uint32_t VideoGlobalStaticsImp::getFirstFrameIntervalTime() {
    const uint32_t start = m_startPublishTime.load();
    const uint32_t first = m_firstFrameTime.load();
    if (start == kNone) return kNone;
    return atOrAfter(first, start) ? first - start : kNone;
}

uint32_t VideoGlobalStaticsImp::getRequestIFrameIntervalTime() {
    const uint32_t request = m_requestIFrameTime.load();
    const uint32_t start = m_startPublishTime.load();
    if (request == kNone) return kNone;
    if (request == 0) return 0;
    return atOrAfter(request, start) ? request - start : kNone;
}

uint32_t VideoGlobalStaticsImp::getFirstIFrameIntervalTime() {
    const uint32_t first = m_firstIFrameTime.load();
    const uint32_t request = m_requestIFrameTime.load();
    if (first == kNone) return kNone;
    if (!atOrAfter(first, request)) return kNone;
    return request == 0 ? 0 : first - request;
}

uint32_t VideoGlobalStaticsImp::getAckDelay() {
    Lock l(m_lock);
    return m_ackDelay.average();
}

uint32_t VideoGlobalStaticsImp::getUplinkRTO() {
    Lock l(m_lock);
    return m_uplinkRto.average();
}

void VideoGlobalStaticsImp::onAppBackGround(bool toBackground) {
    if (toBackground) {
        ++m_backgroundTimes;
        m_inBackgroundStamp = tickNow();
    } else {
        m_inBackgroundStamp = 0;
    }
}

uint32_t VideoGlobalStaticsImp::rgetAppBackGroundTims5s() {
    const uint32_t times = m_backgroundTimes.exchange(0);
    if (times != 0) return times;
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isInBackGround() ? 1 : 0;
}

void VideoGlobalStaticsImp::setLiveForceConnectInfo(const uint32_t info[4]) {
    Lock l(m_lock);
    for (int i = 0; i < 4; ++i) m_forceConnectInfo[i] = info[i];
}

void VideoGlobalStaticsImp::getLiveForceConnectInfo(uint32_t info[4]) {
    Lock l(m_lock);
    for (int i = 0; i < 3; ++i) info[i] = m_forceConnectInfo[i];
    info[3] = m_forceConnectTimes.load();
}

// --- viewer-side counters -------------------------------------------------------

void VideoGlobalStaticsImp::updateNoVideoInterval(uint32_t ms) {
    Lock l(m_lock);
    m_noVideoInterval.add(ms);
}

uint32_t VideoGlobalStaticsImp::getMaxNoVideoInterval() {
    Lock l(m_lock);
    return m_noVideoInterval.max;
}

uint32_t VideoGlobalStaticsImp::getAvgNoVideoInterval() {
    Lock l(m_lock);
    return m_noVideoInterval.average();
}

void VideoGlobalStaticsImp::addDownlinkRTO(uint32_t rto, bool first) {
    if (first) keepMax(m_maxFirstDownlinkRto, rto);
    keepMax(m_maxDownlinkRto, rto);
    Lock l(m_lock);
    m_downlinkRto.add(rto);
}

void VideoGlobalStaticsImp::recvVideo(uint32_t interval, bool flag) {
    if (interval > kMaxSample) return;
    keepMax(m_maxResendPendingInterval, interval);
    if (!flag) keepMax(m_maxNoResendPendingInterval, interval);
}

// The first eleven invalid packets after a receiver reset are logged.
void VideoGlobalStaticsImp::handleInvalidVideoPacket(uint32_t from, uint32_t seq, uint32_t ip, uint16_t port,
                                                     uint32_t type) {
    const uint32_t n = m_invalidVideoNum.fetch_add(1);
    if (n <= 10)
        Logger::m_instance.logger(2, "%s recv invalid video packet from %u, seq %u, addr %u %u, invalidNum %u type %u",
                                  "[p2p]", from, seq, ip, static_cast<unsigned>(port), n, type);
}

void VideoGlobalStaticsImp::updateWifiRssi(uint32_t rssi) {
    Lock l(m_lock);
    m_wifiRssiSamples.add(rssi, 0);
}

uint32_t VideoGlobalStaticsImp::getWifiRssiAver() {
    Lock l(m_lock);
    return m_wifiRssiSamples.getAverage(0);
}

uint32_t VideoGlobalStaticsImp::getWifiRssiMin() {
    Lock l(m_lock);
    return m_wifiRssiSamples.getMin(0);
}

void VideoGlobalStaticsImp::addOnPlayStreamId(uint64_t streamId) {
    Lock l(m_lock);
    m_playedStreamIds.insert(streamId);
}

bool VideoGlobalStaticsImp::hasVideoPlayed(uint64_t streamId) {
    Lock l(m_lock);
    return m_playedStreamIds.count(streamId) != 0;
}

uint32_t VideoGlobalStaticsImp::getRecvVideoProxyDelay() const {
    const uint32_t start = m_startupTime.load(), proxy = m_recvVideoProxyTime.load();
    return start != 0 && proxy != 0 ? proxy - start : 0;
}

uint32_t VideoGlobalStaticsImp::getConnectVideoSuccessDelay() const {
    const uint32_t proxy = m_recvVideoProxyTime.load(), connect = m_connectVideoSuccessTime.load();
    return proxy != 0 && connect != 0 ? connect - proxy : 0;
}

void VideoGlobalStaticsImp::assembleLinkStatics(std::map<uint32_t, uint32_t>& map) const {
    map[511] = getRecvVideoProxyDelay();
    map[512] = getConnectVideoSuccessDelay();
    map[513] = m_forceConnectTimes.load();
}

void VideoGlobalStaticsImp::assembleViewerStatics(std::map<uint32_t, uint32_t>& map, uint32_t secs, bool partial,
                                                  uint32_t now) {
    uint32_t rtoAverage = 0;
    {
        Lock l(m_lock);
        rtoAverage = m_downlinkRto.average();
    }
    map[331] = rtoAverage;
    map[332] = m_maxResendPendingInterval;
    map[542] = m_maxNoResendPendingInterval;
    map[333] = m_duplicatedVideoCount;
    map[328] = m_activeServerResendCount;
    map[329] = m_resendServerResendCount;
    map[346] = m_maxDecodeDelay;
    map[526] = ++m_viewerReportCount;
    map[527] = getPlatformSdkVersion();
    map[528] = partial ? now - m_lastViewerReportTime.load() : 20000u;
    map[380] = m_maxDownlinkRto;
    map[464] = rtoAverage;
    map[546] = m_maxFirstDownlinkRto;
    map[535] = getWifiRssiAver();
    map[536] = getWifiRssiMin();
    map[539] = m_maxSeqGap;
    map[562] = m_invalidVideoNum;
    map[581] = m_decodeThreadJoinFail.load() ? 1 : 0;
    m_lastViewerReportTime = now;
    if (secs % 60 != 0) return;
    map[549] = getMaxNoVideoInterval();
    map[550] = getAvgNoVideoInterval();
    map[720] = m_maxBadQualityCount5s;
    map[721] = m_maxBadQualityCount1Min;
    reset1MinStatics();
    if (secs % 300 != 0) return;
    map[321] = m_totalPlayLoss;
    map[325] = m_fiveMinuteLossReason;
    map[345] = m_videoQuality;
    map[568] = m_userSenseQuality;
    map[392] = m_renderSenseQuality;
    map[529] = partial ? now - m_lastFiveMinuteReportTime.load() : 300000u;
    map[530] = m_maxSeqGap5Min;
    map[531] = m_decodeDiscard5Min;
    map[533] = m_tcpDisconnectTimes5Min;
    map[534] = m_udpDisconnectTimes5Min;
    map[541] = m_maxOneSecondResend5Min;
    UserInfo* u = UserInfo::instance();
    map[453] = u != nullptr && u->isEnableLowLatency() && !m_autoLowLatencyChanged.load() ? 1 : 0;
    reset5MinStatics(now);
}

void VideoGlobalStaticsImp::assembleSpeakerQualityStatics(std::map<uint32_t, uint32_t>& first,
                                                          std::map<uint32_t, uint32_t>& second, bool partial,
                                                          uint32_t now) {
    Lock l(m_lock);
    PublishModule* pub = publishModule();
    const uint32_t bitRate = pub != nullptr ? pub->getVideoPublishingBitRate() : 0;
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* video = c != nullptr ? c->video() : nullptr;
    VideoProxyConfig* proxy = video != nullptr ? video->proxy() : nullptr;
    const uint32_t sentBits = m_sendBytes.load() * 8u;
    const uint32_t expected = bitRate * 20u;
    const uint32_t excess = sentBits > expected ? sentBits - expected : 0;
    const uint32_t deficit = expected > sentBits ? expected - sentBits : 0;

    first[0] = m_sentCount;
    first[3] = m_ackCount;
    first[5] = m_realSentCount;
    first[11] = m_rttSamples.getVariance();
    first[26] = m_cycleSentCount;
    first[41] = m_noSwitchProxyReason;
    first[87] = m_rsFecSendCount;
    first[702] = m_dropSendCount;
    first[703] = m_dropResendCount;
    UserInfo* u = UserInfo::instance();
    first[701] = u != nullptr ? u->getLoginModle() : 0;
    first[729] = proxy != nullptr && proxy->isEnableSendFlowControl() ? 1 : 0;
    PlayModule* play = playModule();
    first[730] = play != nullptr && play->hasSubscribeStreams() ? 1 : 0;
    MediaChatState* chat = MediaChatState::instance();
    first[927] = chat != nullptr && chat->isVideoChatting() ? 1 : 0;
    first[126] = m_paddingSendCount;

    second[1] = m_resentCount;
    second[6] = bitRate;
    second[9] = m_rttMin;
    second[10] = m_rttMax;
    second[8] = m_rttSamples.getAverage(0);
    second[22] = sentBits;
    second[78] = m_encodedBitsTotal;
    second[129] = static_cast<uint32_t>(m_encodeBitsPerSecond.getSum() / 20u);
    second[131] = m_encodeBitsPerSecond.getMax(0);
    second[23] = excess;
    second[27] = deficit;
    second[7] = m_encodedFrameCount / 20u;
    second[19] = m_encodeDelay.max;
    second[109] = m_encodeDelay.average();
    second[20] = m_sendDelay.max;
    second[127] = m_sendDelay.average();
    second[21] = m_ackDelay.average();
    second[24] = m_maxSendFlow;
    second[25] = m_beyondStandardTimes;
    second[28] = m_unAckReason;
    second[99] = m_newUnAckReason;
    second[33] = m_uplinkRto.average();
    second[34] = m_duplicatedAckCount;
    second[35] = m_ackDelay.max;
    second[118] = m_frameSendDelay.average();
    second[119] = m_frameAckDelay.average();
    second[68] = m_encodeToAckDelay.max;
    second[110] = m_encodeToAckDelay.average();
    second[29] = getEncodeJitter();
    second[36] = getCaptureJitter();
    second[528] = partial ? now - m_lastSpeakerReportTime.load() : 20000u;
    second[83] = m_bandwidth.average();
    second[84] = m_bandwidth.min;
    second[85] = m_bandwidth.max;
    second[86] = m_incomingBitRate.average();
    second[69] = m_pushToSendDelay.max;
    second[71] = m_pushToSendDelay.average();
    second[722] = m_flowQueueIn;
    second[723] = m_flowQueueOut;
    second[724] = m_flowQueueDropFrame;
    second[725] = m_flowQueueDroppedP.load() ? 1 : 0;
    second[726] = m_flowQueueWaitIFrame;
    second[727] = m_flowQueueDelay.average();
    second[728] = m_flowQueueDelay.max;
    m_lastSpeakerReportTime = now;
    resetTranStatics();
}

// --- reset groups ---------------------------------------------------------------

void VideoGlobalStaticsImp::resetSenderInfo() {
    Lock l(m_lock);
    m_rttMin = kNone;
    m_rttMax = 0;
    m_rttSamples.reset();
    m_encodeBitsPerSecond.reset();
    m_sendBytes = 0;
    m_maxSendFlow = 0;
    m_beyondStandardTimes = 0;
    m_cycleSentCount = 0;
    m_unAckReason = 0;
    m_newUnAckReason = 0;
    m_encodedFrameCount = 0;
    for (StatAccumulator* a :
         {&m_ackDelay, &m_frameSendDelay, &m_frameAckDelay, &m_encodeToAckDelay, &m_uplinkRto, &m_bandwidth,
          &m_fullPathBandwidth, &m_incomingBitRate, &m_pushToSendDelay, &m_encodeDelay, &m_sendDelay})
        a->reset();
    m_frameSeqs.clear();
    m_encodedBitsTotal = 0;
    m_encodedBitsThisSecond = 0;
    m_encodeSecondStamp = 0;
    m_encodeIntervalMax = m_encodeIntervalMin = m_captureIntervalMin = m_captureIntervalMax = 0;
    m_noSwitchProxyReason = 0;
    m_forceConnectInfo[0] = 0;
    m_forceConnectInfo[1] = 0;
    m_forceConnectInfo[2] = kNone;
    m_forceConnectInfo[3] = 0;
    m_backgroundTimes = 0;
}

void VideoGlobalStaticsImp::resetReceiverInfo() {
    Lock l(m_lock);
    m_p2pSignalFlowFromServer = 0;
    m_activeServerResendCount = 0;
    m_resendServerResendCount = 0;
    m_duplicatedVideoCount = 0;
    m_downlinkRto.reset();
    m_videoP2pFlow = m_audioP2pFlow = m_serverVideoFlow = m_serverSignalFlow = 0;
    m_maxResendPendingInterval = m_maxNoResendPendingInterval = 0;
    m_maxDecodeDelay = 0;
    m_maxDownlinkRto = 0;
    m_maxSeqGap = 0;
    m_maxFirstDownlinkRto = 0;
    m_invalidVideoNum = 0;
    m_decodeThreadJoinFail = false;
    m_connectVideoSuccessTime = 0;
    m_forceConnectTimes = 0;
    m_startupTime = 0;
    m_recvVideoProxyTime = 0;
    m_playedStreamIds.clear();
    m_wifiRssiSamples.reset();
}

void VideoGlobalStaticsImp::resetTranStatics() {
    Lock l(m_lock);
    m_sentCount = m_resentCount = m_ackCount = m_duplicatedAckCount = 0;
    m_dropSendCount = m_dropResendCount = m_rsFecSendCount = m_paddingSendCount = 0;
    m_flowQueueDroppedP = false;
    m_flowQueueDelay.reset();
    m_flowQueueIn = m_flowQueueOut = m_flowQueueDropFrame = m_flowQueueWaitIFrame = 0;
}

void VideoGlobalStaticsImp::reset1MinStatics() {
    m_badQualityCount1Min = m_maxBadQualityCount1Min = m_badQualityCount5s = m_maxBadQualityCount5s = 0;
    resetNoVideoInterval();
}

void VideoGlobalStaticsImp::resetNoVideoInterval() {
    Lock l(m_lock);
    m_noVideoInterval.reset();
}

void VideoGlobalStaticsImp::fiveMinuteMembers() {
    m_fiveMinuteLossReason = m_videoQuality = m_renderSenseQuality = m_totalPlayLoss = m_userSenseQuality = 0;
    m_maxOneSecondResend5Min = 0;
    m_autoLowLatencyChanged = false;
    m_maxSeqGap5Min = m_decodeDiscard5Min = m_tcpDisconnectTimes5Min = m_udpDisconnectTimes5Min = 0;
}

void VideoGlobalStaticsImp::reset5MinStatics(uint32_t now) {
    m_lastFiveMinuteReportTime = now;
    fiveMinuteMembers();
}

void VideoGlobalStaticsImp::reset() {
    Lock l(m_lock);
    resetSenderInfo();
    resetReceiverInfo();
    m_unAckReason = 0;
    m_newUnAckReason = 0;
    resetTranStatics();
    m_lastFiveMinuteReportTime = 0;
    fiveMinuteMembers();
}

VideoGlobalStaticsImp::Snapshot VideoGlobalStaticsImp::snapshot() {
    Lock l(m_lock);
    Snapshot s{};
    s.sentCount = m_sentCount;
    s.resentCount = m_resentCount;
    s.ackCount = m_ackCount;
    s.realSentCount = m_realSentCount;
    s.cycleSentCount = m_cycleSentCount;
    s.duplicatedAckCount = m_duplicatedAckCount;
    s.dropSendCount = m_dropSendCount;
    s.dropResendCount = m_dropResendCount;
    s.rsFecSendCount = m_rsFecSendCount;
    s.paddingSendCount = m_paddingSendCount;
    s.flowQueueIn = m_flowQueueIn;
    s.flowQueueOut = m_flowQueueOut;
    s.flowQueueDropFrame = m_flowQueueDropFrame;
    s.flowQueueWaitIFrame = m_flowQueueWaitIFrame;
    s.flowQueueDroppedP = m_flowQueueDroppedP;
    s.sendBytes = m_sendBytes;
    s.maxSendFlow = m_maxSendFlow;
    s.beyondStandardTimes = m_beyondStandardTimes;
    s.encodedFrameCount = m_encodedFrameCount;
    s.encodedBitsTotal = m_encodedBitsTotal;
    s.rttMin = m_rttMin;
    s.rttMax = m_rttMax;
    s.rttSamples = m_rttSamples.getSampleSize();
    s.serverSignalFlow = m_serverSignalFlow;
    s.serverVideoFlow = m_serverVideoFlow;
    s.p2pSignalFlowFromServer = m_p2pSignalFlowFromServer;
    s.badQualityCount5s = m_badQualityCount5s;
    s.maxBadQualityCount5s = m_maxBadQualityCount5s;
    s.badQualityCount1Min = m_badQualityCount1Min;
    s.maxBadQualityCount1Min = m_maxBadQualityCount1Min;
    s.startupTime = m_startupTime;
    s.lastFiveMinuteReportTime = m_lastFiveMinuteReportTime;
    s.ackDelay = m_ackDelay;
    s.encodeToAckDelay = m_encodeToAckDelay;
    s.frameAckDelay = m_frameAckDelay;
    s.frameSendDelay = m_frameSendDelay;
    s.sendDelay = m_sendDelay;
    s.encodeDelay = m_encodeDelay;
    s.pushToSendDelay = m_pushToSendDelay;
    s.uplinkRto = m_uplinkRto;
    s.bandwidth = m_bandwidth;
    s.fullPathBandwidth = m_fullPathBandwidth;
    s.incomingBitRate = m_incomingBitRate;
    s.flowQueueDelay = m_flowQueueDelay;
    s.noVideoInterval = m_noVideoInterval;
    s.frames = m_frameSeqs.size();
    return s;
}

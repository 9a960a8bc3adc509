#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "media/transport/jitter/VideoJitterBuffer.h"
#include "media/transport/playout/FrameHolder.h"
#include "media/transport/bridge/IVideoDecoder.h"
#include "media/transport/extend/handle/IVideoStreamHolderStatics.h"
#include "media/transport/playout/StreamErrorChecker.h"
#include "media/transport/playout/VideoDecodeDiscard.h"
#include "media/transport/playout/VideoFrameRateCalculator.h"

// One lost run of frames: the first lost id and the id received after it.
struct NotifrIvoduFrameLoss {
    uint32_t firstLost = 0;
    uint32_t received = 0;
};

// What the holder reads of its stream's play handler.
struct VideoStreamSettings {
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint64_t streamId = 0;
    uint32_t frameRate = 25;
    uint32_t minBuffer = 400;
    uint32_t resendJitter = 0;
    uint32_t bitRate = 0;
};

// Told of every frame the holder drops before the decoder.
class IFrameDiscardObserver {
public:
    virtual void onDiscardFrame(uint32_t frameId) = 0;

protected:
    ~IFrameDiscardObserver() = default;
};

// Told when the holder counted frames that never reached the decoder; called
// after the count's lock is released, so the observer may reach the jitter
// buffers.
class IFrameLossObserver {
public:
    virtual void onVideoFramesLost(uint32_t now) = 0;

protected:
    ~IFrameLossObserver() = default;
};

// Keeps the frames of one remote video stream between assembly and decoder:
// raw list -> jitter buffer -> pending list (when due) -> decoder in frame-id
// order, skipping losses to the next key frame where needed.
class VideoStreamHolder : public IJitterBufferDelegate {
public:
    static constexpr uint32_t kMaxRawFrames = 2000;
    static constexpr size_t kMaxLossNotices = 100;
    static constexpr uint32_t kStatusLogInterval = 60000;

    explicit VideoStreamHolder(const VideoStreamSettings& settings);
    virtual ~VideoStreamHolder();

    // Receive path. The play handler counts every new frame in the frame
    // rate first, whether or not the holder then keeps it.
    void onRecvFrame(const AVframe& frame);
    // False: the frame was not kept and the caller releases it.
    bool pushRawFrame(AVframe& frame);
    // Decode thread.
    void getPendingFrames(uint32_t now);
    // 1: a frame for the decoder in out; 0: none now; -1: out was discarded, ask again.
    int32_t getFrameToDecode(AVframe& out, uint32_t now);
    void setDecoder(IVideoDecoder* decoder) { m_decoder = decoder; }
    void setErrorChecker(StreamErrorChecker* checker) { m_errorChecker = checker; }
    // Streams whose frames carry temporal layers step over lost frames of
    // higher layers instead of waiting for the next key frame.
    void setSvcStream(bool on) { m_svcStream.store(on); }
    bool isSvcStream() const { return m_svcStream.load(); }
    // Told of every frame dropped before the decoder (the scene qualities).
    void setDiscardObserver(IFrameDiscardObserver* observer) { m_discardObserver = observer; }
    // Told of frames counted as lost (the play handler raises the buffers).
    void setLossObserver(IFrameLossObserver* observer) { m_lossObserver = observer; }
    // The stream's statistics and play-status receiver; nullptr: none.
    void setStatics(IVideoStreamHolderStatics* statics) { m_statics = statics != nullptr ? statics : &s_noStatics; }
    // A frame taken for decoding that no decoder could decode.
    void addDecodeFailedCount();
    // A frame handed to the decoder, for the stream's statistics.
    void onFrameToDecode(uint32_t captureStamp, uint32_t now);
    uint32_t decodeFailedCount() const { return m_decodeFailedTotal.load(); }
    // Smallest temporal layer among the frames recently lost (255: none) and
    // the lost base-layer frames.
    uint8_t getMinSvcLossTid();
    std::set<uint32_t> getLostBaseLayerFrames();
    // Decode-time sample from the decode thread; implausible samples are dropped.
    void addDecodeTime(uint32_t ms);
    uint32_t getPendingListPlayTime();
    // Decode thread, each pass: the decode-status log once a minute.
    void onTimeout(uint32_t now);
    void printLogStatic(uint32_t now);
    // The play status of the last period (at least 2 s): frames taken for
    // decoding, lost on the network and dropped before the decoder. While
    // the stream is not subscribed or loss counting has not begun, nothing
    // is sent and the counts go on growing.
    void reportCycleCntInfo(uint32_t now);
    void addCyclePlayCnt() { ++m_cyclePlayCount; }
    void addCycleNetLossCnt(uint32_t n) { m_cycleNetLossCount += n; }
    void addCycleDiscardCnt() { ++m_cycleDiscardCount; }
    void resetCycleCntInfo();
    uint32_t cyclePlayCount() const { return m_cyclePlayCount.load(); }
    uint32_t cycleNetLossCount() const { return m_cycleNetLossCount.load(); }
    uint32_t cycleDiscardCount() const { return m_cycleDiscardCount.load(); }
    uint32_t cycleReportCount() const { return m_cycleReportCount.load(); }

    // Statistics steps of a frame's way through the holder.
    void onFrameToRawlist(AVframe& frame, uint32_t recvStamp);
    // reason: 0 cleared as outdated, 1 discarded, 2 taken for decoding.
    void onFrameOutPending(AVframe& frame, uint32_t reason, uint32_t now);
    void onFrameLatePlay();
    // A raw frame deleted on the jitter buffer's order: consumed, not lost.
    void onDiscardRawFrameStatics(AVframe& frame);
    void discardVideoRawFrame(AVframe& frame, uint32_t now);
    void staticsPendingCnt();
    VideoFrameRateCalculator& getVideoFrameRateCalculator() { return m_rateCalculator; }
    VideoDecodeDiscard& getVideoDecodeDiscard() { return m_decodeDiscard; }
    uint32_t discardedCount() const { return m_discardTotal; }

    // Render notices, from the decode thread.
    void onFrameDecoded(AVframe& frame, uint32_t stamp);
    void onFramePlaying(AVframe& frame, uint32_t now);
    void onFramePlayed(uint32_t playFrameId);
    void onFrameAbortDecode(AVframe& frame, uint32_t now);
    uint32_t abortedCount() const { return m_abortedTotal.load(); }

    void reset();
    void clearAllFrames();
    // Moves every raw, then every pending frame into out.
    void getAllRawFrames(std::deque<AVframe>& out);
    void clearVideoFrameLossQueue();
    uint32_t getMaxRawFrameSize() const { return kMaxRawFrames; }

    // Single steps of the receive, pending and selection paths. An update
    // keeps the newest value (at or after the stored one, or any value when
    // none is stored).
    void fetchPendingFrame(const FrameBufferInfo& info, uint32_t now);
    bool updateLastPendingFrameId(uint32_t frameId, uint8_t ssrc);
    // A frame before the newest released one fills a hole: it goes straight to pending.
    bool isCanMoveToPending(uint32_t frameId, uint8_t ssrc);
    // Before the newest frame taken for decoding: too late to be stored.
    bool isLessThanDecodedFrameId(uint32_t frameId);
    void updateLastDecodeFrameId(uint32_t frameId);
    void updateLastDecodePacketId(uint32_t packetId);
    void updateLastDecodeIFrameId(uint32_t frameId);
    void updateLastDecodedFrameMaxPacketSeq(uint32_t seq);
    bool getFirstIFrame(AVframe& out);
    bool getAndErasePendingFrame(uint32_t frameId, AVframe& out);
    // Whether the frames missing between the last decoded frame and frameId
    // (one to three) were all B frames, by the frame's type word.
    bool isBFrameLoss(uint32_t frameId, uint32_t types);
    // The next pending key frame (or SEI frame of the last decoded key frame)
    // already due; the frames before it are cleared.
    bool getNextKeyFrame(AVframe& out, uint32_t now);
    VideoJitterBuffer& getJitterBuffer() { return *m_jitterBuffer; }
    bool takeLossNotices(std::deque<NotifrIvoduFrameLoss>& out);
    uint32_t lossCount() const { return m_lossTotal; }
    uint32_t lateCount() const { return m_lateTotal; }
    uint32_t playedCount() const { return m_playedTotal; }
    uint32_t rawCount() { return m_rawList.getFrameSize(); }
    uint32_t pendingCount() { return m_pendingList.getFrameSize(); }
    uint32_t getLastDecodedFrameId();
    // Highest packet sequence of the frames taken for decoding.
    uint32_t getLastDecodedFrameMaxPacketSeq();
    // The frame id the decoder will want `lookahead` ms from now (at most half
    // the minimum buffer ahead); 0 when unknown.
    uint32_t getDecodeRequireFrameId(uint32_t lookahead, uint32_t now);
    // Pts of the first normal key frame handed to the decoder; 0 before it.
    uint32_t getFirstNormalIFramePts() const { return m_firstNormalIFramePts.load(); }

    // IJitterBufferDelegate.
    void onRecvJitterSample(uint32_t jitter) override;
    uint32_t getDefaultHardDecodeInterval() override;
    // The play handler's frame rate: the publisher's, which a stream-status
    // push may change after the holder was made.
    uint32_t getFrameRate() const override { return m_frameRate.load(); }
    void setFrameRate(uint32_t rate) { m_frameRate.store(rate); }
    uint32_t getRealFrameRate() const override { return m_realFrameRate.load(); }
    uint64_t getStreamId() const override { return m_settings.streamId; }
    uint32_t getAppId() const { return m_settings.appId; }
    uint32_t getUid() const { return m_settings.uid; }
    uint32_t getPendingListCount() override { return m_pendingList.getFrameSize(); }
    void clearOutdateFrame(uint32_t frameId) override;
    void deleteRawFrames(const std::set<uint32_t>& frameIds) override;
    void updateLateOutBufferInterval(uint32_t) override {}
    uint32_t getContdPlayEmptyTime(uint32_t) override { return 0; }
    uint32_t getPlayBufferTime() override { return 0; }
    uint32_t getBufferPlayTime() override { return 0; }
    uint32_t getMaxPlayBufferTime() override { return 0; }
    uint32_t getReadyPlayInJitterBuffer(uint32_t, uint32_t, uint32_t& out) override {
        out = 0;
        return 0;
    }
    uint32_t getFrameDuration() override { return 0; }
    uint32_t setAudioAccelerate(uint32_t, bool, bool, int32_t) override { return 0; }
    void getDiscardFrameIds(uint32_t, std::set<uint32_t>&) override {}
    void changeFastAccessDecodeDeltaInLive(uint32_t, uint32_t) override {}

private:
    bool checkRawFrameSize(const AVframe& frame);
    bool tryPushFrameToPending(AVframe& frame);
    void flushRawFrameToPending(uint32_t now, uint32_t due);
    bool selectNormal(AVframe& out, uint32_t now);
    bool selectSvc(AVframe& out, uint32_t now);
    bool skipSvcToNextKeyFrame(AVframe& out, uint32_t now, uint32_t f, uint32_t last);
    void updateSvcLossInfo(const AVframe& frame, uint32_t last);
    void resetSvcLoss();
    void noteDiscard(uint32_t frameId);
    bool discardCurrentFrame(AVframe& frame, uint32_t now);
    void discardVideoFrame(AVframe& frame, uint32_t now);
    void onFrameToPending(AVframe& frame, uint32_t now);
    bool takeNext(uint32_t id, AVframe& out);
    void updateToDecodeInfo(const AVframe& frame, uint32_t now);
    void statVideoLossCount(uint32_t frameId);
    void pushLossNotice(uint32_t first, uint32_t received);
    static void release(AVframe& f);

    VideoStreamSettings m_settings;
    std::atomic<uint32_t> m_frameRate;
    IVideoDecoder* m_decoder = nullptr;
    StreamErrorChecker* m_errorChecker = nullptr;

    // What the decode discard reads of this stream.
    class DiscardSource : public IDecodeDiscardSource {
    public:
        explicit DiscardSource(VideoStreamHolder* h) : m_h(h) {}
        uint32_t getPendingListCount() override { return m_h->getPendingListCount(); }
        uint32_t getPendingListPlayTime() override { return m_h->getPendingListPlayTime(); }
        double getRealFrameRate() override { return m_h->m_rateCalculator.getRealFrameRate(); }
        double getRealBFrameRate() override { return m_h->m_rateCalculator.getRealBFrameRate(); }
        uint64_t getStreamId() const override { return m_h->m_settings.streamId; }
        uint32_t getAppId() const override { return m_h->m_settings.appId; }

    private:
        VideoStreamHolder* m_h;
    };
    std::recursive_mutex m_mutex;
    // Written by the decode thread; a reset from the play handler clears it.
    std::atomic<uint32_t> m_lastStatusLog{0};
    VideoFrameRateCalculator m_rateCalculator;
    VideoFrameTrace m_frameTrace;
    DiscardSource m_discardSource{this};
    VideoDecodeDiscard m_decodeDiscard;
    std::atomic<uint32_t> m_realFrameRate{0};
    uint32_t m_lastBeforeHandUpdate = 0;
    std::atomic<uint32_t> m_discardTotal{0};
    FrameHolder m_rawList;
    FrameHolder m_pendingList;
    std::unique_ptr<VideoJitterBuffer> m_jitterBuffer;
    std::deque<NotifrIvoduFrameLoss> m_lossQueue;
    std::mutex m_flushMutex;
    std::deque<AVframe> m_flushScratch;
    std::mutex m_clearMutex;
    std::deque<AVframe> m_clearScratch;
    std::vector<uint32_t> m_clearIds;
    uint32_t m_lastDecodedFrameId = 0;
    // A frame was decoded since the start: a stream passing through 2^32
    // decodes frame id 0 too, which is not "none" then.
    bool m_decodedAny = false;
    uint32_t m_lastDecodedPacketId = 0;
    uint32_t m_lastDecodedIFrameId = 0;
    uint32_t m_lastDecodedMaxPacketSeq = 0;
    uint32_t m_lastPendingFrameId = 0;
    uint8_t m_lastPendingSsrc = 0;
    uint32_t m_lastLossCheckFrameId = 0;
    uint32_t m_lastToDecodeStamp = 0;
    // Written on the decode thread, read on the render-notice thread.
    std::atomic<uint32_t> m_firstNormalIFramePts{0};
    std::atomic<uint32_t> m_lossTotal{0};
    std::atomic<uint32_t> m_lateTotal{0};
    std::atomic<uint32_t> m_playedTotal{0};
    std::atomic<uint32_t> m_decodeFailedTotal{0};
    std::atomic<uint32_t> m_abortedTotal{0};
    std::atomic<bool> m_svcStream{false};
    IFrameDiscardObserver* m_discardObserver = nullptr;
    IFrameLossObserver* m_lossObserver = nullptr;
    struct NoStatics final : IVideoStreamHolderStatics {};
    static NoStatics s_noStatics;
    IVideoStreamHolderStatics* m_statics = &s_noStatics;
    // Counts since the last play-status report: raised on the decode path,
    // taken and zeroed by the report.
    std::atomic<uint32_t> m_cyclePlayCount{0};
    std::atomic<uint32_t> m_cycleNetLossCount{0};
    std::atomic<uint32_t> m_cycleDiscardCount{0};
    std::atomic<uint32_t> m_cycleReportCount{0};
    std::mutex m_reportMutex;
    uint32_t m_lastCycleReport = 0;  // under m_reportMutex
    // Under m_mutex.
    uint8_t m_minSvcLossTid = 255;
    std::set<uint32_t> m_lostBaseLayerFrames;
};

#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "media/transport/common/tools/RefCounter.h"
#include "media/transport/common/utils/AVframe.h"
#include "media/transport/downlink/AudioJitterBufferPull.h"
#include "media/transport/jitter/NumberingRestartCheck.h"

class AudioPullPlayer;

// Everything one remote speaker's audio needs between reception and the
// loudspeaker: the raw frames, the jitter buffer that says which is due,
// and the output list the render side pulls from one frame per 10 ms.
// Frames the handle decides to drop keep their place and are handed out
// with their discarded mark set, so the engine's decoder stays continuous.
class AudioPullRecvHandle : public IRefCounter, public IJitterBufferDelegate {
public:
    static constexpr uint32_t kOutputSlots = 30;
    static constexpr size_t kMaxExtraInfo = 5000;

    AudioPullRecvHandle(AudioPullPlayer* player, uint32_t uid, bool hasVideo);
    ~AudioPullRecvHandle() override;
    // For a handle kept instead of dropped (KeptAudioSpeakers): retire()
    // says and does what dropping it does (its frames let go, its buffer's
    // last lines), and restart() brings it back to how it was made for
    // `player` and the speaker `uid`, saying what making it says, the room
    // of its frame map, buffer and windows kept.
    void retire();
    void restart(AudioPullPlayer* player, uint32_t uid, bool hasVideo);

    // Receive side.
    void onRecvFrames(AVframe& frame);
    void reset(bool hard);
    void checkSetFastAccessStampInfo(uint32_t first, uint32_t last);
    void setAudioExtraInfoWithStamp(uint32_t stamp, const std::string& info);

    // Render side: one pull. `frame` comes with a data buffer whose capacity
    // is in dataSize and a kind word (mediaKind) of 0; a delivered frame has
    // kind 1, its data copied in and its length in dataSize.
    void readOneAudioFrame(bool forcePull, uint32_t playDelayMs, bool& acceleratePlay, double accelerateMs,
                           AVframe& frame);

    // Play-module side.
    void updateAccelerateMode();
    uint32_t getAccelerateDuration();
    void onNotifyAutoLowlateEvent(bool toLowLatency);
    void updateEnableFastPlayHighQualityMode(bool on);
    void switchToHasVideoMode(uint32_t appId, uint64_t videoStreamId, uint32_t minBuffer, bool fastPlayHQ);
    void switchToNoVideoMode();
    void resetAvSyncStatus();
    // The speaker's receiver went: the video stream his audio was synchronised
    // with stops waiting for it.
    void onDeleteAudioReceiver();
    bool isAudioEnableFPHQMode(uint64_t videoStreamId);
    uint32_t getRenderDelta(uint32_t now);
    void resetAudioRenderDelta(uint32_t stamp);
    void printAvSyncInfo(uint32_t tickCount);

    AudioJitterBufferPull* getJitterBuffer() { return m_jitter.get(); }
    uint32_t getAudioSpeaker() const { return m_uid; }
    uint32_t getSyncVideoAppid() const { return m_syncAppId; }
    uint64_t getSyncVideoStreamId() const { return m_syncStreamId; }
    uint32_t getMaxPlayPacketId() const { return m_maxPlayPacketId.load(); }
    uint32_t getLateOutBufferIntervalValue() const { return m_lateOutInterval; }
    size_t rawFrameCount();
    int32_t undiscardedCount();
    size_t extraInfoCount();
    // Counters since the last play-state report.
    uint32_t netLossCount() const { return m_netLoss; }
    // The loss check of each played frame: ids skipped since the last one
    // are net losses unless they were discarded here.
    void statAudioFrameDiscardLoss(uint32_t frameId);
    // Discarded ids the loss check has found between played ids, in all.
    uint64_t lossLookups() const { return m_lossLookups; }
    uint32_t activeDiscards() const { return m_activeDiscards; }
    uint32_t inactiveDiscards() const { return m_inactiveDiscards; }
    bool isAccelerating();

    // IJitterBufferDelegate.
    uint32_t getDefaultHardDecodeInterval() override { return 0; }
    uint32_t getFrameRate() const override { return 0; }
    uint32_t getRealFrameRate() const override { return 0; }
    uint64_t getStreamId() const override { return 0; }
    uint32_t getPendingListCount() override { return 0; }
    void clearOutdateFrame(uint32_t frameId) override;
    void deleteRawFrames(const std::set<uint32_t>& frameIds) override;
    void updateLateOutBufferInterval(uint32_t ms) override;
    uint32_t getContdPlayEmptyTime(uint32_t now) override;
    uint32_t getPlayBufferTime() override;
    uint32_t getBufferPlayTime() override;
    uint32_t getMaxPlayBufferTime() override { return 0; }
    uint32_t getReadyPlayInJitterBuffer(uint32_t now, uint32_t playBufferMs, uint32_t& target) override;
    uint32_t getFrameDuration() override { return m_frameDuration.load(); }
    uint32_t setAudioAccelerate(uint32_t now, bool on, bool add, int32_t ms) override;
    void getDiscardFrameIds(uint32_t uid, std::set<uint32_t>& out) override;
    void changeFastAccessDecodeDeltaInLive(uint32_t uid, uint32_t delta) override;

private:
    void addRawFrameList(AVframe& frame, uint32_t now);
    void innerReadAudioFrame(uint32_t now, bool forcePull, uint32_t playDelayMs);
    // True when a frame went into the output list; moved counts the raw
    // frames taken out of the map, handed out or not.
    bool readRawFrames(uint32_t now, const FrameBufferInfo& info, bool critical, uint32_t& consumed, uint32_t& moved);
    bool moveRawFrames(uint32_t now, const FrameBufferInfo& info, bool critical, uint32_t& consumed, uint32_t& moved);
    void onPlayNewAudioFrame(uint32_t now, bool critical, AVframe& frame, bool skip);
    void recordAudioVadState(uint32_t id, uint32_t captureStamp, uint8_t ssrc);
    void showAudioPlayState(uint32_t now);
    void checkStopAccelerate(uint32_t now, bool& accelerate, double engineTotal);
    void postExtraInfo(uint32_t stamp);

    // Discards and loss accounting.
    void checkNormalDiscard(uint32_t now);
    void checkAccelerateLowlateMode(uint32_t now);
    void checkLowlateDiscard(uint32_t now);
    void checkDiscardInactiveFrames(uint32_t targetMediaJitter);
    void checkDiscardActiveFrames(uint32_t now);
    // The single discard steps, under the frame lock.
    void normalDiscardInterval(uint32_t overPlay);
    void discardActiveInterval(uint32_t overPlay);
    void discardActiveBatch(uint32_t overPlay);
    void cutdownAudioFrames();
    uint32_t getRedudantBuffer();
    uint32_t getLowlateOverPlay(uint32_t& target);
    void onDiscardFrame(AVframe& frame);
    void addDiscardStatics(bool voiceActive);
    uint32_t rawDuration() const {
        int32_t n = m_undiscarded.load();
        return m_frameDuration.load() * static_cast<uint32_t>(n > 0 ? n : 0);
    }

    AudioPullPlayer* m_player;
    std::recursive_mutex m_frameMutex;
    // The frames waiting for their turn take their nodes from a pool of the
    // handle (used under m_frameMutex, as the map is): a node made and freed
    // on the heap for every frame received was one allocation a frame.
    std::pmr::unsynchronized_pool_resource m_framePool;
    std::pmr::map<uint32_t, AVframe> m_rawFrames{&m_framePool};
    std::atomic<int32_t> m_undiscarded{0};
    std::unique_ptr<AudioJitterBufferPull> m_jitter;
    uint32_t m_uid;
    std::atomic<uint32_t> m_frameDuration{20};
    uint32_t m_lastReportTime = 0;
    std::atomic<uint32_t> m_maxPlayFrameId{0};
    // Frame ids and capture stamps far from the speaker's: one such frame
    // is a stray and goes; several agreeing ones are his numbering starting
    // anew, and playing starts over from them. Ten seconds of 20 ms frames
    // and of capture clock; on the transport thread.
    NumberingRestartCheck m_numbering{500, 10000, 4};
    std::atomic<uint32_t> m_maxPlayPacketId{0};
    std::atomic<uint8_t> m_maxPlaySsrc{0};
    bool m_maxPlayChanged = false;
    // The newest frame played, as the buffer's last pending frame once the
    // frame lock is released.
    FrameBufferInfo m_maxPlayPending;
    std::atomic<uint32_t> m_emptyStart{0};
    std::atomic<uint32_t> m_recvFrames{0}, m_playedFrames{0}, m_criticalPlayed{0}, m_criticalFailed{0};
    std::atomic<uint32_t> m_netLoss{0}, m_activeDiscards{0}, m_inactiveDiscards{0};
    std::atomic<uint32_t> m_playBufferMs{0}, m_playBufferTime{0};
    std::atomic<uint32_t> m_renderDelta{0};
    std::atomic<uint64_t> m_syncStreamId{0};
    std::atomic<uint32_t> m_syncAppId{0};
    std::atomic<bool> m_hasVideo;
    bool m_accelerating = false;
    bool m_accelerateMode = false;
    uint32_t m_accelerateStart = 0, m_lastLowlateAccCheck = 0, m_lastExtJitterUpdate = 0, m_lastDurationQuery = 0;
    std::atomic<uint32_t> m_lastRenderTime{0}, m_renderResetStamp{0};
    std::atomic<bool> m_vadOpen{false};
    bool m_firstPullLatePending = true;
    std::atomic<bool> m_fastStampsSent{false};
    uint32_t m_vadChangeStamp = 0, m_vadLastId = 0;
    uint8_t m_vadLastSsrc = 0;
    bool m_vadSeen = false;
    uint32_t m_lossLastId = 0, m_lastIntervalDiscardId = 0, m_discardInterval = 0;
    std::atomic<uint64_t> m_lossLookups{0};
    bool m_intervalDiscarded = false;
    uint32_t m_lastPullTime = 0, m_firstNormalFrameId = 0;
    std::atomic<uint32_t> m_lateOutInterval{0};
    int32_t m_accelerateTask = 0;
    double m_lastEngineTotal = 0, m_accelerateDone = 0;
    // Pull intervals: 0..9 ms singly, then 10-ms buckets; the usual ones in
    // the array (nothing allocated on the render path), the rare long gaps
    // of a stalled render side by their bucket in the map.
    static constexpr size_t kHistogramBuckets = 64;
    uint32_t m_pullHistogram[kHistogramBuckets] = {};
    std::map<uint32_t, uint32_t> m_longPullGaps;
    AVframe m_output[kOutputSlots];
    uint32_t m_outputCount = 0, m_readIndex = 0;
    std::map<uint32_t, bool> m_discardedIds;
    std::recursive_mutex m_extraMutex;
    std::map<uint32_t, std::string> m_extraInfo;
    std::atomic<uint32_t> m_lastPullStamp{0};
    // Retired and not made again: dropped later, it says nothing more.
    bool m_retired = false;
};

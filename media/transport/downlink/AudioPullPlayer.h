#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <shared_mutex>
#include <string>

#include "media/transport/common/utils/AVframe.h"
#include "media/transport/downlink/AudioPullRecvHandle.h"

class IAudioPlayModuleParent;

// One pull handle per remote speaker: the receivers push frames in, the
// render side pulls one frame per speaker every 10 ms. A handle is pinned
// by a reference while it is used outside the lock, so a speaker removed
// during a pull is destroyed when the pull lets go.
class AudioPullPlayer {
public:
    explicit AudioPullPlayer(IAudioPlayModuleParent* parent) : m_parent(parent) {}
    virtual ~AudioPullPlayer();
    AudioPullPlayer(const AudioPullPlayer&) = delete;
    AudioPullPlayer& operator=(const AudioPullPlayer&) = delete;

    virtual void createAudioPullRecvHandle(uint32_t uid);
    virtual void deleteAudioPullRecvHandle(uint32_t uid);
    virtual bool getAudioEnableFPHQMode(uint32_t uid, uint64_t videoStreamId);
    virtual void resetAudioSpeaker(uint32_t uid);
    virtual void checkSetFastAccessStampInfo(uint32_t uid, uint32_t first, uint32_t last);
    virtual void onRecvFrames(uint32_t uid, std::deque<AVframe>& frames);
    virtual void onDeleteAudioReceiver(uint32_t uid);
    virtual uint32_t getMaxPlayPacketId(uint32_t uid);

    void deleteAllAudioPlayList();
    void PullOneAudioFrame(uint32_t uid, bool forcePull, uint32_t playDelayMs, bool& acceleratePlay,
                           double accelerateMs, AVframe& frame);
    comptr<AudioPullRecvHandle> getRecvHandler(uint32_t uid);
    comptr<AudioPullRecvHandle> getOneRecvHandler();
    comptr<AudioPullRecvHandle> getSyncAudioRecvHandler(uint64_t videoStreamId);
    bool isINLiveRecvHandler(uint32_t uid);
    bool hasSyncVideo(uint32_t uid);
    uint32_t getRenderDelta(uint32_t uid, uint32_t now);
    void setAudioExtraInfoWithStamp(uint32_t stamp, uint32_t uid, const std::string& info);
    void setSpeakerRtt(uint32_t uid, uint32_t rtt);
    void updateAudioSyncTargetJitter(uint32_t value, uint32_t uid, uint32_t target);
    void resetAllSpeakersList(bool hard);
    void onNotifyAutoLowlateEvent(bool toLowLatency);
    void updateFastPlayHQMode(bool on);
    void notifyAccelerateModeChanged();
    void setViewerRtt(uint32_t rtt);
    void setPacketLossStatus(bool flag, uint32_t value);
    void onTimeout(uint32_t tickCount);
    void onMuteAudio(bool mute, bool byApp);
    size_t speakerCount();
    // Whether the handle map is held for writing at this moment; never waits.
    bool isMapHeldForWriting() const;
    IAudioPlayModuleParent* parent() { return m_parent; }

private:
    template <class F>
    void forEach(F f);

    mutable std::shared_mutex m_lock;
    IAudioPlayModuleParent* m_parent;
    std::map<uint32_t, comptr<AudioPullRecvHandle>> m_handles;
};

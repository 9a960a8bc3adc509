#include "media/engine/audio/LiveEngineAudioFilePlayer.h"

#include "media/engine/audio/LiveEngineAudioFilePlayerFactory.h"
#include "media/engine/base/LiveEngineUtils.h"

ILiveEngineAudioFilePlayer* makeLiveEngineAudioFilePlayer(void* context,
                                                          ILiveEngineAudioFilePlayer::StateCallback state,
                                                          ILiveEngineAudioFilePlayer::VolumeCallback volume) {
    return new LiveEngineAudioFilePlayer(IAudioFilePlayer::Create(), context, state, volume);
}

LiveEngineAudioFilePlayer::LiveEngineAudioFilePlayer(IAudioFilePlayer* player, void* context,
                                                     StateCallback stateCallback, VolumeCallback volumeCallback)
    : m_pPlayer(player), m_context(context), m_stateCallback(stateCallback), m_volumeCallback(volumeCallback) {
    m_pPlayer->SetPlayerNotify(this);
}

LiveEngineAudioFilePlayer::~LiveEngineAudioFilePlayer() {
    m_pPlayer->Destroy();
    m_context = nullptr;
    m_stateCallback = nullptr;
    m_pPlayer = nullptr;
}

bool LiveEngineAudioFilePlayer::open(const char* path) { return m_pPlayer->Open(path) == 0; }

void LiveEngineAudioFilePlayer::enablePublish(bool on) {
    m_pPlayer->SetFeedBackToMicMode(on ? kAudioSourceMix : kAudioSourceOff);
}

void LiveEngineAudioFilePlayer::enableVolumeNotify(bool on, int32_t intervalMs) {
    m_volumeInterval = intervalMs;
    if (!on) {
        m_volumeInterval = 0;
        m_lastVolumeTick = 0;
    }
    m_pPlayer->EnableVolumeNotify(on);
}

int32_t LiveEngineAudioFilePlayer::setLooping(int32_t count) {
    if (count < -1) return -1;
    if (count == 0) {
        m_pPlayer->EnableLoopPlay(false, 0);
    } else {
        m_pPlayer->EnableLoopPlay(true, count);
    }
    return 0;
}

void LiveEngineAudioFilePlayer::state(int32_t event, int32_t value) {
    if (m_context && m_stateCallback) m_stateCallback(m_context, event, value);
}

void LiveEngineAudioFilePlayer::OnAudioPlayVolume(uint32_t volume, uint32_t currentMs, uint32_t totalMs) {
    if (!m_context || !m_volumeCallback) return;
    const uint32_t now = static_cast<uint32_t>(LiveEngineUtils::getTickCount());
    const uint32_t last = m_lastVolumeTick;
    if (last == 0 || LiveEngineUtils::isBiggerUint32(now, last + static_cast<uint32_t>(m_volumeInterval.load()))) {
        m_volumeCallback(m_context, volume, currentMs, totalMs);
        m_lastVolumeTick = now;
    }
}

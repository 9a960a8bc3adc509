#pragma once

#include <atomic>
#include <cstdint>

#include "media/transport/extend/handle/AudioGlobalStatics.h"

class AudioDLStaticsImp;

// Why a speaker is not heard or sounds bad, on request: a kind armed once
// (0 no audio, 1 bad audio, 2 noise or echo) runs at the next close of the
// speaker's twenty-second window, posts its finding to the media engine
// (reason, upload, download and link results), logs it and disarms. An
// instance without a speaker judges the no-audio case from local state
// alone.
class AudioDiagnose : public AudioDiagnosis {
public:
    explicit AudioDiagnose(AudioDLStaticsImp* source) : m_source(source) {}
    ~AudioDiagnose() override = default;

    // May come from any thread; a kind armed twice keeps the second.
    void onAudioDiagnose(int32_t kind) override;
    int32_t armedKind() const { return m_kind.load(); }
    void doAudioDiagnose(uint32_t duration, uint32_t now) override;

    uint32_t noAudioAnalyze(uint32_t duration);
    uint32_t noAudioAnalyzeXnoRecv();
    uint32_t badAudioAnalyze(uint32_t duration, uint32_t now);
    static uint32_t uploadAnalyze();
    uint32_t dnloadAnalyze();
    static uint32_t audioLinkAnalyze(uint32_t now);
    // The TCP or the UDP link of the audio proxy was down for more than
    // 2999 ms in total.
    static bool isAudioLinkDisconnect();
    bool isNoAudioAsNetloss();
    static bool isAudioBadAsNetloss(uint32_t badRate, uint32_t frameLoss, uint32_t upLoss, uint32_t dnLoss);

private:
    AudioDLStaticsImp* m_source;  // not owned; null for the play module's instance
    std::atomic<int32_t> m_kind{-1};
};

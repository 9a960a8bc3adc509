#pragma once

#include <cstdint>
#include <memory>

#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/statistics/AudioP2pPingImp.h"

class AudioDLLossAnalyzerImp;
class AudioULLossAnalyzerImp;

// The owner of the audio statistics: brings up the speaker registry, the
// global audio statistics and the first-audio statistics (process
// singletons) and owns the P2P ping and the two loss analysers. Ticked once
// a second by the audio play side, reset when audio play stops (the uplink
// analyser's windows run on across stops).
class AudioStaticsImp : public AudioStatics {
public:
    using RegistryFactory = AudioDLStaticsMgr* (*)();
    using GlobalFactory = AudioGlobalStatics* (*)();
    using FirstAudioFactory = FirstAudioStatics* (*)();
    // The singletons' real classes plug in here; the do-nothing ones serve
    // until then.
    static void setFactories(RegistryFactory registry, GlobalFactory global, FirstAudioFactory firstAudio);
    static AudioStatics* make() { return new AudioStaticsImp(); }

    AudioStaticsImp();
    ~AudioStaticsImp() override;

    void onTimeout(uint32_t tick, uint32_t now) override;
    void resetAudioStatics() override;

    AudioP2pPing* getAudioP2pPing() override;
    AudioULLossAnalyzer* getAudioULLossAnalyzer() override;
    AudioDLLossAnalyzer* getAudioDLLossAnalyzer() override;
    AudioP2pPingImp* p2pPing() { return m_p2pPing.get(); }
    AudioULLossAnalyzerImp* ulLossAnalyzer() { return m_ulLossAnalyzer.get(); }
    AudioDLLossAnalyzerImp* dlLossAnalyzer() { return m_dlLossAnalyzer.get(); }

private:
    // The ping names the stream the publish side publishes; a relayed ping's
    // first hop goes to the engine's play delegate and its total to the
    // speaker's statistics.
    struct PingSink : IAudioP2pPingSink {
        uint64_t getAudioStreamId() override;
        void setSpeakerRtt(uint32_t uid, uint32_t rtt) override;
        void addTotalAudioRttValue(uint32_t uid, uint32_t total) override;
    };

    PingSink m_pingSink;
    std::unique_ptr<AudioP2pPingImp> m_p2pPing;
    std::unique_ptr<AudioULLossAnalyzerImp> m_ulLossAnalyzer;
    std::unique_ptr<AudioDLLossAnalyzerImp> m_dlLossAnalyzer;
};

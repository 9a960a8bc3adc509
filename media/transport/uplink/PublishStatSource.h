#pragma once

#include "media/transport/statistics/StatPublishSource.h"

class AudioPublishModule;

// The audio publisher as the statistics read it: settings, state and the
// publication of the audio publish module. The uplink root installs one for
// its lifetime.
class PublishStatSource : public IStatPublishSource {
public:
    explicit PublishStatSource(AudioPublishModule* audio);
    ~PublishStatSource() override;
    PublishStatSource(const PublishStatSource&) = delete;
    PublishStatSource& operator=(const PublishStatSource&) = delete;

    bool isPublishingAudio() override;
    uint64_t getAudioStreamId() override;
    uint32_t getAudioUploadFrameDuration() override;
    void regetBigDataCycleStaticsTime(uint32_t& start, uint32_t& end) override;
    bool isEnableAudioPacketCheckSum() override;
    uint32_t getAudioCodeoType() override;
    uint32_t getAudioFramesPerPacket() override;
    bool isRsFecEnable() override;
    bool isCanSpeak() override;
    void getAudioPublication(AudioPublication& out) override;
    void getLastAudioPublication(AudioPublication& out) override;

private:
    AudioPublishModule* m_audio;
};

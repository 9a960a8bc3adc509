#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the audio upload report reads of the audio publisher. The publish
// module installs itself; without it every value is 0, false or empty and
// the report is still built.
class IStatPublishSource {
public:
    // One publication: the stream, its name and its groups' names in the
    // order of their keys.
    struct AudioPublication {
        uint64_t streamId = 0;
        std::string streamName;
        std::vector<std::string> groupNames;
    };
    virtual ~IStatPublishSource() = default;
    virtual bool isPublishingAudio() { return false; }
    // The stream the audio publisher publishes into, 0 when none.
    virtual uint64_t getAudioStreamId() { return 0; }
    virtual uint32_t getAudioUploadFrameDuration() { return 0; }
    // Start and end of the publisher's big-data cycle.
    virtual void regetBigDataCycleStaticsTime(uint32_t& start, uint32_t& end) { start = end = 0; }
    virtual bool isEnableAudioPacketCheckSum() { return false; }
    virtual uint32_t getAudioCodeoType() { return 0; }
    virtual uint32_t getAudioFramesPerPacket() { return 0; }
    virtual bool isRsFecEnable() { return false; }
    virtual bool isCanSpeak() { return false; }
    // The running publication, and the last one once publishing stopped.
    virtual void getAudioPublication(AudioPublication& out) { out = AudioPublication(); }
    virtual void getLastAudioPublication(AudioPublication& out) { out = AudioPublication(); }

    static void set(IStatPublishSource* source);
    static IStatPublishSource* get();
};

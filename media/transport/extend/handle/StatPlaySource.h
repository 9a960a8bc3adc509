#pragma once

#include <cstdint>
#include <string>

// What the statistics read of the play module: the streams the reports
// name and a few figures of the audio receive side. The play module
// installs itself; without it every stream is reported with id 0 and empty
// names and the figures are 0.
class IStatPlaySource {
public:
    struct VideoStream {
        uint64_t id = 0;
        std::string streamKey;
        std::string groupKey;
        uint32_t fromWhere = 0;
        // The fast-access receive interval of the stream's jitter buffer.
        uint32_t recvFastAccessInterv = 0;
    };
    virtual ~IStatPlaySource() = default;
    virtual uint64_t getAudioStreamId(uint32_t uid) = 0;
    virtual std::string getAudioStreamKey(uint64_t id) = 0;
    virtual std::string getAudioGroupKey(uint64_t id) = 0;
    // The current audio stream, false when none.
    virtual bool getOneAudioStream(uint64_t& id) = 0;
    virtual bool getVideoStream(uint64_t id, VideoStream& out) = 0;
    virtual bool getOneVideoStream(VideoStream& out) = 0;
    // The fast-access receive interval of the current audio stream, 0 when
    // none.
    virtual uint32_t getOneAudioRecvFastAccessInterv() { return 0; }
    virtual bool hasVideoSpeaker() { return false; }
    // The receive side checks audio packets with a checksum.
    virtual bool isEnableAudioPacketCheckSum() { return false; }
    // A speaker's audio as the per-speaker reports read it: whether his
    // video is played in sync with it, whether his voice is ignored, the
    // accelerated playout of his audio since the last read (ms, read and
    // zeroed); and the audio downlink's resend timeout.
    virtual bool hasSyncVideo(uint32_t /*uid*/) { return false; }
    virtual bool isIgnoreSpeakerVoice(uint32_t /*uid*/) { return false; }
    virtual uint32_t getAudioAccelerateDuration(uint32_t /*uid*/) { return 0; }
    virtual uint32_t getAudioDownlinkRTO() { return 0; }

    static void set(IStatPlaySource* source);
    static IStatPlaySource* get();
};

#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

struct QAudioUploadData;
class AudioRawPacket;
class AudioUploader;

// Turns encoded frames into packets of a fixed number of frames: numbers
// them (+2 per packet, +1000 on a codec or frames-per-packet change), marks
// silent packets as mute (one in 51 of a long mute run goes out in full)
// and, with voice-activity suppression on, drops silence after 5 unvoiced
// packets (for at most 5 s at a time).
class AudioUploadPreparer {
public:
    explicit AudioUploadPreparer(AudioUploader* owner);
    virtual ~AudioUploadPreparer();
    AudioUploadPreparer(const AudioUploadPreparer&) = delete;
    AudioUploadPreparer& operator=(const AudioUploadPreparer&) = delete;

    // True when the previous frame had been suppressed; out gets the packet
    // this frame completed, if any. The frame's buffer is taken over.
    bool prepare(QAudioUploadData* frame, std::list<AudioRawPacket*>& out);
    uint8_t getNumOfFramesPerPacket(uint32_t codec, uint32_t bitRate) const;
    void clearPreparer();
    void checkEnableSendMute();
    void enableVad(bool on);
    void setFramesPerPkt(uint8_t lowQualityFrames, uint8_t normalFrames, uint8_t transferMode);
    void resetAudioUploadPreparer();

    static bool isLowQualityVoice(uint32_t codec, uint32_t bitRate) {
        return codec == 2 || (codec == 52 && bitRate < 20000);
    }
    uint32_t getFrameDuration() const { return m_frameDuration; }
    uint8_t getFramesPerPacket() const { return m_framesPerPacket; }
    uint32_t getAudioCodeoType() const { return m_codecType; }
    bool isEnableMute() const { return m_enableMute != 0; }
    bool isEnableVad() const { return m_enableVad != 0; }
    uint32_t getPacketSeq() const { return m_packetSeq; }
    uint32_t getFrameSeq() const { return m_frameSeq; }
    uint8_t getFrameTransMode() const { return m_frameTransMode; }

private:
    static uint32_t durationOf(uint32_t codec);

    std::recursive_mutex m_mutex;
    AudioUploader* m_owner;
    AudioRawPacket* m_packet = nullptr;
    uint8_t m_muteRunArmed = 1;
    // Set by configuration calls (transport thread), read by prepare and by
    // the FEC queue: single words, atomic.
    std::atomic<uint8_t> m_enableMute{0};
    std::atomic<uint8_t> m_enableVad{0};
    uint8_t m_suppressed = 0;
    std::atomic<uint32_t> m_codecType{0};
    uint32_t m_talkSpurt = 1;
    std::atomic<uint8_t> m_frameTransMode{0};
    std::atomic<uint8_t> m_framesNormal{1};
    std::atomic<uint8_t> m_framesLowQuality{2};
    std::atomic<uint8_t> m_framesPerPacket{2};
    std::atomic<uint32_t> m_bitRate{16000};
    std::atomic<uint32_t> m_frameDuration{20};
    uint32_t m_packetSeq = 2;
    uint32_t m_frameSeq = 1;
    uint32_t m_muteCount = 50;
    uint32_t m_unkeyedPackets = 0;
    uint32_t m_lastCaptureStamp = 0;
};

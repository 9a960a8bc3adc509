#pragma once

#include <atomic>
#include <cstdint>
#include <map>

class AudioPublishModule;

// Tells the channel that this user speaks: counts the audio packets the
// uploader sends and, 10 s after a run starts, decides once whether it was
// speech (more than 70 packets) and, with the server's permission to speak,
// broadcasts a speaking notice through the access point. Also supplies the
// speaking values of the periodic user message. Plain fields: packets come
// on the media task thread, the decision on the 1-s tick.
class SpeakingChecker {
public:
    explicit SpeakingChecker(AudioPublishModule* owner);
    virtual ~SpeakingChecker() = default;

    void checkSpeaking(uint32_t subSid, uint32_t seq, uint32_t now);
    void checkIamSpeaking(uint32_t now);
    void sendIamSpeaking(uint32_t now);
    void getUserMsgData(std::map<uint16_t, uint32_t>& values);
    void onCanSpeak(bool on);
    bool isCanSpeak() const { return m_canSpeak != 0; }
    void resetSpeakingChecker();

    uint32_t getVoicePacketNum() const { return m_voicePacketNum; }
    bool isArmed() const { return m_armed != 0; }

private:
    // Packets are counted on the media task thread, decided on the 1-s tick
    // and reported with the user message: single words, atomic.
    AudioPublishModule* m_owner;
    std::atomic<uint8_t> m_canSpeak{0};
    std::atomic<uint8_t> m_armed{0};
    std::atomic<uint32_t> m_runStart{0};
    std::atomic<uint32_t> m_voicePacketNum{0};
    std::atomic<uint32_t> m_reportCount{0};
    std::atomic<uint32_t> m_lastSubSid{0};
    std::atomic<uint32_t> m_curSeq{0};
};

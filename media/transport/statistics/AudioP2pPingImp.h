#pragma once

#include <atomic>
#include <cstdint>

#include "media/transport/extend/handle/StatModule.h"

// The ping's neighbours: the published audio stream it names, and where a
// relayed ping's figures go (the speaker's own RTT to its proxy to the
// speaker's jitter buffer, the whole speaker-to-listener RTT to the
// speaker's downlink statistics).
class IAudioP2pPingSink {
public:
    virtual ~IAudioP2pPingSink() = default;
    virtual uint64_t getAudioStreamId() = 0;
    virtual void setSpeakerRtt(uint32_t uid, uint32_t rtt) = 0;
    virtual void addTotalAudioRttValue(uint32_t uid, uint32_t total) = 0;
};

// While the client uploads audio it pings every ten seconds with its own
// RTT to the proxy as the first hop (30070, TCP); a ping relayed from
// another speaker is answered (30071) with the last hop replaced by this
// client's RTT to its proxy.
class AudioP2pPingImp : public AudioP2pPing {
public:
    void setSink(IAudioP2pPingSink* sink) { m_sink.store(sink); }

    void checkAudioP2pPing(uint32_t now) override;
    void sendAudioP2pPing();
    void onLiveAudioP2pPing(protocol::media::PLiveAudioP2PPing& ping) override;
    void resetAudioP2pPing();

    uint32_t serial() const { return m_serial.load(); }

private:
    std::atomic<uint32_t> m_serial{0};
    std::atomic<uint32_t> m_lastPingTime{0};
    std::atomic<IAudioP2pPingSink*> m_sink{nullptr};
};

#pragma once

#include <atomic>
#include <cstdint>

class VideoSender;

// FEC type 2: parity runs while the uplink shows trouble (a bad link score,
// or late acknowledgements on a link with enough round trip) and stops when
// it is healthy again; while running, a closed group of n packets gets
// parity for one and a half times the measured loss, at most n.
class SelfDevelopFecSwitcher {
public:
    explicit SelfDevelopFecSwitcher(VideoSender* sender) : m_sender(sender) {}
    void checkFecSwitch();
    uint32_t getFecPacketNum(uint32_t n);
    void reset() { m_running = false; }
    bool isFecRunning() const { return m_running; }

private:
    VideoSender* m_sender;
    std::atomic<bool> m_running{false};
};

#pragma once

#include <atomic>
#include <cstdint>

// The media transport mode (FLV or merged links), the publish mode and the
// channel profile, readable by every module without knowing who set them.
class RuntimeStatus {
public:
    static void create();
    static void release();
    static RuntimeStatus* instance() { return s_instance.load(std::memory_order_acquire); }
    static void setInstance(RuntimeStatus* status) { s_instance.store(status, std::memory_order_release); }

    RuntimeStatus() = default;
    virtual ~RuntimeStatus() = default;

    // False when the stored mode equals the given one; a non-zero mode is
    // stored as 2 (merged links), zero as 0 (FLV).
    bool updateMediaTransMode(uint32_t mode);
    uint32_t getMediaTransMode() const { return m_transMode.load() != 0 ? 2 : 0; }
    bool isMergeLinkMode() const { return m_transMode.load() != 0; }
    bool isFlvMode() const { return m_transMode.load() == 0; }

    void setPublishMode(uint32_t mode);
    uint32_t getPublishMode() const { return m_publishMode.load(); }
    bool isRtmpPublishMode() const { return m_publishMode.load() == 2; }

    void setChannelProfile(uint32_t profile);
    uint32_t getChannelProfile() const { return m_channelProfile.load(); }

private:
    std::atomic<uint32_t> m_transMode{1};
    std::atomic<uint32_t> m_publishMode{0};
    std::atomic<uint32_t> m_channelProfile{0};
    static inline std::atomic<RuntimeStatus*> s_instance{nullptr};
};

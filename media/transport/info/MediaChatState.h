#pragma once

#include <atomic>

// Whether local audio and video are being published and remote audio and
// video arrive, and what follows from it: "chatting" and low-latency video
// decoding. Each flag is one word written whole; readers on other threads
// accept a value that is one pass old.
class MediaChatState {
public:
    static void create();
    static void release();
    static MediaChatState* instance() { return s_instance.load(std::memory_order_acquire); }
    // Tests install their own instance (null clears it).
    static void setInstance(MediaChatState* state) { s_instance.store(state, std::memory_order_release); }

    MediaChatState() = default;
    virtual ~MediaChatState() = default;

    void resetMediaChatState();
    void setMediaUploading(bool isAudio, bool uploading);
    void setMediaDownLive(bool isAudio, bool live);
    void setVideoLowlateDecodeFlag(bool on);

    bool isAudioUploading() const { return m_audioUp.load(); }
    bool isVideoUploading() const { return m_videoUp.load(); }
    bool isAudioDownLive() const { return m_audioDown.load(); }
    bool isVideoDownLive() const { return m_videoDown.load(); }
    bool getVideoLowlateDecodeFlag() const { return m_lowlateDecode.load(); }

    bool isAudioChatting() const { return isAudioUploading() && (isAudioDownLive() || isVideoDownLive()); }
    bool isVideoChatting() const { return isVideoUploading() && (isAudioDownLive() || isVideoDownLive()); }
    bool isNeedLowlateDecode() const { return isVideoDownLive() && (isVideoUploading() || isAudioUploading()); }

private:
    std::atomic<bool> m_audioUp{false};
    std::atomic<bool> m_videoUp{false};
    std::atomic<bool> m_audioDown{false};
    std::atomic<bool> m_videoDown{false};
    std::atomic<bool> m_lowlateDecode{false};
    static inline std::atomic<MediaChatState*> s_instance{nullptr};
};

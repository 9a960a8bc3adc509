#include "media/transport/common/log/Logger.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/RuntimeStatus.h"

namespace {
constexpr const char* kChatTag = "[mediaChat]";
}

void MediaChatState::create() {
    if (instance() == nullptr) setInstance(new MediaChatState());
}

void MediaChatState::release() {
    MediaChatState* s = instance();
    setInstance(nullptr);
    delete s;
}

void MediaChatState::resetMediaChatState() {
    m_audioUp = false;
    m_videoUp = false;
    m_audioDown = false;
    m_videoDown = false;
    m_lowlateDecode = false;
}

void MediaChatState::setMediaUploading(bool isAudio, bool uploading) {
    if (isAudio) {
        bool old = m_audioUp.exchange(uploading);
        Logger::m_instance.logger(2, "%s set audio upload state.(%hhu->%hhu %hhu)", kChatTag, old, uploading,
                                  m_videoUp.load());
    } else {
        bool old = m_videoUp.exchange(uploading);
        Logger::m_instance.logger(2, "%s set video upload state.(%hhu %hhu->%hhu)", kChatTag, m_audioUp.load(), old,
                                  uploading);
    }
}

void MediaChatState::setMediaDownLive(bool isAudio, bool live) {
    if (isAudio) {
        bool old = m_audioDown.exchange(live);
        Logger::m_instance.logger(2, "%s set audio download live.(%hhu->%hhu %hhu)", kChatTag, old, live,
                                  m_videoDown.load());
    } else {
        bool old = m_videoDown.exchange(live);
        Logger::m_instance.logger(2, "%s set video download live.(%hhu %hhu->%hhu)", kChatTag, m_audioDown.load(), old,
                                  live);
    }
}

void MediaChatState::setVideoLowlateDecodeFlag(bool on) {
    bool old = m_lowlateDecode.load();
    if (old == on) return;
    m_lowlateDecode = on;
    Logger::m_instance.logger(2, "%s lowlateDecodeFlag change from:%u to %u", kChatTag, static_cast<unsigned>(old),
                              static_cast<unsigned>(on));
}

void RuntimeStatus::create() {
    if (instance() == nullptr) setInstance(new RuntimeStatus());
}

void RuntimeStatus::release() {
    RuntimeStatus* s = instance();
    setInstance(nullptr);
    delete s;
}

bool RuntimeStatus::updateMediaTransMode(uint32_t mode) {
    uint32_t old = m_transMode.load();
    if (old == mode) return false;
    uint32_t stored = mode != 0 ? 2 : 0;
    Logger::m_instance.logger(2, "%s update media trans mode from %u to %u", "[transModeSwitch]", old, stored);
    m_transMode = stored;
    return true;
}

void RuntimeStatus::setPublishMode(uint32_t mode) {
    uint32_t old = m_publishMode.load();
    if (old == mode) return;
    Logger::m_instance.logger(2, "%s update publish mode from %u to %u", "[config]", old, mode);
    m_publishMode = mode;
}

void RuntimeStatus::setChannelProfile(uint32_t profile) {
    uint32_t old = m_channelProfile.load();
    if (old == profile) return;
    Logger::m_instance.logger(2, "update channel profile %u => %u.", old, profile);
    m_channelProfile = profile;
}

#pragma once

#include <cstdint>
#include <string>

#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/sync/IAudioStreamHandler.h"

// The receive side as the statistics read it: the running engine's play
// module at the moment of use. Without an engine (or before it made its
// play module) there is none, and every stream is reported with id 0 and
// empty names.
namespace stat_play {

inline PlayModule* playModule() {
    ITransEngineExtend* e = ITransEngineExtend::instance();
    return e != nullptr ? e->playDelegate() : nullptr;
}

inline std::string audioStreamKey(PlayModule& play, uint64_t id) {
    std::string key;
    play.getAudioStreamKey(id, key);
    return key;
}

inline std::string audioGroupKey(PlayModule& play, uint64_t id) {
    std::string key;
    play.getAudioGroupKey(id, key);
    return key;
}

// One played speaker's audio, held for the read and given back after it.
class OneAudioStream {
public:
    explicit OneAudioStream(PlayModule* play) : m_h(play != nullptr ? play->getOneAudioStream() : nullptr) {}
    ~OneAudioStream() {
        if (m_h != nullptr) m_h->release();
    }
    OneAudioStream(const OneAudioStream&) = delete;
    OneAudioStream& operator=(const OneAudioStream&) = delete;
    IAudioStreamHandler* operator->() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    IAudioStreamHandler* m_h;
};

}  // namespace stat_play

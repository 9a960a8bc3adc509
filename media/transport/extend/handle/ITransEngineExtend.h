#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "media/transport/config/VideoConfigPeers.h"
#include "media/transport/extend/handle/PlayModule.h"

class PublishModule;
class StatusHandler;

// The transport engine's face given to its handlers, through which they
// reach the play module, the publish module and the status handler at the
// moment of use, and control the worker intervals and the one-second tick.
// The running engine is also reachable as instance(), and is the downlink
// the video configuration reads (over the play module of the moment).
class ITransEngineExtend : public IVideoConfigDownlink {
public:
    static ITransEngineExtend* instance() { return s_instance.load(std::memory_order_acquire); }
    static void setInstance(ITransEngineExtend* e) {
        s_instance.store(e, std::memory_order_release);
        VideoConfigPeers::setDownlink(e);
    }

    ~ITransEngineExtend() override = default;
    virtual PlayModule* playDelegate() = 0;
    virtual PublishModule* publishDelegate() = 0;
    virtual StatusHandler* statusHandler() = 0;
    virtual void slowerThreadsInterval() {}
    virtual void recoverThreadsInterval() {}
    virtual void startTimer() {}
    virtual void stopTimer() {}

    // IVideoConfigDownlink: without a play module, no streams.
    uint32_t getVideoStreamSize() final {
        PlayModule* p = playDelegate();
        return p != nullptr ? p->getVideoStreamSize() : 0;
    }
    bool hasSubscribeStreams() final {
        PlayModule* p = playDelegate();
        return p != nullptr && p->hasSubscribeStreams();
    }
    bool hasSubscribeByApp() final {
        PlayModule* p = playDelegate();
        return p != nullptr && p->hasSubscribeByApp();
    }
    bool isStillInVideoFastAccessStatus() final {
        PlayModule* p = playDelegate();
        return p != nullptr && p->isStillInVideoFastAccessStatus();
    }
    void handlePublisherMetaDataInLive(uint64_t id, uint32_t flag, const std::map<uint16_t, uint32_t>& meta) final {
        if (PlayModule* p = playDelegate()) p->handlePublisherMetaDataInLive(id, flag, meta);
    }

private:
    static inline std::atomic<ITransEngineExtend*> s_instance{nullptr};
};

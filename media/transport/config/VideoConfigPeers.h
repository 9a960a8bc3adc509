#pragma once
// What the video configuration reads of the modules above it: the
// downlink's video streams and the proxy link's channels. Those modules
// watch the configuration, so they lie above it and it includes nothing of
// theirs; they implement these faces instead and put themselves here as
// they become the process's instances (the engine's face to its handlers,
// ITransEngineExtend, over the play module of the moment; the link module).
// With none here the configuration answers as without streams or links.

#include <atomic>
#include <cstdint>
#include <map>

class IVideoConfigDownlink {
public:
    virtual ~IVideoConfigDownlink() = default;
    virtual uint32_t getVideoStreamSize() = 0;
    virtual bool hasSubscribeStreams() = 0;
    virtual bool hasSubscribeByApp() = 0;
    virtual bool isStillInVideoFastAccessStatus() = 0;
    virtual void handlePublisherMetaDataInLive(uint64_t id, uint32_t flag,
                                               const std::map<uint16_t, uint32_t>& meta) = 0;
};

class IVideoConfigLink {
public:
    virtual ~IVideoConfigLink() = default;
    // One channel of the proxy link (0 TCP, 1 UDP) is connected.
    virtual bool isAvpLinkReady(uint32_t channel) = 0;
};

class VideoConfigPeers {
public:
    static IVideoConfigDownlink* downlink() { return s_downlink.load(std::memory_order_acquire); }
    static void setDownlink(IVideoConfigDownlink* d) { s_downlink.store(d, std::memory_order_release); }
    static IVideoConfigLink* link() { return s_link.load(std::memory_order_acquire); }
    static void setLink(IVideoConfigLink* l) { s_link.store(l, std::memory_order_release); }

private:
    static inline std::atomic<IVideoConfigDownlink*> s_downlink{nullptr};
    static inline std::atomic<IVideoConfigLink*> s_link{nullptr};
};

#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "media/transport/config/ConfigHelper.h"
#include "media/transport/extend/handle/LinkStatus.h"

class ITransEngineExtend;

// Turns the link-status events of the links into calls on the publish and
// play modules and the video error checker, and deletes each event.
class LinkStatusHandler {
public:
    using Handler = void (LinkStatusHandler::*)(ILinkStatus*);

    explicit LinkStatusHandler(ITransEngineExtend* engine);
    virtual ~LinkStatusHandler() = default;
    LinkStatusHandler(const LinkStatusHandler&) = delete;
    LinkStatusHandler& operator=(const LinkStatusHandler&) = delete;

    // Takes the event over.
    void handleLinkStatus(ILinkStatus* status);

private:
    void onAvpPintRtt(ILinkStatus* s);
    void onAvpTrySendUdpTest(ILinkStatus* s);
    void onAvpSendMsg(ILinkStatus* s);
    void onSmPingTimout(ILinkStatus* s);

    ITransEngineExtend* m_engine;
    std::map<uint32_t, Handler> m_handlers;
};

// Gives every registered watcher of a configuration kind its share of each
// pushed change: the changed keys it registered for (possibly none).
// Watchers are registered at start-up and not owned.
class ConfigHandler {
public:
    explicit ConfigHandler(ITransEngineExtend* engine) : m_engine(engine) {}

    void registerCfgChangeHandler();
    void addAudioConfigChangeHandler(IAudioConfigChangeHandler* watcher, uint32_t key);
    void addVideoConfigChangeHandler(IVideoConfigChangeHandler* watcher, uint32_t key);
    void addGlobalConfigChangeHandler(IGlobalConfigChangeHandler* watcher, uint32_t key);
    void onAudioConfigChange(const ConfigChangeMap& changes);
    void onVideoConfigChange(const ConfigChangeMap& changes);
    void onGlobalConfigChange(const ConfigChangeMap& changes);
    static void getIntersection(const ConfigChangeMap& changes, const std::set<uint32_t>& keys, ConfigChangeMap& out);

    size_t audioWatchers() const { return m_audio.size(); }

private:
    template <class W>
    static void addWatcher(std::map<W*, std::set<uint32_t>>& table, W* watcher, uint32_t key, const char* tag);

    ITransEngineExtend* m_engine;
    std::map<IAudioConfigChangeHandler*, std::set<uint32_t>> m_audio;
    std::map<IVideoConfigChangeHandler*, std::set<uint32_t>> m_video;
    std::map<IGlobalConfigChangeHandler*, std::set<uint32_t>> m_global;
};

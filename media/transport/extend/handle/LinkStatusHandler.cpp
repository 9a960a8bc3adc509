#include "media/transport/extend/handle/LinkStatusHandler.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/extend/handle/HandlerSupport.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/StatusHandler.h"

LinkStatusHandler::LinkStatusHandler(ITransEngineExtend* engine) : m_engine(engine) {
    m_handlers[1] = &LinkStatusHandler::onAvpPintRtt;
    m_handlers[2] = &LinkStatusHandler::onAvpTrySendUdpTest;
    m_handlers[3] = &LinkStatusHandler::onAvpSendMsg;
    m_handlers[4] = &LinkStatusHandler::onSmPingTimout;
}

void LinkStatusHandler::handleLinkStatus(ILinkStatus* status) {
    auto it = m_handlers.find(status->code);
    if (it != m_handlers.end()) {
        (this->*(it->second))(status);
    } else {
        Logger::m_instance.logger(2, "%s LinkStatusHandler::handle UNKNOWN request [%u]", "[link]", status->code);
    }
    delete status;
}

void LinkStatusHandler::onAvpPintRtt(ILinkStatus* s) {
    auto* e = static_cast<LsAvpPingRtt*>(s);
    VideoErrorChecker* checker = nullptr;
    if (VideoStatics* v = handle_support::videoStatics()) checker = v->getVideoErrorChecker();
    if (e->udp) {
        if (checker != nullptr) checker->checkUdpRtt(e->rtt);
        return;
    }
    if (PublishModule* p = m_engine != nullptr ? m_engine->publishDelegate() : nullptr) p->onTcpPing(e->rtt);
    if (checker != nullptr) checker->checkTcpRtt(e->rtt);
}

void LinkStatusHandler::onAvpTrySendUdpTest(ILinkStatus*) {
    if (PlayModule* p = m_engine != nullptr ? m_engine->playDelegate() : nullptr) p->resetVideoFastAccessHandler();
}

void LinkStatusHandler::onAvpSendMsg(ILinkStatus* s) {
    auto* e = static_cast<LsAvpOnSendMsg*>(s);
    if (PublishModule* p = m_engine != nullptr ? m_engine->publishDelegate() : nullptr)
        p->addSendFlow(e->bytes, e->tick, e->audio);
}

void LinkStatusHandler::onSmPingTimout(ILinkStatus*) {}

template <class W>
void ConfigHandler::addWatcher(std::map<W*, std::set<uint32_t>>& table, W* watcher, uint32_t key, const char* tag) {
    if (watcher == nullptr) return;
    auto it = table.find(watcher);
    if (it != table.end() && it->second.count(key) != 0) {
        Logger::m_instance.logger(3, "%s the watcher already has key %u", tag, key);
        return;
    }
    table[watcher].insert(key);
}

void ConfigHandler::addAudioConfigChangeHandler(IAudioConfigChangeHandler* watcher, uint32_t key) {
    addWatcher(m_audio, watcher, key, "[audioParam]");
}

void ConfigHandler::addVideoConfigChangeHandler(IVideoConfigChangeHandler* watcher, uint32_t key) {
    addWatcher(m_video, watcher, key, "[config]");
}

void ConfigHandler::addGlobalConfigChangeHandler(IGlobalConfigChangeHandler* watcher, uint32_t key) {
    addWatcher(m_global, watcher, key, "[config]");
}

void ConfigHandler::registerCfgChangeHandler() {
    PlayModule* play = m_engine != nullptr ? m_engine->playDelegate() : nullptr;
    PublishModule* publish = m_engine != nullptr ? m_engine->publishDelegate() : nullptr;
    StatusHandler* status = m_engine != nullptr ? m_engine->statusHandler() : nullptr;
    LinkModule* link = LinkModule::instance();
    for (uint32_t k : {2, 3, 4, 8, 9, 10, 11, 13, 16, 20, 21, 24, 36}) addAudioConfigChangeHandler(publish, k);
    for (uint32_t k : {8, 10, 11, 12, 16, 27}) addAudioConfigChangeHandler(play, k);
    addAudioConfigChangeHandler(status, 16);
    for (uint32_t k : {90, 94, 136}) addVideoConfigChangeHandler(play, k);
    for (uint32_t k : {93, 129}) addVideoConfigChangeHandler(link, k);
    for (uint32_t k : {49, 65, 94, 98, 145, 146, 433, 434}) addVideoConfigChangeHandler(publish, k);
    for (uint32_t k : {437, 438, 439, 440, 441}) addGlobalConfigChangeHandler(link, k);
}

void ConfigHandler::getIntersection(const ConfigChangeMap& changes, const std::set<uint32_t>& keys,
                                    ConfigChangeMap& out) {
    auto c = changes.begin();
    auto k = keys.begin();
    while (c != changes.end() && k != keys.end()) {
        if (c->first < *k) {
            ++c;
        } else if (*k < c->first) {
            ++k;
        } else {
            out.emplace_hint(out.end(), c->first, c->second);
            ++c;
            ++k;
        }
    }
}

void ConfigHandler::onAudioConfigChange(const ConfigChangeMap& changes) {
    for (const auto& [watcher, keys] : m_audio) {
        ConfigChangeMap out;
        getIntersection(changes, keys, out);
        watcher->onAudioConfigChange(out);
    }
}

void ConfigHandler::onVideoConfigChange(const ConfigChangeMap& changes) {
    for (const auto& [watcher, keys] : m_video) {
        ConfigChangeMap out;
        getIntersection(changes, keys, out);
        watcher->onVideoConfigChange(out);
    }
}

void ConfigHandler::onGlobalConfigChange(const ConfigChangeMap& changes) {
    for (const auto& [watcher, keys] : m_global) {
        ConfigChangeMap out;
        getIntersection(changes, keys, out);
        watcher->onGlobalConfigChange(out);
    }
}

#include "media/sdk/bridge/ZQNetStateService.h"

#include "media/engine/engine/ILiveEngine.h"
#include "platform/dispatch/DispatchQueue.h"

uint32_t ZQNetStateService::reachabilityStatus2NetState(int64_t status) {
    switch (status) {
        case 0:
            return 2;
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
            return 3;
        case 4:
            return 4;
        case 5:
            return 5;
        default:
            return 127;
    }
}

ZQNetStateService::ZQNetStateService(platform::Reachability::Source source, bool allowLoopback,
                                     std::chrono::milliseconds pollInterval)
    : m_source(std::move(source)), m_allowLoopback(allowLoopback), m_pollInterval(pollInterval) {}

ZQNetStateService::~ZQNetStateService() { stop(); }

void ZQNetStateService::start() {
    // A running monitor goes first: two would report every change twice.
    stop();
    auto monitor = std::make_unique<platform::Reachability>(m_allowLoopback, m_source);
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(m_lock);
        generation = ++m_generation;
    }
    std::weak_ptr<ZQNetStateService> weak = weak_from_this();
    monitor->start(
        [weak, generation](bool reachable) {
            platform::DispatchQueue::main()->async([weak, generation, reachable] {
                if (auto self = weak.lock()) {
                    if (self->isCurrent(generation)) self->onNetStateChanged(reachable);
                }
            });
        },
        m_pollInterval);
    std::lock_guard<std::mutex> g(m_lock);
    m_reachability = std::move(monitor);
}

void ZQNetStateService::stop() {
    std::unique_ptr<platform::Reachability> gone;
    {
        std::lock_guard<std::mutex> g(m_lock);
        gone.swap(m_reachability);
        ++m_generation;
    }
    if (gone) gone->stop();
}

bool ZQNetStateService::isStarted() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_reachability != nullptr;
}

bool ZQNetStateService::isCurrent(uint64_t generation) const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_reachability != nullptr && generation == m_generation;
}

uint32_t ZQNetStateService::getNetState() const {
    return reachabilityStatus2NetState(platform::isNetworkReachable(m_source(), m_allowLoopback) ? 1 : 0);
}

void ZQNetStateService::onNetStateChanged(bool reachable) {
    ++m_reports;
    ILiveEngine::instance()->notifyNetworkState(reachabilityStatus2NetState(reachable ? 1 : 0));
}

#include "media/transport/statistics/VideoDLStaticsMgrImp.h"

#include <mutex>

VideoDLStaticsMgrImp::~VideoDLStaticsMgrImp() { resetVideoDLStaticsMgr(); }

void VideoDLStaticsMgrImp::addStream(uint64_t streamId) {
    std::unique_lock<std::shared_mutex> w(m_lock);
    if (m_streams.count(streamId) == 0)
        m_streams.emplace(streamId, comptr<IVideoDLStatics>(new VideoDLStatics(streamId)));
}

void VideoDLStaticsMgrImp::removeStream(uint64_t streamId) {
    comptr<IVideoDLStatics> gone;  // released after the lock
    std::unique_lock<std::shared_mutex> w(m_lock);
    auto it = m_streams.find(streamId);
    if (it == m_streams.end()) return;
    gone = it->second;
    m_streams.erase(it);
}

comptr<IVideoDLStatics> VideoDLStaticsMgrImp::getDLStatics(uint64_t streamId) {
    std::shared_lock<std::shared_mutex> r(m_lock);
    auto it = m_streams.find(streamId);
    return it != m_streams.end() ? it->second : comptr<IVideoDLStatics>();
}

std::vector<comptr<IVideoDLStatics>> VideoDLStaticsMgrImp::allDLStatics() {
    std::shared_lock<std::shared_mutex> r(m_lock);
    std::vector<comptr<IVideoDLStatics>> out;
    out.reserve(m_streams.size());
    for (const auto& [id, s] : m_streams) out.push_back(s);
    return out;
}

// The records' one-second step runs under the write lock: no stream comes
// or goes in the middle of a tick.
void VideoDLStaticsMgrImp::onTimeout(uint32_t secs, uint32_t now) {
    std::unique_lock<std::shared_mutex> w(m_lock);
    for (auto& [id, s] : m_streams) s->onTimeout(secs, now);
}

void VideoDLStaticsMgrImp::resetVideoDLStaticsMgr() {
    std::map<uint64_t, comptr<IVideoDLStatics>> gone;
    std::unique_lock<std::shared_mutex> w(m_lock);
    gone.swap(m_streams);
}

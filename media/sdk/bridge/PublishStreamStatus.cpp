#include "media/sdk/bridge/PublishStreamStatus.h"

#include "media/engine/base/MediaMutex.h"

namespace {
MediaMutex& mPublishStreamMapLock() {
    static MediaMutex lock;
    return lock;
}
std::map<std::string, uint32_t>& mPublishStreamAndStatusMap() {
    static std::map<std::string, uint32_t> map;
    return map;
}
}  // namespace

void PublishStreamStatus::add(const std::string& url) {
    MutexStackLock lock(mPublishStreamMapLock());
    // One url may be a source url and a task's output url at once: it has
    // one push status, which registering it in the second place keeps.
    mPublishStreamAndStatusMap().emplace(url, kNoStatus);
}

void PublishStreamStatus::remove(const std::string& url) {
    MutexStackLock lock(mPublishStreamMapLock());
    mPublishStreamAndStatusMap().erase(url);
}

bool PublishStreamStatus::change(const std::string& url, uint32_t status) {
    MutexStackLock lock(mPublishStreamMapLock());
    auto it = mPublishStreamAndStatusMap().find(url);
    if (it == mPublishStreamAndStatusMap().end() || it->second == status) return false;
    it->second = status;
    return true;
}

void PublishStreamStatus::clear() {
    MutexStackLock lock(mPublishStreamMapLock());
    mPublishStreamAndStatusMap().clear();
}

void PublishStreamStatus::locked(const std::function<void()>& f) {
    MutexStackLock lock(mPublishStreamMapLock());
    f();
}

#include "media/engine/engine/tests/NotificationSink.h"

namespace {
std::mutex g_lock;
std::vector<SeenRecord> g_seen;

template <class T>
std::shared_ptr<ZQNotification> copyAs(ZQNotification* n) {
    return std::make_shared<T>(*static_cast<T*>(n));
}

std::shared_ptr<ZQNotification> copyOf(ZQNotification* n) {
    switch (n->type) {
        case kZQNotifyPublishStatus:
            return copyAs<ZQNotificationPublishStatus>(n);
        case kZQNotifyPlayStatus:
            return copyAs<ZQNotificationPlayStatus>(n);
        case kZQNotifyPublishRunTimeInfo:
            return copyAs<ZQNotificationPublishRunTimeInfo>(n);
        case kZQNotifyStringUidMap:
            return copyAs<ZQNotificationStringUidMap>(n);
        case kZQNotifyStreamInfoStatus:
            return copyAs<ZQNotificationStreamInfoStatus>(n);
        case kZQNotifyPublishChannelStreamInfo:
        case kZQNotifyStreamsNotify:
            return copyAs<ZQNotificationStreamsNotify>(n);
        case kZQNotifyUserJoined:
            return copyAs<ZQNotificationUserJoined>(n);
        case kZQNotifyUserOffline:
            return copyAs<ZQNotificationUserOffline>(n);
        case kZQNotifyRoomStats:
            return copyAs<ZQNotificationRoomStats>(n);
        case kZQNotifyInitiateHttpsRequest:
            return copyAs<ZQNotificationInitiateHttpsRequest>(n);
        case kZQNotifyRTMPStreamsStatus:
            return copyAs<ZQNotificationRTMPStreamsStatus>(n);
        case kZQNotifyNetworkStateChanged:
        case kZQNotifyTransLinkStatus:
        case kZQNotifyServiceLinkStatus:
        case kZQNotifyAppMsgDataFailedStatus:
            return copyAs<ZQNotificationStatus>(n);
        case kZQNotifyBizAuthResult:
            return copyAs<ZQNotificationBizAuthResult>(n);
        case kZQNotifyMixAudioExtraInfo:
            return copyAs<ZQNotificationMixAudioExtraInfo>(n);
        default:
            return nullptr;
    }
}
}  // namespace

void NotificationSink::callback(ZQNotification* n) {
    if (!n) return;
    SeenRecord r{n->type, std::this_thread::get_id(), copyOf(n)};
    std::lock_guard<std::mutex> lock(g_lock);
    g_seen.push_back(std::move(r));
}

std::vector<SeenRecord> NotificationSink::take() {
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<SeenRecord> out;
    out.swap(g_seen);
    return out;
}

std::vector<SeenRecord> NotificationSink::seen() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_seen;
}

size_t NotificationSink::count(uint32_t type) {
    std::lock_guard<std::mutex> lock(g_lock);
    size_t n = 0;
    for (const SeenRecord& r : g_seen) n += r.type == type ? 1 : 0;
    return n;
}

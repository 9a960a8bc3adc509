// The remote side of the video engine implementation: views by stream key,
// render notices, decode-frame observers, statistics and the video
// library's log lines.
#include <cstring>
#include <mutex>
#include <set>

#include "media/engine/base/LiveEngineLogger.h"
#include "media/engine/engine/ILiveEngine.h"
#include "media/sdk/bridge/UidMap.h"
#include "media/sdk/facade/ZQVideoEngineBridge.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/pipeline/ZQVideoLiveSession.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {

constexpr const char* kTag = "rivodu";

std::atomic<int64_t> g_recvFrameCount{0};

// The rendering view takes the host's whole bounds, or 2 x 2 without host.
CGRect frameIn(ZQVideoHostView* host) {
    if (!host) return {{0, 0}, {2, 2}};
    const CGRect b = host->bounds();
    return {{0, 0}, {double(int64_t(b.size.width)), double(int64_t(b.size.height))}};
}

// The hosts that exist now. The engine gets a host as an opaque handle and
// uses it later, from the main queue, when the application may already have
// let the view go (a leave right after a stream started): a handle is used
// only while it is found here, under the lock, and a host's destructor takes
// the lock to leave, so it waits for a placement that is using it.
std::recursive_mutex g_hostsLock;
std::set<const ZQVideoHostView*> g_hosts;

// Runs f with the host of a handle, or with nullptr for no handle and for a
// handle whose host is gone; false when it was gone.
template <typename F>
bool withHost(void* view, F&& f) {
    std::lock_guard<std::recursive_mutex> g(g_hostsLock);
    auto* host = static_cast<ZQVideoHostView*>(view);
    const bool there = !host || g_hosts.count(host) != 0;
    f(there ? host : nullptr);
    return there;
}

// Where each rendering view is placed: the host it was added to.
std::mutex g_superviewLock;
std::map<const ZQVideolibView*, ZQVideoHostView*> g_superviews;

ZQVideoHostView* superviewOf(const std::shared_ptr<ZQVideolibView>& view) {
    std::lock_guard<std::mutex> g(g_superviewLock);
    auto it = g_superviews.find(view.get());
    return it == g_superviews.end() ? nullptr : it->second;
}

void addToHost(const std::shared_ptr<ZQVideolibView>& view, ZQVideoHostView* host) {
    host->addSubview(view);
    std::lock_guard<std::mutex> g(g_superviewLock);
    g_superviews[view.get()] = host;
}

void removeFromSuperview(const std::shared_ptr<ZQVideolibView>& view) {
    std::lock_guard<std::recursive_mutex> live(g_hostsLock);
    ZQVideoHostView* host = nullptr;
    {
        std::lock_guard<std::mutex> g(g_superviewLock);
        auto it = g_superviews.find(view.get());
        if (it == g_superviews.end()) return;
        host = it->second;
        g_superviews.erase(it);
    }
    host->removeSubview(view);
}

}  // namespace

ZQVideoHostView::ZQVideoHostView(CGRect bounds) : m_bounds(bounds) {
    std::lock_guard<std::recursive_mutex> live(g_hostsLock);
    g_hosts.insert(this);
}

ZQVideoHostView::~ZQVideoHostView() {
    std::lock_guard<std::recursive_mutex> live(g_hostsLock);
    g_hosts.erase(this);
    std::lock_guard<std::mutex> g(g_superviewLock);
    for (auto it = g_superviews.begin(); it != g_superviews.end();) {
        if (it->second == this)
            it = g_superviews.erase(it);
        else
            ++it;
    }
}

std::shared_ptr<ZQVideolibDecodeCallback> ZQVideoEngineImp::decodeCallback() const {
    return std::static_pointer_cast<ZQVideolibDecodeCallback>(m_bridge);
}

std::string ZQVideoEngineImp::uidOfStreamId(uint64_t streamId) { return UidMap::getStringUid(streamId >> 32); }

std::shared_ptr<ZQVideolibView> ZQVideoEngineImp::viewForStreamKey(const std::string& key) {
    std::lock_guard<std::mutex> g(m_viewsLock);
    auto it = _streamKeyToView.find(key);
    return it == _streamKeyToView.end() ? nullptr : it->second;
}

size_t ZQVideoEngineImp::viewCount() {
    std::lock_guard<std::mutex> g(m_viewsLock);
    return _streamKeyToView.size();
}

std::shared_ptr<ZQVideolibView> ZQVideoEngineImp::takeView(const std::string& key) {
    std::lock_guard<std::mutex> g(m_viewsLock);
    auto it = _streamKeyToView.find(key);
    if (it == _streamKeyToView.end()) return nullptr;
    auto view = it->second;
    _streamKeyToView.erase(it);
    return view;
}

std::vector<std::pair<std::string, std::shared_ptr<ZQVideolibView>>> ZQVideoEngineImp::viewsSnapshot() {
    std::lock_guard<std::mutex> g(m_viewsLock);
    return {_streamKeyToView.begin(), _streamKeyToView.end()};
}

void ZQVideoEngineImp::tearDownViews() {
    for (auto& [key, view] : viewsSnapshot()) {
        (void)key;
        view->disconnectFromVideoStream();
        removeFromSuperview(view);
    }
    std::lock_guard<std::mutex> g(m_viewsLock);
    _streamKeyToView.clear();
}

// Each main-queue block reaches this object through the bridge, so a block
// that runs after the object has gone does nothing.
int32_t ZQVideoEngineImp::startPlarIvoduStreamWithStreamKey(const std::string& key, void* view, uint32_t scaleMode) {
    std::weak_ptr<Bridge> weak = m_bridge;
    platform::DispatchQueue::main()->async([weak, key, view, scaleMode] {
        auto bridge = weak.lock();
        if (!bridge) return;
        bridge->withOwner([&](ZQVideoEngineImp& self) {
            const bool hostThere = withHost(view, [&](ZQVideoHostView* host) {
                auto videoView = ZQVideolibView::initWithFrame(frameIn(host));
                videoView->setScaleMode(int64_t(scaleMode));
                videoView->setRenderDelegate(bridge);
                std::shared_ptr<ZQVideolibView> replaced;
                {
                    std::lock_guard<std::mutex> g(self.m_viewsLock);
                    auto& slot = self._streamKeyToView[key];
                    replaced = slot;
                    slot = videoView;
                }
                if (replaced && replaced != videoView) {
                    replaced->disconnectFromVideoStream();
                    removeFromSuperview(replaced);
                }
                PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag,
                        "start play video, add ZQVideolibView(%p) to view(%p), mod=%u, streamkey=%s",
                        static_cast<void*>(videoView.get()), view, scaleMode, key.c_str());
                if (host)
                    addToHost(videoView, host);
                else
                    PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "start play video toView nil, streamKey=%s", key.c_str());
                self.SetDicCallBackToView();
            });
            // The application let the view go before the play started: the
            // rendering view is placed nowhere until a view is given again.
            if (!hostThere)
                PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "start play video toView gone, streamKey=%s", key.c_str());
        });
    });
    return 0;
}

bool ZQVideoEngineImp::updatePlarIvoduViewWithStreamKey(const std::string& key, void* view, uint32_t scaleMode) {
    std::weak_ptr<Bridge> weak = m_bridge;
    platform::DispatchQueue::main()->async([weak, key, view, scaleMode] {
        auto bridge = weak.lock();
        if (!bridge) return;
        bridge->withOwner([&](ZQVideoEngineImp& self) {
            auto videoView = self.viewForStreamKey(key);
            if (!videoView) {
                PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag,
                        "updatePlarIvoduViewWithStreamKey not found video view, streamKey=%s", key.c_str());
                return;
            }
            const bool hostThere = withHost(view, [&](ZQVideoHostView* host) {
                if (view && !host) return;  // gone: the view stays where it is
                if (!host) {
                    removeFromSuperview(videoView);
                    PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "update play video toView nil, streamKey=%s", key.c_str());
                    return;
                }
                const CGRect b = host->bounds();
                if (superviewOf(videoView) != host) removeFromSuperview(videoView);
                videoView->setFrame({{0, 0}, b.size});
                videoView->setScaleMode(int64_t(scaleMode));
                if (superviewOf(videoView) != host) addToHost(videoView, host);
            });
            if (!hostThere)
                PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "update play video toView gone, streamKey=%s", key.c_str());
        });
    });
    return true;
}

int32_t ZQVideoEngineImp::stopPlarIvoduStreamWithStreamKey(const std::string& key) {
    std::weak_ptr<Bridge> weak = m_bridge;
    platform::DispatchQueue::main()->async([weak, key] {
        auto bridge = weak.lock();
        if (!bridge) return;
        bridge->withOwner([&](ZQVideoEngineImp& self) {
            auto videoView = self.viewForStreamKey(key);
            // A picture being handed to its observer is handed over before
            // the view goes.
            { std::lock_guard<std::recursive_mutex> g(self._lockAppAndSdk); }
            if (videoView) {
                videoView->disconnectFromVideoStream();
                removeFromSuperview(videoView);
            }
            self.takeView(key);
        });
    });
    return 0;
}

int32_t ZQVideoEngineImp::onVideoStreamArrive(const std::string& key, uint64_t streamId) {
    std::weak_ptr<Bridge> weak = m_bridge;
    platform::DispatchQueue::main()->async([weak, key, streamId] {
        auto bridge = weak.lock();
        if (!bridge) return;
        bridge->withOwner([&](ZQVideoEngineImp& self) {
            auto videoView = self.viewForStreamKey(key);
            if (!videoView) {
                PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "stream arrive, render view not found, streamid=%llu, key=%s",
                        (unsigned long long)streamId, key.c_str());
                return;
            }
            if (videoView->getStreamid() != streamId) videoView->disconnectFromVideoStream();
            videoView->connectToVideoInfo(streamId, 0);
            self.SetDicCallBackToView();
        });
    });
    return 0;
}

int32_t ZQVideoEngineImp::onVideoStreamStop(const std::string& key, uint64_t) {
    std::weak_ptr<Bridge> weak = m_bridge;
    platform::DispatchQueue::main()->async([weak, key] {
        auto bridge = weak.lock();
        if (!bridge) return;
        bridge->withOwner([&](ZQVideoEngineImp& self) {
            auto videoView = self.viewForStreamKey(key);
            if (!videoView) {
                PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "stream stop, render view not found %s", key.c_str());
                return;
            }
            videoView->disconnectFromVideoStream();
        });
    });
    return 0;
}

bool ZQVideoEngineImp::enableAnimation(bool on, double duration) {
    std::weak_ptr<Bridge> weak = m_bridge;
    platform::DispatchQueue::main()->async([weak, on, duration] {
        auto bridge = weak.lock();
        if (!bridge) return;
        bridge->withOwner([&](ZQVideoEngineImp& self) {
            for (auto& [key, view] : self.viewsSnapshot()) view->useAnimation(on, float(duration));
        });
    });
    return true;
}

// ---------------------------------------------------------------------------
// Notices from the library.

void ZQVideoEngineImp::resolutionChangeNotifi(const nlohmann::json& info) {
    if (!info.is_object()) return;
    const uint32_t width = info.value("width", 0u);
    const uint32_t height = info.value("height", 0u);
    const uint64_t streamId = info.value("streamid", uint64_t(0));
    if (ILiveEngine* engine = ILiveEngine::instance()) engine->notifyStreamResolutinChange(streamId, width, height);
}

void ZQVideoEngineImp::videoViewDidRender(uint64_t streamId, uint64_t pts, uint64_t userGroupid, uint64_t renderStamp,
                                          uint64_t decodedStamp, bool discarded) {
    CallBackScope scope(*this);
    ILiveEngineVideoEngineCallBack* callback = scope.get();
    if (!callback) return;
    // A dropped picture is reported too, marked: its frame ends there.
    std::vector<VideoRenderNotify> notices(1);
    notices[0].userGroupid = userGroupid;
    notices[0].streamId = streamId;
    notices[0].pts = pts;
    notices[0].renderStamp = renderStamp;
    notices[0].decodedStamp = uint32_t(decodedStamp);
    notices[0].discard = discarded;
    callback->onVideoRenderedFrames(notices);
}

LogLevel ZQVideoEngineImp::engineLogLevelOf(int32_t libraryLevel) {
    if (libraryLevel == 3) return LOG_ERROR;
    if (libraryLevel == 2) return LOG_INFO;
    return LOG_DEBUG;
}

void ZQVideoEngineImp::zqvideoLibLog(int32_t level, const std::string& message, const std::string& module) {
    const std::string text = module + message;
    if (ILiveEngineLogger* logger = ILiveEngineLogger::instance())
        logger->putLog(engineLogLevelOf(level), LOG_MODULE_VIDEO, kTag, text.c_str(), true);
}

// ---------------------------------------------------------------------------
// Decode-frame observers.

int32_t ZQVideoEngineImp::setDecodeFrameCallback(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                                 const std::string& uid) {
    std::lock_guard<std::recursive_mutex> g(_lockAppAndSdk);
    _uidToDecFrameCallbackID[uid] = observer;  // null stands for a cleared registration
    for (auto& [key, view] : viewsSnapshot()) {
        (void)key;
        if (uidOfStreamId(view->getStreamid()) != uid) continue;
        if (observer) {
            view->setZQVideolibDecodeCallback(decodeCallback());
            PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "set dec frame callback suc,uid: %s", uid.c_str());
        } else {
            view->setZQVideolibDecodeCallback(nullptr);
            PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "clear dec frame callback suc,uid: %s", uid.c_str());
        }
        break;
    }
    return 0;
}

void ZQVideoEngineImp::SetDicCallBackToView() {
    std::lock_guard<std::recursive_mutex> g(_lockAppAndSdk);
    applyDecodeCallbacksLocked();
}

void ZQVideoEngineImp::applyDecodeCallbacksLocked() {
    const auto views = viewsSnapshot();
    for (const auto& [uid, observer] : _uidToDecFrameCallbackID) {
        for (const auto& [key, view] : views) {
            (void)key;
            if (uidOfStreamId(view->getStreamid()) != uid) continue;
            view->setZQVideolibDecodeCallback(observer ? decodeCallback() : nullptr);
            break;
        }
    }
}

void ZQVideoEngineImp::receivePixelBufferFromDecoder(const platform::CVPixelBufferRef& pixelBuffer,
                                                     const std::shared_ptr<ZQVideolibView>& renderView, uint64_t pts) {
    if (!renderView) return;
    const std::string uid = uidOfStreamId(renderView->getStreamid());
    const int64_t n = g_recvFrameCount.fetch_add(1);
    if (n % 1800 == 0)
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "recv frame pts:%lld,uid: %s", (long long)pts, uid.c_str());
    // The observer is called under the lock, so that a registration that
    // clears or replaces it waits for the picture it has and no later
    // picture reaches it.
    std::lock_guard<std::recursive_mutex> g(_lockAppAndSdk);
    auto it = _uidToDecFrameCallbackID.find(uid);
    if (it == _uidToDecFrameCallbackID.end() || !it->second) return;
    // A copy: the observer may register again from inside its call.
    const std::shared_ptr<VoltaneVideoDecodeFrameObserver> observer = it->second;
    observer->onVideoDecodeFrame(pixelBuffer, pts, uid);
}

// ---------------------------------------------------------------------------
// Statistics.

uint32_t ZQVideoEngineImp::getPublishRuntimeInfo(uint32_t kind) {
    if (!_videoLiveSession) return 0;
    auto number = [](const nlohmann::json& v) { return v.is_number() ? uint32_t(v.get<int64_t>()) : 0u; };
    switch (kind) {
        case 0:
            return number(_videoLiveSession->getStatisticData("kVLStatistic_EncodedFrameRate"));
        case 1:
            return number(_videoLiveSession->getStatisticData("kVLStatistic_EncodedBitrate"));
        case 2: {
            const nlohmann::json size = _videoLiveSession->getStatisticData("kVLStatistic_EncodedSize");
            if (!size.is_array() || size.size() < 2) return 0;
            return number(size[0]) << 16 | number(size[1]);
        }
        default:
            return 0;
    }
}

uint32_t ZQVideoEngineImp::getPlayRuntimeInfo(const std::string& key, uint32_t kind) {
    auto view = viewForStreamKey(key);
    if (!view) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "get play runtime info, render view not found, %s", key.c_str());
        return 0;
    }
    auto value = [&](const char* name) { return uint32_t(view->getDecStatisticData(name).value_or(0)); };
    switch (kind) {
        case 0:
            return value("kVLStatistic_DecodeFrameRate");
        case 2:
            return value("kVLStatistic_DecodeWidth") << 16 | value("kVLStatistic_DecodeHeight");
        default:
            return 0;
    }
}

uint32_t ZQVideoEngineImp::getAnchorStatvoStatInfo(char* buffer, uint32_t capacity) {
    if (!_videoLiveSession) return 0;
    const std::string text = _videoLiveSession->getStatvoStatisticData();
    const uint32_t length = uint32_t(text.size());
    if (length > capacity) {
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "anchor statvo stat info's size(%u) is too large", length);
        return 0;
    }
    if (buffer && length) std::memcpy(buffer, text.data(), length);
    return length;
}

uint32_t ZQVideoEngineImp::getAudienceStatvoStatInfo(char* buffer, uint32_t capacity, const std::string& key) {
    auto view = viewForStreamKey(key);
    if (!view) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "get audience statvo stat info , render view not found %s",
                key.c_str());
        return 0;
    }
    const std::string text = view->getStatvoStatisticData().value_or(std::string());
    const uint32_t length = uint32_t(text.size());
    if (uint64_t(length) + 1 > capacity || !buffer) {
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "audience statvo stat info's size(%u) is too large, key=%s", length,
                key.c_str());
        return 0;
    }
    std::memcpy(buffer, text.c_str(), size_t(length) + 1);
    return length;
}

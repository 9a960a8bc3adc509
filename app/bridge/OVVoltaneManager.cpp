#include "app/bridge/OVVoltaneManager.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "client/account/OVLoginManager.h"
#include "app/bridge/OVBeautyComponent.h"
#include "app/bridge/OVLocalVideoTap.h"
#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/OVVoltaneAudioTestHelper.h"
#include "shared/OVLoggerSetup.h"
#include "framework/logging/IATHLoggerService.h"
#include "framework/registry/ATHContext.h"
#include "platform/coremedia/CoreMedia.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "service_middleware/component/OVServiceComponent.h"

namespace {
constexpr const char* kTag = "VoltaneManager";
constexpr const char* kDidFinishLaunching = "NSApplicationDidFinishLaunchingNotification";
constexpr const char* kWillTerminate = "NSApplicationWillTerminateNotification";
constexpr std::int64_t kRenderMode = 2;
// After a meeting's end, when what its windows and threads free as they go
// has gone too.
constexpr std::chrono::milliseconds kMeetingMemoryLateGiveBack{2000};

std::mutex gMu;
std::shared_ptr<OVVoltaneManager> gShared;
OVVoltaneManager::Identity gIdentity;
std::function<void()> gCaptureDisabler;
std::shared_ptr<platform::UserDefaults> defaults() { return platform::UserDefaults::standardUserDefaults(); }
std::string text(int v) { return std::to_string(v); }

// The engine is made once the application has finished launching.
const bool gLoaded = [] {
    auto token = std::make_shared<platform::ObserverToken>();
    *token = platform::NotificationCenter::defaultCenter().addObserver(
        kDidFinishLaunching, [token](const platform::Notification&) {
            platform::NotificationCenter::defaultCenter().removeObserver(*token);
            OVVoltaneManager::sharedManager()->setupVoltane();
        });
    return true;
}();
}  // namespace

// The engine holds its delegate for as long as it lives: it is given this
// small object, which reaches the bridge only while the bridge exists.
struct OVVoltaneManager::Events : VoltaneEventDelegate {
    std::weak_ptr<OVVoltaneManager> bridge;
    template <class F>
    void with(F&& f) {
        if (auto b = bridge.lock()) f(*b);
    }
    void voltaneEngineSdkAuthResult(VoltaneEngine&, int64_t r) override {
        OVLogInfo(kTag, "sdkAuthResult = " + std::to_string(r));
    }
    void voltaneEngineBPublish(VoltaneEngine&, bool publish, int64_t r) override {
        OVLogInfo(kTag, "bPublish = " + text(publish) + ", bizAuthResult = " + std::to_string(r));
    }
    void voltaneEngineOnJoinRoomSuccess(VoltaneEngine&, const std::string& room, const std::string& uid,
                                        int64_t) override {
        with([&](OVVoltaneManager& b) { b.onJoinRoomSuccess(room, uid); });
    }
    void voltaneEngineOnLeaveRoomWithStats(VoltaneEngine&, const VoltaneRtcRoomStats&) override {
        with([&](OVVoltaneManager& b) { b.onLeaveRoom(); });
    }
    void voltaneEngineOnPlayVolumeIndication(VoltaneEngine&, const std::vector<VoltaneRtcAudioVolumeInfo>& infos,
                                             int64_t) override {
        with([&](OVVoltaneManager& b) { b.onPlayVolumeIndication(infos); });
    }
    void voltaneEngineOnCaptureVolumeIndication(VoltaneEngine&, int64_t, uint64_t, int64_t mic) override {
        with([&](OVVoltaneManager& b) { b.onCaptureVolumeIndication(mic); });
    }
    void voltaneEngineOnRemoteAudioStopped(VoltaneEngine&, bool stopped, const std::string& uid) override {
        with([&](OVVoltaneManager& b) { b.onRemoteAudioStopped(stopped, uid); });
    }
    void voltaneEngineOnRemoteVideoStopped(VoltaneEngine&, bool stopped, const std::string& uid) override {
        with([&](OVVoltaneManager& b) { b.onRemoteVideoStopped(stopped, uid); });
    }
    void voltaneEngineOnRemoteVideoPlay(VoltaneEngine&, const std::string& uid, VoltaneSize size,
                                        int64_t elapsed) override {
        OVLogInfo(kTag, "uid = " + uid + ", size(width = " + std::to_string(size.width) +
                            ", height = " + std::to_string(size.height) + "), elapsed = " + std::to_string(elapsed));
        with([&](OVVoltaneManager& b) { b.onRemoteVideoPlay(uid); });
    }
    void voltaneEngineOnConnectionStatus(VoltaneEngine&, int64_t s) override {
        OVLogInfo(kTag, "status = " + std::to_string(s));
    }
    void voltaneEngineOnNetworkTypeChanged(VoltaneEngine&, int64_t t) override {
        OVLogInfo(kTag, "type = " + std::to_string(t));
    }
    void voltaneEngineConnectionLost(VoltaneEngine&) override {
        OVLogInfo(kTag, "voltaneEngineConnectionLost");
        with([&](OVVoltaneManager& b) { b.onConnectionLost(); });
    }
    void voltaneEngineOnTokenWillExpire(VoltaneEngine&, const std::string&) override {
        OVLogInfo(kTag, "token will expire");  // never the token itself
        with([&](OVVoltaneManager& b) { b.p_updateToken(); });
    }
    void voltaneEngineTokenRequest(VoltaneEngine&) override {
        OVLogInfo(kTag, "token request");
        with([&](OVVoltaneManager& b) { b.p_updateToken(); });
    }
    void voltaneEngineOnNetworkQuality(VoltaneEngine&, const std::string& uid, uint64_t tx, uint64_t rx) override {
        with([&](OVVoltaneManager& b) { b.onNetworkQuality(uid, tx, rx); });
    }
};

std::shared_ptr<OVVoltaneManager> OVVoltaneManager::sharedManager() {
    std::lock_guard<std::mutex> lock(gMu);
    if (!gShared) gShared = std::make_shared<OVVoltaneManager>();
    return gShared;
}

void OVVoltaneManager::resetSharedManager() {
    std::shared_ptr<OVVoltaneManager> old;
    {
        std::lock_guard<std::mutex> lock(gMu);
        old.swap(gShared);
    }
    if (old) old->destroyVoltane();
}

void OVVoltaneManager::setIdentity(Identity identity) {
    std::lock_guard<std::mutex> lock(gMu);
    gIdentity = std::move(identity);
}

void OVVoltaneManager::setAppId(std::string appId) { OVVoltaneRoom::setAppId(std::move(appId)); }

void OVVoltaneManager::setCaptureServiceDisabler(std::function<void()> disable) {
    std::lock_guard<std::mutex> lock(gMu);
    gCaptureDisabler = std::move(disable);
}

// A meeting's pictures pass through buffers of a megabyte or more, made and
// freed by many threads. Left to itself the allocator raises its threshold
// for mapping a block on its own to the largest block freed so far, and then
// serves such buffers from its arenas, where what a meeting frees stays in
// the arena each thread happened to use (more arenas as more threads
// contend) and a trim gives back only whole pages around what is still in
// use: the program grew by a few megabytes with each meeting. With the
// threshold fixed, a buffer of 256 KiB or more is mapped on its own and goes
// back to the system when it is freed.
static void keepBigBuffersOutOfTheArenas() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator serves the program instead of the C library's.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

OVVoltaneManager::OVVoltaneManager() : localVideoTap_(std::make_shared<OVLocalVideoTap>()) {
    keepBigBuffersOutOfTheArenas();
    p_setup();
}

OVVoltaneManager::~OVVoltaneManager() { destroyVoltane(); }

void OVVoltaneManager::p_setup() {
    (void)gLoaded;
    auto logger = ATHContext::serviceForProtocolAs<IATHLoggerService>("IATHLoggerService");
    const auto root = logger ? logger->logDirectory() : std::nullopt;
    if (root) logDirectory_ = (std::filesystem::path(*root) / "Voltane").string();
    OVLogInfo(kTag, "logDirectory: " + logDirectory_);
    auto& c = platform::NotificationCenter::defaultCenter();
    auto leave = [this](const char* why) {
        return [this, why](const platform::Notification&) {
            OVLogInfo(kTag, why);
            if (hasJoinRoom_) leaveRoom();
        };
    };
    observers_.emplace_back(c, c.addObserver(kWillTerminate, leave("applicationWillTerminateNotification")));
    observers_.emplace_back(
        c, c.addObserver(OVMidServiceDidkickOffAccountNotification, leave("midServiceDidkickOffAccountNotification")));
}

void OVVoltaneManager::setupVoltane() {
    if (voltane_) return;
    events_ = std::make_shared<Events>();
    events_->bridge = weak_from_this();
    voltane_ = OVVoltaneRoom::createEngine(events_, logDirectory_);
    room_.setEngine(voltane_);
    if (voltane_ && audioTestHelper_) audioTestHelper_->setVoltane(voltane_);
    // The stored choices are taken (and the defaults written on the first
    // launch) also when no engine could be made.
    p_setupSettings();
}

void OVVoltaneManager::destroyVoltane() {
    if (!voltane_) return;
    if (audioTestHelper_) audioTestHelper_->disableAudioTest();
    audioTestHelper_.reset();
    voltane_->registerVideoCaptureFrameObserver(nullptr);
    localVideoTap_->setPreprocessor(nullptr);
    beautyPreprocessor_.reset();
    room_.setEngine(nullptr);
    voltane_.reset();
    VoltaneEngine::destroyEngine();
    events_.reset();
}

// A stored value is applied as it is; a missing one is written through the
// storing setter, so the default is kept from the first launch on.
void OVVoltaneManager::p_setupSettings() {
    auto d = defaults();
    auto volume = [&](const char* key) {
        return static_cast<unsigned>(std::clamp<std::int64_t>(d->integerForKey(key), 0, 100));
    };
    if (d->hasKey(kOVUserDefaultsKeyLoudSpeakerVolume))
        p_setSpeakerVolume(volume(kOVUserDefaultsKeyLoudSpeakerVolume), false);
    else
        setSpeakerVolume(50);
    if (d->hasKey(kOVUserDefaultsKeyMicVolume))
        p_setMicVolume(volume(kOVUserDefaultsKeyMicVolume), false);
    else
        setMicVolume(50);
    if (d->hasKey(kOVUserDefaultsKeyBeautyEnabled))
        p_setBeautyEnabled(d->boolForKey(kOVUserDefaultsKeyBeautyEnabled), false);
    else
        setBeautyEnabled(true);
    if (d->hasKey(kOVUserDefaultsKeyMirrorEnabled))
        p_setLocalPreviewMirrorEnabled(d->boolForKey(kOVUserDefaultsKeyMirrorEnabled), false);
    else
        setLocalPreviewMirrorEnabled(true);
    OVLogInfo(kTag, "speakerVolume: " + std::to_string(speakerVolume_) +
                        ", micVolumeValue: " + std::to_string(micVolume_) + ", beautyEnabled: " + text(beautyEnabled_));
}

std::string OVVoltaneManager::token() const {
    std::function<std::string()> f;
    {
        std::lock_guard<std::mutex> lock(gMu);
        f = gIdentity.token;
    }
    if (f) return f();
    return OVLoginManager::sharedInstance()->opt().value_or("");
}

std::string OVVoltaneManager::localUid() const {
    std::function<std::string()> f;
    {
        std::lock_guard<std::mutex> lock(gMu);
        f = gIdentity.localUid;
    }
    return f ? f() : OVLoginManager::sharedInstance()->stringUid();
}

std::uint64_t OVVoltaneManager::ownSubUid() const {
    std::function<std::uint64_t()> f;
    {
        std::lock_guard<std::mutex> lock(gMu);
        f = gIdentity.subUid;
    }
    return f ? f() : OVLoginManager::sharedInstance()->subUid();
}

// ---- room ----

void OVVoltaneManager::joinRoom(const std::string& roomId) { room_.joinRoom(roomId, token(), localUid()); }

void OVVoltaneManager::leaveRoom() {
    room_.leaveRoom();
    setHasJoinRoom(false);
    hasEnabledLocalAudio_ = false;
    hasEnabledLocalVideo_ = false;
    p_stopLocalPictures();
    std::function<void()> disable;
    {
        std::lock_guard<std::mutex> lock(gMu);
        disable = gCaptureDisabler;
    }
    if (disable) disable();
    p_giveBackMeetingMemory();
}

// A meeting's pictures and sound go through buffers that many threads make
// and free, and the allocator keeps what they free in its arenas (ever more
// of it, as it learns to serve big blocks from them): someone who meets
// twenty times would hold twenty meetings' worth. What is free is given back
// to the system when a meeting ends, off the main thread; and once more a
// little later, for what the meeting's windows, views and threads free only
// as they go after the end (given back at the end alone, each meeting left
// some of that behind: 4.7 MiB over twenty camera meetings).
void OVVoltaneManager::p_giveBackMeetingMemory() {
    auto giveBack = [] {
        // The spare picture blocks the meeting's streams kept for reuse.
        platform::CVPixelBuffer::drainSpareStorage();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A sanitizer's allocator serves the program instead of the C
        // library's, whose trim then walks arenas it never set up (the
        // thread sanitizer's build crashed in it).
        malloc_trim(0);
#endif
    };
    auto queue = platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background);
    queue->async(giveBack);
    queue->after(kMeetingMemoryLateGiveBack, giveBack);
}

void OVVoltaneManager::setHasJoinRoom(bool on) {
    hasJoinRoom_ = on;
    setNeedBeautyPrprocess(on);
}

// ---- canvases ----

std::shared_ptr<VoltaneVideoCanvas> OVVoltaneManager::p_createVideoCanvasWithUid(const std::string& uid,
                                                                                 OVVideoRenderView* view,
                                                                                 bool isLocalCanvas) {
    auto canvas = std::make_shared<VoltaneVideoCanvas>();
    canvas->uid = uid;
    canvas->renderMode = kRenderMode;
    canvas->view = VoltaneView::create({0, 0, view ? double(view->width()) : 0, view ? double(view->height()) : 0},
                                       static_cast<QWidget*>(view));
    if (view) view->setCanvas(canvas);
    if (isLocalCanvas && view) {
        // The camera's pictures go to the newest local view, as the user
        // chose to see himself; an older one keeps none.
        if (localRenderView_ && localRenderView_ != view) localRenderView_->clearFrame();
        localRenderView_ = view;
        view->setMirrored(mirrorEnabled_);
        if (hasEnabledLocalVideo_ || previewContentView_) localVideoTap_->setView(view);
    }
    if (!voltane_) return canvas;
    if (isLocalCanvas) {
        // The engine gets the local user's canvas, on his view. The camera's
        // pictures reach the view through the capture tap, which draws them;
        // the engine's own preview placed in the view is never shown by the
        // toolkit, so it neither uploads nor draws a picture.
        const int set = voltane_->setLocalVideoCanvas(canvas);
        const int scale = voltane_->setLocalCanvasScaleMode(kRenderMode);
        OVLogInfo(kTag, "createLocalVideoCanvas result: uid: " + uid + ", setLocalVideoCanvas: " + text(set) +
                            ", setLocalCanvasScaleMode: " + text(scale));
        return canvas;
    }
    // The member's decoded pictures go to the render view, which draws them
    // itself; the engine gets the canvas too (its own view of the stream then
    // neither uploads nor draws), and reports the first picture shown in it.
    if (view) {
        renderViews_[uid] = view;
        view->setUid(uid);
        std::weak_ptr<VoltaneEngine> kit = voltane_;
        (void)view->attachToEngine(
            [kit](const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer, const std::string& member) {
                auto engine = kit.lock();
                return engine ? engine->registerVideoDecodeFrameObserver(observer, member) : -1;
            });
    }
    const int set = voltane_->setRemoteVideoCanvas(canvas);
    const int scale = voltane_->setRemoteCanvasScaleMode(uid, kRenderMode);
    OVLogInfo(kTag, "createRemoteVideoCanvas result: uid: " + uid + ", setRemoteVideoCanvas: " + text(set) +
                        ", setRemoteCanvasScaleMode: " + text(scale));
    return canvas;
}

std::shared_ptr<VoltaneVideoCanvas> OVVoltaneManager::createLocalVideoCanvasWithCanvasView(OVVideoRenderView* view) {
    return p_createVideoCanvasWithUid(localUid(), view, true);
}

std::shared_ptr<VoltaneVideoCanvas> OVVoltaneManager::createRemoteVideoCanvasWithUid(const std::string& uid,
                                                                                     OVVideoRenderView* view) {
    return p_createVideoCanvasWithUid(uid, view, false);
}

void OVVoltaneManager::removeRemoteVideoCanvasWithUid(const std::string& uid) {
    auto it = renderViews_.find(uid);
    if (it == renderViews_.end()) return;
    if (it->second) it->second->detachFromEngine();
    renderViews_.erase(it);
}

// ---- local and remote media ----

void OVVoltaneManager::enableLocalAudio(bool on) {
    room_.enableLocalAudio(on);
    hasEnabledLocalAudio_ = on;
}

void OVVoltaneManager::enableLocalVideo(bool on) {
    OVVoltaneRoom::CameraSteps steps;
    // The camera's session exists from the preview on: the beauty filter
    // and the tile's pictures can only be put on its path now.
    steps.previewOn = [this] {
        localVideoTap_->setView(localRenderView_);
        if (needBeautyPrprocess_ && beautyEnabled_)
            p_enableBeautyPreprocessor(true);
        else
            p_registerCaptureFrameObserver();
    };
    steps.previewOff = [this] { p_stopLocalPictures(); };
    room_.enableLocalVideo(on, steps);
    hasEnabledLocalVideo_ = on;
}

void OVVoltaneManager::enableLive() {
    enableLocalVideo(true);
    enableLocalAudio(true);
}

void OVVoltaneManager::disableRemoteAudioForUid(const std::string& uid, bool disabled) {
    const int r = voltane_ ? voltane_->stopRemoteAudioStream(uid, disabled) : -1;
    OVLogInfo(kTag, "disableRemoteAudio(uid: " + uid + ", enabled: " + text(disabled) + ") result: " + text(r));
}

void OVVoltaneManager::disableRemoteVideoForUid(const std::string& uid, bool disabled) {
    const int r = voltane_ ? voltane_->stopRemoteVideoStream(uid, disabled) : -1;
    OVLogInfo(kTag, "disableRemoteVideo(uid: " + uid + ", enabled: " + text(disabled) + ") result: " + text(r));
}

void OVVoltaneManager::disableAllRemoteAudioStreams(bool disabled) { room_.disableAllRemoteAudioStreams(disabled); }

void OVVoltaneManager::disableAllRemoteVideoStreams(bool disabled) { room_.disableAllRemoteVideoStreams(disabled); }

// ---- preferences ----

void OVVoltaneManager::p_setSpeakerVolume(unsigned volume, bool needStorage) {
    speakerVolume_ = volume;
    const int r = voltane_ ? voltane_->setLoudSpeakerVolume(volume) : -1;
    OVLogInfo(kTag, "setSpeakerVolume result: " + text(r) + ", speakerVolume: " + std::to_string(volume) +
                        ", needStorage: " + text(needStorage));
    if (!needStorage) return;
    defaults()->setObject(volume, kOVUserDefaultsKeyLoudSpeakerVolume);
    defaults()->synchronize();
}

void OVVoltaneManager::p_setMicVolume(unsigned volume, bool needStorage) {
    micVolume_ = volume;
    const int r = voltane_ ? voltane_->setMicVolume(volume) : -1;
    OVLogInfo(kTag, "setMicVolume result: " + text(r) + ", micVolume: " + std::to_string(volume) +
                        ", needStorage: " + text(needStorage));
    if (!needStorage) return;
    defaults()->setObject(volume, kOVUserDefaultsKeyMicVolume);
    defaults()->synchronize();
}

void OVVoltaneManager::p_setLocalPreviewMirrorEnabled(bool on, bool needStorage) {
    mirrorEnabled_ = on;
    if (localRenderView_) localRenderView_->setMirrored(on);
    // 0: the preview mirrored and the published picture not; 2: neither.
    const int r = voltane_ ? voltane_->setLocalVideoMirrorMode(on ? 0 : 2) : -1;
    OVLogInfo(kTag, "setLocalVideoMirrorMode result: " + text(r) + ", localPreviewMirrorEnabled: " + text(on) +
                        ", needStorage: " + text(needStorage));
    if (!needStorage) return;
    defaults()->setBool(on, kOVUserDefaultsKeyMirrorEnabled);
    defaults()->synchronize();
}

void OVVoltaneManager::p_setBeautyEnabled(bool on, bool needStorage) {
    beautyEnabled_ = on;
    if (needBeautyPrprocess_) p_enableBeautyPreprocessor(on);
    OVLogInfo(kTag, "beautyEnabled: " + text(on) + ", needStorage: " + text(needStorage));
    if (!needStorage) return;
    defaults()->setBool(on, kOVUserDefaultsKeyBeautyEnabled);
    defaults()->synchronize();
}

void OVVoltaneManager::setNeedBeautyPrprocess(bool on) {
    needBeautyPrprocess_ = on;
    if (beautyEnabled_) p_enableBeautyPreprocessor(on);
}

// Off drops the preprocessor: the next period of camera use starts with a
// fresh one (and a fresh effects context).
// The filter runs inside the tap, which stays the engine's observer while
// the camera runs: the tile's pictures go on without the filter.
void OVVoltaneManager::p_enableBeautyPreprocessor(bool on) {
    if (on && !beautyPreprocessor_)
        beautyPreprocessor_ = OVBeautyPreprocessor::preprocessorWithVideoCaptureFrameDataType(1);
    localVideoTap_->setPreprocessor(on ? beautyPreprocessor_ : nullptr);
    const int r = p_registerCaptureFrameObserver();
    if (!on) beautyPreprocessor_.reset();
    OVLogInfo(kTag, "registerVideoCaptureFrameObserver result: " + text(r) + ", beautyEnabled: " + text(on));
}

int OVVoltaneManager::p_registerCaptureFrameObserver() {
    if (!voltane_) return -1;
    return voltane_->registerVideoCaptureFrameObserver(
        std::static_pointer_cast<VoltaneVideoCaptureFrameObserver>(localVideoTap_));
}

void OVVoltaneManager::p_stopLocalPictures() {
    localVideoTap_->setView(nullptr);
    if (localRenderView_) localRenderView_->clearFrame();
}

// ---- audio tests ----

OVVoltaneAudioTestHelper& OVVoltaneManager::helper() {
    if (!audioTestHelper_) audioTestHelper_ = OVVoltaneAudioTestHelper::initWithVoltane(voltane_, weak_from_this());
    return *audioTestHelper_;
}

bool OVVoltaneManager::testMic() { return helper().testMic(); }
void OVVoltaneManager::testSpeaker() { helper().testSpeaker(); }
void OVVoltaneManager::setTestSpeakerVolume(unsigned volume) { helper().setTestSpeakerVolume(volume); }
unsigned OVVoltaneManager::testSpeakerVolume() const {
    return audioTestHelper_ ? audioTestHelper_->testSpeakerVolume() : 0;
}
void OVVoltaneManager::disableAudioTest() {
    if (audioTestHelper_) audioTestHelper_->disableAudioTest();
}
void OVVoltaneManager::monitorTestSpeakerVolumeWithIndicationBlock(LevelBlock block) {
    helper().monitorTestSpeakerVolumeWithIndicationBlock(std::move(block));
}
void OVVoltaneManager::monitorTestMicVolumeWithIndicationBlock(LevelBlock block) {
    helper().monitorTestMicVolumeWithIndicationBlock(std::move(block));
}
bool OVVoltaneManager::isMicTesting() const { return audioTestHelper_ && audioTestHelper_->micTestStatus() == 1; }
bool OVVoltaneManager::isSpeakerTesting() const {
    if (!audioTestHelper_) return false;
    const unsigned s = audioTestHelper_->speakerTestStatus();
    return s == OVVoltaneAudioTestHelper::Started || s == OVVoltaneAudioTestHelper::Playing;
}

void OVVoltaneManager::reportTestLevels(unsigned speaker, unsigned mic) {
    if (!audioTestHelper_) return;
    if (isSpeakerTesting()) audioTestHelper_->reportSpeakerLevel(speaker);
    audioTestHelper_->receiveLocalVolumeIndication(mic);
}

// ---- preview ----

void OVVoltaneManager::enableVideoPreviewWithContentView(QWidget* view) {
    previewContentView_ = view;
    if (hasJoinRoom_) {
        // The camera already runs for the meeting: only the background.
        if (view) {
            view->setAutoFillBackground(true);
            QPalette p = view->palette();
            p.setColor(QPalette::Window, Qt::black);
            view->setPalette(p);
        }
        return;
    }
    setNeedBeautyPrprocess(true);
    int preview = kNotCalled, engine = kNotCalled;
    if (voltane_) {
        p_createVideoCanvasWithUid(localUid(), qobject_cast<OVVideoRenderView*>(view), true);
        preview = voltane_->startVideoPreview();
        engine = voltane_->enableVideoEngine();
        if (beautyEnabled_)
            p_enableBeautyPreprocessor(true);
        else
            p_registerCaptureFrameObserver();
    }
    if (view) {
        view->setAutoFillBackground(true);
        QPalette p = view->palette();
        p.setColor(QPalette::Window, Qt::black);
        view->setPalette(p);
    }
    OVLogInfo(kTag, "enableVideoPreview result: startVideoPreview: " + text(preview) +
                        ", enableVideoEngine: " + text(engine));
}

void OVVoltaneManager::closeVideoPreview() {
    if (!previewContentView_) return;
    if (hasJoinRoom_) {
        previewContentView_->setAutoFillBackground(false);
        previewContentView_ = nullptr;
        return;
    }
    const int r = voltane_ ? voltane_->stopVideoPreview() : kNotCalled;
    p_stopLocalPictures();
    setNeedBeautyPrprocess(false);
    previewContentView_->setAutoFillBackground(false);
    previewContentView_ = nullptr;
    OVLogInfo(kTag, "closeVideoPreview result: stopVideoPreview: " + text(r));
}

nlohmann::json OVVoltaneManager::activeWindows() {
    nlohmann::json windows;
    const int r = voltane_ ? voltane_->getActiveWindows(windows) : -1;
    ATHLogInfo("VoltaneCaptureManager", "activeWindows getActiveWindows result: %d", r);
    return r == 0 ? windows : nlohmann::json();
}

// ---- engine events ----

void OVVoltaneManager::onJoinRoomSuccess(const std::string& room, const std::string& uid) {
    OVLogInfo(kTag, "room = " + room + ", uid = " + uid);
    if (room == OVVoltaneAudioTestRoomID || uid == OVVoltaneAudioTestUid) {
        if (audioTestHelper_) audioTestHelper_->receiveJoinRoomCallBack();
        return;
    }
    setHasJoinRoom(true);
    if (auto d = delegate()) d->voltaneDidJoinRoomSuccess(*this);
}

void OVVoltaneManager::onLeaveRoom() {
    OVLogInfo(kTag, "leave room");
    if (audioTestHelper_ && audioTestHelper_->hasJoinTestRoom()) {
        audioTestHelper_->setHasJoinTestRoom(false);
        return;
    }
    setHasJoinRoom(false);
    p_giveBackMeetingMemory();
    if (auto d = delegate()) d->voltaneDidLeaveRoom(*this);
}

void OVVoltaneManager::onPlayVolumeIndication(const std::vector<VoltaneRtcAudioVolumeInfo>& infos) {
    std::map<std::string, unsigned> volumes;
    for (const auto& i : infos) volumes[i.uid] = static_cast<unsigned>(i.volume);
    if (auto d = delegate()) d->voltaneDidReceiveRemoteVolumeIndications(*this, volumes);
}

void OVVoltaneManager::onCaptureVolumeIndication(std::int64_t micVolume) {
    const auto v = static_cast<unsigned>(std::max<std::int64_t>(micVolume, 0));
    if (auto d = delegate()) d->voltaneDidReceiveLocalVolumeIndication(*this, v);
    if (audioTestHelper_) audioTestHelper_->receiveLocalVolumeIndication(v);
}

void OVVoltaneManager::onRemoteAudioStopped(bool stopped, const std::string& uid) {
    OVLogInfo(kTag, "stopped = " + text(stopped) + ", uid = " + uid);
    if (std::strtoull(uid.c_str(), nullptr, 10) == ownSubUid()) return;
    if (auto d = delegate()) d->voltaneRemoteUserDidChangeAudioLiveStatus(*this, uid, !stopped);
}

void OVVoltaneManager::onRemoteVideoStopped(bool stopped, const std::string& uid) {
    OVLogInfo(kTag, "stopped = " + text(stopped) + ", uid = " + uid);
    // The user's own share comes from the capture helper: neither a stream
    // of the room nor a member for the window.
    if (!room_.remoteVideoStopped(stopped, uid, ownSubUid())) return;
    if (auto d = delegate()) d->voltaneRemoteUserDidChangeVideoLiveStatus(*this, uid, !stopped);
}

void OVVoltaneManager::onRemoteVideoPlay(const std::string& uid) {
    if (auto d = delegate()) d->voltaneDidRenderFirstFrameVideoForRemoteUser(*this, uid);
}

void OVVoltaneManager::onConnectionLost() {
    if (auto d = delegate()) d->voltaneDidLostConnection(*this);
}

void OVVoltaneManager::onNetworkQuality(const std::string& uid, std::uint64_t tx, std::uint64_t rx) {
    const std::string who = uid == "0" ? localUid() : uid;
    if (auto d = delegate())
        d->voltaneDidReceiveNetworkQualityIndicationForUser(*this, who, static_cast<unsigned>(tx),
                                                            static_cast<unsigned>(rx));
}

void OVVoltaneManager::p_updateToken() {
    if (voltane_) voltane_->updateToken(token());
}

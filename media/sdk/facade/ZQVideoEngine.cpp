#include "media/sdk/facade/ZQVideoEngine.h"

#include <atomic>
#include <cstdio>

#include "media/engine/base/PlatLog.h"

namespace {
std::atomic<bool> g_factoryInstalled{false};
}  // namespace

void ZQVideoEngine::installFactory(std::function<std::unique_ptr<ZQVideoEngineImp>()> make) {
    if (!make) {
        installFrontFactory(nullptr);
        return;
    }
    installFrontFactory([make] { return new ZQVideoEngine(make()); });
}

void ZQVideoEngine::installFrontFactory(std::function<ZQVideoEngine*()> make) {
    g_factoryInstalled = static_cast<bool>(make);
    if (!make) {
        ILiveEngineVideoEngine::setFactory(nullptr);
        return;
    }
    ILiveEngineVideoEngine::setFactory([make]() -> ILiveEngineVideoEngine* { return make(); });
}

void ZQVideoEngine::installDefaultFactory() {
    installFactory([] { return std::make_unique<ZQVideoEngineImp>(); });
}

void ZQVideoEngine::installDefaultFactoryUnlessInstalled() {
    if (!g_factoryInstalled) installDefaultFactory();
}

ZQVideoEngine::ZQVideoEngine(std::unique_ptr<ZQVideoEngineImp> imp)
    : m_imp(imp ? std::move(imp) : std::make_unique<ZQVideoEngineImp>()) {}

ZQVideoEngine::~ZQVideoEngine() { m_imp->tearDown(); }

bool ZQVideoEngine::startVideoEngine() { return m_imp->startVideoEngine(); }

bool ZQVideoEngine::stopVideoEngine() {
    MutexStackLock g(m_streamsLock);
    m_streams.clear();
    return m_imp->stopVideoEngine();
}

void ZQVideoEngine::setVideoEngineCallBack(ILiveEngineVideoEngineCallBack* callback) {
    m_imp->setVideoEngineCallBack(callback);
}

void ZQVideoEngine::waitForCallBacks() { m_imp->waitForCallBacks(); }

int32_t ZQVideoEngine::stopEncodeVideo() { return m_imp->stopEncodeVideo(); }
int32_t ZQVideoEngine::stopPreview() { return m_imp->stopPreview(); }
void ZQVideoEngine::onDynamicBitrate(uint32_t bitrate) { m_imp->onDynamicBitrate(bitrate); }
void ZQVideoEngine::onRequestIFrame() { m_imp->onRequestIFrame(); }
void ZQVideoEngine::setLowDelayMode(bool on) { m_imp->setLowLatencyMode(on); }

int32_t ZQVideoEngine::onVideoStreamArrive(const YStreamInfo& stream, uint64_t streamId) {
    MutexStackLock g(m_streamsLock);
    m_streams.emplace(streamId, stream);  // a known id keeps its first record
    return m_imp->onVideoStreamArrive(keyOf(stream), streamId);
}

int32_t ZQVideoEngine::onVideoStreamStop(const YStreamInfo& stream, uint64_t streamId) {
    MutexStackLock g(m_streamsLock);
    m_streams.erase(streamId);
    return m_imp->onVideoStreamStop(keyOf(stream), streamId);
}

int32_t ZQVideoEngine::stopPlarIvoduStream(const char* key) {
    return m_imp->stopPlarIvoduStreamWithStreamKey(key ? key : "");
}

int32_t ZQVideoEngine::startEncodeVideo(YPublishVideoConfig& config, bool lowLatency) {
    return m_imp->startEncodeVideoWithConfig(config, lowLatency);
}

uint32_t ZQVideoEngine::updatePublishVideoConfig(YPublishVideoConfig& config, bool lowLatency) {
    return m_imp->updatePublishVideoConfig(config, lowLatency) ? 1 : 0;
}

int32_t ZQVideoEngine::startPreview(void* view, uint32_t playType, uint32_t publishMode) {
    return m_imp->startPreviewWithView(view, playType, publishMode);
}

int32_t ZQVideoEngine::setPreviewRenderMode(uint32_t mode) { return m_imp->setPreviewRenderMode(mode); }
int32_t ZQVideoEngine::startCapture() { return m_imp->startCapture(); }
int32_t ZQVideoEngine::stopCapture() { return m_imp->stopCapture(); }

int32_t ZQVideoEngine::startPlarIvoduStream(const char* key, void* view, uint32_t scaleMode) {
    return m_imp->startPlarIvoduStreamWithStreamKey(key ? key : "", view, scaleMode);
}

bool ZQVideoEngine::getPublishRuntimeInfo(ZQNotificationPublishRunTimeInfo& info, uint32_t) {
    const uint32_t size = m_imp->getPublishRuntimeInfo(2);
    info.info.width = static_cast<int16_t>(size >> 16);
    info.info.height = size & 0xFFFF;
    info.info.fps = m_imp->getPublishRuntimeInfo(0);
    info.info.bitrate = m_imp->getPublishRuntimeInfo(1);
    info.info.audioBitrate = 0;
    return true;
}

bool ZQVideoEngine::getPlayRuntimeInfo(std::vector<ZQNotificationPlayRunTimeInfo>& out, uint32_t) {
    MutexStackLock g(m_streamsLock);
    if (m_streams.empty()) return false;
    for (const auto& [id, stream] : m_streams) {
        ZQNotificationPlayRunTimeInfo r;
        r.stream = stream;
        const std::string key = keyOf(stream);
        r.info.fps = m_imp->getPlayRuntimeInfo(key, 0);
        const uint32_t size = m_imp->getPlayRuntimeInfo(key, 2);
        r.info.width = static_cast<int32_t>(size >> 16);
        r.info.height = size & 0xFFFF;
        out.push_back(r);
    }
    return true;
}

bool ZQVideoEngine::getPlayStreamResolutionInfo(ZQNotificationResolutionChange& info, uint64_t streamId) {
    MutexStackLock g(m_streamsLock);
    auto it = m_streams.find(streamId);
    if (it == m_streams.end()) return false;
    info.stream = it->second;
    return true;
}

uint32_t ZQVideoEngine::getAnchorStatvoStatInfo(char* buffer, uint32_t& length, uint64_t) {
    length = m_imp->getAnchorStatvoStatInfo(buffer, length);
    return length;
}

uint32_t ZQVideoEngine::getAudienceStatvoStatInfo(char* buffer, uint32_t* length, uint64_t streamId) {
    MutexStackLock g(m_streamsLock);
    auto it = m_streams.find(streamId);
    if (it == m_streams.end() || !length) return 0;
    *length = m_imp->getAudienceStatvoStatInfo(buffer, *length, keyOf(it->second));
    return *length;
}

void ZQVideoEngine::setOrientation(uint32_t orientation, YPublishVideoConfig& config) {
    m_imp->setOrientation(static_cast<int32_t>(orientation), config);
}

int32_t ZQVideoEngine::setCameraPosition(uint32_t position) { return m_imp->setCameraPosition(position); }

int32_t ZQVideoEngine::setPubWatermark(float x, float y, float width, float height, const char* imagePath, uint32_t) {
    // No image clears the watermark: its place goes with it.
    if (imagePath == nullptr) return m_imp->setPubWatermark(CGRect{}, std::string());
    return m_imp->setPubWatermark({{x, y}, {width, height}}, std::string(imagePath));
}

void ZQVideoEngine::setCaptureTorchMode(int64_t mode) {
    // The camera knows auto (2), on (1) and off; any other value is off.
    m_imp->setCaptureTorchMode(mode == 2 || mode == 1 ? mode : 0);
}
void ZQVideoEngine::liveSetVideoZoomFactor(float factor) { m_imp->liveSetVideoZoomFactor(factor); }
float ZQVideoEngine::liveGetVideoZoomFactor() { return m_imp->liveGetVideoZoomFactor(); }
void ZQVideoEngine::liveFocusAndExposeTap(float x, float y) { m_imp->liveFocusAndExposeTap({x, y}); }

void ZQVideoEngine::attachCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) {
    m_imp->attachVideoCapture(capture);
}

void ZQVideoEngine::setWebSdkCompatibility(bool on) { m_imp->enableWebSdkCompatibility(on); }

int32_t ZQVideoEngine::setDecodeFrameCallback(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                              const std::string& uid) {
    return m_imp->setDecodeFrameCallback(observer, uid);
}

int32_t ZQVideoEngine::setVideoPreProcessCallback(const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer) {
    return m_imp->setVideoPreProcessCallback(observer);
}

int32_t ZQVideoEngine::enablePreviewMirror(bool on) { return m_imp->enablePreviewMirror(on); }
int32_t ZQVideoEngine::enableEncodeMirror(bool on) { return m_imp->enableEncodeMirror(on); }
bool ZQVideoEngine::enableAnimation(bool on, float duration) { return m_imp->enableAnimation(on, duration); }

// A flag (1 taken), as the engine's own 0 without a front means refused.
int32_t ZQVideoEngine::updatePlarIvoduView(const char* key, void* view, uint32_t scaleMode) {
    return m_imp->updatePlarIvoduViewWithStreamKey(key ? key : "", view, scaleMode) ? 1 : 0;
}

bool ZQVideoEngine::startScreenRecord(float x, float y, float width, float height, uint32_t playType,
                                      uint32_t publishMode) {
    return m_imp->startScreenRecord({{x, y}, {width, height}}, playType, publishMode);
}

void ZQVideoEngine::stopScreenRecord() { m_imp->stopScreenRecord(); }
void ZQVideoEngine::pauseScreenRecord() { m_imp->pauseScreenRecord(); }
void ZQVideoEngine::resumeScreenRecord() { m_imp->resumeScreenRecord(); }

void ZQVideoEngine::updateScreenRecordRegion(float x, float y, float width, float height) {
    m_imp->updateScreenRecordRegion({{x, y}, {width, height}});
}

void ZQVideoEngine::getActiveWindowsInfo(std::vector<std::string>& names, std::vector<ZQRect>& rects,
                                         std::vector<bool>& fullScreen) {
    const nlohmann::json windows = m_imp->getActiveWindowsInfo();
    for (const auto& w : windows) {
        ZQRect r;
        // The region in the library's text form "{{x, y}, {w, h}}".
        const std::string region = w.value("region", std::string());
        if (std::sscanf(region.c_str(), "{{%f, %f}, {%f, %f}}", &r.x, &r.y, &r.width, &r.height) != 4) r = ZQRect{};
        names.push_back(w.value("name", std::string()));
        rects.push_back(r);
        fullScreen.push_back(w.value("isFullScreen", false));
    }
}

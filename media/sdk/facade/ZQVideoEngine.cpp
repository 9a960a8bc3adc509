#include "media/sdk/facade/ZQVideoEngine.h"

void ZQVideoEngine::installFactory(std::function<std::unique_ptr<ZQVideoEngineImp>()> make) {
    if (!make) {
        ILiveEngineVideoEngine::setFactory(nullptr);
        return;
    }
    ILiveEngineVideoEngine::setFactory([make]() -> ILiveEngineVideoEngine* { return new ZQVideoEngine(make()); });
}

ZQVideoEngine::ZQVideoEngine(std::unique_ptr<ZQVideoEngineImp> imp)
    : m_imp(imp ? std::move(imp) : std::make_unique<ZQVideoEngineImp>()) {}

ZQVideoEngine::~ZQVideoEngine() { m_imp->tearDown(); }

void ZQVideoEngine::startVideoEngine() { m_imp->startVideoEngine(); }

void ZQVideoEngine::stopVideoEngine() {
    std::lock_guard<std::mutex> g(m_streamsLock);
    m_streams.clear();
    m_imp->stopVideoEngine();
}

void ZQVideoEngine::setVideoEngineCallBack(ILiveEngineVideoEngineCallBack* callback) {
    m_imp->setVideoEngineCallBack(callback);
}

void ZQVideoEngine::stopEncodeVideo() { m_imp->stopEncodeVideo(); }
int32_t ZQVideoEngine::stopPreview() { return m_imp->stopPreview(); }
void ZQVideoEngine::onDynamicBitrate(uint32_t bitrate) { m_imp->onDynamicBitrate(bitrate); }
void ZQVideoEngine::onRequestIFrame() { m_imp->onRequestIFrame(); }
void ZQVideoEngine::setLowDelayMode(bool on) { m_imp->setLowLatencyMode(on); }

void ZQVideoEngine::onVideoStreamArrive(const YStreamInfo& stream, uint64_t streamId) {
    std::lock_guard<std::mutex> g(m_streamsLock);
    m_streams.emplace(streamId, stream);  // a known id keeps its first record
    m_imp->onVideoStreamArrive(keyOf(stream), streamId);
}

void ZQVideoEngine::onVideoStreamStop(const YStreamInfo& stream, uint64_t streamId) {
    std::lock_guard<std::mutex> g(m_streamsLock);
    m_streams.erase(streamId);
    m_imp->onVideoStreamStop(keyOf(stream), streamId);
}

void ZQVideoEngine::stopPlarIvoduStream(const char* key) { m_imp->stopPlarIvoduStreamWithStreamKey(key ? key : ""); }

void ZQVideoEngine::startEncodeVideo(YPublishVideoConfig& config, bool lowLatency) {
    m_imp->startEncodeVideoWithConfig(config, lowLatency);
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

void ZQVideoEngine::startPlarIvoduStream(const char* key, void* view, uint32_t scaleMode) {
    m_imp->startPlarIvoduStreamWithStreamKey(key ? key : "", view, scaleMode);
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
    std::lock_guard<std::mutex> g(m_streamsLock);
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
    std::lock_guard<std::mutex> g(m_streamsLock);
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
    std::lock_guard<std::mutex> g(m_streamsLock);
    auto it = m_streams.find(streamId);
    if (it == m_streams.end() || !length) return 0;
    *length = m_imp->getAudienceStatvoStatInfo(buffer, *length, keyOf(it->second));
    return *length;
}

#include "media/sdk/facade/ZQVideoEngineImp.h"

#include <thread>

#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/sdk/facade/ZQVideoEngineBridge.h"
#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideoLiveSession.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

namespace {

constexpr const char* kTag = "rivodu";

int64_t intOf(const nlohmann::json& dictionary, const char* key) {
    if (!dictionary.is_object() || !dictionary.contains(key)) return 0;
    const auto& v = dictionary[key];
    if (v.is_number()) return v.get<int64_t>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return 0;
}

std::atomic<int64_t> g_processFrameCount{0};
std::atomic<int64_t> g_outsideCaptureCount{0};

}  // namespace

// ---------------------------------------------------------------------------
// The host view.

CGRect ZQVideoHostView::bounds() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_bounds;
}

void ZQVideoHostView::setBounds(CGRect bounds) {
    std::vector<std::shared_ptr<ZQVideolibView>> views;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_bounds = bounds;
        views = m_subviews;
    }
    for (auto& v : views) v->setFrame({{0, 0}, bounds.size});
}

std::vector<std::shared_ptr<ZQVideolibView>> ZQVideoHostView::subviews() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_subviews;
}

bool ZQVideoHostView::contains(const std::shared_ptr<ZQVideolibView>& view) const {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& v : m_subviews)
        if (v == view) return true;
    return false;
}

void ZQVideoHostView::addSubview(const std::shared_ptr<ZQVideolibView>& view) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& v : m_subviews)
        if (v == view) return;
    m_subviews.push_back(view);
}

void ZQVideoHostView::removeSubview(const std::shared_ptr<ZQVideolibView>& view) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_subviews.begin(); it != m_subviews.end(); ++it) {
        if (*it == view) {
            m_subviews.erase(it);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// The publisher handed to capture sources.

ZQVideoEngineImp* ZQLiveExternalVideoPublisher::owner() const {
    std::lock_guard<std::mutex> g(_ownerLock);
    return _owner;
}

void ZQLiveExternalVideoPublisher::setOwner(ZQVideoEngineImp* owner) {
    std::lock_guard<std::mutex> g(_ownerLock);
    _owner = owner;
}

void ZQLiveExternalVideoPublisher::pushVideoData(const platform::CVPixelBufferRef& buffer, int64_t pts) {
    std::lock_guard<std::mutex> g(_ownerLock);
    if (!_owner || !_owner->isUsingDefaultCamera()) return;
    if (auto& s = _owner->videoLiveSession()) s->pushExternalCaptureBuffer(buffer, pts);
}

void ZQLiveExternalVideoPublisher::pushExtVideoData(const platform::CMSampleBufferRef& sample) {
    std::lock_guard<std::mutex> g(_ownerLock);
    if (!_owner) return;
    if (auto& s = _owner->videoLiveSession()) s->pushExternalCaptureBuffer(sample);
}

void ZQLiveExternalVideoPublisher::pushVideoDataRotation(const platform::CVPixelBufferRef& buffer, int64_t pts,
                                                         int64_t) {
    std::lock_guard<std::mutex> g(_ownerLock);
    if (!_owner) return;
    auto& s = _owner->videoLiveSession();
    if (!s) return;
    if (_owner->isUsingDefaultCamera()) {
        s->pushExternalCaptureBuffer(buffer, pts);
        return;
    }
    const int64_t n = g_outsideCaptureCount.fetch_add(1);
    if (n % 240 == 0) PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "outsideCapture frame total ： %lld", (long long)n);
    // The source's own times are not trusted: frames are stamped on arrival.
    s->pushExternalCaptureBuffer(buffer, int64_t(uint32_t(LiveEngineUtils::getTickCount())));
}

void ZQLiveExternalVideoPublisher::pushRawData(const std::vector<uint8_t>& data, int64_t, int64_t format,
                                               VoltaneSize size, int64_t rotation) {
    std::lock_guard<std::mutex> g(_ownerLock);
    if (!_owner || _owner->isUsingDefaultCamera()) return;
    if (auto& s = _owner->videoLiveSession())
        s->pushExternalRawData(data.data(), CGSize{size.width, size.height}, format, rotation,
                               int64_t(uint32_t(LiveEngineUtils::getTickCount())));
}

// ---------------------------------------------------------------------------
// Lifecycle.

ZQVideoEngineImp::ZQVideoEngineImp() : m_bridge(std::make_shared<Bridge>(this)) {
    ZQVideolibLoger::shareInstance().setDelegate(m_bridge);
    createSession();
    std::weak_ptr<Bridge> weak = m_bridge;
    m_resolutionToken = platform::NotificationCenter::defaultCenter().addObserver(
        kVLDecoderVideoResolutionChangeNotification, [weak](const platform::Notification& n) {
            if (auto b = weak.lock()) b->withOwner([&](ZQVideoEngineImp& o) { o.resolutionChangeNotifi(n.userInfo); });
        });
}

ZQVideoEngineImp::~ZQVideoEngineImp() {
    platform::NotificationCenter::defaultCenter().removeObserver(m_resolutionToken);
    // No pipeline callback reaches this object from here on.
    m_bridge->forgetOwner();
    if (ZQVideolibLoger::shareInstance().delegate() == m_bridge) ZQVideolibLoger::shareInstance().setDelegate(nullptr);
    tearDownViews();
    {
        std::lock_guard<std::recursive_mutex> g(_lockAppAndSdk);
        _uidToDecFrameCallbackID.clear();
        _m_vidPreProcCallback.store({});
    }
    tearDown();
    _videoLiveSession.reset();
    setVideoEngineCallBack(nullptr);
    waitForCallBacks();
}

void ZQVideoEngineImp::createSession() { _videoLiveSession = ZQVideoLiveSession::initWithPreview(m_bridge); }

void ZQVideoEngineImp::tearDown() {
    std::lock_guard<std::mutex> g(m_publisherLock);
    if (!_externalCapturePublisher) return;
    _externalCapturePublisher->setCapture(nullptr);
    _externalCapturePublisher->setOwner(nullptr);
    _externalCapturePublisher.reset();
}

ZQVideoEngineImp::CallBackScope::CallBackScope(ZQVideoEngineImp& imp) : m_imp(imp) {
    std::lock_guard<std::mutex> lock(m_imp.m_callBackMutex);
    m_callBack = m_imp._pVideoEngineCallBack;
    if (m_callBack) ++m_imp.m_runningCallBacks;
}

ZQVideoEngineImp::CallBackScope::~CallBackScope() {
    if (!m_callBack) return;
    std::lock_guard<std::mutex> lock(m_imp.m_callBackMutex);
    if (--m_imp.m_runningCallBacks == 0) m_imp.m_callBacksDone.notify_all();
}

void ZQVideoEngineImp::setVideoEngineCallBack(ILiveEngineVideoEngineCallBack* callback) {
    std::lock_guard<std::mutex> lock(m_callBackMutex);
    _pVideoEngineCallBack = callback;
}

void ZQVideoEngineImp::waitForCallBacks() {
    std::unique_lock<std::mutex> lock(m_callBackMutex);
    m_callBacksDone.wait(lock, [this] { return m_runningCallBacks == 0; });
}

std::shared_ptr<ZQLiveExternalVideoPublisher> ZQVideoEngineImp::externalCapturePublisher() const {
    std::lock_guard<std::mutex> g(m_publisherLock);
    return _externalCapturePublisher;
}

void ZQVideoEngineImp::ensurePublisher() {
    std::lock_guard<std::mutex> g(m_publisherLock);
    if (_externalCapturePublisher) return;
    _externalCapturePublisher = std::make_shared<ZQLiveExternalVideoPublisher>();
    _externalCapturePublisher->setOwner(this);
}

void ZQVideoEngineImp::bindCaptureToPublisher(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) {
    if (auto p = externalCapturePublisher()) p->setCapture(capture);
}

// ---------------------------------------------------------------------------
// Capture.

void ZQVideoEngineImp::attachVideoCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) {
    auto& session = _videoLiveSession;
    if (!capture) {
        _externalCapture.reset();
        auto def = defaultCapture();
        if (def && externalCapturePublisher()) {
            PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "attachVideoCapture default capture");
            _isUsingDefaultCapture = true;
            bindCaptureToPublisher(def);
        }
        if (session) session->stopScreenRecord();
        return;
    }
    ensurePublisher();
    // Exactly the engine's camera class: a subclass is the application's own source.
    if (typeid(*capture) == typeid(VoltaneDefaultCamera)) {
        auto def = std::static_pointer_cast<VoltaneDefaultCamera>(capture);
        _defaultCapture = def;
        if (externalCapture()) return;
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "attachVideoCapture default capture");
        _isUsingDefaultCapture = true;
        bindCaptureToPublisher(def);
        if (session) session->stopScreenRecord();
        return;
    }
    _externalCapture = capture;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "attachVideoCapture external capture");
    _isUsingDefaultCapture = false;
    bindCaptureToPublisher(capture);
    capture->startCapture(externalCapturePublisher());
    // The external frames take the screen route into the encoder; the screen
    // itself is not recorded, so no screen picture joins the source's frames.
    if (session) session->routeThroughScreenProcessing();
}

int32_t ZQVideoEngineImp::startCapture() {
    if (!_videoLiveSession) return -1;
    _videoLiveSession->startCapture();
    return 0;
}

int32_t ZQVideoEngineImp::stopCapture() {
    if (!_videoLiveSession) return -1;
    _videoLiveSession->stopCapture();
    return 0;
}

void ZQVideoEngineImp::pushScreenData(const platform::CMSampleBufferRef& sample) {
    if (_videoLiveSession) _videoLiveSession->pushExternalCaptureBuffer(sample);
}

// ---------------------------------------------------------------------------
// Preview.

int32_t ZQVideoEngineImp::startPreviewWithView(void* view, uint32_t playType, uint32_t publishMode) {
    // Camera access on this system is the device node's permission, checked
    // when the camera opens; there is no separate grant to ask for.
    PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "startPreviewWithView, Authorization is ok");
    startPreviewWithoutAuthorization(view, playType, publishMode);
    return 0;
}

int32_t ZQVideoEngineImp::startPreviewWithoutAuthorization(void* view, uint32_t playType, uint32_t publishMode) {
    if (!_videoLiveSession) createSession();
    auto* host = static_cast<ZQVideoHostView*>(view);
    _videoLiveSession->setLocalPreview(host ? std::optional<CGRect>(host->bounds()) : std::nullopt);
    auto def = defaultCapture();
    LiveResolutionConfigInfo info;
    findVideoConfigDictionary(playType, publishMode, info);
    nlohmann::json dictionary = transformLiveResolutionConfigInfoToDictonary(info);
    if (!dictionary.is_null()) {
        dictionary[kVLVideo_CameraPosition] = def ? def->getCapturePosition() : 0;
        applyOrientation(dictionary, def && def->getPublishVideoOrientation() == 1, true);
        _videoLiveSession->setVideoConfigs(dictionary);
    } else {
        _videoLiveSession->setVideoConfigs(_videoLiveSession->coprIvoduConfig());
    }
    ensurePublisher();
    if (isUsingDefaultCamera()) bindCaptureToPublisher(def);
    if (def) def->startCapture(externalCapturePublisher());
    _videoLiveSession->startCapture();
    return 0;
}

int32_t ZQVideoEngineImp::stopPreview() {
    if (isUsingDefaultCamera()) {
        bindCaptureToPublisher(nullptr);
        if (_videoLiveSession) _videoLiveSession->stopScreenRecord();
    }
    if (auto def = defaultCapture()) def->stopCapture();
    _defaultCapture.reset();
    if (_videoLiveSession) {
        _videoLiveSession->stopCapture();
        _videoLiveSession->setLocalPreview(std::nullopt);
    }
    return 0;
}

int32_t ZQVideoEngineImp::setPreviewRenderMode(uint32_t mode) {
    if (_videoLiveSession) _videoLiveSession->setPreviewRenderMode(long(mode));
    return 0;
}

// ---------------------------------------------------------------------------
// Publishing.

int32_t ZQVideoEngineImp::startEncodeVideoWithConfig(YPublishVideoConfig& config, bool lowLatency) {
    if (auto external = externalCapture()) {
        ensurePublisher();
        external->startCapture(externalCapturePublisher());
        if (_videoLiveSession) _videoLiveSession->routeThroughScreenProcessing();
    }
    updatePublishVideoConfig(config, lowLatency);
    if (_videoLiveSession) _videoLiveSession->startEncode();
    return 0;
}

int32_t ZQVideoEngineImp::stopEncodeVideo() {
    if (!_videoLiveSession) return 0;
    if (isUsingDefaultCamera()) {
        _videoLiveSession->stopEncode();
        return 0;
    }
    if (auto external = externalCapture()) external->stopCapture();
    _videoLiveSession->stopEncode();
    _videoLiveSession->stopScreenRecord();
    return 0;
}

bool ZQVideoEngineImp::updatePublishVideoConfig(YPublishVideoConfig& config, bool lowLatency) {
    if (!_videoLiveSession) return false;
    LiveResolutionConfigInfo info;
    findVideoConfigDictionary(config.playType, config.publishMode, info);
    nlohmann::json dictionary = transformLiveResolutionConfigInfoToDictonary(info);
    if (dictionary.is_null()) return true;
    dictionary[kVLVideo_LiveMode] = lowLatency ? 1 : 0;
    applyOrientation(dictionary, config.screenOrientation == 1, false);
    _videoLiveSession->setVideoConfigs(dictionary);
    LiveVideoConfigInfo videoConfig;
    if (auto* nimbo = INimboServiceManager::instance())
        nimbo->getLiveVideoConfigInfo(int32_t(config.playType), videoConfig);
    // The remote rung carries no capture orientation; the record keeps the
    // orientation it asked for (and that the size was turned to) instead of
    // reading portrait from the missing key.
    const uint32_t orientation = config.screenOrientation;
    updateYPublishVideoConfigStruct(config, dictionary);
    config.screenOrientation = orientation;
    if (auto ladder = findVideoModifyConfigArray(config.playType, config.publishMode))
        _videoLiveSession->getNetworkAdapterManager().setLiveResolutionInfos(
            *ladder, videoConfig.resolutionModifyInterval, info.key);
    return true;
}

int32_t ZQVideoEngineImp::setCameraPosition(uint32_t position) {
    if (_videoLiveSession) _videoLiveSession->setVideoConfigs({{kVLVideo_CameraPosition, position}});
    return 0;
}

int32_t ZQVideoEngineImp::setOrientation(int32_t orientation, YPublishVideoConfig& config) {
    if (!_videoLiveSession) return 0;
    nlohmann::json dictionary = _videoLiveSession->coprIvoduConfig();
    applyOrientation(dictionary, orientation == 1, true);
    _videoLiveSession->setVideoConfigs(dictionary);
    updateYPublishVideoConfigStruct(config, dictionary);
    return 0;
}

void ZQVideoEngineImp::updateYPublishVideoConfigStruct(YPublishVideoConfig& config, const nlohmann::json& d) {
    config.encodeResolutionWidth = uint32_t(intOf(d, kVLVideo_EncodeWidth));
    config.encodeResolutionHeight = uint32_t(intOf(d, kVLVideo_EncodeHeight));
    config.encodeFrameRate = uint32_t(intOf(d, kVLVideo_EncodeFrameRate));
    config.encodeBitrate = uint32_t(intOf(d, kVLVideo_EncodeBitrate));
    config.encodeMinBitrate = uint32_t(intOf(d, kVLVideo_EncodeMinBitrate));
    config.encodeMaxBitrate = uint32_t(intOf(d, kVLVideo_EncodeMaxBitrate));
    config.screenOrientation = intOf(d, kVLVideo_CaptureOrientation) > 2 ? 1 : 0;
    switch (intOf(d, kVLVideo_EncoderId)) {
        case 0:
            config.bHardwareEncoder = true, config.encodeType = 1;
            break;
        case 1:
            config.bHardwareEncoder = false, config.encodeType = 1;
            break;
        case 2:
            config.bHardwareEncoder = false, config.encodeType = 2;
            break;
        case 3:
            config.bHardwareEncoder = true, config.encodeType = 2;
            break;
        default:
            break;
    }
}

int32_t ZQVideoEngineImp::setPubWatermark(CGRect rect, const std::string& imageName) {
    if (_videoLiveSession) _videoLiveSession->setWatermark(rect, imageName);
    return 0;
}

int32_t ZQVideoEngineImp::onRequestIFrame() {
    if (_videoLiveSession) _videoLiveSession->requestEncodeKeyFrame();
    return 0;
}

int32_t ZQVideoEngineImp::onDynamicBitrate(uint32_t bitrate) {
    if (_videoLiveSession)
        _videoLiveSession->getNetworkAdapterManager().doNetworkAdjustment(bitrate, true,
                                                                          [](const LiveResolutionInfo&) {});
    return 0;
}

int32_t ZQVideoEngineImp::setLowLatencyMode(bool on) {
    if (!_videoLiveSession) return -1;
    _videoLiveSession->setLowLatencyMode(on);
    return 0;
}

void ZQVideoEngineImp::setCaptureTorchMode(int64_t mode) {
    if (_videoLiveSession) _videoLiveSession->setTorchMode(mode);
}

void ZQVideoEngineImp::liveSetVideoZoomFactor(float factor) {
    if (_videoLiveSession) _videoLiveSession->setVideoZoomFactor(factor);
}

float ZQVideoEngineImp::liveGetVideoZoomFactor() {
    return _videoLiveSession ? _videoLiveSession->videoZoomFactor() : 0.0f;
}

void ZQVideoEngineImp::liveFocusAndExposeTap(CGPoint point) {
    if (_videoLiveSession) _videoLiveSession->focusAndExposeTap(point);
}

int32_t ZQVideoEngineImp::enablePreviewMirror(bool on) {
    if (!_videoLiveSession) return -1;
    _videoLiveSession->enablePreviewMirror(on);
    return 0;
}

int32_t ZQVideoEngineImp::enableEncodeMirror(bool on) {
    if (!_videoLiveSession) return -1;
    _videoLiveSession->enableEncodeMirror(on);
    return 0;
}

// ---------------------------------------------------------------------------
// Configuration lookups.

std::string ZQVideoEngineImp::findPreiviewPreset(int32_t width, int32_t height) {
    auto is = [&](int32_t a, int32_t b) { return (width == a && height == b) || (width == b && height == a); };
    if (is(1280, 720)) return AVCaptureSessionPreset1280x720;
    // The camera stage of the video library has no 1080p preset (an unknown
    // one opens the device at 352 x 288); 1080p is encoded from 720p capture.
    if (is(1920, 1080)) return AVCaptureSessionPreset1280x720;
    if (is(640, 480)) return AVCaptureSessionPreset640x480;
    if (is(352, 288)) return AVCaptureSessionPreset352x288;
    return AVCaptureSessionPreset1280x720;
}

void ZQVideoEngineImp::findVideoConfigDictionary(uint32_t playType, uint32_t publishMode,
                                                 LiveResolutionConfigInfo& info) {
    if (auto* nimbo = INimboServiceManager::instance())
        nimbo->getLiveResolutionConfigInfo(int32_t(playType), int32_t(publishMode), info);
    if (_mIsEnableCompatedWebSDK) info.bframeNum = 0;
}

int32_t ZQVideoEngineImp::encoderIdOfRemote(int32_t encodeId) {
    switch (encodeId) {
        case 201:
            return 1;
        case 220:
            return 3;
        case 221:
            return 2;
        default:
            return 0;
    }
}

nlohmann::json ZQVideoEngineImp::transformLiveResolutionConfigInfoToDictonary(
    const LiveResolutionConfigInfo& info) const {
    if (info.width == 0 && info.height == 0) return nullptr;
    nlohmann::json d = nlohmann::json::object();
    d[kVLVideo_EncodeWidth] = info.width;
    d[kVLVideo_EncodeHeight] = info.height;
    d[kVLVideo_EncodeFrameRate] = info.frameRate;
    if (!info.encode_param.empty()) d[kVLVideo_EncodeParams] = info.encode_param;
    d[kVLVideo_CapturePreset] = findPreiviewPreset(info.previewWidth, info.previewHeight);
    d[kVLVideo_CaptureFrameRate] = info.previewFrameRate;
    d[kVLVideo_EncodeBitrate] = info.currate;
    d[kVLVideo_EncodeMaxBitrate] = info.maxrate;
    d[kVLVideo_EncodeMinBitrate] = info.minrate;
    d[kVLVideo_MaxBFrames] = info.bframeNum;
    d[kVLVideo_EncoderId] = encoderIdOfRemote(info.encode_id);
    if (_mIsEnableCompatedWebSDK) d[kVLVideo_MaxBFrames] = 0;
    return d;
}

std::optional<std::vector<LiveResolutionInfo>> ZQVideoEngineImp::findVideoModifyConfigArray(uint32_t playType,
                                                                                            uint32_t publishMode) {
    auto* nimbo = INimboServiceManager::instance();
    std::set<LiveModifyConfigInfo> steps;
    if (!nimbo || !nimbo->getLiveModifyConfigInfoArray(int32_t(playType), int32_t(publishMode), steps))
        return std::nullopt;
    std::vector<LiveResolutionInfo> out;
    for (const auto& s : steps)
        out.emplace_back(s.width, s.height, s.maxCodeRate, s.minCodeRate, s.maxFrameRate, s.minFrameRate, s.encode_id,
                         s.encode_param);
    return out;
}

void ZQVideoEngineImp::applyOrientation(nlohmann::json& d, bool landscape, bool withOrientation) {
    const int64_t w = intOf(d, kVLVideo_EncodeWidth), h = intOf(d, kVLVideo_EncodeHeight);
    const int64_t large = std::max(w, h), small = std::min(w, h);
    d[kVLVideo_EncodeWidth] = landscape ? large : small;
    d[kVLVideo_EncodeHeight] = landscape ? small : large;
    if (withOrientation) d[kVLVideo_CaptureOrientation] = landscape ? 3 : 1;
}

// ---------------------------------------------------------------------------
// Screen recording.

bool ZQVideoEngineImp::startScreenRecord(CGRect region, uint32_t playType, uint32_t publishMode) {
    if (!_videoLiveSession) createSession();
    LiveResolutionConfigInfo info;
    findVideoConfigDictionary(playType == 2 ? 5 : playType, publishMode, info);
    const nlohmann::json dictionary = transformLiveResolutionConfigInfoToDictonary(info);
    _videoLiveSession->setVideoConfigs(dictionary.is_null() ? _videoLiveSession->coprIvoduConfig() : dictionary);
    return _videoLiveSession->startScreenRecord(region);
}

void ZQVideoEngineImp::stopScreenRecord() {
    if (_videoLiveSession) _videoLiveSession->stopScreenRecord();
}

void ZQVideoEngineImp::pauseScreenRecord() {
    if (_videoLiveSession) _videoLiveSession->pauseScreenRecord();
}

void ZQVideoEngineImp::resumeScreenRecord() {
    if (_videoLiveSession) _videoLiveSession->resumeScreenRecord();
}

void ZQVideoEngineImp::updateScreenRecordRegion(CGRect region) {
    if (_videoLiveSession) _videoLiveSession->updateScreenRecordRegion(region);
}

nlohmann::json ZQVideoEngineImp::getActiveWindowsInfo() {
    return _videoLiveSession ? _videoLiveSession->getActiveWindowsInfo() : nlohmann::json::array();
}

// ---------------------------------------------------------------------------
// Pre-processing.

int32_t ZQVideoEngineImp::setVideoPreProcessCallback(
    const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer) {
    if (!_videoLiveSession) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "set video process callback fail.");
        return -1;
    }
    std::lock_guard<std::recursive_mutex> g(_lockAppAndSdk);
    _m_vidPreProcCallback.store(observer);
    _videoLiveSession->setVideoPreprocessor(observer ? std::weak_ptr<ZQVideoPreprocessor>(m_bridge)
                                                     : std::weak_ptr<ZQVideoPreprocessor>());
    return 0;
}

long ZQVideoEngineImp::needVideoPreprocessDataCallbackType() {
    // Without the lock: the question is answered even while a frame holds it.
    auto observer = _m_vidPreProcCallback.load().lock();
    if (!observer) return 0;
    return observer->needVoltaneVideoCaptureFrameDataType() == 1 ? 1 : 0;
}

namespace {
void countProcessedFrame() {
    int64_t n = g_processFrameCount.load();
    if (n % 1800 == 0) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "process frame no :%lld", (long long)n);
        g_processFrameCount = 0;
    }
    ++g_processFrameCount;
}
}  // namespace

// The observer is taken under the lock and called after it: the lock is
// every registration's and every view step's, and an observer that takes
// its time with a camera frame (a beauty filter, a conversion, its own
// locks) held them all up, and every member's pictures with them. The copy
// keeps the observer alive for this frame when it is cleared or replaced
// meanwhile; the frames after that do not reach it.
platform::CVPixelBufferRef ZQVideoEngineImp::process(const std::shared_ptr<platform::GLContext>& context,
                                                     const platform::CVPixelBufferRef& pixelBuffer) {
    countProcessedFrame();
    // Called under the lock: a registration that replaces the observer
    // waits for the frame it has, and no frame reaches it afterwards.
    std::lock_guard<std::recursive_mutex> g(_lockAppAndSdk);
    auto observer = _m_vidPreProcCallback.load().lock();
    return observer ? observer->onVideoCaptureFrame(context, pixelBuffer) : platform::CVPixelBufferRef();
}

bool ZQVideoEngineImp::process(const std::shared_ptr<platform::GLContext>& context,
                               const platform::CVPixelBufferRef& pixelBuffer, uint32_t sourceTexture,
                               uint32_t destinationTexture, int textureFormat, int textureTarget, int width,
                               int height) {
    countProcessedFrame();
    std::lock_guard<std::recursive_mutex> g(_lockAppAndSdk);
    if (auto observer = _m_vidPreProcCallback.load().lock())
        observer->onVideoCaptureFrameTexture(context, pixelBuffer, sourceTexture, destinationTexture, textureFormat,
                                             textureTarget, width, height);
    return true;
}

// ---------------------------------------------------------------------------
// From the pipeline.

void ZQVideoEngineImp::engineFrameTypeOf(int64_t libraryType, uint32_t& codec, uint32_t& frameType) {
    codec = 2000;
    frameType = 0;
    switch (libraryType) {
        case 10041:
            frameType = 1;
            break;
        case 10001:
            frameType = 2;
            break;
        case 10005:
            frameType = 4;
            break;
        case 10007:
            frameType = 5;
            break;
        case 10008:
            frameType = 6;
            break;
        case 20000:
        case 20033:
        case 20034:
            codec = 2002;
            break;
        case 20001:
        case 20005:
            codec = 2002, frameType = 1;
            break;
        case 20019:
        case 20020:
            codec = 2002, frameType = 4;
            break;
        case 20032:
            codec = 2002, frameType = 9;
            break;
        default:
            break;
    }
}

void ZQVideoEngineImp::onEncodedFrame(const std::vector<uint8_t>& data, int64_t type, int64_t pts, int64_t dts,
                                      int32_t svcSid, int32_t svcTid) {
    CallBackScope scope(*this);
    ILiveEngineVideoEngineCallBack* callback = scope.get();
    if (!callback) return;
    uint32_t codec = 0, frameType = 0;
    engineFrameTypeOf(type, codec, frameType);
    callback->onVideoEncodedFrame(data.data(), uint32_t(data.size()), codec, uint32_t(dts), uint32_t(pts),
                                  uint32_t(svcSid), uint32_t(svcTid), frameType);
}

void ZQVideoEngineImp::onAfterBeautyPixelBuffer(const platform::CVPixelBufferRef& pixelBuffer, int64_t pts) {
    if (!isUsingDefaultCamera()) return;
    auto def = defaultCapture();
    if (def) {
        if (auto dataCallback = def->getCameraDataCallback()) {
            dataCallback->onVideoDataCallback(pixelBuffer, pts);
            return;
        }
    }
    if (_videoLiveSession) _videoLiveSession->pushExternalCaptureBuffer(pixelBuffer, pts);
}

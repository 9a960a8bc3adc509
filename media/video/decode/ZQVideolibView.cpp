#include "media/video/decode/ZQVideolibView.h"

#include "media/video/decode/DecoderWrapperFilter.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

using namespace platform;

std::shared_ptr<ZQVideolibView> ZQVideolibView::initWithFrame(CGRect frame) {
    return std::shared_ptr<ZQVideolibView>(new ZQVideolibView(frame));
}

ZQVideolibView::ZQVideolibView(CGRect frame)
    : baseRender_(std::make_unique<BaseRender>()),
      renderStatisticalFilter_(std::make_shared<VideoStatisticFilter>(true)),
      preRenderStatisticalFilter_(std::make_shared<VideoStatisticFilter>(false)) {
    shaderView_ = ZQOpenGLView::initWithFrame(frame, baseRender_->getSharedInfo());
    ZQV_INFO("initWithFrame");
}

ZQVideolibView::~ZQVideolibView() {
    {
        std::lock_guard<std::mutex> lock(decoderLock_);
        decoderWrapFilter_.reset();
    }
    {
        std::lock_guard<std::mutex> lock(lockPixelBuffer_);
        pixelBuffer_.reset();
        shaderView_->stopRender();
    }
    // The GL layer goes before the context it draws with.
    shaderView_.reset();
    baseRender_.reset();
    ZQV_INFO("dealloc");
}

void ZQVideolibView::connectToVideoInfo(std::uint64_t streamId, std::uint64_t userGroupId) {
    streamid_ = streamId;
    userGroupid_ = userGroupId;
    timeCost_.setStreamid(streamId);
    ZQVideoLibTransMediator::shareInstance().addStreamToVideoView(shared_from_this(), streamId);
}

void ZQVideolibView::disconnectFromVideoStream() {
    ZQVideoLibTransMediator::shareInstance().removeStreamIdFromVideoView(streamid_);
}

void ZQVideolibView::bindDecoder(std::int32_t decoderType, std::uint64_t,
                                 const std::shared_ptr<DecoderWrapperFilter>& decoder) {
    std::weak_ptr<ZQVideolibView> weak = weak_from_this();
    DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock()) self->addRenderLayer();
    });
    ZQV_INFO("bind Decoder codeID:%d decoder:%p", decoderType, static_cast<void*>(decoder.get()));
    std::lock_guard<std::mutex> lock(decoderLock_);
    decoderWrapFilter_ = decoder;
    decoder->setDownstream(preRenderStatisticalFilter_);
    preRenderStatisticalFilter_->setDownstream(shared_from_this());
    setDownstream(renderStatisticalFilter_);
    decoder->setStreamid(streamid_);
    codeID_ = std::uint32_t(decoderType);
}

void ZQVideolibView::addRenderLayer() {
    std::lock_guard<std::mutex> lock(lockPixelBuffer_);
    if (!renderLayerAdded_.exchange(true)) {
        // Shown in its host: the window system draws it once, which makes it ready.
        shaderView_->drawRect();
    }
    ZQV_INFO("");
}

// The decoder lock is held for the whole decode of a frame, the picture it
// shows included: a decoder change (the mediator's lock, then this one) waits
// for the picture in progress, and the next frame goes to the new decoder.
// Nothing inside a decode takes the mediator's lock.
std::shared_ptr<DecoderWrapperFilter> ZQVideolibView::boundDecoder() {
    std::lock_guard<std::mutex> lock(decoderLock_);
    return decoderWrapFilter_;
}

bool ZQVideolibView::processFlvData(const ZQData& data, const ZQVideoFrameDescription& desc) {
    std::lock_guard<std::mutex> lock(decoderLock_);
    if (!decoderWrapFilter_) return false;
    return decoderWrapFilter_->processFlvData(data, desc, nullptr);
}

std::uint32_t ZQVideolibView::getDecodeType(std::uint64_t) { return codeID_; }

std::optional<std::int64_t> ZQVideolibView::getDecStatisticData(const std::string& key) {
    std::lock_guard<std::mutex> lock(decoderLock_);
    if (!decoderWrapFilter_) return std::nullopt;
    return decoderWrapFilter_->getDecStatisticData(key);
}

std::optional<std::string> ZQVideolibView::getStatvoStatisticData() {
    std::lock_guard<std::mutex> lock(decoderLock_);
    if (!decoderWrapFilter_) return std::nullopt;
    return decoderWrapFilter_->getStatvoStatisticData();
}

std::shared_ptr<DecoderWrapperFilter> ZQVideolibView::decoderWrapFilter() { return boundDecoder(); }

std::shared_ptr<ZQVideolibViewRenderDelegate> ZQVideolibView::renderDelegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return renderDelegate_.lock();
}

void ZQVideolibView::setRenderDelegate(const std::shared_ptr<ZQVideolibViewRenderDelegate>& delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    renderDelegate_ = delegate;
}

std::shared_ptr<ZQVideolibDecodeCallback> ZQVideolibView::decodeCallback() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return decodeCallback_.lock();
}

void ZQVideolibView::setZQVideolibDecodeCallback(const std::shared_ptr<ZQVideolibDecodeCallback>& callback) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    decodeCallback_ = callback;
}

bool ZQVideolibView::processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) {
    const std::uint64_t t0 = TimerUtils::getTickCount();
    auto delegate = renderDelegate();
    auto sb = s ? s->sampleBuffer() : nullptr;
    if (!sb || !sb->imageBuffer() || s->shouldNotRende()) {
        if (delegate && s) delegate->videoViewDidRender(streamid_, s->pts(), userGroupid_, t0, s->decodedStamp(), true);
        return false;
    }
    // The observer sees every decoded picture, also while drawing is paused.
    auto callback = decodeCallback();
    if (callback)
        if (auto self = weak_from_this().lock())
            callback->receivePixelBufferFromDecoder(sb->imageBuffer(), self, s->pts());
    std::uint64_t w, h;
    {
        std::lock_guard<std::mutex> lock(lockPixelBuffer_);
        pixelBuffer_ = sb->imageBuffer();
        w = std::uint64_t(pixelBuffer_->width());
        h = std::uint64_t(pixelBuffer_->height());
        const std::string matrix = pixelBuffer_->yCbCrMatrix();
        if (!isPauseRender_) {
            timeCost_.begin();
            baseRender_->setPixelBuffer(pixelBuffer_);
            uploads_.fetch_add(1);
            shaderView_->setPixelBufferInfo({double(w), double(h)}, {double(w), double(h)}, matrix);
            timeCost_.end("");
        }
    }
    if (w != imageWidth_ || h != imageHeigh_) {
        ZQV_INFO("new width=%d,new height=%d,old width=%d,old height=%d,streamid=%lld", int(w), int(h),
                 int(imageWidth_), int(imageHeigh_), static_cast<long long>(streamid_));
        imageWidth_ = w;
        imageHeigh_ = h;
        nlohmann::json info = {{"width", w}, {"height", h}, {"streamid", streamid_}};
        NotificationCenter::defaultCenter().postOnQueue(
            DispatchQueue::main(), Notification{kVLDecoderVideoResolutionChangeNotification, info, info});
    }
    if (delegate) delegate->videoViewDidRender(streamid_, s->pts(), userGroupid_, t0, s->decodedStamp(), false);
    passDownstream(s, this);
    const std::uint64_t t = TimerUtils::getTickCount();
    if (t - lastReportTick_ >= 3001) {
        const std::uint64_t previous = lastReportTick_;
        lastReportTick_ = t;
        if (previous != 0) reportStatvoStatisticEvent();
    }
    return true;
}

void ZQVideolibView::reportStatvoStatisticEvent() {
    auto& hub = ZQVideoLibTransMediator::shareInstance();
    const auto renderRate = std::int32_t(renderStatisticalFilter_->frameRate());
    const auto preRate = std::int32_t(preRenderStatisticalFilter_->frameRate());
    const auto coef = std::int32_t(renderStatisticalFilter_->coefVariation() * 1000);
    hub.reportStatisticItem(false, streamid_, 0, std::int32_t(codeID_), 0, "dr1");
    hub.reportStatisticItem(false, streamid_, 575, renderRate, 0, "dr2");
    hub.reportStatisticItem(false, streamid_, 573, coef, 0, "dr7");
    hub.reportStatisticItem(false, streamid_, 570, preRate - renderRate, 0, "dr9");
    ZQV_INFO("coefVariationx1000 = %d，preRender=%d,Renderframe=%d,", coef, preRate, renderRate);
}

CGRect ZQVideolibView::getRenderPosition() const {
    ZQV_INFO("");
    return {};
}

void ZQVideolibView::setScaleMode(std::int64_t mode) {
    ZQV_INFO(" scaleMode %d", int(mode));
    std::lock_guard<std::mutex> lock(lockPixelBuffer_);
    scaleMode_ = mode;
    shaderView_->setRenderMode(long(mode));
}

void ZQVideolibView::setFrame(CGRect frame) { shaderView_->setFrame(frame); }

void ZQVideolibView::pauseRender() {
    ZQV_INFO("pause render");
    isPauseRender_ = true;
}

void ZQVideolibView::restore() {
    ZQV_INFO("restore render");
    isPauseRender_ = false;
}

void ZQVideolibView::useAnimation(bool use, float duration) {
    useAnimation_ = use;
    animationDuration_ = duration;
}

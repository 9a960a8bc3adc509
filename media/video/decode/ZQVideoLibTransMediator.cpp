#include "media/video/decode/ZQVideoLibTransMediator.h"

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "media/video/decode/DecoderWrapperFilter.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/coremedia/VideoToolbox.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

std::atomic<bool> ZQVideoLibTransMediator::background_{false};

ZQVideoLibTransMediator& ZQVideoLibTransMediator::shareInstance() {
    static ZQVideoLibTransMediator* instance = new ZQVideoLibTransMediator();
    return *instance;
}

ZQVideoLibTransMediator::ZQVideoLibTransMediator() {
    ZQV_INFO("ZQVideoLibTransMediator initInstance video version: %s", "MAC:1.0.6:178");
    ZQV_INFO("zqvideolib version is:%s", "2.4.4");
}

namespace {
// A map's entries as the log shows them: "{7 = <DecoderWrapperFilter: 0x…>; }".
template <typename Map>
std::string describe(const Map& map, const char* className) {
    std::string out = "{";
    for (const auto& [id, object] : map) {
        // The object's own address, also where the map holds a base of it.
        const void* address;
        if constexpr (std::is_polymorphic_v<typename Map::mapped_type::element_type>)
            address = dynamic_cast<const void*>(object.get());
        else
            address = object.get();
        char entry[96];
        std::snprintf(entry, sizeof entry, "%llu = <%s: %p>; ", static_cast<unsigned long long>(id), className,
                      address);
        out += entry;
    }
    return out + "}";
}

// Without hardware HEVC decoding a hardware HEVC request is served in software.
std::int32_t effectiveType(std::int32_t type) {
    if (type == 2 && !platform::VTIsHardwareDecodeSupported(platform::kCMVideoCodecType_HEVC)) return 3;
    return type;
}
}  // namespace

std::int32_t ZQVideoLibTransMediator::processVideoFrame(const ZQData& data, const ZQVideoFrameDescription& desc) {
    std::shared_ptr<ZQStreamMgrDelegate> view;
    {
        std::lock_guard<std::mutex> lock(lockObj_);
        auto it = streamIDForVideoLibView_.find(desc.streamId);
        if (it != streamIDForVideoLibView_.end()) view = it->second;
    }
    if (view) return view->processFlvData(data, desc) ? 0 : -1;
    ZQV_ERROR("can not find VideoView, must create VideoView first streamId:%llu",
              static_cast<unsigned long long>(desc.streamId));
    std::shared_ptr<DecoderWrapperFilter> waiting;
    {
        std::lock_guard<std::mutex> lock(lockObj_);
        auto it = waitingDecoders_.find(desc.streamId);
        if (it != waitingDecoders_.end()) waiting = it->second;
    }
    // Keeps the waiting decoder's parameter sets current; its output goes nowhere.
    if (waiting) waiting->processFlvData(data, desc, nullptr);
    return -1;
}

std::int32_t ZQVideoLibTransMediator::createVideoDecoder(std::int32_t type, std::uint64_t s, std::uint64_t) {
    type = effectiveType(type);
    std::shared_ptr<DecoderWrapperFilter> decoder;
    std::shared_ptr<ZQStreamMgrDelegate> view;
    {
        std::unique_lock<std::mutex> lock(lockObj_);
        auto bound = streamIdForDecodersDic_.find(s);
        if (bound != streamIdForDecodersDic_.end()) {
            if (bound->second->getDecoderType() == type) {
                lock.unlock();
                ZQV_INFO("decoder has been bind to video view, streamId:%llu", static_cast<unsigned long long>(s));
                return 0;
            }
            ZQV_INFO("decoder has created, but the decode type is not the same oriType:%d, newType:%d, streamId:%llu",
                     bound->second->getDecoderType(), type, static_cast<unsigned long long>(s));
            bound->second->setDownstream(nullptr);
            streamIdForDecodersDic_.erase(bound);
        }
        auto waiting = waitingDecoders_.find(s);
        if (waiting != waitingDecoders_.end()) {
            if (waiting->second->getDecoderType() == type) {
                decoder = waiting->second;
            } else {
                waiting->second->setDownstream(nullptr);
                waitingDecoders_.erase(waiting);
            }
        }
        if (!decoder) {
            decoder = std::make_shared<DecoderWrapperFilter>();
            decoder->setDecoderType(type);
            ZQV_INFO("create decoder decoderType:%d streamid:%llu", type, static_cast<unsigned long long>(s));
            waitingDecoders_[s] = decoder;
        }
        auto v = streamIDForVideoLibView_.find(s);
        if (v != streamIDForVideoLibView_.end()) view = v->second;
    }
    if (view) bindDecoderToVideoView(view, decoder, s);
    return 0;
}

std::uint32_t ZQVideoLibTransMediator::getDecoderType(std::uint64_t s) {
    std::shared_ptr<ZQStreamMgrDelegate> view;
    {
        std::lock_guard<std::mutex> lock(lockObj_);
        auto it = streamIDForVideoLibView_.find(s);
        if (it == streamIDForVideoLibView_.end()) return 0;
        view = it->second;
    }
    return view->getDecodeType(s);
}

void ZQVideoLibTransMediator::addStreamToVideoView(const std::shared_ptr<ZQStreamMgrDelegate>& view, std::uint64_t s) {
    ZQV_INFO("addStreamToVideoView ,%llu", static_cast<unsigned long long>(s));
    bool other = false;
    {
        std::lock_guard<std::mutex> lock(lockObj_);
        auto it = streamIDForVideoLibView_.find(s);
        other = it != streamIDForVideoLibView_.end() && it->second != view;
    }
    if (other) {
        ZQV_INFO("streamId has matched a view, call removeStreamIdFromVideoView!，streamid:%llu",
                 static_cast<unsigned long long>(s));
        removeStreamIdFromVideoView(s);
    }
    std::shared_ptr<DecoderWrapperFilter> waiting;
    {
        std::lock_guard<std::mutex> lock(lockObj_);
        streamIDForVideoLibView_[s] = view;
        auto it = waitingDecoders_.find(s);
        if (it != waitingDecoders_.end()) waiting = it->second;
    }
    if (waiting) {
        ZQV_INFO("exist decoder, bind view with decoder，streamid:%llu", static_cast<unsigned long long>(s));
        bindDecoderToVideoView(view, waiting, s);
        return;
    }
    std::optional<std::uint32_t> remembered;
    {
        std::lock_guard<std::mutex> lock(lockObj_);
        auto it = deletedDecoders_.find(s);
        if (it != deletedDecoders_.end()) {
            remembered = it->second;
            ZQV_INFO("decoder has been release, create again, decoderType:%d, streamid:%llu", int(it->second),
                     static_cast<unsigned long long>(s));
            deletedDecoders_.erase(it);
        }
    }
    if (remembered) createVideoDecoder(std::int32_t(*remembered), s, 0);
}

void ZQVideoLibTransMediator::removeStreamIdFromVideoView(std::uint64_t s) {
    std::lock_guard<std::mutex> lock(lockObj_);
    ZQV_INFO("removeStreamIdFromVideoView ,%llu", static_cast<unsigned long long>(s));
    if (streamIDForVideoLibView_.erase(s))
        ZQV_INFO("remove view from streamIDForVideoLibView, stream:%llu", static_cast<unsigned long long>(s));
    std::shared_ptr<DecoderWrapperFilter> removed;
    if (auto it = waitingDecoders_.find(s); it != waitingDecoders_.end()) {
        removed = it->second;
        ZQV_INFO("remove view from waitingDecoders:<DecoderWrapperFilter: %p>, stream:%llu",
                 static_cast<void*>(removed.get()), static_cast<unsigned long long>(s));
        waitingDecoders_.erase(it);
    } else if (auto b = streamIdForDecodersDic_.find(s); b != streamIdForDecodersDic_.end()) {
        removed = b->second;
        ZQV_INFO("remove view from streamIdForDecodersDic:<DecoderWrapperFilter: %p>, stream:%llu",
                 static_cast<void*>(removed.get()), static_cast<unsigned long long>(s));
        streamIdForDecodersDic_.erase(b);
    }
    if (removed) {
        ZQV_INFO("_deletedDecoders setObject start");
        deletedDecoders_[s] = std::uint32_t(removed->getDecoderType());
        removed->setDownstream(nullptr);
        ZQV_INFO("_deletedDecoders setObject end");
    }
}

void ZQVideoLibTransMediator::bindDecoderToVideoView(const std::shared_ptr<ZQStreamMgrDelegate>& view,
                                                     const std::shared_ptr<DecoderWrapperFilter>& decoder,
                                                     std::uint64_t s) {
    std::lock_guard<std::mutex> lock(lockObj_);
    view->bindDecoder(decoder->getDecoderType(), s, decoder);
    ZQV_INFO("bind streamid to multi video view:%llu, <DecoderWrapperFilter: %p>", static_cast<unsigned long long>(s),
             static_cast<void*>(decoder.get()));
    streamIdForDecodersDic_[s] = decoder;
    waitingDecoders_.erase(s);
    ZQV_INFO("decoders streamIdForDecodersDic:%s", describe(streamIdForDecodersDic_, "DecoderWrapperFilter").c_str());
    ZQV_INFO("libviews streamIDForVideoLibView:%s", describe(streamIDForVideoLibView_, "ZQVideolibView").c_str());
}

void ZQVideoLibTransMediator::useNewDecoderStateChange(bool use) {
    userRefactorDecoder_ = use;
    platform::NotificationCenter::defaultCenter().post(kUseRefactorDecoderChangeNotification, {{"value", use}},
                                                       std::any(use));
}

// ---- reports ----

void ZQVideoLibTransMediator::registerStatisticReportCallback(ZQStatisticReportCallback statistic,
                                                              ZQStatvoReportCallback statvo, void* context) {
    std::lock_guard<std::mutex> lock(reportMutex_);
    statisticReportCallback_ = statistic;
    statvoReportCallback_ = statvo;
    statisticReportContext_ = context;
}

void ZQVideoLibTransMediator::registerErrorStatisticReportCallback(ZQErrorStatisticReportCallback callback,
                                                                   void* context) {
    std::lock_guard<std::mutex> lock(reportMutex_);
    errorReportStatvoCallback_ = callback;
    errorStatisticReportContext_ = context;
}

void ZQVideoLibTransMediator::reportStatisticItem(bool flag, std::uint64_t streamId, std::int32_t key,
                                                  std::int32_t value, std::int32_t defaultValue, const char* name) {
    ZQStatisticReportCallback cb;
    void* ctx;
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        cb = statisticReportCallback_;
        ctx = statisticReportContext_;
    }
    if (cb && ctx) cb(ctx, flag ? 1 : 0, streamId, key, value, defaultValue, name ? name : "");
}

void ZQVideoLibTransMediator::reportStatvoStasticItem(const std::string& key, const std::string& value) {
    ZQStatvoReportCallback cb;
    void* ctx;
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        cb = statvoReportCallback_;
        ctx = statisticReportContext_;
    }
    if (cb && ctx) cb(ctx, key.c_str(), std::uint32_t(key.size()), value.c_str(), std::uint32_t(value.size()));
}

void ZQVideoLibTransMediator::reportErrorStatisticItem(bool item, std::uint32_t errorType, std::int32_t codecKind,
                                                       std::int32_t errorValue, std::uint64_t streamId,
                                                       const std::string& errorInfo) {
    const std::string model = ZVURL::URLEncodedString(ZVDeviceInfo::modelName());
    const std::string version = ZVURL::URLEncodedString(platform::Bundle::shortVersion());
    const std::string info = ZVURL::URLEncodedString(errorInfo);
    // Built to its full length: the error information has no bound.
    const std::string content = "&dr2=" + std::to_string(item ? 1 : 0) + "&dr3=" + std::to_string(int(errorType)) +
                                "&dr4=" + std::to_string(codecKind) + "&dr5=" + std::to_string(errorValue) +
                                "&dr6=" + info + "&dr7=" + std::to_string(streamId) + "&dr8=" + model +
                                "&dr13=2&dr14=" + version;
    ZQErrorStatisticReportCallback cb = nullptr;
    void* ctx = nullptr;
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        const std::uint64_t now = TimerUtils::getTickCount();
        if (now - lastErrorReportTick_ > 2999) {
            lastErrorReportTick_ = now;
            cb = errorReportStatvoCallback_;
            ctx = errorStatisticReportContext_;
        }
    }
    if (cb && ctx) cb(ctx, "mobilevideoexceptionstatist", content);
    ZQV_ERROR("encode error Static=%s", content.c_str());
}

void ZQVideoLibTransMediator::willResignActiveToBackground() {
    ZQV_INFO("");
    background_ = true;
}

void ZQVideoLibTransMediator::becomeActiveFromBackground() {
    ZQV_INFO("");
    background_ = false;
}

void ZQVideoLibTransMediator::resetForTesting() {
    {
        std::lock_guard<std::mutex> lock(lockObj_);
        streamIDForVideoLibView_.clear();
        waitingDecoders_.clear();
        deletedDecoders_.clear();
        streamIdForDecodersDic_.clear();
    }
    std::lock_guard<std::mutex> lock(reportMutex_);
    statisticReportCallback_ = nullptr;
    statvoReportCallback_ = nullptr;
    errorReportStatvoCallback_ = nullptr;
    statisticReportContext_ = errorStatisticReportContext_ = nullptr;
    lastErrorReportTick_ = 0;
    background_ = false;
}

std::size_t ZQVideoLibTransMediator::waitingDecoderCount() {
    std::lock_guard<std::mutex> lock(lockObj_);
    return waitingDecoders_.size();
}
std::size_t ZQVideoLibTransMediator::boundDecoderCount() {
    std::lock_guard<std::mutex> lock(lockObj_);
    return streamIdForDecodersDic_.size();
}
std::shared_ptr<DecoderWrapperFilter> ZQVideoLibTransMediator::decoderForStream(std::uint64_t s) {
    std::lock_guard<std::mutex> lock(lockObj_);
    if (auto it = streamIdForDecodersDic_.find(s); it != streamIdForDecodersDic_.end()) return it->second;
    if (auto it = waitingDecoders_.find(s); it != waitingDecoders_.end()) return it->second;
    return nullptr;
}

void StatisticReport::reportErrorStatisticItem(bool item, std::uint32_t errorType, std::int32_t,
                                               std::int32_t errorValue, std::uint64_t streamId,
                                               const std::string& errorInfo) {
    auto& hub = ZQVideoLibTransMediator::shareInstance();
    hub.reportErrorStatisticItem(item, errorType, std::int32_t(hub.getDecoderType(streamId)), errorValue, streamId,
                                 errorInfo);
}

// ---- static entry points ----

namespace {
std::atomic<std::int32_t> gFrameCounter{0};
}

std::int32_t ZQVideoLibLiveMediator::create(std::int32_t codecType, std::uint64_t streamId, std::uint64_t userGroupId,
                                            bool hardwareDecode) {
    std::int32_t type;
    if (codecType == 2000)
        type = hardwareDecode ? 0 : 1;
    else if (codecType == 2002)
        type = hardwareDecode ? 2 : 3;
    else
        return -1;
    ZQVideoLibTransMediator::shareInstance().createVideoDecoder(type, streamId, userGroupId);
    return 0;
}

std::int32_t ZQVideoLibLiveMediator::getDecoderType(std::uint64_t streamId) {
    const std::uint32_t t = ZQVideoLibTransMediator::shareInstance().getDecoderType(streamId);
    return 6 - std::int32_t(t & 1);
}

std::int32_t ZQVideoLibLiveMediator::decode(const std::uint8_t* data, std::uint32_t length, std::int32_t frameType,
                                            std::uint64_t pts, std::uint64_t dts, std::uint64_t streamId) {
    const std::int32_t count = ++gFrameCounter;
    if (count % 480 == 0) ZQV_INFO("num:%d streamid:%lld", count, static_cast<long long>(streamId));
    auto copy =
        std::make_shared<const std::vector<std::uint8_t>>(data ? data : nullptr, data ? data + length : nullptr);
    ZQVideoFrameDescription desc;
    desc.iFrameType = frameType;
    desc.iDts = dts;
    desc.iPts = pts;
    desc.streamId = streamId;
    return ZQVideoLibTransMediator::shareInstance().processVideoFrame(copy, desc);
}

void ZQVideoLibLiveMediator::useNewDecoderStateChange(bool use) {
    ZQVideoLibTransMediator::shareInstance().useNewDecoderStateChange(use);
}

void ZQVideoLibLiveMediator::registerStatisticReportCallback(ZQStatisticReportCallback statistic,
                                                             ZQStatvoReportCallback statvo, void* context) {
    ZQVideoLibTransMediator::shareInstance().registerStatisticReportCallback(statistic, statvo, context);
}

void ZQVideoLibLiveMediator::registerErrorStatisticReportCallback(ZQErrorStatisticReportCallback callback,
                                                                  void* context) {
    ZQV_INFO("registerErrorStatisticReportCallback");
    ZQVideoLibTransMediator::shareInstance().registerErrorStatisticReportCallback(callback, context);
}

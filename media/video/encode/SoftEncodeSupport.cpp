#include "media/video/encode/SoftEncodeSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libyuv.h>

#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

namespace SoftEncodeSupport {

FrameRates readRates(const ZQMediaSample& sample, int width, int height) {
    const nlohmann::json& params = *sample.filterParams();
    FrameRates r;
    r.frameRate = int(ZQSafe::integerForKey(params, kVLVideo_EncodeFrameRate, 0));
    r.bitrate = int(ZQSafe::integerForKey(params, kVLVideo_EncodeBitrate, 0));
    if (r.bitrate == 0) r.bitrate = width * height / 768;
    if (r.frameRate == 0) r.frameRate = 15;
    return r;
}

ParamSplit splitParams(const std::string& params) {
    ParamSplit s;
    if (params.find("preset=") == std::string::npos) {
        s.options = params;
        return s;
    }
    s.hasPreset = true;
    const auto colon = params.find(':');
    const std::string item = colon == std::string::npos ? params : params.substr(0, colon);
    s.options = colon == std::string::npos ? std::string() : params.substr(colon + 1);
    const auto eq = item.find('=');
    s.preset = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    return s;
}

std::vector<std::pair<std::string, std::string>> parseOptionItems(const std::string& options, bool keyAloneAsOne) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    while (pos <= options.size()) {
        const auto colon = options.find(':', pos);
        const std::string item = options.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        char key[256] = {0}, value[256] = {0};
        const int n = std::sscanf(item.c_str(), "%255[^:=]=%255[^:=]", key, value);
        if (n == 2) {
            out.emplace_back(key, value);
        } else if (n == 1) {
            out.emplace_back(key, keyAloneAsOne ? "1" : "");
        }
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return out;
}

platform::CVPixelBufferRef pixelBufferOf(const ZQMediaSample& sample) {
    auto sb = sample.sampleBuffer();
    if (sb && sb->imageBuffer()) return sb->imageBuffer();
    return sample.DecodeFrameBuf();
}

bool retrieveDataFromPixelBuffer(platform::CVPixelBuffer& buffer, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    const int w = buffer.width(), h = buffer.height();
    const auto format = buffer.pixelFormatType();
    if (format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
        format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange) {
        buffer.lockBaseAddress();
        libyuv::NV12ToI420(buffer.baseAddressOfPlane(0), int(buffer.bytesPerRowOfPlane(0)),
                           buffer.baseAddressOfPlane(1), int(buffer.bytesPerRowOfPlane(1)), y, w, u, w / 2, v, w / 2, w,
                           h);
        buffer.unlockBaseAddress();
        return true;
    }
    if (format == platform::kCVPixelFormatType_32BGRA) {
        buffer.lockBaseAddress();
        // libyuv's "ARGB" is B, G, R, A in memory: the BGRA layout.
        libyuv::ARGBToI420(buffer.baseAddressOfPlane(0), int(buffer.bytesPerRowOfPlane(0)), y, w, u, w / 2, v, w / 2, w,
                           h);
        buffer.unlockBaseAddress();
        return true;
    }
    ZQV_INFO("unsupported pixel format type!");
    return false;
}

platform::CMBlockBufferRef createBlockBuffer(std::uint8_t* data, std::size_t length) {
    platform::CMBlockBufferRef block;
    const auto status = platform::CMBlockBuffer::createWithMemoryBlock(
        data, length, [](std::uint8_t* memory, std::size_t) { std::free(memory); }, &block);
    if (status != platform::noErr) {
        std::free(data);
        return nullptr;
    }
    return block;
}

void deliver(const ZQMediaSample::Ref& sample, const std::shared_ptr<ZQMediaFilter>& downstream,
             const std::shared_ptr<platform::DispatchQueue>& queue, ZQMediaFilter* sender,
             std::weak_ptr<void> senderAlive) {
    if (!downstream) return;
    if (!queue) {
        downstream->processMediaSample(sample, sender);
        return;
    }
    std::weak_ptr<ZQMediaFilter> weakDown = downstream;
    queue->async([sample, weakDown, sender, senderAlive]() {
        auto d = weakDown.lock();
        auto alive = senderAlive.lock();
        if (d && alive) d->processMediaSample(sample, sender);
    });
}

}  // namespace SoftEncodeSupport

void SoftEncodeFilterBase::transParam(const std::string& param) {
    std::lock_guard<std::mutex> lock(paramLock_);
    configParam_ = param;
}

std::string SoftEncodeFilterBase::configParam() {
    std::lock_guard<std::mutex> lock(paramLock_);
    if (configParam_.empty()) configParam_ = defaultParams_;
    return configParam_;
}

void SoftEncodeFilterBase::setConfigParam(std::string param) {
    std::lock_guard<std::mutex> lock(paramLock_);
    configParam_ = std::move(param);
}

void SoftEncodeFilterBase::enableEncode(bool enable) {
    std::lock_guard<std::mutex> lock(encLock_);
    if (enable == enableEncode_) return;
    enableEncode_ = enable;
    if (!enable) {
        onDisable(encoding_);
        if (!encoding_) destroyEncoder();
    }
}

void SoftEncodeFilterBase::destroyEncoderForChange() {
    destroyEncoderLocked();
    ZQV_INFO("destroyEncoderForChange");
}

void SoftEncodeFilterBase::setEncodeCallbackQueue(std::shared_ptr<platform::DispatchQueue> queue) {
    encodeCallbackQueue_ = std::move(queue);
}

bool SoftEncodeFilterBase::beginEncode() {
    std::lock_guard<std::mutex> lock(encLock_);
    if (!enableEncode_) return false;
    encoding_ = true;
    return true;
}

void SoftEncodeFilterBase::endEncode() {
    std::lock_guard<std::mutex> lock(encLock_);
    encoding_ = false;
    if (!enableEncode_) destroyEncoder();
}

void SoftEncodeFilterBase::destroyEncoderLocked() {
    std::lock_guard<std::mutex> lock(encLock_);
    destroyEncoder();
}

void SoftEncodeFilterBase::shutDown() {
    std::lock_guard<std::mutex> lock(encLock_);
    enableEncode_ = false;
    if (!encoding_) destroyEncoder();
}

bool SoftEncodeFilterBase::takeParamChange(const ZQMediaSample& sample, const char* codecName) {
    auto params = ZQSafe::stringForKey(*sample.filterParams(), kVLVideo_EncodeParams);
    if (!params) return false;
    const std::string current = configParam();
    const std::string wanted = params->empty() ? std::string(defaultParams_) : *params;
    if (wanted == current) return false;
    ZQV_INFO("%s encodeParam change，old = %s,new = %s", codecName, current.c_str(), params->c_str());
    transParam(*params);
    destroyEncoderLocked();
    return true;
}

void SoftEncodeFilterBase::deliverEncoded(const ZQMediaSample::Ref& sample) {
    SoftEncodeSupport::deliver(sample, downstream(), encodeCallbackQueue_, this, alive_);
}

void EncodedYuvStash::setSave(bool save) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!save) {
        for (auto& slot : slots_) slot.yuv.clear();
        index_ = 0;
    }
    save_ = save;
    ZQV_INFO("saveYuvData = %d", int(save));
}

void EncodedYuvStash::offer(std::uint64_t pts, int width, int height,
                            const std::function<void(std::uint8_t*, std::uint8_t*, std::uint8_t*)>& fill) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!save_) return;
    if (index_ <= 3) {
        Slot& slot = slots_[index_];
        const std::size_t luma = std::size_t(width) * std::size_t(height);
        slot.yuv.resize(luma * 3 / 2);
        fill(slot.yuv.data(), slot.yuv.data() + luma, slot.yuv.data() + luma * 5 / 4);
        width_ = std::uint32_t(width);
        height_ = std::uint32_t(height);
        slot.pts = pts;
        slot.index = index_;
    }
    ++index_;
}

const std::uint8_t* EncodedYuvStash::get(std::uint64_t pts) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& slot : slots_)
        if (slot.pts == pts) return slot.yuv.empty() ? nullptr : slot.yuv.data();
    return nullptr;
}

void EncodedYuvStash::remove(std::uint64_t pts) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& slot : slots_) {
        if (slot.pts == pts) {
            slot.yuv.clear();
            slot.yuv.shrink_to_fit();
        }
    }
}

std::pair<double, double> EncodedYuvStash::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {double(width_), double(height_)};
}

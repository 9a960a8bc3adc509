#pragma once
// Samples for the GL stages: a picture wrapped with its encode size (a
// negative size leaves the key out), and a filter that keeps what reaches it.
#include <mutex>
#include <vector>

#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQMediaFilter.h"

inline ZQMediaSample::Ref stageSample(const platform::CVPixelBufferRef& pb, int encodeW, int encodeH,
                                      std::int32_t channel = 0) {
    platform::CMFormatDescriptionRef f;
    platform::CMFormatDescription::createForImageBuffer(*pb, &f);
    platform::CMSampleBufferRef sb;
    platform::CMSampleBuffer::createReadyWithImageBuffer(pb, f, {}, &sb);
    auto s = ZQMediaSample::initWithSampleBuffer(sb);
    if (encodeW >= 0) (*s->filterParams())[kVLVideo_EncodeWidth] = encodeW;
    if (encodeH >= 0) (*s->filterParams())[kVLVideo_EncodeHeight] = encodeH;
    s->setChannelId(channel);
    return s;
}

// Samples may arrive on another thread: read them through count() and
// lastSample() then.
struct StageCollector : ZQMediaFilter {
    std::mutex mutex;
    std::vector<ZQMediaSample::Ref> got;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override {
        std::lock_guard<std::mutex> lock(mutex);
        got.push_back(s);
        return true;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size();
    }
    ZQMediaSample::Ref lastSample() {
        std::lock_guard<std::mutex> lock(mutex);
        return got.back();
    }
    platform::CVPixelBufferRef last() { return lastSample()->sampleBuffer()->imageBuffer(); }
};

#pragma once
// Samples for the GL stages: a picture wrapped with its encode size (a
// negative size leaves the key out), and a filter that keeps what reaches it.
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

struct StageCollector : ZQMediaFilter {
    std::vector<ZQMediaSample::Ref> got;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override {
        got.push_back(s);
        return true;
    }
    platform::CVPixelBufferRef last() const { return got.back()->sampleBuffer()->imageBuffer(); }
};

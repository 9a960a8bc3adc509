#pragma once
// Helpers of the encoder tests: raw NV12 samples from the synthetic test
// picture, a sink for encoded samples, and a decoder that turns the encoded
// samples back into pictures through the receive side's decompression
// sessions, so the tests compare pixels, not bytes; and a collector of the
// error-statistics reports the encoders send.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <libyuv.h>

#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQMediaFilter.h"
#include "platform/coremedia/VideoToolbox.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"

namespace enctest {

using platform::testsupport::I420Picture;

// The contents of the error-statistics reports sent while it lives; the
// mediator starts and ends it with no callback of anyone else's.
struct ErrorReports {
    ErrorReports() {
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
        ZQVideoLibTransMediator::shareInstance().registerErrorStatisticReportCallback(
            [](void* c, const std::string&, const std::string& content) {
                static_cast<ErrorReports*>(c)->contents.push_back(content);
            },
            this);
    }
    ~ErrorReports() { ZQVideoLibTransMediator::shareInstance().resetForTesting(); }
    ErrorReports(const ErrorReports&) = delete;
    ErrorReports& operator=(const ErrorReports&) = delete;
    std::vector<std::string> contents;
};

inline platform::CVPixelBufferRef nv12Buffer(const I420Picture& p) {
    platform::CVPixelBufferRef buffer;
    platform::CVPixelBuffer::create(p.width, p.height, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                    &buffer);
    libyuv::I420ToNV12(p.y.data(), p.width, p.u.data(), p.width / 2, p.v.data(), p.width / 2,
                       buffer->baseAddressOfPlane(0), int(buffer->bytesPerRowOfPlane(0)), buffer->baseAddressOfPlane(1),
                       int(buffer->bytesPerRowOfPlane(1)), p.width, p.height);
    return buffer;
}

// A raw sample of picture `index` (pts index * 40) with the given settings.
inline ZQMediaSample::Ref rawSample(const platform::CVPixelBufferRef& buffer, std::uint64_t pts,
                                    const nlohmann::json& params) {
    platform::CMFormatDescriptionRef format;
    platform::CMFormatDescription::createForImageBuffer(*buffer, &format);
    platform::CMSampleBufferRef sb;
    platform::CMSampleBuffer::createReadyWithImageBuffer(
        buffer, format, {platform::CMTime::invalid(), platform::CMTime::make(std::int64_t(pts), 1000), {}}, &sb);
    auto s = ZQMediaSample::initWithSampleBuffer(sb);
    s->setPts(pts);
    *s->filterParams() = params;
    return s;
}

struct EncodedSink : ZQMediaFilter {
    std::mutex mutex;
    std::vector<ZQMediaSample::Ref> samples;
    std::vector<ZQMediaFilter*> senders;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter* from) override {
        std::lock_guard<std::mutex> lock(mutex);
        samples.push_back(s);
        senders.push_back(from);
        return true;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size();
    }
    std::vector<ZQMediaSample::Ref> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return samples;
    }
};

// Units of a 4-byte length-prefixed buffer; empty when a length runs past
// the end (so a framing fault shows).
inline std::vector<std::vector<std::uint8_t>> lengthPrefixedUnits(const std::uint8_t* p, std::size_t n) {
    std::vector<std::vector<std::uint8_t>> units;
    std::size_t off = 0;
    while (off + 4 <= n) {
        const std::size_t len =
            (std::size_t(p[off]) << 24) | (std::size_t(p[off + 1]) << 16) | (std::size_t(p[off + 2]) << 8) | p[off + 3];
        if (len == 0 || off + 4 + len > n) return {};
        units.emplace_back(p + off + 4, p + off + 4 + len);
        off += 4 + len;
    }
    if (off != n) return {};
    return units;
}

// Bytes of an encoded sample: the block buffer of its sample buffer (H.264)
// or its coded data (HEVC).
inline std::vector<std::uint8_t> codedBytes(const ZQMediaSample& s) {
    if (s.flvData()) return *s.flvData();
    auto sb = s.sampleBuffer();
    if (!sb || !sb->dataBuffer()) return {};
    const auto& b = sb->dataBuffer();
    return std::vector<std::uint8_t>(b->data(), b->data() + b->dataLength());
}

// Format description of an encoded sample: its own (H.264) or one built from
// the start-code parameter sets of its extra data (HEVC).
inline platform::CMFormatDescriptionRef formatOf(const ZQMediaSample& s) {
    auto sb = s.sampleBuffer();
    if (sb && sb->formatDescription()) return sb->formatDescription();
    if (!s.extraData()) return nullptr;
    std::vector<std::vector<std::uint8_t>> sets;
    for (const auto& unit : platform::testsupport::splitAnnexB(*s.extraData()))
        sets.emplace_back(unit.data, unit.data + unit.size);
    platform::CMFormatDescriptionRef desc;
    platform::CMFormatDescription::createFromHEVCParameterSets(sets, 4, &desc);
    return desc;
}

struct Decoded {
    std::int64_t pts;
    double psnr;
};

// Decodes the samples in order with a software decompression session and
// measures each picture against its source (by pts / 40).
inline std::vector<Decoded> decodeAll(const std::vector<ZQMediaSample::Ref>& samples,
                                      const std::vector<I420Picture>& sources) {
    std::vector<Decoded> out;
    platform::VTDecompressionSessionRef session;
    platform::CMFormatDescriptionRef current;
    platform::VTDecoderSpecification spec;
    spec.enableHardwareAcceleratedVideoDecoder = false;
    spec.usingHardwareAcceleratedVideoDecoder = false;
    for (const auto& s : samples) {
        auto format = formatOf(*s);
        if (!format) continue;
        if (!session || !platform::CMFormatDescriptionEqual(format, current)) {
            session.reset();
            current = format;
            platform::VTDecompressionOutputCallbackRecord record;
            record.decompressionOutputCallback = [&](void*, void*, platform::OSStatus status, std::uint32_t,
                                                     platform::CVImageBufferRef image, platform::CMTime pts,
                                                     platform::CMTime) {
                if (status != platform::noErr || !image) return;
                const std::size_t index = std::size_t(pts.value / 40);
                double psnr = 0;
                if (index < sources.size()) {
                    psnr = platform::testsupport::lumaPsnr(sources[index], image->baseAddressOfPlane(0),
                                                           int(image->bytesPerRowOfPlane(0)), image->width(),
                                                           image->height());
                }
                out.push_back({pts.value, psnr});
            };
            if (platform::VTDecompressionSession::create(format, spec,
                                                         platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                                         record, &session) != platform::noErr)
                return out;
        }
        const auto bytes = codedBytes(*s);
        auto block = platform::CMBlockBuffer::createWithCopy(bytes.data(), bytes.size());
        platform::CMSampleBufferRef sb;
        platform::CMSampleTimingInfo timing{platform::CMTime::invalid(),
                                            platform::CMTime::make(std::int64_t(s->pts()), 1000),
                                            platform::CMTime::make(std::int64_t(s->dts()), 1000)};
        platform::CMSampleBuffer::createReady(block, format, 1, {timing}, {bytes.size()}, &sb);
        session->decodeFrame(sb, 0, nullptr, nullptr);
    }
    return out;
}

}  // namespace enctest

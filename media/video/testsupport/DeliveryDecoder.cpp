#include "media/video/testsupport/DeliveryDecoder.h"

#include "platform/coremedia/VideoToolbox.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"

namespace videotest {

namespace {

std::vector<std::uint8_t> lengthPrefixed(const std::vector<std::uint8_t>& annexB) {
    std::vector<std::uint8_t> out;
    for (const auto& u : platform::testsupport::splitAnnexB(annexB)) {
        const auto n = std::uint32_t(u.size);
        out.insert(out.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        out.insert(out.end(), u.data, u.data + u.size);
    }
    return out;
}

}  // namespace

std::vector<DecodedImage> decodeDeliveries(const std::vector<Delivery>& deliveries, bool hevc) {
    std::vector<DecodedImage> out;
    std::vector<std::vector<std::uint8_t>> sets;
    platform::VTDecompressionSessionRef session;
    platform::CMFormatDescriptionRef format;
    for (const auto& d : deliveries) {
        if (d.type == 10007 || d.type == 10008) {
            if (d.type == 10007) sets.clear();
            sets.push_back(d.data);
            continue;
        }
        if (d.type == 20032) {
            sets.clear();
            for (const auto& u : platform::testsupport::splitAnnexB(d.data)) sets.emplace_back(u.data, u.data + u.size);
            continue;
        }
        if (!session) {
            const auto st = hevc ? platform::CMFormatDescription::createFromHEVCParameterSets(sets, 4, &format)
                                 : platform::CMFormatDescription::createFromH264ParameterSets(sets, 4, &format);
            if (st != platform::noErr) return out;
            platform::VTDecoderSpecification spec;
            spec.enableHardwareAcceleratedVideoDecoder = spec.usingHardwareAcceleratedVideoDecoder = false;
            platform::VTDecompressionOutputCallbackRecord record;
            record.decompressionOutputCallback = [&](void*, void*, platform::OSStatus status, std::uint32_t,
                                                     platform::CVImageBufferRef image, platform::CMTime pts,
                                                     platform::CMTime) {
                if (status == platform::noErr && image) out.push_back({pts.value, image});
            };
            if (platform::VTDecompressionSession::create(format, spec,
                                                         platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                                         record, &session) != platform::noErr)
                return out;
        }
        const auto bytes = hevc ? lengthPrefixed(d.data) : d.data;
        platform::CMSampleBufferRef sb;
        platform::CMSampleBuffer::createReady(
            platform::CMBlockBuffer::createWithCopy(bytes.data(), bytes.size()), format, 1,
            {{platform::CMTime::invalid(), platform::CMTime::make(d.pts, 1000), platform::CMTime::make(d.dts, 1000)}},
            {bytes.size()}, &sb);
        session->decodeFrame(sb, 0, nullptr, nullptr);
    }
    return out;
}

}  // namespace videotest

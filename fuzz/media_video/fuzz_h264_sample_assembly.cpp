// Pushed H.264 pieces: the first byte picks the piece kind, the rest is the
// piece; each input is a sequence of pieces separated by 0xFF 0xFE.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/video/decode/H264SampleAssembleFilter.h"

namespace {
struct Sink : ZQMediaFilter {
    bool processMediaSample(const ZQMediaSample::Ref&, ZQMediaFilter*) override { return true; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::int64_t kinds[] = {10007, 10008, 10005, 10041, 10001};
    H264SampleAssembleFilter f;
    auto sink = std::make_shared<Sink>();
    f.setDownstream(sink);
    std::size_t at = 0;
    std::int64_t pts = 0;
    while (at < size) {
        std::size_t end = at;
        while (end + 1 < size && !(data[end] == 0xFF && data[end + 1] == 0xFE)) ++end;
        if (end + 1 >= size) end = size;
        if (end > at) {
            const std::vector<std::uint8_t> piece(data + at + 1, data + end);
            f.oneEncodedFrameData(piece.data(), std::int32_t(piece.size()), kinds[data[at] % 5], pts, pts);
            pts += 40;
        }
        at = end + 2;
    }
    return 0;
}

// The SEI and DSE readers on arbitrary bytes, plus an encode/decode round
// trip of arbitrary user data through an H.265 SEI NAL unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/SEIUtility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const uint8_t* p = data + 1;
    const uint32_t n = static_cast<uint32_t>(size - 1);
    const std::string bytes(reinterpret_cast<const char*>(p), n);

    std::vector<VideoExtraInfo> extra;
    std::vector<MixVideoExtraInfo> mix;
    std::vector<MixAudioExtraInfo> audio;
    std::string out;
    switch (mode % 6) {
        case 0:
            SEIUtility::decodeSEIPayload(1, bytes, extra, mix);
            break;
        case 1:
            SEIUtility::decodeDSEPayload(1, p, n, audio);
            break;
        case 2:
            SEIUtility::decodeUserDataFromH264FlvPayloadBuffer(p, n, out);
            SEIUtility::decodeUserDataFromH265FlvPayloadBuffer(p, n, out);
            break;
        case 3:
            SEIUtility::get264SEIPayload(p, n, out);
            SEIUtility::get265SEIPayload(p, n, out);
            SEIUtility::decodeUserDataFromSeiPayload(bytes, out);
            break;
        case 4: {
            uint32_t a, b, c;
            AVUtils::parseSEIDataFromPFrameSEI(p, n, a, b, c);
            // As on the receive path: the times are read once the codec
            // check has seen the tag.
            if (AVUtils::getVideoNetCodec(p, n, mode & 0x80 ? 1 : 0) != -1000)
                AVUtils::compositionTimeFromVideoStreamData(p, mode & 0x80 ? 1 : 0, static_cast<int32_t>(n));
            break;
        }
        default: {
            std::string nal;
            SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(1, bytes, nal);
            nal.append("\x00\x00\x00\x01\x40", 5);
            if (SEIUtility::decodeUserDataFromH265PayloadBuffer(reinterpret_cast<const uint8_t*>(nal.data()),
                                                                static_cast<uint32_t>(nal.size()), out) != 0 ||
                out != bytes)
                abort();
            SEIUtility::decodeSEIPayload(1, bytes, extra, mix);
        }
    }
    return 0;
}

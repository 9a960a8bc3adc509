// A stream's bytes as a server would send them to the length look-up that
// opens a stream decoder (served here from a data URL, so no socket runs).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/audio/audiocodec/file/AudioFileStreamDecoder.h"

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::vector<char> encoded(AV_BASE64_SIZE(size));
    if (!av_base64_encode(encoded.data(), static_cast<int>(encoded.size()), data, static_cast<int>(size))) return 0;
    const std::string url = std::string("data:application/octet-stream;base64,") + encoded.data();
    CAudioFileStreamDecoderObject::readDurationMS(url, std::chrono::milliseconds(1000));
    return 0;
}

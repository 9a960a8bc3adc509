// Downloaded stream bytes, pushed in chunks as the network would, then
// pulled and sought as the player would.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "media/audio/audiocodec/file/AudioFileStreamDecoder.h"

extern "C" {
#include <libavutil/log.h>
}

// FFmpeg's decoders report every frame they cannot finish ("Input buffer
// exhausted", header errors): tens of megabytes a run that no finding
// needs. A crash or a sanitizer report still stops the run with its trace.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AudioStreamReader reader(44100, 2);
    size_t pos = 0;
    const size_t chunk = size > 0 ? 1 + data[0] % 200 : 1;
    while (pos < size) {
        const size_t n = std::min(chunk, size - pos);
        reader.push(data + pos, n);
        pos += n;
    }
    reader.push(nullptr, 0);
    // A container's demuxer runs on its own thread: the packets it finds in
    // the whole download are in the store once it reports the end.
    for (int i = 0; i < 5000 && !reader.eof(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<char> buf(1764);
    for (int i = 0; i < 64; ++i)
        if (reader.pull(buf.data(), 1764) == 0) break;
    reader.seek(100);
    reader.pull(buf.data(), 1764);
    return 0;
}

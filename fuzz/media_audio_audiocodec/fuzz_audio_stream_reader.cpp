// Downloaded stream bytes, pushed in chunks as the network would, then
// pulled and sought as the player would.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/audio/audiocodec/file/AudioFileStreamDecoder.h"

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
    std::vector<char> buf(1764);
    for (int i = 0; i < 64; ++i)
        if (reader.pull(buf.data(), 1764) == 0) break;
    reader.seek(100);
    reader.pull(buf.data(), 1764);
    return 0;
}

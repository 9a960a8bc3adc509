// An M4A file's bytes, opened as the file player would and pulled, sought
// and switched between tracks. The bytes live in an anonymous memory file so
// the decoder reads them through its own path open.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/audio/audiocodec/file/M4aDecoderEx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("m4a", 0);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        M4aDecoderEx decoder;
        if (decoder.Open(path.c_str())) {
            decoder.EnableLoopPlay(true, 2);
            std::vector<char> buf(12288);
            for (int i = 0; i < 32; ++i)
                if (decoder.GetPCMData(buf.data(), 12288) == 0) break;
            decoder.Seek(decoder.GetTotalPlayLengthMS() / 2);
            for (int t = 0; t < decoder.GetAudioTrackCount() && t < 4; ++t) {
                decoder.SelectAudioTrack(t);
                decoder.GetPCMData(buf.data(), 4095);
            }
            decoder.Seek(0xFFFFFFFFu);
            decoder.GetPCMData(buf.data(), 12288);
            decoder.GetCurrentPositionMS();
        }
    }
    close(fd);
    return 0;
}

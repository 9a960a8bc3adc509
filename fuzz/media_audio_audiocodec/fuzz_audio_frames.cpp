// Received payloads of every wire id: the frame-length parse and the
// decoder processor (with its codec's own framing) must take any bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/audio/audiocodec/AacCodecs.h"
#include "media/audio/audiocodec/processor/AudioProcessorImp.h"

namespace {
const int kWireIds[] = {1, 35, 37, 38, 43, 44, 50, 52, 54, 55};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int wireId = kWireIds[data[0] % (sizeof kWireIds / sizeof kWireIds[0])];
    const uint8_t* payload = data + 1;
    const int length = static_cast<int>(size - 1);
    const AudioStreamFormat coded = FormatFromRawCodecId(wireId);
    int frameLength = length;
    AudioProcessor::GetDataFrameLength(coded, payload, frameLength);
    AudioStreamFormat pcm;
    pcm.codecType = kCodecPcm;
    pcm.sampleRate = coded.sampleRate;
    pcm.channel = coded.channel;
    pcm.frameSize = coded.frameSize;
    AudioProcessor* decoder = nullptr;
    if (AudioProcessor::Create(coded, pcm, decoder) != 0) return 0;
    int needed = 0, in = length;
    decoder->ProcessData(payload, in, nullptr, needed, 0, 0);
    std::vector<uint8_t> out(static_cast<size_t>(needed) + 16);
    int outLength = static_cast<int>(out.size());
    in = length;
    decoder->ProcessData(payload, in, out.data(), outLength, 0, 0);
    uint8_t* blocks[8];
    int sizes[8], tags[8];
    decoder->GetAncData(blocks, sizes, tags, 8);
    int lost = 1 + (data[0] >> 6);
    outLength = static_cast<int>(out.size());
    decoder->ProcessData(nullptr, lost, out.data(), outLength, 0, 1);
    AudioProcessor::Release(decoder);
    if (length > 0) {
        int start = 0;
        const uint8_t block[1] = {payload[0]};
        ZQAudio::FindDseInstanceTag(payload, length, block, 1, start);
    }
    return 0;
}

// Writes the clip the speaker test plays: three soft chimes rising over
// about three seconds, 48 kHz mono, as ADTS AAC-LC. Made at build time so
// the clip is our own and the program always has one beside it.
//
//   orvane_speaker_clip <output.aac>
#include <fdk-aac/aacenc_lib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// One chime: a sine with its second harmonic, a 10 ms attack and an
// exponential fall, so it starts and ends without a click.
void addChime(std::vector<double>& out, double startS, double freq, double lengthS) {
    const auto first = static_cast<std::size_t>(startS * kRate);
    const auto n = static_cast<std::size_t>(lengthS * kRate);
    for (std::size_t i = 0; i < n && first + i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double attack = std::min(1.0, t / 0.01);
        const double fall = std::exp(-3.5 * t / lengthS) * (1.0 - t / lengthS);
        const double tone = std::sin(2 * kPi * freq * t) + 0.25 * std::sin(4 * kPi * freq * t);
        out[first + i] += 0.45 * attack * fall * tone;
    }
}

std::vector<std::int16_t> makeClip() {
    std::vector<double> mix(static_cast<std::size_t>(3.2 * kRate), 0.0);
    const double notes[] = {523.25, 659.25, 783.99};  // C5, E5, G5
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 3; ++k) addChime(mix, round * 1.5 + k * 0.35, notes[k], 1.1);
    std::vector<std::int16_t> pcm(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(std::fmax(-1.0, std::fmin(1.0, mix[i])) * 32000.0));
    return pcm;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.aac>\n", argv[0]);
        return 2;
    }
    HANDLE_AACENCODER enc = nullptr;
    if (aacEncOpen(&enc, 0, 1) != AACENC_OK) return 1;
    const bool set = aacEncoder_SetParam(enc, AACENC_AOT, 2) == AACENC_OK &&
                     aacEncoder_SetParam(enc, AACENC_SAMPLERATE, kRate) == AACENC_OK &&
                     aacEncoder_SetParam(enc, AACENC_CHANNELMODE, MODE_1) == AACENC_OK &&
                     aacEncoder_SetParam(enc, AACENC_BITRATE, 64000) == AACENC_OK &&
                     aacEncoder_SetParam(enc, AACENC_TRANSMUX, TT_MP4_ADTS) == AACENC_OK &&
                     aacEncoder_SetParam(enc, AACENC_AFTERBURNER, 1) == AACENC_OK &&
                     aacEncEncode(enc, nullptr, nullptr, nullptr, nullptr) == AACENC_OK;
    if (!set) {
        aacEncClose(&enc);
        return 1;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        aacEncClose(&enc);
        return 1;
    }
    std::vector<std::int16_t> pcm = makeClip();
    std::vector<std::uint8_t> outBuf(8192);
    std::size_t pos = 0;
    bool ok = true;
    for (;;) {
        // A negative count asks the encoder to flush what it holds.
        const bool flushing = pos >= pcm.size();
        INT inCount = flushing ? -1 : static_cast<INT>(std::min<std::size_t>(1024, pcm.size() - pos));
        void* inPtr = flushing ? nullptr : static_cast<void*>(pcm.data() + pos);
        INT inId = IN_AUDIO_DATA, inSize = inCount > 0 ? inCount * 2 : 0, inElSize = 2;
        AACENC_BufDesc in{};
        in.numBufs = flushing ? 0 : 1;
        in.bufs = &inPtr;
        in.bufferIdentifiers = &inId;
        in.bufSizes = &inSize;
        in.bufElSizes = &inElSize;
        void* outPtr = outBuf.data();
        INT outId = OUT_BITSTREAM_DATA, outSize = static_cast<INT>(outBuf.size()), outElSize = 1;
        AACENC_BufDesc out{};
        out.numBufs = 1;
        out.bufs = &outPtr;
        out.bufferIdentifiers = &outId;
        out.bufSizes = &outSize;
        out.bufElSizes = &outElSize;
        AACENC_InArgs inArgs{};
        inArgs.numInSamples = inCount;
        AACENC_OutArgs outArgs{};
        const AACENC_ERROR rc = aacEncEncode(enc, &in, &out, &inArgs, &outArgs);
        if (rc == AACENC_ENCODE_EOF) break;
        if (rc != AACENC_OK) {
            ok = false;
            break;
        }
        if (!flushing) pos += static_cast<std::size_t>(outArgs.numInSamples);
        if (outArgs.numOutBytes > 0 && std::fwrite(outBuf.data(), 1, static_cast<std::size_t>(outArgs.numOutBytes),
                                                   f) != static_cast<std::size_t>(outArgs.numOutBytes)) {
            ok = false;
            break;
        }
        if (flushing && outArgs.numOutBytes == 0) break;
    }
    aacEncClose(&enc);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(argv[1]);
    return ok ? 0 : 1;
}

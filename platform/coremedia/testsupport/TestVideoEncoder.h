#pragma once
// Test support: real H.264 and HEVC streams made on the spot with libx264 and
// libx265 (through libavcodec) from a synthetic moving picture, with the
// source pictures kept so decoded output can be compared by PSNR.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::testsupport {

struct I420Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> y, u, v;  // tightly packed planes
};

// A textured picture that moves with the index, so consecutive pictures
// differ and a wrong picture gives a poor PSNR.
I420Picture syntheticPicture(int width, int height, int index, bool still = false);

struct EncodedUnit {
    std::vector<std::uint8_t> annexB;  // the access unit, start-code form
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    bool key = false;
};

struct EncodeOptions {
    bool hevc = false;
    int width = 320, height = 240;
    int frames = 30;
    int bFrames = 0;
    int gop = 30;
    int fps = 25;
    int bitrateKbps = 0;        // 0: constant quality
    std::int64_t ptsStep = 40;  // pts units per picture (milliseconds at 25 fps)
    bool bt709 = false;
    bool still = false;  // as a screen gives: the picture stands, only its box moves
    int crf = 0;         // constant quality's factor (0: the encoder's own default here)
    // What the encoder is given: 420, 422 or 444 chroma, 8 or 10 bits. The
    // kept sources stay 8-bit 4:2:0; the encoder gets them upsampled (each
    // chroma sample repeated) and, for 10 bits, shifted up by two.
    int chroma = 420;
    int bitDepth = 8;
};

struct EncodedStream {
    std::vector<EncodedUnit> units;    // in decode order
    std::vector<I420Picture> sources;  // by picture index (pts / ptsStep)
    std::string error;
};

EncodedStream encodeStream(const EncodeOptions& options);

struct NalUnitView {
    const std::uint8_t* data;  // header byte(s), no start code
    std::size_t size;
};
std::vector<NalUnitView> splitAnnexB(const std::vector<std::uint8_t>& stream);

// Luma PSNR (dB) of a plane against the source's luma; 100 for identical.
double lumaPsnr(const I420Picture& source, const std::uint8_t* luma, int stride, int width, int height);

}  // namespace platform::testsupport

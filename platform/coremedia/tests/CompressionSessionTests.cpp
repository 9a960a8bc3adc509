#include "platform/coremedia/VTCompressionSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace platform;

namespace {

struct Colours {
    int primaries = -1, transfer = -1, matrix = -1;
};

// Codes one grey picture with the given colour properties (none when
// `tagged` is false) and reads the colour description back from a real
// decoder given the session's parameter sets and the coded frame.
Colours codedColours(bool hevc, bool tagged) {
    Colours seen;
    std::vector<CMSampleBufferRef> coded;
    VTCompressionSessionRef session;
    EXPECT_EQ(VTCompressionSession::create(
                  64, 64, hevc ? kCMVideoCodecType_HEVC : kCMVideoCodecType_H264, {},
                  [&](void*, void*, OSStatus st, std::uint32_t, CMSampleBufferRef sample) {
                      if (st == noErr && sample) coded.push_back(sample);
                  },
                  nullptr, &session),
              noErr);
    if (!session) return seen;
    using K = VTCompressionPropertyKey;
    session->setProperty(K::RealTime, 1);
    if (tagged) {
        EXPECT_EQ(session->setProperty(K::ColorPrimaries, kVTColorPrimaries_ITU_R_709_2), noErr);
        EXPECT_EQ(session->setProperty(K::TransferFunction, kVTTransferFunction_ITU_R_709_2), noErr);
        EXPECT_EQ(session->setProperty(K::YCbCrMatrix, kVTYCbCrMatrix_ITU_R_601_4), noErr);
    }
    EXPECT_EQ(session->prepareToEncodeFrames(), noErr);
    CVPixelBufferRef picture;
    EXPECT_EQ(CVPixelBuffer::create(64, 64, kCVPixelFormatType_420YpCbCr8Planar, &picture), noErr);
    for (std::size_t p = 0; p < picture->planeCount(); ++p)
        std::memset(picture->baseAddressOfPlane(p), 128, picture->bytesPerRowOfPlane(p) * picture->heightOfPlane(p));
    EXPECT_EQ(session->encodeFrame(picture, CMTime::make(0, 1000), CMTime::make(40, 1000), true, nullptr, nullptr),
              noErr);
    session->completeFrames(kCMTimeInvalid);
    session->invalidate();
    if (coded.empty()) return seen;

    // Start-code form: the parameter sets, then the frame's length-prefixed units.
    std::vector<std::uint8_t> stream;
    const std::uint8_t startCode[] = {0, 0, 0, 1};
    for (const auto& set : coded.front()->formatDescription()->parameterSets()) {
        stream.insert(stream.end(), startCode, startCode + 4);
        stream.insert(stream.end(), set.begin(), set.end());
    }
    const auto block = coded.front()->dataBuffer();
    for (std::size_t at = 0; at + 4 <= block->dataLength();) {
        const std::uint8_t* d = block->data() + at;
        const std::size_t n = std::size_t(d[0]) << 24 | std::size_t(d[1]) << 16 | std::size_t(d[2]) << 8 | d[3];
        stream.insert(stream.end(), startCode, startCode + 4);
        stream.insert(stream.end(), d + 4, d + 4 + n);
        at += 4 + n;
    }
    const AVCodec* codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0 && av_new_packet(packet, int(stream.size())) == 0) {
        std::memcpy(packet->data, stream.data(), stream.size());
        avcodec_send_packet(ctx, packet);
        avcodec_send_packet(ctx, nullptr);
        if (avcodec_receive_frame(ctx, frame) == 0)
            seen = {frame->color_primaries, frame->color_trc, frame->colorspace};
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return seen;
}

}  // namespace

// The colour properties reach the coded stream, where a receiver reads them;
// a session given none describes no colours.
TEST(VTCompressionSession, ColourPropertiesAreWrittenIntoTheStream) {
    struct Case {
        bool hevc, tagged;
        int primaries, transfer, matrix;
    };
    const Case cases[] = {
        {false, true, AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_SMPTE170M},
        {true, true, AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_SMPTE170M},
        {false, false, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED},
        {true, false, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hevc ? "hevc" : "h264") + (c.tagged ? " tagged" : " untagged"));
        const Colours seen = codedColours(c.hevc, c.tagged);
        EXPECT_EQ(seen.primaries, c.primaries);
        EXPECT_EQ(seen.transfer, c.transfer);
        EXPECT_EQ(seen.matrix, c.matrix);
    }
}

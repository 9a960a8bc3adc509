#pragma once
// Software HEVC decoding in the shape of a libhevc-style decoder: the filter
// reads the engine's coded-frame layout itself, (re)creates its decoder when a
// key frame brings different parameter sets, decodes through a small command
// interface (create, header decode, frame-decode set-up, decode, flush, reset,
// delete) and converts the planar picture into a reused bi-planar buffer.
// libhevc is not packaged here; the commands are carried out by libavcodec's
// HEVC decoder, and the header decode reads the size from the SPS.
//
// The NAL data travel length-prefixed (the receive side's one framing); they
// are turned into a start-code stream for the decoder. Data that already
// begin with a start code are passed as they are.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/video/decode/ZQVideoDecoder.h"

struct ITTIAMH265Decoder;

class HEVCIttiamDecoderFilter : public ZQVideoDecoder {
public:
    HEVCIttiamDecoderFilter();
    ~HEVCIttiamDecoderFilter() override;

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    platform::CVPixelBufferRef Process(const std::uint8_t* data, std::int32_t length, std::int64_t pts,
                                       std::int32_t frameType, std::uint32_t* outPts);
    ITTIAMH265Decoder* OpenDecoder();
    void closeAll();
    int IttiamH265HeaderDecode(ITTIAMH265Decoder* dec, const std::uint8_t* data, std::int32_t length);
    int IttiamH265FrameDecodeInit(ITTIAMH265Decoder* dec);
    int IttiamH265FrameDecode(ITTIAMH265Decoder* dec, const std::uint8_t* data, std::int32_t length, std::int64_t pts);
    int IttiamH265DecodeFlush(ITTIAMH265Decoder* dec);
    int IttiamH265DecodeReset(ITTIAMH265Decoder* dec);
    int IttiamH265DecodeDelete(ITTIAMH265Decoder* dec);
    int set_degrade(ITTIAMH265Decoder* dec, int type, int pics);
    int get_version(ITTIAMH265Decoder* dec);
    bool isExtraDataChanged(const std::uint8_t* data, std::int32_t length) const;
    static platform::CVPixelBufferRef allocPixelBuffer(int width, int height, std::uint32_t pixelFormat,
                                                       const char* matrix);
    std::int32_t GetVedioWidth() const { return m_width; }
    std::int32_t GetVideoHeight() const { return m_height; }
    int decoderCreations() const { return creations_; }

    void saveDecYuvData(bool save) override;
    platform::CVPixelBufferRef getDecYuvData() override { return nullptr; }
    void removeDecYuvData() override {}
    void setStreamid(std::uint64_t streamId) override;

private:
    void report(const char* info, int value);
    std::unique_ptr<ITTIAMH265Decoder> m_pIttiamH265Decoder;
    std::vector<std::uint8_t> m_extraData;
    std::int32_t m_width = 0, m_height = 0;
    std::int32_t m_lastHeigt = 0, m_lastWidth = 0;
    platform::CVPixelBufferRef m_pb;
    bool saveYuvData_ = false;
    std::uint64_t streamId_ = 0;
    int creations_ = 0;
};

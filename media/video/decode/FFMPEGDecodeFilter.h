#pragma once
// Software H.264 decoding with libavcodec. The decoder is opened from an AVC
// decoder configuration record built from the stream's SPS and PPS and
// reopened exactly when they change; each coded sample (length-prefixed NAL
// units) goes in as one packet, and at most one picture comes out, carrying
// the pts of the packet it came from (the decoder reorders internally).

#include <cstdint>
#include <vector>

#include "media/video/decode/ZQVideoDecoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVCodec;

// A decoded picture as the wrapper hands it out; valid until the next decode.
struct ZVAVFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t* const* data = nullptr;
    const int* linesize = nullptr;
    std::int32_t colorspace = 0;  // libavcodec's code; 1 = BT.709
    std::int32_t format = 0;      // libavcodec's pixel format; 0 = 8-bit planar 4:2:0
};

class FFMPEGDecoderWrapper {
public:
    FFMPEGDecoderWrapper();
    virtual ~FFMPEGDecoderWrapper();

    AVCodecContext* openDecoder(const std::uint8_t* record, std::int32_t length);
    void closeAll();
    bool updateSPSPPS(const std::uint8_t* sps, std::int32_t spsLen, const std::uint8_t* pps, std::int32_t ppsLen);
    static std::vector<std::uint8_t> writeSPSAndPPSToExtraData(const std::uint8_t* sps, std::int32_t spsLen,
                                                               const std::uint8_t* pps, std::int32_t ppsLen);
    bool isExtraDataChanged(const std::uint8_t* data, std::int32_t length) const;
    bool processH264Data(const std::uint8_t* data, std::int32_t length, std::uint64_t pts, std::uint64_t* outPts,
                         std::uint32_t* decodedStamp, ZVAVFrame* frame);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t frameCount() const { return frameCount_; }
    bool isOpen() const { return context_ != nullptr; }
    std::int32_t extraDataSize() const { return std::int32_t(extraData_.size()); }
    int opens() const { return opens_; }

protected:
    std::int32_t width_ = 0, height_ = 0;
    std::int32_t codecId_;
    std::int32_t frameCount_ = 0;
    AVCodecContext* context_ = nullptr;
    AVFrame* avFrame_ = nullptr;
    const AVCodec* codec_ = nullptr;
    std::vector<std::uint8_t> extraData_;  // followed by zeroed input padding
    AVPacket* avPacket_ = nullptr;
    int opens_ = 0;
};

class FFMPEGDecodeFilter : public FFMPEGDecoderWrapper, public ZQVideoDecoder {
public:
    FFMPEGDecodeFilter();
    ~FFMPEGDecodeFilter() override;

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    platform::CVPixelBufferRef allocPixelBufferFromAVFrame(const ZVAVFrame& frame);
    static platform::CVPixelBufferRef allocPixelBuffer(std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t pixelFormat, const char* matrix);
    void saveDecYuvData(bool save) override;
    platform::CVPixelBufferRef getDecYuvData() override { return forDecYuvData_; }
    void removeDecYuvData() override { forDecYuvData_.reset(); }
    void setStreamid(std::uint64_t streamId) override;

private:
    void reportError(const char* info);
    platform::CVPixelBufferRef forDecYuvData_;
    std::vector<std::uint8_t> scratch_;  // a deep or wide picture brought to 8-bit 4:2:0 first
    bool saveYuvData_ = false;
    std::uint64_t streamId_ = 0;
};

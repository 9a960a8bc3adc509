#pragma once
// The publish side's encode-quality meter: decodes the encoder's own output,
// compares each decoded picture's luma with the raw picture the encoder kept
// for the same time stamp, and keeps the PSNR averaged over groups of three
// frames. The encode callback stage decides when to measure; the statistics
// read the average. Also the plane comparisons (SSD, SSIM) of the offline
// comparison tool.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/video/decode/ZQVideoDecoder.h"
#include "media/video/encode/ZQVideoEncoder.h"
#include "media/video/pipeline/ZQMediaFilter.h"

class ImageConverter;
class VT264DecodeFilter;
class VT265DecodeFilter;

class PsnrProcessFilter : public ZQMediaFilter {
public:
    PsnrProcessFilter();
    ~PsnrProcessFilter() override;

    // 0 selects the H.264 decoder, 2 the HEVC decoder; anything else, or a
    // current decoder of that class already, changes nothing. Otherwise a
    // new decoder of the class becomes the current one.
    void setDecoderType(std::int32_t type);
    // True when a PSNR value was computed from this encoded sample.
    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    void saveDecYuvData(bool save);
    void destroyDecoder();
    float getPsnrVaule() const { return static_cast<float>(averagePsnrValue_); }
    // Planar 4:2:0 (luma, Cb, Cr; rows of width and width / 2 bytes) from a
    // bi-planar 4:2:0 or BGRA picture; false for other formats.
    bool retrieveDataFromPixelBuffer(std::uint8_t* destination, const platform::CVPixelBufferRef& picture);
    // Prints the luma PSNR of two planar pictures.
    void psnrProcess(const std::uint8_t* encYuv, const std::uint8_t* decYuv, std::uint32_t width, std::uint32_t height);
    // The first path of the user's documents directory.
    static std::string getPathForWrite();

    void setDownstream(std::weak_ptr<ZQMediaFilter> d) { downstream_ = std::move(d); }
    std::weak_ptr<ZQMediaFilter> downstream() const { return downstream_; }
    void setEncodeFilter(std::weak_ptr<ZQVideoEncoder> e) { encodeFilter_ = std::move(e); }
    std::shared_ptr<ZQVideoEncoder> encodeFilter() const { return encodeFilter_.lock(); }
    const std::shared_ptr<ZQVideoDecoder>& currentDecoder() const { return currentDecoder_; }
    void setCurrentDecoder(std::shared_ptr<ZQVideoDecoder> d) { currentDecoder_ = std::move(d); }
    const std::shared_ptr<VT264DecodeFilter>& vt264DecoderFilter() const { return vt264DecoderFilter_; }
    void setVt264DecoderFilter(std::shared_ptr<VT264DecodeFilter> d) { vt264DecoderFilter_ = std::move(d); }
    const std::shared_ptr<VT265DecodeFilter>& vt265DecoderFilter() const { return vt265DecoderFilter_; }
    void setVt265DecoderFilter(std::shared_ptr<VT265DecodeFilter> d) { vt265DecoderFilter_ = std::move(d); }
    // Made with the filter; nothing here uses it.
    const std::shared_ptr<ImageConverter>& imageConverter() const { return imageConverter_; }
    void setImageConverter(std::shared_ptr<ImageConverter> c) { imageConverter_ = std::move(c); }

private:
    std::vector<std::uint8_t> decYuvData_;
    double totalPsnrValue_ = 0;
    double averagePsnrValue_ = 0;
    std::uint32_t calcNum_ = 0;
    std::weak_ptr<ZQMediaFilter> downstream_;
    std::weak_ptr<ZQVideoEncoder> encodeFilter_;
    std::shared_ptr<VT264DecodeFilter> vt264DecoderFilter_;
    std::shared_ptr<VT265DecodeFilter> vt265DecoderFilter_;
    std::shared_ptr<ImageConverter> imageConverter_;
    std::shared_ptr<ZQVideoDecoder> currentDecoder_;
};

// Sum of squared differences of two byte runs.
std::uint64_t ssd_plane(const std::uint8_t* a, const std::uint8_t* b, std::int32_t length);
// Mean SSIM over 8x8 windows stepped by 4 pixels, on 4x4 block sums; not a
// number for a plane without a whole window. The scratch holds at least
// 2 * (width / 4 + 3) * 4 ints (null: allocated here).
float ssim_plane(const std::uint8_t* plane1, std::int32_t stride1, const std::uint8_t* plane2, std::int32_t stride2,
                 std::int32_t width, std::int32_t height, std::int32_t* scratch);
// The usage text of the comparison tool.
void print_help();

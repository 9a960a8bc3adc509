#include "media/video/encode/PsnrProcessFilter.h"

#include <libyuv/compare.h>
#include <libyuv/convert.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "media/video/decode/VTDecodeFilter.h"
#include "media/video/gl/WaterMarkRender.h"
#include "platform/foundation/Bundle.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

using platform::CVPixelBufferRef;

PsnrProcessFilter::PsnrProcessFilter() : imageConverter_(std::make_shared<ImageConverter>()) {
    ZQV_INFO("create PsnrProcessFilter new");
}

PsnrProcessFilter::~PsnrProcessFilter() { ZQV_INFO("dealloc"); }

void PsnrProcessFilter::setDecoderType(std::int32_t type) {
    if (type == 0) {
        if (std::dynamic_pointer_cast<VT264DecodeFilter>(currentDecoder_)) return;
        vt264DecoderFilter_ = std::make_shared<VT264DecodeFilter>();
        currentDecoder_ = vt264DecoderFilter_;
    } else if (type == 2) {
        if (std::dynamic_pointer_cast<VT265DecodeFilter>(currentDecoder_)) return;
        vt265DecoderFilter_ = std::make_shared<VT265DecodeFilter>();
        currentDecoder_ = vt265DecoderFilter_;
    } else {
        return;
    }
    currentDecoder_->setDownstream(downstream_.lock());
}

void PsnrProcessFilter::saveDecYuvData(bool save) {
    if (currentDecoder_) currentDecoder_->saveDecYuvData(save);
}

void PsnrProcessFilter::destroyDecoder() {
    currentDecoder_.reset();
    vt264DecoderFilter_.reset();
    vt265DecoderFilter_.reset();
    decYuvData_.clear();
    decYuvData_.shrink_to_fit();
    ZQV_INFO("destroy");
}

bool PsnrProcessFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    // Without a decoder there is no decoded picture: the sample is still
    // accounted for, and the encoder's kept picture for it dropped.
    if (currentDecoder_) currentDecoder_->processMediaSample(sample, this);
    const CVPixelBufferRef decoded = currentDecoder_ ? currentDecoder_->getDecYuvData() : CVPixelBufferRef();
    auto encoder = encodeFilter_.lock();
    const std::uint64_t pts = sample->pts();
    const std::uint8_t* kept = encoder ? encoder->getYuvDataWithPts(pts) : nullptr;
    const auto size = encoder ? encoder->getYuvWidthAndHeight() : std::pair<double, double>{0, 0};
    const int w = static_cast<int>(size.first), h = static_cast<int>(size.second);
    if (w <= 0 || h <= 0) {
        ZQV_ERROR("yuvWidth=%d, yuvheight=%d", w, h);
        return false;
    }
    bool measured = false;
    if (!decoded || !kept) {
        ZQV_INFO("No Find！");
    } else {
        if (decoded->width() != w || decoded->height() != h) {
            ZQV_ERROR("enc par is not equal to dec ,error,encWidth = %d, encheight=%d,decwidth=%d,decHeight=%d", w, h,
                      decoded->width(), decoded->height());
            return false;
        }
        bool allocated = true;
        try {
            decYuvData_.assign(static_cast<std::size_t>(w) * h * 3 / 2, 0);
        } catch (const std::bad_alloc&) {
            ZQV_ERROR("malloc _decYuvData error!");
            allocated = false;
        }
        if (allocated) {
            // The decoders keep bi-planar pictures, which always convert.
            retrieveDataFromPixelBuffer(decYuvData_.data(), decoded);
            const double psnr = libyuv::CalcFramePsnr(kept, w, decYuvData_.data(), w, w, h);
            totalPsnrValue_ += psnr;
            if (++calcNum_ == 3) {
                averagePsnrValue_ = totalPsnrValue_ / 3;
                totalPsnrValue_ = 0;
                calcNum_ = 0;
            }
            ZQV_INFO("psnrValue = %.3f", psnr);
            measured = true;
        }
        decYuvData_.clear();
        decYuvData_.shrink_to_fit();
    }
    if (currentDecoder_) currentDecoder_->removeDecYuvData();
    if (encoder) encoder->removeYuvDataWithPts(pts);
    return measured;
}

bool PsnrProcessFilter::retrieveDataFromPixelBuffer(std::uint8_t* destination, const CVPixelBufferRef& picture) {
    const int w = picture->width(), h = picture->height();
    std::uint8_t* y = destination;
    std::uint8_t* u = y + static_cast<std::size_t>(w) * h;
    std::uint8_t* v = u + static_cast<std::size_t>(w / 2) * (h / 2);
    const std::uint32_t format = picture->pixelFormatType();
    bool ok = false;
    picture->lockBaseAddress();
    if (format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
        format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange) {
        ok = libyuv::NV12ToI420(picture->baseAddressOfPlane(0), int(picture->bytesPerRowOfPlane(0)),
                                picture->baseAddressOfPlane(1), int(picture->bytesPerRowOfPlane(1)), y, w, u, w / 2, v,
                                w / 2, w, h) == 0;
    } else if (format == platform::kCVPixelFormatType_32BGRA) {
        ok = libyuv::ARGBToI420(picture->baseAddressOfPlane(0), int(picture->bytesPerRowOfPlane(0)), y, w, u, w / 2, v,
                                w / 2, w, h) == 0;
    } else {
        ZQV_INFO("unsupported pixel format type!");
    }
    picture->unlockBaseAddress();
    return ok;
}

void PsnrProcessFilter::psnrProcess(const std::uint8_t* encYuv, const std::uint8_t* decYuv, std::uint32_t width,
                                    std::uint32_t height) {
    const std::uint64_t sse = ssd_plane(encYuv, decYuv, std::int32_t(width * height));
    const double y = -10.0 * std::log10(double(sse) / (double(width) * height * 65025.0));
    std::printf("PSNR Y:%.3f  U:%.3f  V:%.3f avg:%.3f \n", y, 0.0, 0.0, (4 * y + 0 + 0) / 6);
}

std::string PsnrProcessFilter::getPathForWrite() { return platform::Bundle::documentsDirectory().string(); }

std::uint64_t ssd_plane(const std::uint8_t* a, const std::uint8_t* b, std::int32_t length) {
    std::uint64_t sum = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        const int d = int(a[i]) - int(b[i]);
        sum += std::uint64_t(d * d);
    }
    return sum;
}

namespace {

// s1, s2, ss, s12 of the 4x4 blocks of one block row.
void blockSums(const std::uint8_t* p1, std::int32_t stride1, const std::uint8_t* p2, std::int32_t stride2,
               std::int32_t blocks, std::int32_t (*sums)[4]) {
    for (std::int32_t z = 0; z < blocks; ++z) {
        std::int32_t s1 = 0, s2 = 0, ss = 0, s12 = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int a = p1[x + z * 4 + y * stride1], b = p2[x + z * 4 + y * stride2];
                s1 += a;
                s2 += b;
                ss += a * a + b * b;
                s12 += a * b;
            }
        sums[z][0] = s1;
        sums[z][1] = s2;
        sums[z][2] = ss;
        sums[z][3] = s12;
    }
}

float windowSsim(std::int32_t s1, std::int32_t s2, std::int32_t ss, std::int32_t s12) {
    static const std::int32_t ssimC1 = static_cast<std::int32_t>(.01 * .01 * 255 * 255 * 64 + .5);
    static const std::int32_t ssimC2 = static_cast<std::int32_t>(.03 * .03 * 255 * 255 * 64 * 63 + .5);
    const std::int32_t vars = ss * 64 - s1 * s1 - s2 * s2;
    const std::int32_t covar = s12 * 64 - s1 * s2;
    return float(2 * s1 * s2 + ssimC1) * float(2 * covar + ssimC2) /
           (float(s1 * s1 + s2 * s2 + ssimC1) * float(vars + ssimC2));
}

}  // namespace

float ssim_plane(const std::uint8_t* plane1, std::int32_t stride1, const std::uint8_t* plane2, std::int32_t stride2,
                 std::int32_t width, std::int32_t height, std::int32_t* scratch) {
    const std::int32_t W = width / 4, H = height / 4;
    // A plane without a whole 8x8 window gives no window: the mean over none
    // is not a number. Its rows of records are never touched then.
    const std::int32_t rowRecords = std::max(W + 3, 1);
    std::vector<std::int32_t> own;
    if (!scratch) {
        own.assign(static_cast<std::size_t>(2 * rowRecords * 4), 0);
        scratch = own.data();
    }
    std::int32_t(*rows[2])[4] = {reinterpret_cast<std::int32_t(*)[4]>(scratch),
                                 reinterpret_cast<std::int32_t(*)[4]>(scratch) + rowRecords};
    float ssim = 0.f;
    std::int32_t z = 0;
    for (std::int32_t y = 1; y < H; ++y) {
        // Keep the previous block row in the other half of the scratch.
        for (; z <= y; ++z) {
            std::swap(rows[0], rows[1]);
            blockSums(plane1 + 4 * z * stride1, stride1, plane2 + 4 * z * stride2, stride2, W, rows[1]);
        }
        for (std::int32_t x = 0; x < W - 1; ++x) {
            const auto& a0 = rows[0][x];
            const auto& a1 = rows[0][x + 1];
            const auto& b0 = rows[1][x];
            const auto& b1 = rows[1][x + 1];
            ssim += windowSsim(a0[0] + a1[0] + b0[0] + b1[0], a0[1] + a1[1] + b0[1] + b1[1],
                               a0[2] + a1[2] + b0[2] + b1[2], a0[3] + a1[3] + b0[3] + b1[3]);
        }
    }
    return ssim / float((H - 1) * (W - 1));
}

void print_help() {
    std::printf(
        "psnr_ssim <ref.yuv> <dist.yuv> <width>x<height> [-all] [-seek number] [-ssim] [-opsnr logfile] [-ossim "
        "logfile] [-help]\n");
}

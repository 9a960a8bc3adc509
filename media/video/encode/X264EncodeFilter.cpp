#include "media/video/encode/X264EncodeFilter.h"

#include <cstring>

extern "C" {
#include <x264.h>
// Exported by libx264 but left out of its public header.
char* x264_param2string(x264_param_t* p, int b_res);
void x264_free(void* p);
}

#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/encode/EncodeUtils.h"
#include "media/video/encode/SoftEncodeSupport.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

struct X264EncodeFilter::Encoder {
    x264_param_t param{};
    x264_t* handle = nullptr;
    x264_picture_t picture{};
    bool pictureAllocated = false;
};

namespace {
// Frame-type codes of the encoded H.264 samples.
std::int64_t codeForPictureType(int type) {
    switch (type) {
        case X264_TYPE_IDR:
        case X264_TYPE_I:
            return 10005;
        case X264_TYPE_B:
            return 10001;
        default:
            return 10041;
    }
}

// The standard preset the speed presets ("zq…") stand on.
constexpr const char* kStandInPreset = "veryfast";

// Offset of the unit header behind the start code (3- or 4-byte form).
int startCodeLength(const x264_nal_t& nal) { return nal.p_payload[2] == 1 ? 3 : 4; }

void applyRates(x264_param_t& p, int frameRate, int bitrate) {
    p.rc.i_bitrate = bitrate;
    p.rc.i_vbv_max_bitrate = bitrate;
    p.rc.i_vbv_buffer_size = bitrate;
    p.rc.f_vbv_buffer_init = 0.5f;
    p.rc.i_rc_method = X264_RC_ABR;
    p.i_fps_num = std::uint32_t(frameRate);
    p.i_fps_den = 1;
    p.i_timebase_num = 1;
    p.i_timebase_den = 1000;
    p.i_keyint_max = 3 * frameRate;
    p.i_keyint_min = 3 * frameRate;
}
}  // namespace

X264EncodeFilter::X264EncodeFilter() : SoftEncodeFilterBase(kDefaultParams) {}

X264EncodeFilter::~X264EncodeFilter() {
    shutDown();
    ZQV_INFO("X264EncodeFilter after closeSession in dealloc!");
}

void X264EncodeFilter::onDisable(bool) { ZQV_INFO("X264EncodeFilter after closeSession in enableEncode!"); }

int X264EncodeFilter::keyint() const { return enc_ ? enc_->param.i_keyint_max : 0; }

std::string X264EncodeFilter::paramString() const {
    if (!enc_) return {};
    x264_param_t p{};
    x264_encoder_parameters(enc_->handle, &p);
    char* text = x264_param2string(&p, 1);
    std::string out = text ? text : "";
    if (text) x264_free(text);
    return out;
}

bool X264EncodeFilter::createEncoder(int width, int height, int frameRate, int bitrate) {
    ZQV_INFO("width:%d heigh:%d fr:%d br:%d", width, height, frameRate, bitrate);
    sps_.clear();
    pps_.clear();
    auto enc = std::make_unique<Encoder>();
    const auto split = SoftEncodeSupport::splitParams(configParam());
    if (!split.hasPreset) {
        const int ret = x264_param_default_preset(&enc->param, "veryfast", "zerolatency");
        ZQV_INFO("preset by default is %s, presetRet %d", "veryfast", ret);
    } else {
        int ret = x264_param_default_preset(&enc->param, split.preset.c_str(), "zerolatency");
        if (ret < 0 && split.preset.rfind("zq", 0) == 0) {
            // Our own speed presets are not in the stock library: they stand
            // on the nearest standard one, so to the log they are known.
            ret = x264_param_default_preset(&enc->param, kStandInPreset, "zerolatency");
        } else if (ret < 0) {
            // A name the library does not know applies neither preset nor
            // tune and leaves the library defaults in place.
            x264_param_default(&enc->param);
        }
        ZQV_INFO("preset from config server is %s, presetRet %d", split.preset.c_str(), ret);
    }
    ZQV_INFO("x264 params: %s", split.options.c_str());
    x264_param_t& p = enc->param;
    p.i_width = width;
    p.i_height = height;
    p.i_csp = X264_CSP_I420;
    applyRates(p, frameRate, bitrate);
    p.vui.b_fullrange = 0;
    p.vui.i_colorprim = 5;
    p.vui.i_transfer = 5;
    p.vui.i_colmatrix = 5;
    for (const auto& [key, value] : SoftEncodeSupport::parseOptionItems(split.options)) {
        x264_param_parse(&p, key.c_str(), value.c_str());
    }
    if (char* text = x264_param2string(&p, 1)) {
        ZQV_INFO("x264_param2string: %s\n", text);
        x264_free(text);
    }
    enc->handle = x264_encoder_open(&p);
    if (!enc->handle) {
        ZQV_ERROR("X264 encode, open encoder failed!");
        x264_param_cleanup(&p);  // the texts the library copied into the parameters
        return false;
    }
    ++openCount_;
    x264_picture_alloc(&enc->picture, X264_CSP_I420, width, height);
    enc->pictureAllocated = true;
    enc_ = std::move(enc);
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(enc_->handle, &nals, &count) < 0) {
        ZQV_ERROR("X264 encode, get encoder headers failed!");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const auto* begin = nals[i].p_payload + startCodeLength(nals[i]);
        const std::size_t len = std::size_t(nals[i].i_payload - startCodeLength(nals[i]));
        if (nals[i].i_type == NAL_SPS) sps_.assign(begin, begin + len);
        if (nals[i].i_type == NAL_PPS) pps_.assign(begin, begin + len);
    }
    formatDescription_.reset();
    createVideoFormatDescription();
    ZQV_INFO("status:%d", formatDescription_ ? 0 : -1);
    return true;
}

bool X264EncodeFilter::reconfigEncoder(int frameRate, int bitrate) {
    if (!enc_) return false;
    applyRates(enc_->param, frameRate, bitrate);
    if (x264_encoder_reconfig(enc_->handle, &enc_->param) < 0) {
        ZQV_ERROR("X264 encode, reconfig encoder failed! fr:%d br:%d", frameRate, bitrate);
        return false;
    }
    ++reconfigCount_;
    return true;
}

void X264EncodeFilter::destroyEncoder() {
    ZQV_INFO("to destroy encoder");
    formatDescription_.reset();
    if (enc_) {
        // Pictures the encoder still holds carry attribute records: free them.
        if (enc_->handle) {
            x264_nal_t* nals = nullptr;
            int count = 0;
            x264_picture_t out{};
            while (x264_encoder_delayed_frames(enc_->handle) > 0 &&
                   x264_encoder_encode(enc_->handle, &nals, &count, nullptr, &out) >= 0) {
                ZQMediaSample::releaseAttributes(static_cast<ZQSampleAttributes*>(out.opaque));
                out.opaque = nullptr;
            }
        }
        if (enc_->pictureAllocated) x264_picture_clean(&enc_->picture);
        if (enc_->handle) x264_encoder_close(enc_->handle);
        x264_param_cleanup(&enc_->param);
        enc_.reset();
    }
    sps_.clear();
    pps_.clear();
    requestKeyFrame_ = false;
}

void X264EncodeFilter::createVideoFormatDescription() {
    if (sps_.empty() || pps_.empty()) return;
    platform::CMFormatDescriptionRef desc;
    if (platform::CMFormatDescription::createFromH264ParameterSets({sps_, pps_}, 4, &desc) == platform::noErr) {
        formatDescription_ = desc;
    }
}

void X264EncodeFilter::report(const char* text, int value) {
    ZQVideoLibTransMediator::shareInstance().reportErrorStatisticItem(false, 0, 0, value, 11111, text);
}

bool X264EncodeFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!beginEncode()) return true;
    bool result = false;
    [&] {
        auto buffer = SoftEncodeSupport::pixelBufferOf(*sample);
        // A sample without a picture is of size 0 × 0, at which no encoder
        // opens: it ends as a creation failure.
        const int w = buffer ? buffer->width() : 0, h = buffer ? buffer->height() : 0;
        if (w != width_ || h != height_) destroyEncoderLocked();
        auto rates = SoftEncodeSupport::readRates(*sample, w, h);
        takeParamChange(*sample, "X264");
        if (!enc_) {
            if (!createEncoder(w, h, rates.frameRate, rates.bitrate)) {
                report("CreateError", 2);
                return;
            }
        } else if (rates.frameRate != frameRate_ || rates.bitrate != bitrate_) {
            if (!reconfigEncoder(rates.frameRate, rates.bitrate)) {
                report("ReconfigError", 2);
                return;
            }
        }
        width_ = w;
        height_ = h;
        frameRate_ = rates.frameRate;
        bitrate_ = rates.bitrate;
        x264_picture_t& pic = enc_->picture;
        if (!buffer) return;
        if (!SoftEncodeSupport::retrieveDataFromPixelBuffer(*buffer, pic.img.plane[0], pic.img.plane[1],
                                                            pic.img.plane[2]))
            return;
        pic.img.i_stride[0] = w;
        pic.img.i_stride[1] = pic.img.i_stride[2] = w / 2;
        stash_.offer(sample->pts(), w, h, [&](std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
            const std::size_t luma = std::size_t(w) * std::size_t(h);
            std::memcpy(y, pic.img.plane[0], luma);
            std::memcpy(u, pic.img.plane[1], luma / 4);
            std::memcpy(v, pic.img.plane[2], luma / 4);
        });
        pic.i_type = requestKeyFrame_.exchange(false) ? X264_TYPE_IDR : X264_TYPE_AUTO;
        pic.i_qpplus1 = X264_QP_AUTO;
        pic.i_pts = std::int64_t(sample->pts());
        pic.opaque = sample->getAttributes();
        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t out{};
        const int bytes = x264_encoder_encode(enc_->handle, &nals, &count, &pic, &out);
        if (bytes < 0) {
            ZQMediaSample::releaseAttributes(static_cast<ZQSampleAttributes*>(pic.opaque));
            report("RetrieveError", 2);
            return;
        }
        if (count <= 0) {
            // The encoder keeps the picture (and its attributes) for later.
            report("ProcessError", 1);
            return;
        }
        bool newSets = false;
        std::size_t total = 0;
        for (int i = 0; i < count; ++i) {
            const auto* begin = nals[i].p_payload + startCodeLength(nals[i]);
            const std::size_t len = std::size_t(nals[i].i_payload - startCodeLength(nals[i]));
            if (nals[i].i_type == NAL_PPS && pps_.empty()) {
                pps_.assign(begin, begin + len);
                ZQV_INFO("parse pps data, length : %d", int(len));
                newSets = true;
            } else if (nals[i].i_type == NAL_SPS && sps_.empty()) {
                sps_.assign(begin, begin + len);
                ZQV_INFO("parse sps data, length : %d", int(len));
                newSets = true;
            }
            total += std::size_t(nals[i].i_payload) + 16;
        }
        if (newSets) createVideoFormatDescription();
        std::vector<std::uint8_t> data(total);
        std::size_t used = 0;
        for (int i = 0; i < count; ++i) {
            const int type = nals[i].i_type;
            if (type == NAL_SEI || type == NAL_SPS || type == NAL_PPS) continue;
            used +=
                std::size_t(EncodeUtils::avc_parse_nal_units(data.data() + used, nals[i].p_payload, nals[i].i_payload));
        }
        auto* attributes = static_cast<ZQSampleAttributes*>(out.opaque);
        if (attributes) {
            attributes->pts = out.i_pts;
            attributes->dts = out.i_dts;
        }
        if (formatDescription_ && used > 0) {
            auto block = platform::CMBlockBuffer::createWithCopy(data.data(), used);
            auto encoded = ZQMediaSample::initWithBlockBuffer(block, formatDescription_, attributes);
            if (encoded) {
                encoded->setNaluType(codeForPictureType(out.i_type));
                deliverEncoded(encoded);
                result = true;
            }
        }
        ZQMediaSample::releaseAttributes(attributes);
    }();
    endEncode();
    return result;
}

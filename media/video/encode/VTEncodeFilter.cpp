#include "media/video/encode/VTEncodeFilter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libyuv.h>

#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/encode/EncodeUtils.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/foundation/Bundle.h"

using platform::VTCompressionPropertyKey;

namespace {
std::atomic<bool> g_gopInSeconds264{false};
std::atomic<bool> g_gopInSeconds265{false};
std::atomic<bool> g_enableDataRateLimits264{false};
}  // namespace

VTEncodeFilter::VTEncodeFilter(std::uint32_t codecType, int reporterKind, const char* name)
    : SoftEncodeFilterBase(""),
      codecType_(codecType),
      reporterKind_(reporterKind),
      name_(name),
      gopInSeconds_(codecType == platform::kCMVideoCodecType_HEVC ? g_gopInSeconds265 : g_gopInSeconds264),
      enableDataRateLimits_(codecType == platform::kCMVideoCodecType_HEVC ? ownDataRateLimits_
                                                                          : g_enableDataRateLimits264) {
    // The H.264 switch is the kind's, set by every new encoder; the HEVC
    // encoder's is its own and starts off.
    if (codecType != platform::kCMVideoCodecType_HEVC) enableDataRateLimits_ = true;
}

// The codec's own filter has closed the session by now (its destructor
// switches encoding off first).
VTEncodeFilter::~VTEncodeFilter() { ZQV_INFO("after closeSession in dealloc"); }

std::string VTEncodeFilter::getPathForWrite() { return platform::Bundle::documentsDirectory().string(); }

void VTEncodeFilter::enableEncode(bool enable) {
    ZQV_INFO("enableEncode %d", int(enable));
    SoftEncodeFilterBase::enableEncode(enable);
}

void VTEncodeFilter::onDisable(bool encoding) {
    // A running frame closes the session itself when it ends.
    if (!encoding) ZQV_INFO("close session when call enableEncode %d", 0);
}

void VTEncodeFilter::report(const char* text, int value) {
    ZQVideoLibTransMediator::shareInstance().reportErrorStatisticItem(false, 0, reporterKind_, value, 11111, text);
}

bool VTEncodeFilter::encodingEnabled() { return isEnabled(); }

bool VTEncodeFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!beginEncode()) return true;
    bool result = true;
    [&] {
        // A sample without a picture goes the same way: its size or its
        // submission fails and is reported.
        auto buffer = SoftEncodeSupport::pixelBufferOf(*sample);
        const std::uint32_t pixelFormat = buffer ? buffer->pixelFormatType() : 0;
        const nlohmann::json& params = *sample->filterParams();
        const int bframes = int(std::min<std::int64_t>(ZQSafe::integerForKey(params, kVLVideo_MaxBFrames, 0), 2));
        const auto [w, h] = encodeSize(*sample, buffer.get());
        if (w == 0 || h == 0) {
            ZQV_ERROR("invalid width: %d or height:%d", w, h);
            report("ParError", 3);
            return;
        }
        const std::uint64_t tick = TimerUtils::getTickCount();
        const std::uint64_t delta = tick - lastTickCount_;
        lastTickCount_ = tick;
        // The H.264 session's outputs are counted: one that has stopped
        // answering is replaced.
        const bool stalled = !isHevc() && nocallbackFrames_ >= 101;
        if (w != width_ || h != height_ || pixelFormat != pixelFormat_ || bframes != maxBFrames_ || delta > 3000 ||
            stalled) {
            if (delta <= 3000) {
                ZQV_INFO("encode size(or bF) changed, former : %ld x %ld bF %ld later : %ld x %ld bF %ld", long(width_),
                         long(height_), long(maxBFrames_), long(w), long(h), long(bframes));
            }
            destroyEncoderLocked();
            if (stalled) {
                ZQV_INFO("no call back frame is up to limits. recreate VTCompressionSession");
                report("NoCallback", 1);
                nocallbackFrames_ = 0;
            }
        }
        const auto rates = SoftEncodeSupport::readRates(*sample, w, h);
        takeParamChange(*sample, name_);
        if (!session_) {
            if (!createSession(w, h, rates.frameRate, rates.bitrate, pixelFormat, bframes)) {
                ZQV_INFO("create session return 0");
                report("CreateError", 2);
                result = false;
                return;
            }
        } else if (rates.frameRate != frameRate_ || rates.bitrate != bitrate_) {
            ZQV_INFO("encode params changed, former : %ld %ld later : %ld %ld", long(frameRate_), long(bitrate_),
                     long(rates.frameRate), long(rates.bitrate));
            reconfigSession(rates.frameRate, rates.bitrate);
            if (recreateOnRateChange()) resetSession();
        }
        if (!encode(*sample, buffer) || lastError_ == platform::kVTParameterErr) {
            enableDataRateLimits_ = false;
            report("ProcessError", 1);
            resetSession();
        }
    }();
    endEncode();
    return result;
}

bool VTEncodeFilter::createSession(int width, int height, int frameRate, int bitrate, std::uint32_t pixelFormat,
                                   int maxBFrames) {
    const bool hevc = isHevc();
    if (hevc) {
        ZQV_INFO("createSession start!\n");
        ZQV_INFO("VT265Enc width= %d,height=%d,frameRate=%d,bitrate=%d,pixelFormat=%d,maxBFrames=%d \n", width, height,
                 frameRate, bitrate, int(pixelFormat), maxBFrames);
    } else {
        ZQV_INFO("width:%d heigh:%d fr:%d br:%d pf:%u mbf:%d", width, height, frameRate, bitrate, pixelFormat,
                 maxBFrames);
    }
    width_ = height_ = frameRate_ = bitrate_ = maxBFrames_ = 0;
    pixelFormat_ = 0;
    {
        std::lock_guard<std::mutex> lock(ptsLock_);
        ptsStack_.clear();
    }
    bFistIframe_ = false;
    lastError_ = 0;
    // The H.264 session asks for the hardware encoder by name; the HEVC one
    // takes whichever encoder the platform has.
    platform::VTEncoderSpecification spec;
    if (!hevc) {
        spec.requireHardwareAcceleratedVideoEncoder = true;
        spec.enableHardwareAcceleratedVideoEncoder = true;
        spec.encoderID = "com.apple.videotoolbox.videoencoder.h264.gva";
    }
    platform::VTCompressionSessionRef session;
    if (!hevc) ZQV_INFO("before create VT");
    const platform::OSStatus st = platform::VTCompressionSession::create(
        width, height, codecType_, spec,
        [this](void*, void*, platform::OSStatus status, std::uint32_t flags, platform::CMSampleBufferRef sample) {
            --nocallbackFrames_;
            encodeCallback(status, flags, sample);
        },
        this, &session);
    if (!hevc) ZQV_INFO("end create VT");
    if (st != platform::noErr) {
        ZQV_ERROR("create session error %d", int(st));
        if (hevc) ZQV_INFO("createSession end!\n");
        return false;
    }
    ++createCount_;
    session_ = session;
    maxBFrames_ = maxBFrames;
    if (session->setProperty(
            VTCompressionPropertyKey::ProfileLevel,
            hevc ? platform::kVTProfileLevel_HEVC_Main_AutoLevel : platform::kVTProfileLevel_H264_High_AutoLevel) ==
        platform::kVTPropertyNotSupportedErr)
        session->setProperty(
            VTCompressionPropertyKey::ProfileLevel,
            hevc ? platform::kVTProfileLevel_HEVC_Main10_AutoLevel : platform::kVTProfileLevel_H264_Main_4_0);
    session->setProperty(VTCompressionPropertyKey::RealTime, 1);
    // The HEVC session never reorders frames, whatever the B-frame count:
    // its outputs leave in input order.
    if (!hevc) session->setProperty(VTCompressionPropertyKey::MaxFrameDelayCount, maxBFrames);
    session->setProperty(VTCompressionPropertyKey::AllowFrameReordering, !hevc && maxBFrames > 0 ? 1 : 0);
    session->setProperty(VTCompressionPropertyKey::AllowTemporalCompression, 1);
    gopInSeconds_ = maxBFrames == 0;
    const int window = maxBFrames == 0 ? 1 : 3;
    session->setProperty(VTCompressionPropertyKey::MaxKeyFrameInterval, frameRate * window);
    session->setProperty(VTCompressionPropertyKey::MaxKeyFrameIntervalDuration, window);
    session->setProperty(VTCompressionPropertyKey::ExpectedFrameRate, frameRate);
    if (hevc) {
        ZQV_INFO("frameRate = %d, iBaseLayerFrameRate=%d", frameRate, 4);
        const auto st = session->setProperty(VTCompressionPropertyKey::BaseLayerFrameRate, 4);
        if (st != platform::noErr) ZQV_ERROR("set _BaseLayerFrameRate error,status=%d", int(st));
    }
    session->setProperty(VTCompressionPropertyKey::ColorPrimaries, platform::kVTColorPrimaries_ITU_R_709_2);
    session->setProperty(VTCompressionPropertyKey::TransferFunction, platform::kVTTransferFunction_ITU_R_709_2);
    session->setProperty(VTCompressionPropertyKey::YCbCrMatrix, platform::kVTYCbCrMatrix_ITU_R_601_4);
    if (!hevc) session->setProperty(VTCompressionPropertyKey::UsingHardwareAcceleratedVideoEncoder, 1);
    setEncodeBitrate(bitrate, maxBFrames > 0);
    // Every token between ':' is read and logged, an empty one too (an unset
    // string is one empty token); only a key with a value is applied.
    const std::string params = configParam();
    for (std::size_t pos = 0;;) {
        const auto colon = params.find(':', pos);
        const std::string token = params.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        char key[256] = {0}, value[256] = {0};
        const int n = std::sscanf(token.c_str(), "%255[^:=]=%255[^:=]", key, value);
        ZQV_INFO("parse param:%s,value:%s", key, value);
        if (n == 2) setEncoderParams(session, key, value, frameRate, bitrate, maxBFrames);
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    if (session->prepareToEncodeFrames() != platform::noErr) ZQV_INFO("vt264 create session prepare failed");
    width_ = width;
    height_ = height;
    frameRate_ = frameRate;
    bitrate_ = bitrate;
    pixelFormat_ = pixelFormat;
    sessionCreated(frameRate, bitrate);
    ZQV_INFO("%s", hevc ? "createSession end!\n" : "create session");
    return true;
}

void VTEncodeFilter::setEncoderParams(const platform::VTCompressionSessionRef& session, const char* param,
                                      const char* value, int frameRate, int, int bframe) {
    if (!session || !param || !value) return;
    const std::string key(param);
    if (key == "gop") {
        if (std::strstr(value, "infinite") != nullptr) {
            ZQV_INFO("do not set MaxKeyFrameInterval");
            return;
        }
        const int v = bframe > 0 ? std::atoi(value) : frameRate;
        session->setProperty(VTCompressionPropertyKey::MaxKeyFrameInterval, v);
        ZQV_INFO("set kVTCompressionPropertyKey_MaxKeyFrameInterval %d", v);
    } else if (key == "gop_duration") {
        const int v = bframe > 0 ? std::atoi(value) : 1;
        session->setProperty(VTCompressionPropertyKey::MaxKeyFrameIntervalDuration, v);
        ZQV_INFO("set MaxKeyFrameIntervalDuration %d", v);
    }
}

void VTEncodeFilter::setEncodeBitrate(int bitrate, bool enableBFrames) {
    if (bitrate == bitrate_ || !session_) return;
    bitrate_ = bitrate;
    std::int64_t average = std::int64_t(bitrate) * 1000;
    if (!enableBFrames && bitrate < 400) average = std::int64_t(double(average) * 1.2);
    const auto st = session_->setProperty(VTCompressionPropertyKey::AverageBitRate, average);
    if (st != platform::noErr) ZQV_INFO("set property AverageBitRate failed! status=%d", int(st));
}

void VTEncodeFilter::setFrameRate(int frameRate) {
    if (!session_) return;
    const int window = gopInSeconds_ ? 1 : 3;
    auto st = session_->setProperty(VTCompressionPropertyKey::MaxKeyFrameInterval, frameRate * window);
    if (st != platform::noErr) ZQV_INFO("set key frame interval failed status=%d", int(st));
    st = session_->setProperty(VTCompressionPropertyKey::ExpectedFrameRate, frameRate);
    if (st != platform::noErr) ZQV_INFO("set key frame rate failed status=%d", int(st));
    frameRate_ = frameRate;
}

bool VTEncodeFilter::reconfigSession(int frameRate, int bitrate) {
    setFrameRate(frameRate);
    setEncodeBitrate(bitrate, maxBFrames_ > 0);
    return true;
}

void VTEncodeFilter::closeSession() {
    const bool hevc = isHevc();
    ZQV_INFO("%s", hevc ? "close Session start!" : "close Session start");
    if (!session_) return;
    auto session = session_;
    // Frames still held by the encoder reach the callback before the end.
    if (const platform::OSStatus st = session->completeFrames(platform::CMTime::invalid()); st != platform::noErr)
        ZQV_INFO("VTCompressionSessionCompleteFrames error status=%d", int(st));
    if (!hevc) ZQV_INFO("VTCompressionSessionCompleteFrames end");
    session->invalidate();
    if (!hevc) ZQV_INFO("VTCompressionSessionInvalidate sleep end");
    session_.reset();
    if (!hevc) ZQV_INFO("CFRelease end");
    // The count of frames without a callback outlives the session: failed
    // submissions never get one, and enough of them mark a stalled encoder.
    ZQV_INFO("%s", hevc ? "close Session end!" : "close Session end");
}

bool VTEncodeFilter::resetSession() {
    const int w = width_, h = height_, fr = frameRate_, br = bitrate_, bf = maxBFrames_;
    const std::uint32_t pf = pixelFormat_;
    destroyEncoderLocked();
    ZQV_INFO("reset session");
    return createSession(w, h, fr, br, pf, bf);
}

bool VTEncodeFilter::retrieveDataFromPixelBuffer(std::uint8_t* y, platform::CVPixelBuffer& buffer) {
    const int w = buffer.width(), h = buffer.height();
    std::uint8_t* u = y + std::size_t(w) * std::size_t(h);
    std::uint8_t* v = y + std::size_t(w) * std::size_t(h) * 5 / 4;
    buffer.lockBaseAddress();
    if (buffer.pixelFormatType() == platform::kCVPixelFormatType_32BGRA) {
        libyuv::ARGBToI420(buffer.baseAddressOfPlane(0), int(buffer.bytesPerRowOfPlane(0)), y, w, u, w / 2, v, w / 2, w,
                           h);
    } else {
        // Every other buffer is read as bi-planar 4:2:0 (a one-plane buffer
        // has no second plane and converts nothing).
        libyuv::NV12ToI420(buffer.baseAddressOfPlane(0), int(buffer.bytesPerRowOfPlane(0)),
                           buffer.baseAddressOfPlane(1), int(buffer.bytesPerRowOfPlane(1)), y, w, u, w / 2, v, w / 2, w,
                           h);
    }
    buffer.unlockBaseAddress();
    return true;
}

bool VTEncodeFilter::encode(const ZQMediaSample& sample, const platform::CVPixelBufferRef& buffer) {
    stash_.offer(sample.pts(), buffer ? buffer->width() : 0, buffer ? buffer->height() : 0,
                 [&](std::uint8_t* y, std::uint8_t*, std::uint8_t*) {
                     if (buffer) retrieveDataFromPixelBuffer(y, *buffer);
                 });
    const bool key = requestKeyFrame_.exchange(false);
    beforeSubmit(key);
    pushTimeStamp(std::int64_t(sample.pts()));
    ++nocallbackFrames_;
    const auto st = session_->encodeFrame(buffer, platform::CMTime::make(std::int64_t(sample.pts()), 1000),
                                          platform::CMTime::invalid(), key, nullptr, nullptr);
    if (st != platform::noErr) {
        ZQV_INFO("encode frame failed status=%d", int(st));
        return false;
    }
    return true;
}

void VTEncodeFilter::pushTimeStamp(std::int64_t pts) {
    std::lock_guard<std::mutex> lock(ptsLock_);
    ptsStack_.push_back(pts);
}

std::int64_t VTEncodeFilter::popTimeStamp() {
    std::lock_guard<std::mutex> lock(ptsLock_);
    if (ptsStack_.empty()) return 0;
    const std::int64_t v = ptsStack_.front();
    ptsStack_.pop_front();
    return v;
}

std::int64_t VTEncodeFilter::decodeStamp(std::int64_t pts, bool keyFrame) {
    if (maxBFrames_ <= 0) return pts;
    std::int64_t dts = popTimeStamp();
    if (keyFrame && !bFistIframe_) {
        bFistIframe_ = true;
        std::lock_guard<std::mutex> lock(ptsLock_);
        ptsStack_.push_front(dts + 10);
        ZQV_INFO("enc ptsStack uiInsertDts=%llu,dts=%llu", static_cast<unsigned long long>(dts + 10),
                 static_cast<unsigned long long>(dts));
    }
    if (dts <= 0 || dts == pts) {
        dts = pts - 1;
    } else if (pts < dts) {
        ZQV_ERROR("error pts=%llu,dts=%llu", static_cast<unsigned long long>(pts),
                  static_cast<unsigned long long>(dts));
    }
    return dts;
}

// ---- H.264 -------------------------------------------------------------------

std::pair<int, int> VT264EncodeFilter::encodeSize(const ZQMediaSample& sample, const platform::CVPixelBuffer*) {
    const nlohmann::json& params = *sample.filterParams();
    int w = int(ZQSafe::integerForKey(params, kVLVideo_EncodeWidth, 0));
    const int h = int(ZQSafe::integerForKey(params, kVLVideo_EncodeHeight, 0));
    if (w % 16) w = (w / 16 + 1) * 16;
    return {w, h};
}

void VT264EncodeFilter::encodeCallback(platform::OSStatus status, std::uint32_t flags,
                                       const platform::CMSampleBufferRef& sample) {
    if (status != platform::noErr) {
        lastError_ = status;
        ZQV_INFO("encodeCallback error %d", int(status));
        return;
    }
    if (!sample || !sample->dataBuffer()) {
        ZQV_INFO("didCompressH264 data is not ready ");
        return;
    }
    if (flags == platform::kVTEncodeInfo_FrameDropped) {
        ZQV_INFO(" frame dropped.");
        return;
    }
    const auto& block = sample->dataBuffer();
    const std::uint8_t* data = block->data();
    std::int32_t length = std::int32_t(block->dataLength());
    skipSEIdata(data, length);
    if (length <= 4) {
        ZQV_INFO("block buffer size is smaller than 4");
        return;
    }
    const std::uint8_t header = data[4];
    std::int64_t code = 0;
    if ((header & 0x1f) == 5)
        code = 10005;
    else if ((header & 0x1f) == 1)
        code = header == 0x01 ? 10001 : 10041;
    if (code == 0) {
        ZQV_INFO("the block buffer that creating from blockData is null");
        return;
    }
    const std::int64_t pts = sample->presentationTimeStamp().value;
    ZQSampleAttributes attributes;
    attributes.pts = pts;
    attributes.dts = decodeStamp(pts, code == 10005);
    auto* copy = static_cast<std::uint8_t*>(std::malloc(std::size_t(length)));
    if (!copy) return;
    std::memcpy(copy, data, std::size_t(length));
    auto wrapped = SoftEncodeSupport::createBlockBuffer(copy, std::size_t(length));
    if (!wrapped) {
        ZQV_INFO("the block buffer that creating from blockData is null");
        return;
    }
    auto out = ZQMediaSample::initWithBlockBuffer(wrapped, sample->formatDescription(), &attributes);
    if (!encodingEnabled()) {
        ZQV_INFO("because of enableEnable is false, reture without process media sample to down stream");
        return;
    }
    out->setNaluType(code);
    if (auto d = downstream()) d->processMediaSample(out, this);
}

// ---- HEVC --------------------------------------------------------------------

std::pair<int, int> VT265EncodeFilter::encodeSize(const ZQMediaSample&, const platform::CVPixelBuffer* buffer) {
    return buffer ? std::make_pair(buffer->width(), buffer->height()) : std::make_pair(0, 0);
}

// The output callback's own lines go to the console, as the session's
// thread is not the pipeline's.
namespace {
void consoleLine(const char* text) { std::fprintf(stderr, "%s\n", text); }
}  // namespace

void VT265EncodeFilter::parseSyntax(NALUnitHevc* unit) {
    const int type = parser_.GetNaluType(unit);
    int id = -1;
    if (type == 34) {
        parser_.parsePps(unit, &id);
    } else if (type == 33) {
        if (parser_.parseSps(unit, &id)) {
            SPSHevc::eProfileHEVC profile{};
            int level = 0;
            parser_.GetProfileLevel(id, &profile, &level);
        }
    } else if (type < 10 || parser_.isISlice(unit)) {
        parser_.parseSliceHeader(unit);
        switch (parser_.getCurSliceType()) {
            case 2:
                realFrameType_ = 20019;
                break;
            case 0:
                realFrameType_ = 20001;
                break;
            case 1:
                realFrameType_ = 20005;
                break;
            default:
                realFrameType_ = 20005;
                ZQV_ERROR("error frameType");
                break;
        }
    } else {
        ZQV_ERROR("other nalutype");
    }
}

void VT265EncodeFilter::encodeCallback(platform::OSStatus status, std::uint32_t flags,
                                       const platform::CMSampleBufferRef& sample) {
    if (status != platform::noErr) {
        lastError_ = status;
        return;
    }
    if (!sample || !sample->dataBuffer()) {
        consoleLine("didCompressH265 data is not ready ");
        return;
    }
    if (flags == platform::kVTEncodeInfo_FrameDropped) {
        consoleLine(" with frame dropped");
        return;
    }
    auto& attachments = sample->sampleAttachmentsArray(false);
    const bool key = !attachments.empty() && attachments[0].dependsOnOthers == false;
    const auto& format = sample->formatDescription();
    if (key && format && format->parameterSetCount() >= 3) {
        extraData_.clear();
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& set = format->parameterSets()[i];
            extraData_.insert(extraData_.end(), {0, 0, 0, 1});
            extraData_.insert(extraData_.end(), set.begin(), set.end());
            if (i == 0) continue;  // the SPS, then the PPS
            NALUnitHevc unit;
            if (parser_.parseNalu(set.data(), std::int64_t(set.size()), 0, true, &unit)) parseSyntax(&unit);
        }
    }
    if (sample->dataBuffer()->dataLength() <= 4) {
        ZQV_ERROR("no data!");
        return;
    }
    // Every unit but SEI, in order, with its length. A frame whose last unit
    // was a dropped SEI keeps its slices' code: the encode callback stage
    // takes 20020 for a key picture and would announce a P frame as one.
    const auto& block = sample->dataBuffer();
    const std::uint8_t* p = block->data();
    const std::size_t total = block->dataLength();
    auto payload = std::make_shared<std::vector<std::uint8_t>>();
    std::int64_t code = 20005;
    std::size_t off = 0;
    while (off + 4 < total) {
        const std::size_t len = getIntFromBigEndian(p + off);
        if (off + 4 + len > total) break;
        const std::uint8_t* unitBytes = p + off + 4;
        const int type = (unitBytes[0] >> 1) & 0x3f;
        if (type == 39 || type == 40) {
            consoleLine(type == 39 ? "drop the NAL_SEI_PREFIX!" : "drop the NAL_SEI_SUFFIX!");
        } else {
            payload->insert(payload->end(), p + off, p + off + 4 + len);
            NALUnitHevc unit;
            if (parser_.parseNalu(unitBytes, std::int64_t(len), 0, true, &unit)) parseSyntax(&unit);
            code = realFrameType_;
        }
        off += 4 + len;
    }
    // Nothing left to wrap (every unit was an SEI): the frame ends here.
    if (payload->empty()) {
        consoleLine("createBlockBuffer error!!");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(skipLock_);
        tVTHardEncStream_.iFrameDqBits = std::int32_t(payload->size() * 8);
        RevBufferCalculateSkip(&tVTHardEncStream_);
    }
    const std::int64_t pts = sample->presentationTimeStamp().value;
    ZQSampleAttributes attributes;
    auto out = ZQMediaSample::initWithBlockBuffer(
        platform::CMBlockBuffer::createWithCopy(payload->data(), payload->size()), format, &attributes);
    out->setFlvData(payload);
    out->setPts(std::uint64_t(pts));
    // No stamp goes back onto the stack at the first key picture (that rule
    // is the H.264 encoder's): without reordering every dts is pts - 1.
    out->setDts(std::uint64_t(decodeStamp(pts, false)));
    // Pictures ahead of the session's first key picture carry none.
    if (!extraData_.empty()) out->setExtraData(std::make_shared<const std::vector<std::uint8_t>>(extraData_));
    out->setNaluType(code);
    if (!encodingEnabled()) return;
    deliverEncoded(out);
}

void VT265EncodeFilter::sessionCreated(int frameRate, int bitrate) {
    std::lock_guard<std::mutex> lock(skipLock_);
    auto& s = tVTHardEncStream_;
    s.iBitsPerFrame = frameRate > 0 ? std::int32_t(std::int64_t(bitrate) * 1000 / frameRate) : 0;
    s.iBufferSizeSkip = std::int32_t(double(bitrate) * 1000 * 0.4);
    s.iBufferFullnessSkip = 0;
    s.iSkipFrameNum = 0;
    s.bEnableFrameSkip = false;
    s.bSkipFrameFlage = false;
}

void VT265EncodeFilter::beforeSubmit(bool keyFrameRequested) {
    std::lock_guard<std::mutex> lock(skipLock_);
    auto& s = tVTHardEncStream_;
    // The frame is submitted all the same: skipping is only counted.
    if (s.bEnableFrameSkip && s.bSkipFrameFlage && !keyFrameRequested) {
        ++s.iSkipFrameNum;
        s.bSkipFrameFlage = false;
        ZQV_INFO("VT265 enc skip frame!");
    }
}

VTHardEncStream VT265EncodeFilter::skipEstimator() const {
    std::lock_guard<std::mutex> lock(skipLock_);
    return tVTHardEncStream_;
}

void VT265EncodeFilter::RevBufferCalculateSkip(VTHardEncStream* s) {
    if (!s) {
        ZQV_ERROR("pVTHardEncStream is null ,error!");
        return;
    }
    std::int64_t over = std::int64_t(s->iFrameDqBits) - s->iBitsPerFrame;
    if (over > 0)
        s->iBufferFullnessSkip = std::int32_t(over);
    else
        over = s->iBufferFullnessSkip;
    if (over > s->iBufferSizeSkip) s->bSkipFrameFlage = true;
    const std::int64_t bits = s->iFrameDqBits, budget = s->iBitsPerFrame;
    if (bits > 5 * budget) {
        s->bSkipFrameFlage = true;
    } else if (bits > 4 * budget) {
        if (s->iOverBigFrame++ >= 3) {
            s->bSkipFrameFlage = true;
            s->iOverBigFrame = 0;
        }
    }
}

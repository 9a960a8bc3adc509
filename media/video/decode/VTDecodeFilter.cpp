#include "media/video/decode/VTDecodeFilter.h"

#include <cstdint>

#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

using namespace platform;

namespace {

void report(std::int32_t kind, std::int32_t value, std::uint64_t streamId, const char* info) {
    ZQVideoLibTransMediator::shareInstance().reportErrorStatisticItem(true, 1, kind, value, streamId, info);
}

// A new format (new parameter sets) or the recreate bit ends the session.
bool mustCloseSession(const CMFormatDescriptionRef& held, const CMFormatDescriptionRef& now,
                      const ZQMediaSample::Ref& sample) {
    return (held && !CMFormatDescriptionEqual(now, held)) || (sample && (sample->videoFlag() & 2));
}

bool canStartSession(const ZQMediaSample::Ref& sample) {
    if (!sample) return true;
    const int t = sample->frameDescForDecoder().iFrameType;
    return t == 4 || t == 0;
}

// The decoded picture as a new sample carrying the coded input's attributes.
ZQMediaSample::Ref decodedSample(const CVImageBufferRef& picture, const ZQMediaSample::Ref& input) {
    ZQMediaSample empty;
    auto out = ZQMediaSample::initWithPixelBuffer(picture, input ? *input : empty);
    if (!out) return nullptr;
    out->setPts(input ? input->pts() : 0);
    out->setFrameDescForDecoder(input ? input->frameDescForDecoder() : ZQVideoFrameDescription{});
    return out;
}

void didDecompress264(void*, void* sourceFrameRefCon, OSStatus status, std::uint32_t infoFlags,
                      CVImageBufferRef imageBuffer, CMTime, CMTime) {
    if (!imageBuffer) return;
    if (status != noErr) {
        ZQV_INFO("status != noErr %d", int(status));
        return;
    }
    if (reinterpret_cast<std::uintptr_t>(sourceFrameRefCon) < 0x100) {
        ZQV_INFO("outputBufferAddress < 0x100 %lld",
                 static_cast<long long>(reinterpret_cast<std::uintptr_t>(sourceFrameRefCon)));
        return;
    }
    if (infoFlags & kVTDecodeInfo_FrameDropped) {
        ZQV_INFO("kVTDecodeInfo_FrameDropped");
        ZQV_INFO("kVTDecodeInfo_FrameDropped greate 10.12");
        return;
    }
    *static_cast<CVImageBufferRef*>(sourceFrameRefCon) = std::move(imageBuffer);
}

void didDecompress265(void*, void* sourceFrameRefCon, OSStatus, std::uint32_t, CVImageBufferRef imageBuffer, CMTime,
                      CMTime) {
    if (sourceFrameRefCon) *static_cast<CVImageBufferRef*>(sourceFrameRefCon) = std::move(imageBuffer);
}

}  // namespace

// ---- H.264 ----------------------------------------------------------------

VT264DecodeFilter::VT264DecodeFilter() { ZQV_INFO("create vt264decodefilter new"); }

VT264DecodeFilter::~VT264DecodeFilter() {
    std::lock_guard<std::mutex> lock(condiLock_);
    closeSessionLocked();
    ZQV_INFO("destroy vt264decodefilter new");
}

bool VT264DecodeFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) {
    std::lock_guard<std::mutex> lock(condiLock_);
    if (ZQVideoLibTransMediator::isInBackground() || isInBackground_) return false;
    return processMediaSampleIn(sample, from);
}

bool VT264DecodeFilter::processMediaSampleIn(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    CMSampleBufferRef sb = sample ? sample->sampleBuffer() : nullptr;
    CMFormatDescriptionRef format = sb ? sb->formatDescription() : nullptr;
    if (mustCloseSession(formatDescription_, format, sample)) closeSessionLocked();
    bool created = true;
    if (!session_) {
        if (!canStartSession(sample)) return false;
        formatDescription_ = format;
        if (createSession(format) != noErr) {
            created = false;
            report(1, 2, streamId_, "createError");
        }
    }
    CVImageBufferRef slot;
    std::uint32_t info = 0;
    OSStatus status = (created && session_ && sb) ? session_->decodeFrame(sb, 0, &slot, &info) : kVTParameterErr;
    if (status == kVTVideoDecoderBadDataErr) {
        report(1, 1, streamId_, "BadDataErr");
        slot.reset();
        ZQV_INFO("streamid = %llu IOS8VT: decode failed status=%d(Bad data)",
                 static_cast<unsigned long long>(streamId_), int(status));
        closeSessionLocked();
        useSoftDecoder_ = true;
        ZQV_INFO("streamid = %llu use soft decoder!", static_cast<unsigned long long>(streamId_));
        formatDescription_ = format;
        if (createSession(format) == noErr && session_) session_->decodeFrame(sb, 0, &slot, &info);
    } else if (status != noErr) {
        ZQV_INFO("streamid = %llu IOS8VT: decode failed status=%d", static_cast<unsigned long long>(streamId_),
                 int(status));
        report(1, 1, streamId_, "InvalidSessionErr");
        if (status == kVTInvalidSessionErr)
            ZQV_INFO("streamid = %llu IOS8VT: Invalid session, reset decoder session",
                     static_cast<unsigned long long>(streamId_));
        slot.reset();
        closeSessionLocked();
        return false;
    }
    if (slot) {
        auto out = decodedSample(slot, sample);
        if (saveYuvData_) {
            forDecYuvData_ = slot;
            ZQV_INFO("_saveDecYuvData!");
        }
        return out && passDownstream(out, this);
    }
    closeSessionLocked();
    report(1, 1, streamId_, "PixelBufferError");
    ZQV_INFO("streamid = %llu IOS8VT decoded succeeded but pixelbuffer is NULL!",
             static_cast<unsigned long long>(streamId_));
    return false;
}

OSStatus VT264DecodeFilter::createSession(const CMFormatDescriptionRef& format) {
    if (!format) {
        ZQV_ERROR("createSession error %d", int(kVTParameterErr));
        return kVTParameterErr;
    }
    const bool hardware = !useSoftDecoder_ && format->width() > format->height();
    ZQV_INFO("%s", hardware ? "create vt hard session" : "create vt soft session");
    VTDecoderSpecification spec{hardware, hardware};
    OSStatus status = VTDecompressionSession::create(format, spec, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                                     {&didDecompress264, this}, &session_);
    if (status != noErr) {
        ZQV_ERROR("createSession error %d", int(status));
        session_.reset();
        if (hardware) useSoftDecoder_ = true;
        return status;
    }
    ZQV_INFO("create session");
    return noErr;
}

void VT264DecodeFilter::closeSessionLocked() {
    ZQV_INFO("session close start");
    formatDescription_.reset();
    if (session_) {
        session_->waitForAsynchronousFrames();
        session_->invalidate();
        session_.reset();
    }
    // Every close empties the sorter behind it, a session or none.
    if (auto sorter = std::dynamic_pointer_cast<VTDecoderPtsSortFilter>(downstream())) {
        sorter->cleanBuffer();
        ZQV_INFO("clean Buffer");
    }
    forDecYuvData_.reset();
    ZQV_INFO("session close end");
}

void VT264DecodeFilter::closeSession() { closeSessionLocked(); }

OSStatus VT264DecodeFilter::resetSession() {
    ZQV_INFO("reset Session");
    auto format = formatDescription_;
    closeSessionLocked();
    formatDescription_ = format;
    return createSession(format);
}

void VT264DecodeFilter::saveDecYuvData(bool save) {
    saveYuvData_ = save;
    ZQV_INFO("saveYuvData = %d!", int(save));
}
CVPixelBufferRef VT264DecodeFilter::getDecYuvData() { return forDecYuvData_; }
void VT264DecodeFilter::removeDecYuvData() { forDecYuvData_.reset(); }
void VT264DecodeFilter::setStreamid(std::uint64_t streamId) {
    streamId_ = streamId;
    ZQV_INFO("streamid = %llu", static_cast<unsigned long long>(streamId));
}

void VT264DecodeFilter::layerWillResignActiveToBackground() {
    std::lock_guard<std::mutex> lock(condiLock_);
    isInBackground_ = true;
    ZQV_INFO("%p", static_cast<void*>(this));
    closeSessionLocked();
}
void VT264DecodeFilter::layerDidEnterBackground() {
    isInBackground_ = true;
    ZQV_INFO("");
}
void VT264DecodeFilter::layerBecomeActiveFromBackground() {
    isInBackground_ = false;
    ZQV_INFO("");
}

// ---- HEVC -----------------------------------------------------------------

VT265DecodeFilter::VT265DecodeFilter() { ZQV_INFO("create vt265decodefilter new"); }

VT265DecodeFilter::~VT265DecodeFilter() {
    formatDescription_.reset();
    closeSession();
    ZQV_INFO("destroy vt265decodefilter new");
}

bool VT265DecodeFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (ZQVideoLibTransMediator::isInBackground()) {
        closeSession();
        return false;
    }
    CMSampleBufferRef sb = sample ? sample->sampleBuffer() : nullptr;
    CMFormatDescriptionRef format = sb ? sb->formatDescription() : nullptr;
    if (mustCloseSession(formatDescription_, format, sample)) closeSession();
    bool created = true;
    if (!session_) {
        if (!canStartSession(sample)) return false;
        formatDescription_ = format;
        if (createSession(format) != noErr) {
            created = false;
            report(3, 2, streamId_, "H265DecHard");
        }
    }
    CVImageBufferRef slot;
    std::uint32_t info = 0;
    OSStatus status = (created && session_ && sb) ? session_->decodeFrame(sb, 0, &slot, &info) : kVTParameterErr;
    if (status == kVTVideoDecoderBadDataErr) {
        ZQV_INFO("IOS11VT: decode failed status=%d(Bad data)", int(status));
        report(3, 1, streamId_, "kVTVideoDecoderBadDataErr");
        slot.reset();
        closeSession();
        return false;
    }
    if (status != noErr) {
        ZQV_INFO("IOS11VT: decode failed status=%d", int(status));
        report(3, 1, streamId_, "kVTInvalidSessionErr");
        if (status == kVTInvalidSessionErr) ZQV_INFO("IOS11VT: Invalid session, reset decoder session");
        slot.reset();
        closeSession();
        return false;
    }
    if (slot) {
        if (saveYuvData_) {
            forDecYuvData_ = slot;
            ZQV_INFO("_saveDecYuvData!");
        }
        if (auto out = decodedSample(slot, sample)) passDownstream(out, this);
        return true;
    }
    closeSession();
    ZQV_INFO("IOS11VT decoded succeeded but pixelbuffer is NULL!");
    report(3, 1, streamId_, "pixelbufferError");
    return false;
}

OSStatus VT265DecodeFilter::createSession(const CMFormatDescriptionRef& format) {
    OSStatus status = format ? VTDecompressionSession::create(format, VTDecoderSpecification{},
                                                              kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                                              {&didDecompress265, this}, &session_)
                             : kVTParameterErr;
    if (status != noErr) {
        session_.reset();
        ZQV_ERROR("createSession error %d", int(status));
        return status;
    }
    ZQV_INFO("create session");
    return noErr;
}

void VT265DecodeFilter::closeSession() {
    ZQV_INFO("session close");
    if (session_) {
        session_->invalidate();
        session_.reset();
    }
    if (auto sorter = std::dynamic_pointer_cast<VTDecoderPtsSortFilter>(downstream())) {
        sorter->cleanBuffer();
        ZQV_INFO("clean Buffer");
    }
    forDecYuvData_.reset();
}

OSStatus VT265DecodeFilter::resetSession() {
    ZQV_INFO("reset Session");
    closeSession();
    return createSession(formatDescription_);
}

void VT265DecodeFilter::saveDecYuvData(bool save) {
    saveYuvData_ = save;
    if (!save) forDecYuvData_.reset();
    ZQV_INFO("saveYuvData = %d!", int(save));
}

void VT265DecodeFilter::setStreamid(std::uint64_t streamId) {
    streamId_ = streamId;
    ZQV_INFO("streamid = %lld", static_cast<long long>(streamId));
}

#pragma once
// The "hardware" decoders of the receive side: a coded sample whose sample
// buffer holds one frame with its format description is decoded synchronously
// by a decompression session, and a new sample with the picture goes
// downstream. Sessions start only on key frames (engine types 0 and 4) and are
// closed on a format change, a recreate request (video flag bit 2), any decode
// failure, a missing picture and background. The H.264 filter falls back for
// good to a software session after bad data, a failed hardware creation, or
// for portrait and square pictures.
//
// The wrappers put a pts sort filter behind a decode filter so pictures leave
// in presentation order.

#include <memory>
#include <mutex>

#include "media/video/decode/VTDecoderPtsSortFilter.h"
#include "media/video/decode/ZQVideoDecoder.h"
#include "platform/coremedia/VideoToolbox.h"

class VT264DecodeFilter : public ZQVideoDecoder {
public:
    VT264DecodeFilter();
    ~VT264DecodeFilter() override;

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    bool processMediaSampleIn(const ZQMediaSample::Ref& sample, ZQMediaFilter* from);
    void saveDecYuvData(bool save) override;
    platform::CVPixelBufferRef getDecYuvData() override;
    void removeDecYuvData() override;
    void setStreamid(std::uint64_t streamId) override;

    platform::OSStatus createSession(const platform::CMFormatDescriptionRef& format);
    void closeSession();
    platform::OSStatus resetSession();
    bool hasSession() const { return session_ != nullptr; }
    bool useSoftDecoder() const { return useSoftDecoder_; }
    bool sessionIsHardware() const { return session_ && session_->usingHardwareAcceleratedVideoDecoder(); }

    void layerWillResignActiveToBackground();
    void layerDidEnterBackground();
    void layerBecomeActiveFromBackground();

private:
    void closeSessionLocked();
    platform::VTDecompressionSessionRef session_;
    platform::CMFormatDescriptionRef formatDescription_;
    bool useSoftDecoder_ = false;
    bool isInBackground_ = false;
    std::mutex condiLock_;
    bool saveYuvData_ = false;
    std::uint64_t streamId_ = 0;
    platform::CVPixelBufferRef forDecYuvData_;
};

class VT265DecodeFilter : public ZQVideoDecoder {
public:
    VT265DecodeFilter();
    ~VT265DecodeFilter() override;

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    void saveDecYuvData(bool save) override;
    platform::CVPixelBufferRef getDecYuvData() override { return forDecYuvData_; }
    void removeDecYuvData() override { forDecYuvData_.reset(); }
    void setStreamid(std::uint64_t streamId) override;

    platform::OSStatus createSession(const platform::CMFormatDescriptionRef& format);
    void closeSession();
    platform::OSStatus resetSession();
    bool hasSession() const { return session_ != nullptr; }

private:
    platform::VTDecompressionSessionRef session_;
    platform::CMFormatDescriptionRef formatDescription_;
    bool saveYuvData_ = false;
    std::uint64_t streamId_ = 0;
    platform::CVPixelBufferRef forDecYuvData_;
};

// A decode filter followed by a pts sort filter. The quality-meter operations
// are not forwarded: users that need them hold a decode filter directly.
template <typename DecodeFilter>
class VTDecoderWrapper : public ZQVideoDecoder {
public:
    VTDecoderWrapper()
        : decoder_(std::make_shared<DecodeFilter>()), sorter_(std::make_shared<VTDecoderPtsSortFilter>()) {
        decoder_->setDownstream(sorter_);
    }
    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) override {
        return decoder_->processMediaSample(sample, this);
    }
    void setDownstream(const std::shared_ptr<ZQMediaFilter>& d) override {
        ZQDownstreamLink::setDownstream(d);
        sorter_->setDownstream(d);
    }
    void setStreamid(std::uint64_t streamId) override { decoder_->setStreamid(streamId); }
    void saveDecYuvData(bool) override {}
    platform::CVPixelBufferRef getDecYuvData() override { return nullptr; }
    void removeDecYuvData() override {}
    const std::shared_ptr<DecodeFilter>& decodeFilter() const { return decoder_; }
    const std::shared_ptr<VTDecoderPtsSortFilter>& ptsSorter() const { return sorter_; }

private:
    std::shared_ptr<DecodeFilter> decoder_;
    std::shared_ptr<VTDecoderPtsSortFilter> sorter_;
};
using VT264DecoderWrapper = VTDecoderWrapper<VT264DecodeFilter>;
using VT265DecoderWrapper = VTDecoderWrapper<VT265DecodeFilter>;

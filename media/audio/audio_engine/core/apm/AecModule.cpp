#include "media/audio/audio_engine/core/apm/AecModule.h"

#include <algorithm>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/detectors/IAudioDenoiseEx.h"
#include "media/audio/audio_engine/core/detectors/WebrtcAgc.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"

bool ConvertFrame(IAudioResamplerEx*& converter, zqwebrtc::AudioFrame& frame, int rate, int channels,
                  const char* place) {
    const unsigned srcRate = static_cast<unsigned>(frame.sample_rate_hz_);
    const unsigned srcCh = static_cast<unsigned>(frame.num_channels_);
    if (!converter ||
        converter->IsFormatChange(srcRate, srcCh, static_cast<unsigned>(rate), static_cast<unsigned>(channels))) {
        IAudioResamplerEx::Destroy(converter);
        converter = IAudioResamplerEx::Create(srcRate / 100, srcRate, srcCh, static_cast<unsigned>(rate / 100),
                                              static_cast<unsigned>(rate), static_cast<unsigned>(channels), place);
    }
    const unsigned srcSamples = static_cast<unsigned>(frame.samples_per_channel_ * frame.num_channels_);
    const bool ok = converter && srcSamples <= zqwebrtc::AudioFrame::kMaxDataSizeSamples &&
                    converter->Convert(frame.data_, srcSamples, frame.data_, zqwebrtc::AudioFrame::kMaxDataSizeSamples);
    // The frame says the new format either way.
    frame.sample_rate_hz_ = rate;
    frame.num_channels_ = channels;
    frame.samples_per_channel_ = rate / 100;
    return ok;
}

// ---- hardware echo cancellation ----

HardwareAecBase::~HardwareAecBase() { IAudioResamplerEx::Destroy(resampler_); }

bool HardwareAecBase::SetVadMode(VoiceDetectionMode mode) {
    if (mode == -1) return false;
    vadMode_ = mode;
    if (!vad_) return false;
    vad_->SetVoiceDetectionMode(mode);
    OutputDebugInfo("%s(%u): SetVadMode %d.", name_, LogTag(this), static_cast<int>(mode));
    return true;
}

void HardwareAecBase::detectVoice(zqwebrtc::AudioFrame& frame) {
    const int rate = frame.sample_rate_hz_, ch = frame.num_channels_;
    if (!vad_ || vad_->IsFormatChange(rate, ch)) {
        vad_ = std::make_unique<CVoiceDetectionEx>(rate, ch);
        vad_->SetVoiceDetectionMode(vadMode_);
    }
    frame.vad_activity_ =
        static_cast<zqwebrtc::AudioFrame::VADActivity>(vad_->Detect(frame.data_, frame.samples_per_channel_ * ch));
}

AecModule* CreateHardwareAec() {
    auto* m = new HardwareAec();
    OutputDebugInfo("HardwareAec(%u): aec is created.", LogTag(m));
    return m;
}

HardwareAec::HardwareAec() : HardwareAecBase("HardwareAec") {}

HardwareAec::~HardwareAec() {
    if (denoise_) denoise_->Destroy();
}

void HardwareAec::ProcessCaptureAudio(zqwebrtc::AudioFrame& frame, bool, bool) {
    if (!ConvertFrame(resampler_, frame, 32000, 1, "HardwareAec audio_engine/core/apm"))
        OutputDebugInfo("HardwareAec(%u): rate convert failed in DownsampleRecordFrame.", LogTag(this));
    detectVoice(frame);
    const int rate = frame.sample_rate_hz_, ch = frame.num_channels_;
    if (!denoise_ || denoise_->IsFormatChange(rate, ch)) {
        if (denoise_) denoise_->Destroy();
        denoise_ = CreateDenoise(rate, ch);
        denoise_->EnableAGC(agcOn_);
        headsetMode_ = -1;  // a new denoiser starts at 25 dB
    }
    updateDenoiseLevel();
    denoise_->Process(frame.data_);
}

void HardwareAec::updateDenoiseLevel() {
    if (denoiseApplied_ != denoiseWanted_) {
        denoiseApplied_ = denoiseWanted_;
        headsetMode_ = -1;
        if (!denoiseApplied_) {
            denoise_->SetDenoiseLevel(kDenoiseOff);
            return;
        }
    }
    if (!denoiseApplied_) return;
    const int mode = headsetNow_;
    if (mode != headsetMode_) {
        denoise_->SetDenoiseLevel(mode == 0 ? kDenoiseHigh : kDenoiseMedium);
        headsetMode_ = mode;
    }
}

bool HardwareAec::EnableAGC(bool enable) {
    agcOn_ = enable;
    if (!denoise_) return false;
    denoise_->EnableAGC(enable);
    OutputDebugInfo("HardwareAec(%u): EnableAGC %d.", LogTag(this), enable ? 1 : 0);
    return true;
}

bool HardwareAec::EnableDenoise(bool enable) {
    denoiseWanted_ = enable;
    OutputDebugInfo("HardwareAec(%u): enable denoise %d.", LogTag(this), enable ? 1 : 0);
    return true;
}

// ---- hardware echo cancellation, alternative form ----

HardWareAecV1::HardWareAecV1() : HardwareAecBase("HardWareAecV1") {}

HardWareAecV1::~HardWareAecV1() {
    if (ns_) ns_->Destroy();
}

void HardWareAecV1::ProcessCaptureAudio(zqwebrtc::AudioFrame& frame, bool, bool) {
    detectVoice(frame);
    if (!ConvertFrame(resampler_, frame, 32000, 1, "HardWareAecV1 audio_engine/core/apm"))
        OutputDebugInfo("HardwareAec(%u): rate convert failed in DownsampleRecordFrame.", LogTag(this));
    if (denoiseOn_ && !ns_) {
        ns_ = IAudioDenoiseEx::Create(32000, 1, kDenoiseAecImprove);
        if (ns_) ns_->Enable(true);
    } else if (!denoiseOn_ && ns_) {
        ns_->Destroy();
        ns_ = nullptr;
    }
    if (ns_) ns_->Process(frame.data_, frame.samples_per_channel_, frame.sample_rate_hz_, frame.num_channels_);
    if (agcOn_ && !agc_) {
        agc_ = std::make_unique<ZQAudio::WebrtcAgc>(32000, 1);
        agc_->EnableAGC(true);
    } else if (!agcOn_) {
        agc_.reset();
    }
    if (agc_) agc_->ProcessCapture(frame.data_, false);
}

bool HardWareAecV1::EnableAGC(bool enable) {
    if (enable != agcOn_) OutputDebugInfo("HardWareAecV1(%u): enable agc %d.", LogTag(this), enable ? 1 : 0);
    agcOn_ = enable;
    return true;
}

bool HardWareAecV1::EnableDenoise(bool enable) {
    if (enable != denoiseOn_) OutputDebugInfo("HardWareAecV1(%u): enable denoise %d.", LogTag(this), enable ? 1 : 0);
    denoiseOn_ = enable;
    return true;
}

// ---- software echo cancellation ----

SoftwareAec::SoftwareAec() : apm_(zqwebrtc::AudioProcessingImpl::Create()) {
    using namespace zqwebrtc;
    apm_->high_pass_filter()->Enable(true);
    apm_->echo_cancellation()->set_suppression_level(EchoCancellation::kHighSuppression);
    apm_->echo_control_mobile()->set_routing_mode(EchoControlMobile::kLoudSpeakerphone);
    apm_->noise_suppression()->set_level(NoiseSuppression::kVeryHigh);
    apm_->echo_cancellation()->enable_drift_compensation(false);
    if (GainControl* gc = apm_->gain_control()) {
        gc->set_analog_level_limits(0, 255);
        gc->set_target_level_dbfs(3);
        gc->set_compression_gain_db(0);
        gc->set_mode(GainControl::kAdaptiveDigital);
    }
    apm_->voice_detection()->Enable(true);
    apm_->voice_detection()->set_likelihood(VoiceDetection::kLowLikelihood);
    // The pre-processing component holds the engine's own echo canceller: this
    // module's echo cancellation, so it is on from the start.
    if (PreProcImpl* pre = apm_->PreProc()) pre->Enable(true);
    apm_->echo_cancellation()->Enable(false);
    apm_->gain_control()->Enable(agcOn_);
    apm_->noise_suppression()->Enable(denoiseOn_);
    OutputDebugInfo("SoftwareAec: aec is created.");
}

void SoftwareAec::EnableLogSoftAecData(bool enable, const char* directory) {
    if (enable && !writer_) {
        // Without a folder of its own the evidence goes where the engine was
        // told to log when it was created.
        const char* engineLog = directory ? nullptr : GetEngineLogPath();
        const std::string dir = directory ? directory : engineLog ? engineLog : "";
        if (dir.empty()) {
            OutputDebugInfo("SoftwareAec: no log folder for the echo-debug data");
            return;
        }
        const std::string base = dir + "audiorec/";
        const std::string far = base + "/log_farend.enc", near = base + "/log_nearend.enc", out = base + "/log_out.enc",
                          text = base + "/log_file.txt";
        writer_ = std::make_unique<CAecFileWriter>(fs_, channels_, far.c_str(), near.c_str(), out.c_str(), nullptr,
                                                   text.c_str(), 60);
        writer_->EchoDetectionStart(fs_);
        OutputDebugInfo("SoftwareAec: EnableLogSoftAecData %d", 1);
    } else if (!enable && writer_) {
        writer_->EchoDetectionEnd();
        writer_.reset();
        OutputDebugInfo("SoftwareAec: EnableLogSoftAecData %d", 0);
    }
}

SoftwareAec::~SoftwareAec() {
    IAudioResamplerEx::Destroy(captureResampler_);
    IAudioResamplerEx::Destroy(renderResampler_);
}

bool SoftwareAec::SetFsAndCh(unsigned rate, unsigned channels, PlatFormFsChSel sel) {
    if (sel != kPlatFormFsChProcessing) return false;
    fs_ = static_cast<int>(rate);
    channels_ = static_cast<int>(channels);
    apm_->set_sample_rate_hz(fs_);
    kalaok_.SetFsAndChannels(fs_, channels_);
    return true;
}

bool SoftwareAec::GetFsAndCh(unsigned& rate, unsigned& channels, PlatFormFsChSel sel) {
    if (sel != kPlatFormFsChProcessing) return false;
    rate = static_cast<unsigned>(fs_);
    channels = static_cast<unsigned>(channels_);
    return true;
}

void SoftwareAec::ProcessCaptureAudio(zqwebrtc::AudioFrame& frame, bool linkMic, bool renderEmpty) {
    if (fs_ <= 0 || channels_ <= 0) return;
    if (!ConvertFrame(captureResampler_, frame, fs_, channels_, "SoftwareAec capture audio_engine/core/apm"))
        OutputDebugInfo("SoftwareAec(%u): rate convert failed in DownsampleRecordFrame.", LogTag(this));
    const int bytes = frame.samples_per_channel_ * frame.num_channels_ * 2;
    if (writer_) writer_->RecordNearendData(frame.data_, bytes);
    if (renderEmpty) {
        // Nothing is played: a silent far end keeps the canceller's time base.
        zqwebrtc::AudioFrame silence;
        silence.UpdateFrame(nullptr, fs_ / 100, fs_, channels_);
        apm_->AnalyzeReverseStream(&silence);
    }
    if (!kalaok_.IsEnabled() || linkMic) {
        apm_->ProcessStream(&frame);
    } else {
        zqwebrtc::AudioFrame mixed;
        mixed.UpdateFrame(nullptr, fs_ / 100, fs_, channels_);
        kalaok_.ProcessRecordedData(frame, mixed);
        frame.CopyFrom(mixed);
    }
    if (writer_) writer_->RecordOutData(frame.data_, frame.samples_per_channel_ * frame.num_channels_ * 2);
}

void SoftwareAec::ProcessRenderAudio(zqwebrtc::AudioFrame& frame, bool linkMic) {
    if (fs_ <= 0 || channels_ <= 0) return;
    zqwebrtc::AudioFrame copy;
    copy.CopyFrom(frame);
    if (!ConvertFrame(renderResampler_, copy, fs_, channels_, "SoftwareAec render audio_engine/core/apm"))
        OutputDebugInfo("SoftwareAec(%u): rate convert failed in DownsamplePlayoutFrame.", LogTag(this));
    if (writer_) writer_->RecordFarendData(copy.data_, copy.samples_per_channel_ * copy.num_channels_ * 2);
    if (!kalaok_.IsEnabled() || linkMic)
        apm_->AnalyzeReverseStream(&copy);
    else
        kalaok_.ProcessPlayoutData(copy);
}

bool SoftwareAec::SetVadMode(VoiceDetectionMode mode) {
    if (mode == -1) return false;
    // The detector's modes and the likelihoods share their numbers.
    apm_->voice_detection()->set_likelihood(static_cast<zqwebrtc::VoiceDetection::Likelihood>(mode));
    OutputDebugInfo("SoftwareAec(%u): SetVadMode %d.", LogTag(this), static_cast<int>(mode));
    return true;
}

bool SoftwareAec::EnableAGC(bool enable) {
    if (enable != agcOn_) {
        agcOn_ = enable;
        apm_->gain_control()->Enable(enable);
    }
    OutputDebugInfo("SoftwareAec(%u): EnableAGC %d.", LogTag(this), enable ? 1 : 0);
    return true;
}

bool SoftwareAec::EnableDenoise(bool enable) {
    // Denoising runs inside the pre-processing component, which switches with it.
    if (enable != denoiseOn_) {
        denoiseOn_ = enable;
        if (zqwebrtc::EchoCancellation* pre = apm_->PreProc()) pre->Enable(enable);
    }
    return true;
}

bool SoftwareAec::NotifySpeekerRouting() {
    if (zqwebrtc::EchoCancellation* pre = apm_->PreProc()) pre->NotifySpeekerRouting(true);
    return true;
}

bool SoftwareAec::ResetPreProc(unsigned hangover) {
    if (zqwebrtc::EchoCancellation* pre = apm_->PreProc()) pre->Reset(static_cast<int>(hangover));
    return true;
}

void SoftwareAec::SetNewNsOn(bool on) {
    if (zqwebrtc::EchoCancellation* pre = apm_->PreProc()) pre->SetNewNsOn(on);
    OutputDebugInfo("SoftwareAec(%u): SetNewNsOn %d.", LogTag(this), on ? 1 : 0);
}

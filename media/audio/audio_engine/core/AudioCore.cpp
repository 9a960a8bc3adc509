#include "media/audio/audio_engine/core/AudioCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioFramePacker.h"
#include "media/audio/audio_engine/core/AudioFramePlayer.h"
#include "media/audio/audiocodec/processor/AudioProcessor.h"
#include "media/audio/audio_engine/core/AudioPreview.h"
#include "media/audio/audio_engine/core/AudioSaver.h"
#include "media/audio/audio_engine/core/effects/AudioEffectModule.h"
#include "media/audio/audio_engine/core/apm/AudioPlatformModule.h"
#include "media/audio/audio_engine/core/device_manager/AdaptMachineModule.h"
#include "media/audio/audio_engine/core/KaraokeScore.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMonitor.h"
#include "media/audio/audio_engine/core/utility/AudioLevel.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audio_engine/core/utility/Preamp.h"
#include "media/audio/audiocodec/AudioCodec.h"
#include "media/audio/audiocodec/file/AudioFileDecoder.h"
#include "media/audio/tools/file_player/AudioFilePlayerMgr.h"
#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/Spectrum.h"

namespace {
// The class lock: creation, enable, disable, profile changes and the count.
CLock& classLock() {
    static CLock* lock = new CLock();  // lives for the process
    return *lock;
}

void zeroSamples(zqwebrtc::AudioFrame& f) {
    const int n = std::min(f.samples_per_channel_ * f.num_channels_, zqwebrtc::AudioFrame::kMaxDataSizeSamples);
    if (n > 0) std::memset(f.data_, 0, sizeof(int16_t) * static_cast<size_t>(n));
}

bool isVoipLike(AudioEngineFeature_t p) { return p == kAudioEngineFeatureVOIP || p == kAudioEngineFeatureHDVOIP; }
}  // namespace

std::atomic<CAudioCore*> CAudioCore::ms_pAudioCore{nullptr};
int CAudioCore::ms_refCount = 0;
std::atomic<bool> CAudioCore::ms_tearingDown{false};
std::atomic<bool> CAudioCore::ms_isKaraokeOffLine{false};

// ------------------------------------------------------------ lifetime

CAudioCore* CAudioCore::Instance() {
    CAudioCore* core = ms_pAudioCore.load(std::memory_order_acquire);
    if (core) return core;
    CLockGuard g(classLock());
    core = ms_pAudioCore.load(std::memory_order_acquire);
    if (!core) {
        core = new CAudioCore();
        ms_pAudioCore.store(core, std::memory_order_release);
    }
    return core;
}

CAudioCore* CAudioCore::Peek() { return ms_pAudioCore.load(std::memory_order_acquire); }

void CAudioCore::AddRef() {
    CLockGuard g(classLock());
    if (ms_refCount == 0) Instance();
    ++ms_refCount;
    OutputDebugInfo("CAudioCore:AddRef, ms_refCount=%d", ms_refCount);
}

void CAudioCore::Release() {
    CLockGuard g(classLock());
    // Only the count's drop to exactly 0 frees: a release without a matching
    // reference takes it below 0 and frees nothing.
    --ms_refCount;
    OutputDebugInfo("CAudioCore:Release, ms_refCount=%d", ms_refCount);
    // A release from inside the core's teardown (its preview's engine object
    // going with it) leaves the freeing to that teardown.
    if (ms_refCount == 0 && !ms_tearingDown.load()) {
        CAudioCore* core = ms_pAudioCore.load();
        // The pointer stays published while the core takes its threads down:
        // they may still ask for the core until they are joined.
        ms_tearingDown.store(true);
        delete core;
        ms_pAudioCore.store(nullptr, std::memory_order_release);
        ms_tearingDown.store(false);
    }
}

void CAudioCore::Destroy() {
    CLockGuard g(classLock());
    CAudioCore* core = ms_pAudioCore.load();
    if (!core) return;
    ms_tearingDown.store(true);
    delete core;
    ms_pAudioCore.store(nullptr, std::memory_order_release);
    ms_tearingDown.store(false);
    // The count stays: the engine objects still holding the core release
    // their references later, and a core made in the meantime is freed only
    // when the last of all of them goes.
}

bool CAudioCore::IsNULL() {
    CLockGuard g(classLock());
    return ms_refCount == 0;
}

bool CAudioCore::IsTearingDown() { return ms_tearingDown.load(); }

bool CAudioCore::FlushOuterAudioDataOfLiveCore(uint32_t sourceId) {
    CLockGuard g(classLock());
    CAudioCore* core = ms_pAudioCore.load(std::memory_order_acquire);
    return core != nullptr && core->FlushOuterAudioData(sourceId);
}

bool CAudioCore::FlushOuterAudioDataFromRenderPass(uint32_t sourceId) {
    CAudioCore* core = ms_pAudioCore.load(std::memory_order_acquire);
    return core != nullptr && core->FlushOuterAudioData(sourceId);
}

int CAudioCore::RefCount() {
    CLockGuard g(classLock());
    return ms_refCount;
}

void CAudioCore::SetKaraokeOffLineFlag(bool on) { ms_isKaraokeOffLine.store(on); }
bool CAudioCore::GetKaraokeOffLineFlag() { return ms_isKaraokeOffLine.load(); }

CAudioCore::CAudioCore()
    : micPreamp_(std::make_unique<CPreamp>()),
      apm_(AudioPlatformModule::Create(kPlatformDesktop)),
      effectModule_(std::make_unique<AudioEffectModule>()),
      captureLevel_(CreateAudioLevel(true)) {
    resetHeader(captureFrame_, 0, 0);
    resetHeader(renderFrame_, 0, 0);
    resetHeader(rawCaptureFrame_, 0, 0);
    InitAudioCodecPlatform();
    micPreamp_->SetEnable(true);
    micPreamp_->SetScale(1.0f);
    // The device side comes up with the core, however the core was first
    // reached: a volume, a playback loop or a routing choice asked of a core
    // no engine object holds yet reaches the device. Its initialisation runs
    // on the manager's own thread; nothing plays or records before the
    // engine is enabled.
    ownDeviceMgr_ = std::make_unique<CAudioDeviceMgr>(this, this);
    deviceMgr_.store(ownDeviceMgr_.get());
    AudioProcessor::SetRegistry(ownDeviceMgr_->GetDeviceMonitor());
    ownDeviceMgr_->Init();
    captureLevel_->Reset();
    CAudioFramePacker::ResetCount();
    CAudioFramePlayer::ResetCount();
    OutputDebugInfo("CAudioCore(%u): AudioEngine Sdk Version %s, AudioDspVersion %s, AudioCodecVersion: %s",
                    LogTag(this), GetSdkVersion(), GetAudioDspVersion(), GetAudioCodecVersion());
}

CAudioCore::~CAudioCore() {
    OutputDebugInfo("CAudioCore(%u): ~CAudioCore  begin....", LogTag(this));
    DisableEngine();
    StopAudioSaver();
    // The device side is told to go before the players it pulls from. The
    // scorer leaves the capture manager (under its lock) before the device
    // manager is freed; the preview, whose engine object holds the core,
    // goes after the device manager's thread is joined.
    if (ownDeviceMgr_) ownDeviceMgr_->Uninit();
    AudioFilePlayerMgr::DestroyWithCore([this](uint32_t players) {
        OutputDebugInfo("CAudioCore(%u): Destroy FilePlayerMgr %d.", LogTag(this), static_cast<int>(players));
    });
    EnableKaraokeScore(false);
    AudioProcessor::SetRegistry(nullptr);
    if (ownDeviceMgr_) {
        deviceMgr_.store(nullptr);
        ownDeviceMgr_.reset();  // joins the manager's thread
    }
    StopAudioPreview();
    IAudioResamplerEx::Destroy(renderConv_);
    IAudioResamplerEx::Destroy(loopbackConv_);
    OutputDebugInfo("CAudioCore(%u): ~CAudioCore  end....", LogTag(this));
}

void CAudioCore::SetAudioDeviceMgr(CAudioDeviceMgr* mgr) {
    CAudioDeviceMgr* now = mgr ? mgr : ownDeviceMgr_.get();
    deviceMgr_.store(now);
    // Encoders and decoders made from now on report to this manager's monitor.
    AudioProcessor::SetRegistry(now ? now->GetDeviceMonitor() : nullptr);
}

zqwebrtc::AudioDeviceModule* CAudioCore::GetAudioDevice() const {
    CAudioDeviceMgr* m = deviceMgr_.load();
    return m ? m->GetAudioDevice() : nullptr;
}

CAudioCapture* CAudioCore::CreateAudioCapture() { return new CAudioCapture(&captureMgr_); }
CAudioRender* CAudioCore::CreateAudioRender() { return new CAudioRender(&renderMgr_); }

// ------------------------------------------------------------ engine switch and profile

int CAudioCore::EnableEngine() {
    CLockGuard g(classLock());
    if (enabled_) return 0;
    enabled_ = true;
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    AudioAdaptationParam param;
    AdaptMachineModule adapt;
    adapt.FindAdaptationParam(param, profile_.load());
    if (mgr && param.useJavaInputOpenslesOutput == 1 && mgr->GetAndroidAudioLayer() != 5) {
        OutputDebugInfo("CAudioCore(%u): current audioDeviceLayer is not same with nimbo configs, so reset",
                        LogTag(this));
        mgr->SetAndroidAudioLayer(5);
        mgr->Uninit();
        mgr->Init();
    }
    const uint32_t t0 = GetExactTickCount();
    if (apm_) apm_->Init(profile_.load());
    if (mgr) mgr->Start(profile_.load());
    captureError_ = false;
    notifyErrorAgain_ = false;
    OutputDebugInfo("CAudioCore(%u): enable engine mode=%s, interval=%d, sdkversion=%s", LogTag(this),
                    FeatureString(profile_.load()), static_cast<int>(GetExactTickCount() - t0), GetSdkVersion());
    return 0;
}

int CAudioCore::DisableEngine() {
    CLockGuard g(classLock());
    if (!enabled_) return 0;
    const uint32_t t0 = GetExactTickCount();
    if (CAudioDeviceMgr* mgr = deviceMgr_.load()) mgr->Stop();
    recordMixer_.Flush();
    if (apm_) apm_->EnableKalaok(false);
    fileHelper_.StopLogRecorder();
    enabled_ = false;
    OutputDebugInfo("CAudioCore(%u): disable engine mode=%s, inverval=%d, sdkversion=%s", LogTag(this),
                    FeatureString(profile_.load()), static_cast<int>(GetExactTickCount() - t0), GetSdkVersion());
    return 0;
}

void CAudioCore::EnableKaraokeScore(bool on) {
    std::unique_ptr<KaraokeScoreWrapper> gone;
    {
        CLockGuard g(karaokeLock_);
        if (on && !karaokeScore_) karaokeScore_ = std::make_unique<KaraokeScoreWrapper>();
        if (!on) gone = std::move(karaokeScore_);
    }
    // Deleted outside the lock: its capture consumer leaves the capture
    // manager, which may be delivering to it.
    gone.reset();
}

bool CAudioCore::WithKaraokeScore(const std::function<void(KaraokeScoreWrapper&)>& f) {
    CLockGuard g(karaokeLock_);
    if (!karaokeScore_) return false;
    f(*karaokeScore_);
    return true;
}

int CAudioCore::SetAudioProfile(AudioEngineFeature_t p) {
    CLockGuard g(classLock());
    const AudioEngineFeature_t old = profile_.load();
    if (p == old) return 0;
    OutputDebugInfo("CAudioCore(%u): set profile %s, %s.", LogTag(this), FeatureString(old), FeatureString(p));
    profile_ = p;
    // The echo-debug recorder runs at the processing rate of the profile.
    fileHelper_.SetFeature(p);
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    if (mgr) mgr->SetAudioProfile(p);
    recordMixer_.SetAudioProfile(p);
    if (enabled_) {
        if (mgr) mgr->Reset();
        recordMixer_.Flush();
        if (apm_) apm_->Init(p);
        captureError_ = false;
        notifyErrorAgain_ = false;
        OutputDebugInfo("CAudioCore(%u): enable audio engine %d when set audio profile.", LogTag(this),
                        static_cast<int>(p));
    }
    return 0;
}

AudioEngineFeature_t CAudioCore::CurAudioProfile() {
    CLockGuard g(classLock());
    return profile_.load();
}

void CAudioCore::Reset() {
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    const bool recording = mgr && mgr->IsRecording();
    const bool playing = mgr && mgr->IsPlaying();
    if (mgr) mgr->Reset();
    captureError_ = false;
    notifyErrorAgain_ = false;
    OutputDebugInfo("CAudioCore(%u): Reset playing=%d, recording=%d", LogTag(this), playing ? 1 : 0, recording ? 1 : 0);
}

void CAudioCore::CheckResetRecErrorFlag() {
    if (notifyErrorAgain_ && captureError_) Reset();
}

void CAudioCore::NotifyAppCommonEvent(AppCommonEvent event) {
    switch (event) {
        case kAppEvent2:
        case kAppEvent3:
            return;
        case kAppBackground:
            inBackground_ = true;
            OutputDebugInfo("CAudioCore(%u): NotifyAppCommonEvent appBackgroundEvent.", LogTag(this));
            return;
        case kAppForeground: {
            CAudioDeviceMgr* mgr = deviceMgr_.load();
            const bool inCall = mgr && mgr->CheckPhoneCallState();
            OutputDebugInfo(
                "CAudioCore(%u): NotifyAppCommonEvent appForegroundEvent, isInterrupted = %d, phoneState = %d",
                LogTag(this), interrupted_.load() ? 1 : 0, inCall ? 1 : 0);
            if (interrupted_ && !inCall) Reset();
            inBackground_ = false;
            return;
        }
        default:
            OutputDebugInfo("CAudioCore(%u): NotifyAppCommonEvent unknownEvent: %d", LogTag(this),
                            static_cast<int>(event));
    }
}

// ------------------------------------------------------------ one-step operations

bool CAudioCore::PushOuterAudioData(const char* pcm, int bytes, int sampleRate, int channels, uint32_t sourceId) {
    if (!IsRecording()) return false;
    // The frame takes 10 ms of the block's format. A block or a format
    // larger than a frame holds would be written, or later read, past it.
    if (!pcm || bytes <= 0 || channels < 1 || sampleRate <= 0 ||
        sampleRate / 100 * channels > int(zqwebrtc::AudioFrame::kMaxDataSizeSamples) ||
        bytes > int(zqwebrtc::AudioFrame::kMaxDataSizeSamples * sizeof(int16_t))) {
        OutputDebugInfo("CAudioCore(%u): PushOuterAudioData refused, bytes=%d, fs=%d, ch=%d", LogTag(this), bytes,
                        sampleRate, channels);
        return false;
    }
    auto* frame = new zqwebrtc::AudioFrame();
    resetHeader(*frame, static_cast<uint32_t>(sampleRate), static_cast<uint32_t>(channels));
    zeroSamples(*frame);
    std::memcpy(frame->data_, pcm, static_cast<size_t>(bytes));
    if (!recordMixer_.PushAudioFrame(frame, sourceId)) delete frame;
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    if (mgr && mgr->IsPlayBackEnabled()) std::memset(const_cast<char*>(pcm), 0, static_cast<size_t>(bytes));
    return true;
}

bool CAudioCore::PushOuterAudioData(zqwebrtc::AudioFrame* frame, uint32_t sourceId) {
    if (!IsRecording()) return false;
    return recordMixer_.PushAudioFrame(frame, 0, sourceId);
}

void CAudioCore::SetPlayerMixerCompValue(int ms) { AudioFilePlayerMgr::SetDelayCompensate(ms); }

bool CAudioCore::SetSpeakerVolume(uint32_t volume) {
    if (CAudioDeviceMgr* mgr = deviceMgr_.load()) mgr->SetSpeakerVolume(volume);
    OutputDebugInfo("CAudioCore(%u): SetSpeakerVolume: %d", LogTag(this), static_cast<int>(volume));
    return true;
}

bool CAudioCore::SetVirtualSpeakerVolume(uint32_t percent) {
    OutputDebugInfo("CAudioCore(%u): SetVirtualSpeakerVolume: %d.", LogTag(this), static_cast<int>(percent));
    return renderMgr_.SetVirtualSpeakerVolume(percent);
}

int CAudioCore::GetVirtualSpeakerVolume() { return static_cast<int>(renderMgr_.GetVirtualSpeakerVolume()); }

bool CAudioCore::SetVirtualMicVolume(uint32_t percent) {
    OutputDebugInfo("CAudioCore(%u): SetVirtualMicVolume: %d.", LogTag(this), static_cast<int>(percent));
    micScale_ = static_cast<float>(percent / 100.0);
    return true;
}

// The scale times 100, cut toward zero: the scale is held in single
// precision, so 29 % reads back as 28.
int CAudioCore::GetVirtualMicVolume() const { return static_cast<int>(static_cast<double>(micScale_.load()) * 100); }

void CAudioCore::SetVoiceDetectionMode(VoiceDetectionMode mode) {
    OutputDebugInfo("CAudioCore(%u): SetVoiceDetectionMode %d", LogTag(this), static_cast<int>(mode));
    if (apm_) apm_->SetVadMode(mode);
}

void CAudioCore::EnableAutoGainControl(bool on) {
    if (apm_) apm_->EnableAGC(on);
    OutputDebugInfo("CAudioCore(%u): EnableAutoGainControl %d", LogTag(this), on ? 1 : 0);
}

void CAudioCore::SetNewNsOn(bool on) {
    if (apm_) apm_->SetNewNsOn(on);
    OutputDebugInfo("CAudioCore(%u): SetNewNsOn %d", LogTag(this), on ? 1 : 0);
}

void CAudioCore::EnableDenoise(bool on) {
    if (apm_) apm_->EnableDenoise(on);
}

bool CAudioCore::IsDenoiseEnabled() { return apm_ && apm_->IsDenoiseEnabled(); }

void CAudioCore::ResetPreProc(int mode) {
    ++resetPreProcCount_;
    if (PreProcessingControl* c = preProcOverride_.load())
        c->ResetPreProc(static_cast<unsigned>(mode));
    else if (apm_)
        apm_->ResetPreProc(static_cast<unsigned>(mode));
}

void CAudioCore::NotifySpeekerRouting() {
    ++routingCount_;
    if (PreProcessingControl* c = preProcOverride_.load())
        c->NotifySpeekerRouting();
    else if (apm_)
        apm_->NotifySpeekerRouting();
}

void CAudioCore::EnableAudioProcessingModule(bool on) {
    if (apm_) apm_->EnableAudioProcessingModule(on);
}

void CAudioCore::EnableDebugLoopDelay(bool on) {
    if (apm_) apm_->EnableAudioProcessingModule(!on);
    recordMixer_.EnableDebugLoopDelay(on);
    OutputDebugInfo("CAudioCore(%u): enable debug loop delay %d.", LogTag(this), on ? 1 : 0);
}

bool CAudioCore::RecoverAudioMode() {
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    if (!mgr || !mgr->GetAudioDevice()) return false;
    OutputDebugInfo("CAudioCore(%u): RecoverAudioMode", LogTag(this));
    mgr->RecoverAudioMode();
    return true;
}

void CAudioCore::EnableReleaseWhenCloseMic(bool on) {
    if (CAudioDeviceMgr* mgr = deviceMgr_.load()) mgr->EnableReleaseWhenCloseMic(on);
}

void CAudioCore::EnableStereoPlayWhenHeadsetIn(bool on) {
    if (CAudioDeviceMgr* mgr = deviceMgr_.load()) mgr->EnableStereoPlayWhenHeadsetIn(on);
}

void CAudioCore::EnableSoundPositionIndication(bool on) {
    if (CAudioDeviceMgr* mgr = deviceMgr_.load()) mgr->EnableStereoPlayWhenSoundPositionProcess(on);
    OutputDebugInfo("CAudioCore(%u): EnableSoundPositionIndication: %d.", LogTag(this), on ? 1 : 0);
}

bool CAudioCore::IsSoundPositionIndicationEnabled() {
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    return mgr && mgr->IsStereoPlayWhenSoundPositionPorcess();
}

void CAudioCore::FlushOutputBuffer(bool flag) {
    if (CAudioDeviceMgr* mgr = deviceMgr_.load()) mgr->FlushOutputBuffer(flag);
}

void CAudioCore::PauseOutputPlay() {
    if (CAudioDeviceMgr* mgr = deviceMgr_.load()) mgr->PauseOutputPlay();
}

uint8_t CAudioCore::GetHeadSetMode() {
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    return mgr && mgr->GetHeadSetMode() ? 1 : 0;
}

bool CAudioCore::IsRecording() {
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    return mgr && mgr->IsRecording();
}

bool CAudioCore::IsPlayout() {
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    return mgr && mgr->IsPlaying();
}

int CAudioCore::GetOpenscrapreduction() {
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    return mgr ? mgr->GetOpenscrapreduction() : 0;
}

void CAudioCore::OnKaraokePause(bool paused) {
    OutputDebugInfo("CAudioCore(%u): OnKaraokePause, isPause: %d", LogTag(this), paused ? 1 : 0);
    karaokePaused_ = paused;
}

void CAudioCore::EnableRenderVolumeVisual(bool on) {
    OutputDebugInfo("CAudioCore(%u): EnableRenderVolumeVisual: %d.", LogTag(this), on ? 1 : 0);
    renderMgr_.EnableVolumeVisual(on);
}

void CAudioCore::EnableCaptureVolumeVisual(bool on) {
    OutputDebugInfo("CAudioCore(%u): EnableCaptureVolumeVisual: %d.", LogTag(this), on ? 1 : 0);
    captureMgr_.EnableVolumeVisual(on);
}

void CAudioCore::SetExternalAudioProcessor(IExternalAudioProcessor* p) {
    CLockGuard g(externalLock_);
    external_ = p;
    if (p) {
        if (captureRunning_) p->OnCaptureStart();
        if (renderRunning_) p->OnRenderStart();
    }
}

void CAudioCore::SetExternalCaptureParameter(uint32_t rate, uint32_t channels) {
    CLockGuard g(externalLock_);
    if (rate == extCapture_.rate && channels == extCapture_.channels) return;
    extCapture_.rate = rate;
    extCapture_.channels = channels;
    OutputDebugInfo("CAudioCore(%u): SetExternalCaptureParameter fs=%d,ch=%d.", LogTag(this), static_cast<int>(rate),
                    static_cast<int>(channels));
}

void CAudioCore::SetExternalRenderParameter(uint32_t rate, uint32_t channels) {
    CLockGuard g(externalLock_);
    if (rate == extRender_.rate && channels == extRender_.channels) return;
    extRender_.rate = rate;
    extRender_.channels = channels;
    OutputDebugInfo("CAudioCore(%u): SetExternalRenderParameter fs=%d,ch=%d.", LogTag(this), static_cast<int>(rate),
                    static_cast<int>(channels));
}

void CAudioCore::EnableCapturePcmDataCallBack(bool on, int rate, int channels) {
    OutputDebugInfo("CAudioCore(%u): EnableCapturePcmDataCallBack, enable: %d, sampleRate: %d, channel: %d",
                    LogTag(this), on ? 1 : 0, rate, channels);
    CLockGuard g(captureTapLock_);
    capturePcmTap_.on = on;
    capturePcmTap_.tapRate = rate;
    capturePcmTap_.tapCh = channels;
}

void CAudioCore::EnableCaptureVolumeCallBack(bool on) {
    OutputDebugInfo("CAudioCore(%u): EnableCaptureVolumeCallBack, enable: %d", LogTag(this), on ? 1 : 0);
    captureVolumeOn_ = on;
}

void CAudioCore::EnableRenderPcmDataCallBack(bool on, int rate, int channels) {
    OutputDebugInfo("CAudioCore(%u): EnableRenderPcmDataCallBack, enable: %d, sampleRate: %d, channel: %d",
                    LogTag(this), on ? 1 : 0, rate, channels);
    CLockGuard g(renderTapLock_);
    renderPcmTap_.on = on;
    renderPcmTap_.tapRate = rate;
    renderPcmTap_.tapCh = channels;
}

// ------------------------------------------------------------ decisions

// The engine's own canceller runs whenever something is captured while
// something plays, with a headset and with the loudspeaker alike. The
// voice-processing unit's canceller leaves the near end 3.5-9 dB quieter in
// double talk even at its mildest suppression and told the exact echo
// delay, and never finds the echo once the real latency is 150 ms beyond
// the one it is told; so the device layer bypasses the unit's processing
// and a loudspeaker meeting is cancelled here.
bool CAudioCore::IsUseSoftAec() {
    if (!apm_ || apm_->GetPlatFormNumber() != 2) return false;
    return !captureMgr_.IsEmpty() && !renderMgr_.IsEmpty();
}

bool CAudioCore::IsLinkMicMode() {
    if (captureMgr_.IsEmpty() || renderMgr_.IsEmpty()) return false;
    if (renderMgr_.Count() > 1) return true;
    const AudioEngineFeature_t p = profile_.load();
    if (p != kAudioEngineFeatureLiveBroadcast && p != kAudioEngineFeatureHDVOIP) return true;
    // Stopped players leave their manager behind: only a player that is
    // there makes an accompaniment of the outer audio.
    if (!AudioFilePlayerMgr::HasPlayers()) return true;
    return recordMixer_.GetMixerMode() != 2;
}

bool CAudioCore::IsNoRender() {
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    if (mgr && mgr->IsOutputActive()) return false;
    return renderMgr_.IsEmpty();
}

bool CAudioCore::IsHardWareAecOn() const {
    const AudioEngineFeature_t p = profile_.load();
    return p == kAudioEngineFeatureVOIP || p == kAudioEngineFeatureCommon || p == kAudioEngineFeatureHDVOIP;
}

bool CAudioCore::IsKalaokMode() {
    const AudioEngineFeature_t p = profile_.load();
    if (p != kAudioEngineFeatureLiveBroadcast && p != kAudioEngineFeatureHDVOIP) return false;
    if (!AudioFilePlayerMgr::HasPlayers()) return false;
    return !captureMgr_.IsEmpty() && recordMixer_.GetMixerMode() == 2;
}

// ------------------------------------------------------------ capture path

void CAudioCore::resetHeader(zqwebrtc::AudioFrame& f, uint32_t rate, uint32_t channels) {
    f.elapsed_time_ms_ = -1;
    f.ntp_time_ms_ = -1;
    f.vad_activity_ = zqwebrtc::AudioFrame::kVadUnknown;
    f.sample_rate_hz_ = static_cast<int>(rate);
    f.num_channels_ = static_cast<int>(channels);
    f.samples_per_channel_ = static_cast<int>(rate / 100);
    f.timestamp_ = 0;
}

int32_t CAudioCore::RecordedDataIsAvailable(const void* samples, uint32_t, uint8_t, uint8_t channels,
                                            uint32_t sampleRate, uint32_t, int32_t, uint32_t, bool, uint32_t&) {
    zqwebrtc::AudioFrame& F = captureFrame_;
    // The device buffer hands 10 ms at 44.1 or 48 kHz in one or two channels
    // and holds back a block without a rate or channels.
    const uint32_t spc = sampleRate / 100;
    const uint32_t now = GetExactTickCount();
    resetHeader(F, sampleRate, channels);
    if (samples) std::memcpy(F.data_, samples, static_cast<size_t>(spc) * channels * 2);
    F.timestamp_ = now;
    resetHeader(rawCaptureFrame_, sampleRate, channels);
    if (samples) std::memcpy(rawCaptureFrame_.data_, samples, static_cast<size_t>(spc) * channels * 2);
    rawCaptureFrame_.timestamp_ = now;
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    if (mgr && mgr->IsFirstRec()) {
        recordMixer_.Flush();
        echoPathRestarted_ = true;
        mgr->SetFirstRecFlag(false);
        OutputDebugInfo("CAudioCore(%u): firstlog record time %d.", LogTag(this), static_cast<int>(F.timestamp_));
    }
    interrupted_ = false;
    if (mgr) mgr->SetInputActive(true);
    const AudioEngineFeature_t profile = profile_.load();
    if (isVoipLike(profile) && !(mgr && mgr->IsInputActive() && mgr->IsOutputActive())) return 0;
    const bool renderIdle = (mgr && mgr->IsOutputActive()) ? false : renderMgr_.IsEmpty();
    const bool linkMic = IsLinkMicMode();
    if (apm_) {
        // A device that started again begins another echo path: what the old
        // session had buffered was never played, so the delay the canceller
        // learnt is wrong by that much, and one it has locked it keeps. The
        // software canceller starts afresh with each device session.
        const bool soft = IsUseSoftAec();
        if (echoPathRestarted_.exchange(false) && soft) apm_->EnableSoftAec(false);
        apm_->EnableSoftAec(soft);
        apm_->EnableKalaok(IsUseKalaok());
    }
    if (mgr) mgr->StartRecordCallbackStatis(F, 0);
    fileHelper_.ReadDebugNearendData(F);
    if (profile == kAudioEngineFeatureKaraokeOffLine)
        KaraokeRecordProcess(F);
    else if (apm_) {
        apm_->SetHeadsetMode(GetHeadSetMode());
        apm_->ProcessCaptureAudio(F, linkMic, renderIdle);
    }
    effectModule_->Process(F);
    GetPreviewData(F);
    if (micMuted_) {
        zeroSamples(F);
    } else {
        const float scale = micScale_.load();
        if (scale != 1.0f) {
            micPreamp_->SetScale(scale);
            micPreamp_->Process(F);
        }
    }
    const uint32_t bytes = static_cast<uint32_t>(F.samples_per_channel_ * F.num_channels_ * 2);
    externProcessor_.ExternCaptureProcess(F.data_, bytes, static_cast<uint32_t>(F.sample_rate_hz_),
                                          static_cast<uint32_t>(F.num_channels_));
    CapturePcmCallBackProcess(F.data_, bytes, static_cast<uint32_t>(F.sample_rate_hz_),
                              static_cast<uint32_t>(F.num_channels_));
    captureExternalProcess(F);
    if (mgr && mgr->IsPlayBackEnabled() && samples)
        PlaybackConvertRate(F, const_cast<void*>(samples), sampleRate, channels);
    recordMixer_.GetMixedAudioFrame(F);
    if (mgr) mgr->LogRecordOutEnergy(F);
    captureMgr_.NotifyAllAudioCapture(F);
    {
        CLockGuard g(saverLock_);
        if (saver_ && !captureMgr_.IsEmpty())
            saver_->PushRecordedData(saver_->CurrentMode() == kAudioSaverRawCapture ? rawCaptureFrame_ : F);
    }
    return 0;
}

void CAudioCore::KaraokeRecordProcess(zqwebrtc::AudioFrame& f) {
    if (!voiceDetector_ || voiceDetector_->IsFormatChange(f.sample_rate_hz_, f.num_channels_))
        voiceDetector_ = std::make_unique<CVoiceDetectionEx>(f.sample_rate_hz_, f.num_channels_);
    const int r = voiceDetector_->Detect(f.data_, f.samples_per_channel_ * f.num_channels_);
    f.vad_activity_ = static_cast<zqwebrtc::AudioFrame::VADActivity>(r);
}

void CAudioCore::CapturePcmCallBackProcess(const int16_t* pcm, uint32_t bytes, uint32_t rate, uint32_t channels) {
    // A listener of both taps hears a block's PCM before the level measured
    // on that block.
    CLockGuard g(captureTapLock_);
    capturePcmTap_.process(
        this, "m_capturePcmCallBackResampler", "m_capturePcmCallBackData", "CapturePcmCallBackProcess", pcm, bytes,
        rate, channels,
        [this](char* d, unsigned b, unsigned r, unsigned c) { notifyMgr_.OnAudioCapturePcmData(d, b, r, c); });
    if (captureVolumeOn_) {
        if (captureLevel_->ComputeLevel(pcm, bytes, static_cast<uint8_t>(channels * 2)))
            notifyMgr_.OnAudioCapturePcmDataVolume(captureLevel_->GetLevel());
    }
}

void CAudioCore::PcmTap::process(const void* owner, const char* convName, const char* bufName, const char* place,
                                 const int16_t* pcm, uint32_t bytes, uint32_t rate, uint32_t channels,
                                 const std::function<void(char*, unsigned, unsigned, unsigned)>& deliver) {
    if (!on) return;
    if (tapRate == -1 || tapCh == -1) {
        deliver(reinterpret_cast<char*>(const_cast<int16_t*>(pcm)), bytes, rate, channels);
        return;
    }
    const auto r = static_cast<uint32_t>(tapRate), c = static_cast<uint32_t>(tapCh);
    if (!conv || conv->IsFormatChange(rate, channels, r, c)) {
        OutputDebugInfo("CAudioCore(%u): %s format change....", LogTag(owner), convName);
        buffer.clear();
        IAudioResamplerEx::Destroy(conv);
        conv = IAudioResamplerEx::Create(rate / 100, rate, channels, r / 100, r, c, place);
    }
    if (buffer.empty()) {
        OutputDebugInfo("CAudioCore(%u): malloc %s...", LogTag(owner), bufName);
        buffer.assign(static_cast<size_t>(c) * (r / 100), 0);
    }
    if (conv) {
        if (!conv->Convert(pcm, channels * rate / 100, buffer.data(), static_cast<unsigned>(buffer.size())))
            OutputDebugInfo("CAudioCore(%u): resample failed in %s..", LogTag(owner), place);
    } else {
        std::fill(buffer.begin(), buffer.end(), int16_t{0});
    }
    const float ratio = static_cast<float>(channels * rate) / static_cast<float>(c * r);
    deliver(reinterpret_cast<char*>(buffer.data()), static_cast<unsigned>(static_cast<float>(bytes) / ratio), r, c);
}

void CAudioCore::captureExternalProcess(zqwebrtc::AudioFrame& F) {
    CLockGuard g(externalLock_);
    if (!external_) return;
    extCapture_.process(F.data_, static_cast<uint32_t>(F.sample_rate_hz_), static_cast<uint32_t>(F.num_channels_),
                        extFrame_, "RecordedDataIsAvailable", [this](void* p, unsigned b, unsigned r, unsigned c) {
                            external_->OnCaptureData(p, b, r, c, 16);
                        });
}

void CAudioCore::ExternalSide::process(int16_t* pcm, uint32_t r, uint32_t c, zqwebrtc::AudioFrame& scratch,
                                       const char* place,
                                       const std::function<void(void*, unsigned, unsigned, unsigned)>& call) {
    const bool other = rate && channels && (rate != r || channels != c);
    if (other && (!to || to->IsFormatChange(r, c, rate, channels))) {
        IAudioResamplerEx::Destroy(to);
        IAudioResamplerEx::Destroy(back);
        to = IAudioResamplerEx::Create(r / 100, r, c, rate / 100, rate, channels, place);
        back = IAudioResamplerEx::Create(rate / 100, rate, channels, r / 100, r, c, place);
    }
    if (other && to && back) {
        resetHeader(scratch, rate, channels);
        to->Convert(pcm, c * r / 100, scratch.data_, channels * rate / 100);
        call(scratch.data_, static_cast<unsigned>(scratch.samples_per_channel_) * channels * 2, rate, channels);
        back->Convert(scratch.data_, channels * rate / 100, pcm, c * r / 100);
        return;
    }
    call(pcm, r / 100 * c * 2, r, c);
}

CAudioCore::ExternalSide::~ExternalSide() {
    IAudioResamplerEx::Destroy(to);
    IAudioResamplerEx::Destroy(back);
}

CAudioCore::PcmTap::~PcmTap() { IAudioResamplerEx::Destroy(conv); }

bool CAudioCore::PlaybackConvertRate(const zqwebrtc::AudioFrame& F, void* deviceBlock, uint32_t rate,
                                     uint32_t channels) {
    const auto fr = static_cast<uint32_t>(F.sample_rate_hz_), fc = static_cast<uint32_t>(F.num_channels_);
    if (!loopbackConv_ || loopbackConv_->IsFormatChange(fr, fc, rate, channels)) {
        IAudioResamplerEx::Destroy(loopbackConv_);
        loopbackConv_ = IAudioResamplerEx::Create(fr / 100, fr, fc, rate / 100, rate, channels, "PlaybackConvertRate");
    }
    if (!loopbackConv_ ||
        !loopbackConv_->Convert(F.data_, fc * fr / 100, static_cast<int16_t*>(deviceBlock), rate * channels / 100)) {
        OutputDebugInfo("CAudioCore(%u): rate convert failed in PlaybackConvertRate", LogTag(this));
        // Without a conversion the monitored block is silence, never stale data.
        std::memset(deviceBlock, 0, static_cast<size_t>(rate / 100) * channels * 2);
        return false;
    }
    return true;
}

// ------------------------------------------------------------ render path

// The device's playout delay travels with the pull as the sources' flags.
bool CAudioCore::GetAudio(void* buffer, uint32_t spc, uint8_t bytesPerSampleFrame, uint8_t channels,
                          uint32_t sampleRate, uint16_t delayMs) {
    return renderMgr_.GetAudio(buffer, spc, bytesPerSampleFrame, channels, sampleRate, delayMs);
}

void CAudioCore::UpdateNeedFsAndCh(uint32_t& rate, uint32_t& channels) {
    if (GetHeadSetMode() == 0 && IsUseSoftAec() && apm_) {
        unsigned r = rate, c = channels;
        if (apm_->GetFsAndCh(r, c, kPlatFormFsChProcessing)) {
            rate = r;
            channels = c;
        }
    }
}

int32_t CAudioCore::NeedMorePlayData(uint32_t samplesPerChannel, uint8_t bytesPerSample, uint8_t channels,
                                     uint32_t sampleRate, void* samples, uint32_t& samplesOut, int64_t*, int64_t*) {
    zqwebrtc::AudioFrame& P = renderFrame_;
    // The device layer plays 44.1 or 48 kHz in one or two channels, so its
    // 10 ms block always fits the frame.
    const uint32_t spc = sampleRate / 100;
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    if (mgr && mgr->IsFirstPlay()) {
        recordMixer_.Flush();
        echoPathRestarted_ = true;
        mgr->SetFirstPlayFlag(false);
        OutputDebugInfo("CAudioCore(%u): firstlog playout time %d.", LogTag(this),
                        static_cast<int>(GetExactTickCount()));
    }
    interrupted_ = false;
    if (mgr) mgr->SetOutputActive(true);
    uint16_t delay = 0;
    if (mgr) mgr->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* d) { d->PlayoutDelay(&delay); });
    const size_t deviceBytes = static_cast<size_t>(samplesPerChannel) * bytesPerSample;
    const AudioEngineFeature_t profile = profile_.load();
    if (isVoipLike(profile) && !(mgr && mgr->IsInputActive() && mgr->IsOutputActive())) {
        if (!GetAudio(samples, spc, static_cast<uint8_t>(channels * 2), channels, sampleRate, delay))
            std::memset(samples, 0, deviceBytes);
        samplesOut = samplesPerChannel;
        resetHeader(P, sampleRate, channels);
        std::memcpy(P.data_, samples, static_cast<size_t>(spc) * channels * 2);
        if (mgr) mgr->StartPlayCallbackStatis(P);
        return 0;
    }
    uint32_t rate = sampleRate, ch = channels;
    UpdateNeedFsAndCh(rate, ch);
    resetHeader(P, rate, ch);
    if (!GetAudio(P.data_, rate / 100, static_cast<uint8_t>(ch * 2), static_cast<uint8_t>(ch), rate, delay))
        zeroSamples(P);
    if (profile != kAudioEngineFeatureKaraokeOffLine && apm_) apm_->ProcessRenderAudio(P, IsLinkMicMode());
    RenderConvertRate(P, sampleRate, channels);
    if (mgr) mgr->StartPlayCallbackStatis(P);
    fileHelper_.ReadDebugFarendData(P);
    fileHelper_.LogFarendData(P);
    externProcessor_.ExternRenderProcess(P.data_, static_cast<uint32_t>(P.samples_per_channel_ * P.num_channels_ * 2),
                                         static_cast<uint32_t>(P.sample_rate_hz_),
                                         static_cast<uint32_t>(P.num_channels_));
    samplesOut = samplesPerChannel;
    std::memcpy(samples, P.data_, std::min(deviceBytes, static_cast<size_t>(spc) * channels * 2));
    renderExternalProcess(samples, samplesPerChannel, sampleRate, channels);
    {
        CLockGuard g(saverLock_);
        if (saver_ && !renderMgr_.IsEmpty())
            saver_->PushPlayBackData(samples, static_cast<int32_t>(samplesOut * channels * 2),
                                     static_cast<int32_t>(sampleRate), static_cast<int32_t>(channels));
    }
    SpectrumProcess(static_cast<const int16_t*>(samples), samplesPerChannel * channels, channels);
    RenderPcmCallBackProcess(static_cast<const int16_t*>(samples), samplesPerChannel * channels * 2, sampleRate,
                             channels);
    return 0;
}

void CAudioCore::RenderConvertRate(zqwebrtc::AudioFrame& P, uint32_t rate, uint32_t channels) {
    const auto pr = static_cast<uint32_t>(P.sample_rate_hz_), pc = static_cast<uint32_t>(P.num_channels_);
    // The converter follows the pull format even while it equals the
    // device's (a copy then): one made for an earlier stretch of another
    // format would start the next stretch from that stretch's filter state.
    if (!renderConv_ || renderConv_->IsFormatChange(pr, pc, rate, channels)) {
        IAudioResamplerEx::Destroy(renderConv_);
        // Made while the sources play (the pull format follows the echo
        // canceller): starts from the mix, not from a gap of silence.
        renderConv_ = IAudioResamplerEx::CreateForPlayingStream(pr / 100, pr, pc, rate / 100, rate, channels,
                                                                "RenderConvertRate");
    }
    if (!renderConv_ || !renderConv_->Convert(P.data_, pc * pr / 100, P.data_, rate * channels / 100))
        OutputDebugInfo("CAudioCore(%u): rate convert failed in RenderConvertRate", LogTag(this));
    // A pair no converter can be made for plays silence; a conversion
    // that fails leaves the block as the converter left it.
    if (!renderConv_) std::memset(P.data_, 0, static_cast<size_t>(rate / 100) * channels * 2);
    P.sample_rate_hz_ = static_cast<int>(rate);
    P.num_channels_ = static_cast<int>(channels);
    P.samples_per_channel_ = static_cast<int>(rate / 100);
}

void CAudioCore::renderExternalProcess(void* buffer, uint32_t, uint32_t rate, uint32_t ch) {
    CLockGuard g(externalLock_);
    if (!external_) return;
    extRender_.process(
        static_cast<int16_t*>(buffer), rate, ch, extFrame_, "NeedMorePlayData",
        [this](void* p, unsigned b, unsigned r, unsigned c) { external_->OnRenderData(p, b, r, c, 16); });
}

void CAudioCore::RenderPcmCallBackProcess(const int16_t* pcm, uint32_t bytes, uint32_t rate, uint32_t channels) {
    CLockGuard g(renderTapLock_);
    renderPcmTap_.process(
        this, "m_renderPcmCallBackResampler", "m_renderPcmCallBackData", "RenderPcmCallBackProcess", pcm, bytes, rate,
        channels, [this](char* d, unsigned b, unsigned r, unsigned c) { notifyMgr_.OnAudioRenderPcmData(d, b, r, c); });
}

void CAudioCore::EnableRenderSpectrum(bool on) {
    CLockGuard g(spectrumLock_);
    spectrumOn_ = on;
}

void CAudioCore::SetRenderSpectrumUpdateIntervalMS(uint32_t ms) {
    CLockGuard g(spectrumLock_);
    spectrumInterval_ = ms;
}

void CAudioCore::SetRenderSpectrumLen(uint32_t count) {
    CLockGuard g(spectrumLock_);
    spectrumLen_ = count;
}

void CAudioCore::SpectrumProcess(const int16_t* samples, uint32_t count, uint32_t channels) {
    uint32_t interval, len;
    {
        CLockGuard g(spectrumLock_);
        if (!spectrumOn_ || spectrumInterval_ < 10) return;
        interval = spectrumInterval_;
        len = spectrumLen_;
        if (len != 0 && (!spectrum_ || spectrumMadeLen_ != len)) {
            spectrum_ = std::make_unique<zqaudio::Spectrum>(static_cast<int>(len));
            spectrumValues_.assign(len, 0.0f);
            spectrumMadeLen_ = len;
        }
        if (len != 0)
            spectrum_->process(samples, static_cast<int>(count), static_cast<int>(channels), spectrumValues_.data(),
                               static_cast<int>(len));
    }
    if (++spectrumCounter_ % (interval / 10) == 0)
        notifyMgr_.OnAudioRenderSpectrumData(len ? spectrumValues_.data() : nullptr, static_cast<int>(len));
}

// ------------------------------------------------------------ device events

void CAudioCore::OnBluetoothPlug(bool plugged) {
    if (CAudioDeviceMgr* mgr = deviceMgr_.load()) mgr->OnBluetoothPlug(plugged);
    OutputDebugInfo("CAudioCore(%u): OnBluetoothPlug: %d", LogTag(this), plugged ? 1 : 0);
}

void CAudioCore::OnReceivePhoneCall(bool inCall) {
    CAudioDeviceMgr* mgr = deviceMgr_.load();
    OutputDebugInfo("CAudioCore(%u): m_pAudioDeviceMgr(%u) OnReceivePhoneCall: %d", LogTag(this), LogTag(mgr),
                    inCall ? 1 : 0);
    if (mgr) mgr->OnReceivePhoneCall(inCall);
    notifyMgr_.OnReceivePhoneCall(inCall);
}

void CAudioCore::OnCaptureError() {
    OutputDebugInfo("CAudioCore(%u): OnCaptureError.", LogTag(this));
    notifyMgr_.OnAudioCaptureError(kAudioDeviceFailure);
    captureError_ = true;
    notifyErrorAgain_ = false;
}

void CAudioCore::OnRenderError() {
    OutputDebugInfo("CAudioCore(%u): OnRenderError.", LogTag(this));
    notifyMgr_.OnAudioRenderError(kAudioDeviceFailure);
}

void CAudioCore::OnRecordPermission(bool granted) {
    OutputDebugInfo("CAudioCore(%u): OnRecordPermission: %d", LogTag(this), granted ? 1 : 0);
    if (!granted) notifyMgr_.OnAudioCaptureError(kAudioRecordPermissionRefused);
}

void CAudioCore::OnAudioInterruption(bool interrupted) {
    interrupted_ = interrupted;
    notifyMgr_.OnInterruptStatus(interrupted);
}

void CAudioCore::OnCaptureStart() {
    CLockGuard g(externalLock_);
    if (external_) external_->OnCaptureStart();
    captureRunning_ = true;
}

void CAudioCore::OnCaptureStop() {
    CLockGuard g(externalLock_);
    if (external_) external_->OnCaptureStop();
    captureRunning_ = false;
}

void CAudioCore::OnRenderStart() {
    CLockGuard g(externalLock_);
    if (external_) external_->OnRenderStart();
    renderRunning_ = true;
}

void CAudioCore::OnRenderStop() {
    CLockGuard g(externalLock_);
    if (external_) external_->OnRenderStop();
    renderRunning_ = false;
}

// ---- audio saver ----

bool CAudioCore::StartAudioSaver(const char* path, AudioSaverMode mode, AudioSaverWfMode wfMode) {
    CLockGuard g(saverLock_);
    if (saver_) return true;
    auto saver = std::make_unique<AudioSaver>(path);
    if (!saver->Init(mode, wfMode, saverEncodeType_)) {
        OutputDebugInfo("CAudioCore(%u): StartAudioSaver: Init AudioSaver Failed.", LogTag(this));
        return false;
    }
    saver_ = std::move(saver);
    OutputDebugInfo("CAudioCore(%u): StartAudioSaver: AudioSaver start successful.", LogTag(this));
    return true;
}

bool CAudioCore::StopAudioSaver() {
    CLockGuard g(saverLock_);
    if (saver_) {
        saver_.reset();
        OutputDebugInfo("CAudioCore(%u): StopAudioSaver: AudioSaver stop successful.", LogTag(this));
    }
    return true;
}

void CAudioCore::PauseAudioSaver(bool pause) {
    CLockGuard g(saverLock_);
    if (saver_) saver_->PauseSaver(pause);
}

void CAudioCore::SetAudioSaverEncodeType(int type) {
    CLockGuard g(saverLock_);
    if (type == saverEncodeType_) return;
    saverEncodeType_ = type;
    OutputDebugInfo("CAudioCore(%u): SetAudioSaverEncodeType %d.", LogTag(this), type);
}

// ---- the core's own preview ----

void CAudioCore::GetPreviewData(const zqwebrtc::AudioFrame& frame) {
    CLockGuard g(previewLock_);
    if (preview_) preview_->GetCaptureAudioData(frame);
}

bool CAudioCore::StartAudioPreview() {
    {
        CLockGuard g(previewLock_);
        if (preview_) return true;
    }
    // Made outside the preview lock: its engine object takes the core's class
    // lock, which the core's teardown holds while it takes the preview lock.
    auto* p = new CAudioPreview;
    if (!p->Init() || !p->StartPreview()) {
        p->Destroy();
        return false;
    }
    {
        CLockGuard g(previewLock_);
        if (!preview_) {
            preview_ = p;
            return true;
        }
    }
    p->StopPreview();  // another start won the race
    p->Destroy();
    return true;
}

void CAudioCore::StopAudioPreview() {
    CAudioPreview* p = nullptr;
    {
        CLockGuard g(previewLock_);
        p = preview_;
        preview_ = nullptr;
    }
    // Torn down outside the lock: its engine object releases the core.
    if (!p) return;
    p->StopPreview();
    p->Destroy();
}

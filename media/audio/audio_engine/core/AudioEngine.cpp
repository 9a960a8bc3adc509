#include "media/audio/audio_engine/core/AudioEngine.h"

#include "media/audio/audio_engine/core/effects/AudioEffectModule.h"
#include "media/audio/audio_engine/core/KaraokeScore.h"
#include "media/audio/audio_engine/core/AudioPreview.h"

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audiocodec/AudioCodec.h"
#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiocodec/local/AudioLocalCodec.h"
#include "media/audio/tools/file_player/AudioFilePlayerMgr.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include "media/audio/audio_engine/base/EngineUtilities.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audiocodec/processor/AudioProcessor.h"
#include "media/audio/audio_engine/core/device_manager/AdaptMachineModule.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMonitor.h"

namespace {
CAudioCore* core() { return CAudioCore::Instance(); }
CAudioDeviceMgr* deviceMgr() { return core()->GetAudioDeviceMgr(); }
}  // namespace

IAudioEngine* CreateAudioEngine(const char*, int, const char* logPath, void (*logFunc)(const char*)) {
    if (logFunc) InstallEngineLogHook(logFunc);
    SetCodecLogFunction(logFunc);
    SetDspLogFunction(logFunc);
    SetEngineLogPath(logPath);
    OutputDebugInfo("AudioEngine: CreateAudioEngine: %u", GetExactTickCount());
    if (logPath) OutputDebugInfo("AudioEngine: Log Path %s.", logPath);
    return new CAudioEngine();
}

namespace ZQAudio {
AudioStreamFormat GetAudioFormat(int wireCodecId) { return FormatFromRawCodecId(wireCodecId); }
bool IsSupportCodec(int wireCodecId) { return AudioProcessor::IsSupportCodec(wireCodecId); }
int GetDataFrameLength(const AudioStreamFormat& format, const void* data, uint32_t& length) {
    int n = static_cast<int>(length);
    const int rc = AudioProcessor::GetDataFrameLength(format, static_cast<const uint8_t*>(data), n);
    length = rc == 0 && n > 0 ? static_cast<uint32_t>(n) : 0;
    return rc;
}
}  // namespace ZQAudio

void SetAudioKaraokeCompValue(int ms) {
    OutputDebugInfo("AudioEngine: SetAudioKaraokeCompValue: %d", ms);
    AudioFilePlayerMgr::SetDelayCompensate(ms);
}

void SetAudioAdaptationConfig(int* values, uint32_t count) {
    AdaptMachineModule::SetAudioAdaptationConfig(values, count);
}

int DecodeLogAECFile() {
    static const char* const kPairs[3][2] = {
        {"log_farend.enc", "log_farend.pcm"}, {"log_nearend.enc", "log_nearend.pcm"}, {"log_out.enc", "log_out.pcm"}};
    int written = 0;
    for (const auto& pair : kPairs) {
        std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(pair[0], "rb"), &std::fclose);
        if (!in) continue;
        std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(pair[1], "wb"), &std::fclose);
        if (!out) continue;
        // The evidence is SILK (local type 2), which this platform does not
        // decode: the output file stays empty rather than the call failing.
        AudioLocalCodec::IAudioDecoder* dec = AudioLocalCodec::CreateAudioDecoder(2);
        if (!dec || !dec->Init()) {
            OutputDebugInfo("AudioEngine: DecodeLogAECFile: no decoder for %s", pair[0]);
            if (dec) dec->Destroy();
            continue;
        }
        std::vector<uint8_t> record(8192);
        for (;;) {
            uint8_t len[2];
            if (std::fread(len, 1, 2, in.get()) != 2) break;
            const size_t n = static_cast<size_t>(len[0] | (len[1] << 8));
            if (n > record.size() || std::fread(record.data(), 1, n, in.get()) != n) break;
            std::string pcm;
            if (dec->Decode(record.data(), static_cast<int>(n), pcm) && !pcm.empty())
                std::fwrite(pcm.data(), 1, pcm.size(), out.get());
        }
        dec->Destroy();
        ++written;
    }
    return written;
}

CAudioEngine::CAudioEngine() { CAudioCore::AddRef(); }
CAudioEngine::~CAudioEngine() { CAudioCore::Release(); }

int CAudioEngine::EnableEngine() { return core()->EnableEngine(); }
int CAudioEngine::DisableEngine() { return core()->DisableEngine(); }
int CAudioEngine::SetAudioProfile(AudioEngineFeature_t f) { return core()->SetAudioProfile(f); }
AudioEngineFeature_t CAudioEngine::CurAudioProfile() { return core()->CurAudioProfile(); }
bool CAudioEngine::IsEngineEnabled() { return core()->IsEngineEnabled(); }
void CAudioEngine::AddAudioEngineNotify(IAudioEngineNotify* n) { core()->AddAudioEngineNotify(n); }
void CAudioEngine::RemoveAudioEngineNotify(IAudioEngineNotify* n) { core()->RemoveAudioEngineNotify(n); }
IAudioCapture* CAudioEngine::CreateAudioCapture() { return core()->CreateAudioCapture(); }
IAudioRender* CAudioEngine::CreateAudioRender() { return core()->CreateAudioRender(); }
bool CAudioEngine::SetSpeakerVolume(uint32_t v) { return core()->SetSpeakerVolume(v); }

// The routing and playback slots hand the request to the device manager and
// answer true: the manager applies it on its own thread once a device is up,
// so whether it took effect is not known here.
bool CAudioEngine::SetLoudspeakerStatus(bool on) {
    if (CAudioDeviceMgr* m = deviceMgr()) m->SetLoudSpeakerOn(on);
    return true;
}

bool CAudioEngine::GetLoudspeakerStatus() {
    CAudioDeviceMgr* m = deviceMgr();
    return m && m->GetLoudSpeakerOn();
}

bool CAudioEngine::SetVirtualSpeakerVolume(uint32_t p) { return core()->SetVirtualSpeakerVolume(p); }
bool CAudioEngine::SetVirtualMicVolume(uint32_t p) { return core()->SetVirtualMicVolume(p); }
void CAudioEngine::SetMicMute(bool m) { core()->SetMicMute(m); }
bool CAudioEngine::IsMicMute() { return core()->isMicMute(); }
void CAudioEngine::SetAudioSourceType(AudioSourceType t) { core()->SetAudioSourceType(t); }

void CAudioEngine::PushOuterAudioData(const char* pcm, int bytes, int sampleRate, int channels) {
    core()->PushOuterAudioData(pcm, bytes, sampleRate, channels, 0);
}

void CAudioEngine::EnableAutoGainControl(bool on) { core()->EnableAutoGainControl(on); }
void CAudioEngine::ResetPreProc() { core()->ResetPreProc(40); }
void CAudioEngine::SetVoiceDetectionMode(VoiceDetectionMode m) { core()->SetVoiceDetectionMode(m); }
void CAudioEngine::SetNewNsOn(bool on) { core()->SetNewNsOn(on); }
void CAudioEngine::SetPlayerMixerCompValue(int ms) { core()->SetPlayerMixerCompValue(ms); }

bool CAudioEngine::SetPlaybackModeOn(bool on) {
    if (CAudioDeviceMgr* m = deviceMgr()) m->SetPlayBackModeOn(on);
    return true;
}

bool CAudioEngine::SetPlayBackVolume(uint32_t v) {
    if (CAudioDeviceMgr* m = deviceMgr()) m->SetPlayBackVolume(v);
    return true;
}

bool CAudioEngine::SetBuildInMicLocation(int location) {
    if (CAudioDeviceMgr* m = deviceMgr()) m->SetBuildInMicLocation(location);
    return true;
}

bool CAudioEngine::RecoverAudioMode() { return core()->RecoverAudioMode(); }

void CAudioEngine::EnablePhoneAdaptation(bool on) {
    if (CAudioDeviceMgr* m = deviceMgr()) m->EnablephoneAdaptation(on);
}

void CAudioEngine::EnableRenderVolumeVisual(bool on) { core()->EnableRenderVolumeVisual(on); }
void CAudioEngine::EnableCaptureVolumeVisual(bool on) { core()->EnableCaptureVolumeVisual(on); }
void CAudioEngine::EnableDenoise(bool on) { core()->EnableDenoise(on); }

bool CAudioEngine::CheckPhoneCallState() {
    CAudioDeviceMgr* m = deviceMgr();
    return m && m->CheckPhoneCallState();
}

bool CAudioEngine::GetHeadSetMode() { return core()->GetHeadSetMode() != 0; }
void CAudioEngine::NotifyAppCommonEvent(AppCommonEvent e) { core()->NotifyAppCommonEvent(e); }

void CAudioEngine::GetAudioCaptureAndEncodeStatvoStatInfo(char*& text, int& length) {
    CAudioDeviceMgr* m = deviceMgr();
    if (m && m->GetDeviceMonitor()) m->GetDeviceMonitor()->GetAudioCaptureAndEncodeStatvoStatInfo(text, length);
}

void CAudioEngine::GetAudioRenderStatvoStatInfo(char*& text, int& length) {
    CAudioDeviceMgr* m = deviceMgr();
    if (m && m->GetDeviceMonitor()) m->GetDeviceMonitor()->GetAudioRenderStatvoStatInfo(text, length);
}

void CAudioEngine::GetAudioStreamDecodeStatvoStatInfo(uint32_t streamId, char*& text, int& length) {
    CAudioDeviceMgr* m = deviceMgr();
    if (m && m->GetDeviceMonitor()) m->GetDeviceMonitor()->GetAudioStreamDecodeStatvoStatInfo(streamId, text, length);
}

bool CAudioEngine::EnableKaraokeScoreEx(bool on) {
    const bool previous = UseNewKaraokeScore();
    SetUseNewKaraokeScore(on);
    return previous;
}

void CAudioEngine::EnableKaraokeScore(bool on) { core()->EnableKaraokeScore(on); }
bool CAudioEngine::SetScoreTimeRange(const ScoreTimeRange* range, int count, signed char* data) {
    return core()->WithKaraokeScore([&](KaraokeScoreWrapper& w) { w.SetScoreTimeRange(range, count, data); });
}
void CAudioEngine::SetLineInfo(ScoreLineInfo* info, int count) {
    core()->WithKaraokeScore([&](KaraokeScoreWrapper& w) { w.SetLineInfo(info, count); });
}
bool CAudioEngine::StartKaraokeScore(IKaraokeScoreNotify* notify) {
    return core()->WithKaraokeScore([&](KaraokeScoreWrapper& w) { w.Start(notify); });
}
bool CAudioEngine::PauseKaraokeScore(bool pause) {
    return core()->WithKaraokeScore([&](KaraokeScoreWrapper& w) { w.SetPause(pause); });
}
bool CAudioEngine::StopKaraokeScore() {
    return core()->WithKaraokeScore([](KaraokeScoreWrapper& w) { w.Stop(); });
}
void CAudioEngine::ResetKaraokeScore(uint32_t ms) {
    core()->WithKaraokeScore([&](KaraokeScoreWrapper& w) { w.ResetKaraokeScore(ms); });
}
void CAudioEngine::SetKaraokeTone(int tone) {
    core()->WithKaraokeScore([&](KaraokeScoreWrapper& w) { w.SetKaraokeTone(tone); });
}
void CAudioEngine::SetDisplayTolerate(float below, float above) {
    core()->WithKaraokeScore([&](KaraokeScoreWrapper& w) { w.SetDisplayTolerate(below, above); });
}

void CAudioEngine::EnableReleaseWhenCloseMic(bool on) { core()->EnableReleaseWhenCloseMic(on); }
void CAudioEngine::EnableStereoPlayWhenHeadsetIn(bool on) { core()->EnableStereoPlayWhenHeadsetIn(on); }
bool CAudioEngine::IsDenoiseEnabled() { return core()->IsDenoiseEnabled(); }
void CAudioEngine::SetExternalAudioProcessor(IExternalAudioProcessor* p) { core()->SetExternalAudioProcessor(p); }
void CAudioEngine::SetExternalCaptureParameter(uint32_t r, uint32_t c) { core()->SetExternalCaptureParameter(r, c); }
void CAudioEngine::SetExternalRenderParameter(uint32_t r, uint32_t c) { core()->SetExternalRenderParameter(r, c); }
bool CAudioEngine::SetExternalProcessor(IExternProcessor* p) {
    core()->GetExternProcessor()->SetExternProcessor(p);
    return true;
}
void CAudioEngine::SetExternalCaptureProcessorParameter(uint32_t r, uint32_t c, AUDIO_EXTERNAL_PROCESS_MODE m,
                                                        uint32_t spc) {
    core()->GetExternProcessor()->SetExternCaptureParameter(r, c, m, spc);
}
void CAudioEngine::SetExternalRenderProcessorParameter(uint32_t r, uint32_t c, AUDIO_EXTERNAL_PROCESS_MODE m,
                                                       uint32_t spc) {
    core()->GetExternProcessor()->SetExternRenderParameter(r, c, m, spc);
}
void CAudioEngine::OnKaraokePause(bool p) { core()->OnKaraokePause(p); }
void CAudioEngine::EnableCapturePcmDataCallBack(bool on, int r, int c) {
    core()->EnableCapturePcmDataCallBack(on, r, c);
}
void CAudioEngine::EnableRenderPcmDataCallBack(bool on, int r, int c) { core()->EnableRenderPcmDataCallBack(on, r, c); }
void CAudioEngine::EnableCaptureVolumeCallBack(bool on) { core()->EnableCaptureVolumeCallBack(on); }
void CAudioEngine::EnableRenderSpectrum(bool on) { core()->EnableRenderSpectrum(on); }
void CAudioEngine::SetRenderSpectrumUpdateIntervalMS(uint32_t ms) { core()->SetRenderSpectrumUpdateIntervalMS(ms); }
void CAudioEngine::SetRenderSpectrumLen(uint32_t count) { core()->SetRenderSpectrumLen(count); }
void CAudioEngine::EnableSoundPositionIndication(bool on) { core()->EnableSoundPositionIndication(on); }
void CAudioEngine::EnableAudioProcessingModule(bool on) { core()->EnableAudioProcessingModule(on); }
void CAudioEngine::EnableDebugLoopDelay(bool on) { core()->EnableDebugLoopDelay(on); }

void CAudioEngine::SetAudioSaverEncodeType(AudioLocalCodecType type) { core()->SetAudioSaverEncodeType(type); }
bool CAudioEngine::StartAudioSaver(const char* path, AudioSaverMode mode, AudioSaverWfMode wfMode) {
    return core()->StartAudioSaver(path, mode, wfMode);
}
bool CAudioEngine::StopAudioSaver() { return core()->StopAudioSaver(); }
void CAudioEngine::StartLogger(const char* path) { core()->StartLogger(path); }
void CAudioEngine::EventLog(const char* text) { core()->EventLog(text); }
void CAudioEngine::StopLogger() { core()->StopLogger(); }
IAudioWizard* CAudioEngine::CreateAudioWizard() { return new CAudioWizard; }
IAudioPreview* CAudioEngine::CreateAudioPreview() { return new CAudioPreview; }
void CAudioEngine::StartAudioPreview() { core()->StartAudioPreview(); }
void CAudioEngine::StopAudioPreview() { core()->StopAudioPreview(); }

// Voice effects: every setting goes to the core's effect module, which the
// capture path runs on each frame.
namespace {
AudioEffectModule* effects() { return core()->GetEffectModule(); }

// The public record carries the classic reverb's seven floats in its 28
// bytes of fields; they are handed on as they are.
ReverbParam ToReverbParam(const ZQReverbParam& p) {
    static_assert(sizeof(ReverbParam) == 28, "seven floats");
    static_assert(offsetof(ZQReverbParam, d) + sizeof p.d == sizeof(ReverbParam), "28 bytes of fields");
    ReverbParam r;
    std::memcpy(static_cast<void*>(&r), &p, sizeof r);
    return r;
}
}  // namespace

void CAudioEngine::SetReverbParam(ZQReverbParam p) { effects()->SetReverbParam(ToReverbParam(p)); }

void CAudioEngine::SetVeoMode(ZQVoiceEffectOption o) { effects()->SetVeoMode(static_cast<VoiceEffectOption>(o)); }
void CAudioEngine::SetVoiceBeauify(ZQVoiceBeautifyOption o, float pitch, float reverb) {
    effects()->SetVoiceBeauify(static_cast<VoiceBeautifyOption>(o), pitch, reverb);
}
void CAudioEngine::SetVoiceBeauifyEnable(bool on) { effects()->SetVoiceBeauifyEnable(on); }
void CAudioEngine::EnableReverb(bool on) { effects()->EnableReverb(on); }
void CAudioEngine::SetReverbPreset(int preset) { effects()->SetReverbPreset(preset); }
void CAudioEngine::EnableReverbEx(bool on) { effects()->EnableReverbEx(on); }
void CAudioEngine::SetReverbParamEx(ZQReverbExParam p) { effects()->SetReverbParamEx(ToReverbExParam(p)); }
void CAudioEngine::SetCompressorParam(ZQCprParam p) { effects()->SetCompressorParam(ToCprParam(p)); }
void CAudioEngine::SetDspExReverbParam(ZQNreverbFv3Parameter p) {
    effects()->SetDspExReverbFv3Param(ToNreverbFv3Parameter(p));
}
void CAudioEngine::EnableEqualizer(bool on) { effects()->SetEqualizerEnable(on); }
void CAudioEngine::EnableCompressor(bool on) { effects()->SetCompressorEnable(on); }
void CAudioEngine::SetEqGains(float* gains, bool preamp) { effects()->SetEqGains(gains, preamp); }
void CAudioEngine::SetLimiterEnable(bool on) { effects()->EnableLimiter(on); }
void CAudioEngine::SetLimiterParameter(LimiterParam p) {
    effects()->SetLimiterParameter(AudioEffectModule::ToLimiterParameter(p));
}
void CAudioEngine::SetDspExEnable(bool on) { effects()->EnableDspEx(on); }
void CAudioEngine::SetDspExReverbEnable(bool on) { effects()->SetDspExReverbEnable(on); }
void CAudioEngine::SetDspExLimiterEnable(bool on) { effects()->SetDspExLimiterEnable(on); }
void CAudioEngine::SetDspExLimiterParameter(LimiterParam p) { effects()->SetDspExLimiterParameter(p); }
void CAudioEngine::SetDspExEqEnable(bool on) { effects()->SetDspExEqEnable(on); }
void CAudioEngine::SetDspExEqGains(float* gains) { effects()->SetDspExEqGains(gains); }

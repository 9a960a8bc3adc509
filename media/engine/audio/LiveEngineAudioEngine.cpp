#include "media/engine/audio/LiveEngineAudioEngine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/engine/audio/LiveEngineAudioFilePlayerFactory.h"
#include "media/engine/base/LiveEngineLogger.h"
#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/transport/common/utils/AVframe.h"

namespace {

constexpr const char* kTag = "ysdk$$";
constexpr uint32_t kOpusCommon = 52;

std::atomic<uint32_t> g_pullCount{0};
std::atomic<uint32_t> g_captureDataCount{0};

void ZQAudioLogCallback(const char* text) {
    if (!text) return;
    ILiveEngineLogger::instance()->putLog(LOG_RELEASE, LOG_MODULE_AUDIO, "yaudio", text, false);
}

// No SILK codec exists on this platform: a configuration that names one is
// encoded as Opus at the same sample rate, mono (the Opus bit stream plays
// at any rate on the receiving side).
void replaceUnavailableCodec(YAudioCodecConfig& codec) {
    if (codec.codecId != 2 && codec.codecId != 22) return;
    const uint32_t rate = codec.codecId == 2 ? 16000 : 24000;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "codec %u is not available here, Opus at %u Hz instead", codec.codecId,
            rate);
    codec.codecId = kOpusCommon;
    codec.sampleRate = rate;
    codec.channels = 1;
    if (codec.bitRate == 0 || codec.bitRate > 64000) codec.bitRate = 32000;
}

struct ModeRow {
    uint32_t codecId, second, third, fourth, engineMode;
};
constexpr ModeRow kPublishModes[] = {
    {2, 1, 1, 1, 0}, {2, 2, 1, 1, 0}, {2, 5, 1, 0, 0},  {2, 5, 1, 0, 1},  {2, 5, 0, 0, 1},
    {1, 0, 0, 0, 3}, {1, 0, 0, 0, 3}, {38, 0, 1, 1, 4}, {38, 0, 1, 0, 4}, {35, 0, 0, 0, 3},
};

struct ProfileRow {
    uint32_t engineMode, sceneId, vad;
};
ProfileRow profileRow(int32_t channelProfile) {
    switch (static_cast<uint32_t>(channelProfile)) {
        case 0:
            return {3, 0, 1};
        case 1:
            return {0, 1, 1};
        case 2:
            return {3, 0, 1};
        case 3:
            return {0, 3, 1};
        case 4:
            return {0, 4, 0};
        default:
            return {3, 0, 1};
    }
}

}  // namespace

bool ZQRuntimeStatics::updateVolume(uint32_t volume, int32_t moreThanThd, int32_t lessThanThd, uint32_t tick) {
    const uint32_t previous = lastVolume;
    lastVolume = volume;
    lastVolumeTick = tick;
    const uint32_t less = static_cast<uint32_t>(lessThanThd);
    const uint32_t more = static_cast<uint32_t>(moreThanThd);
    if (volume < less && previous >= less && lessThanThd > 0 && bLoud) {
        bLoud = false;
        return true;
    }
    if (volume >= more && previous < more && moreThanThd > 0 && !bLoud) {
        bLoud = true;
        return true;
    }
    return false;
}

void LiveEngineAudioEngine::install() {
    ILiveEngineAudioEngine::setFactory([]() -> ILiveEngineAudioEngine* { return new LiveEngineAudioEngine; });
}

const char* LiveEngineAudioEngine::getAudioEngineVersion() { return GetSdkVersion(); }

// Defined with the wrapper, which links the audio engine whose version it is.
const char* ILiveEngineAudioEngine::getAudioEngineVersion() { return GetSdkVersion(); }

AudioStreamFormat ILiveEngineAudioEngine::getAudioFormat(int codecId) { return ZQAudio::GetAudioFormat(codecId); }

LiveEngineAudioEngine::LiveEngineAudioEngine() {
    m_pExternalProcessor = ILiveEngineAudioExternalProcessor::createAudioExternalProcessor();
    m_pEngine = CreateAudioEngine(nullptr, 0, nullptr, &ZQAudioLogCallback);
    m_pEngine->AddAudioEngineNotify(this);
    m_pEngine->SetLoudspeakerStatus(true);
    m_pChannel = IAudioChannel::Create();
    m_pChannel->EnablePackerVad(false);
    m_pCaptureProxy = ILiveEngineAudioCapture::createAudioCapture();
}

LiveEngineAudioEngine::~LiveEngineAudioEngine() {
    if (m_pMicCapture) {
        m_pMicCapture->Stop();
        m_pMicCapture->Destroy();
        m_pMicCapture = nullptr;
    }
    delete m_pCaptureProxy;
    m_pCaptureProxy = nullptr;
    // No hook of the engine may reach the bridge once it is gone.
    m_pEngine->SetExternalProcessor(nullptr);
    m_pEngine->SetExternalAudioProcessor(nullptr);
    m_pChannel->Destroy();
    m_pChannel = nullptr;
    m_pEngine->RemoveAudioEngineNotify(this);
    m_pEngine->Destroy();
    m_pEngine = nullptr;
    m_pAttachedCapture = nullptr;
    delete m_pExternalProcessor;
    m_pExternalProcessor = nullptr;
    delete[] m_pSpectrumBuffer;
    MutexStackLock lock(m_staticsMutex);
    for (auto& [uid, record] : m_playStatics) delete record;
    m_playStatics.clear();
}

// ---- the media engine's callback ----

LiveEngineAudioEngine::CallBackScope::CallBackScope(LiveEngineAudioEngine& wrapper) : m_wrapper(wrapper) {
    std::lock_guard<std::mutex> lock(m_wrapper.m_callBackMutex);
    m_callBack = m_wrapper.m_pCallBack;
    if (m_callBack) ++m_wrapper.m_runningCallBacks;
}

LiveEngineAudioEngine::CallBackScope::~CallBackScope() {
    if (!m_callBack) return;
    std::lock_guard<std::mutex> lock(m_wrapper.m_callBackMutex);
    if (--m_wrapper.m_runningCallBacks == 0) m_wrapper.m_callBacksDone.notify_all();
}

void LiveEngineAudioEngine::setAudioEngineCallBack(ILiveEngineAudioEngineCallBack* callback) {
    std::lock_guard<std::mutex> lock(m_callBackMutex);
    m_pCallBack = callback;
}

void LiveEngineAudioEngine::waitForCallBacks() {
    std::unique_lock<std::mutex> lock(m_callBackMutex);
    m_callBacksDone.wait(lock, [this] { return m_runningCallBacks == 0; });
}

// ---- engine and capture ----

bool LiveEngineAudioEngine::startAudioEngine() {
    m_pEngine->SetAudioProfile(kAudioEngineFeatureCommon);
    m_pEngine->EnableEngine();
    return m_pEngine->IsEngineEnabled();
}

bool LiveEngineAudioEngine::stopAudioEngine() {
    m_pEngine->DisableEngine();
    clearAudioPlayerVol();
    return !m_pEngine->IsEngineEnabled();
}

void LiveEngineAudioEngine::attachCapture(void* capture, void (*release)(void*)) {
    if (m_bCapturing) {
        if (release) release(capture);
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "capturing, please stop first");
        return;
    }
    void* previous = m_pAttachedCapture.exchange(capture);
    if (release && previous) release(previous);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "attach capture=%p", capture);
}

void LiveEngineAudioEngine::pushCaptureSample(void* /*capture*/, uint8_t* data, uint32_t length, uint32_t timestamp) {
    m_pChannel->PushPcmData(0, reinterpret_cast<const char*>(data), length, m_externalSampleRate, m_externalChannels,
                            timestamp);
}

int32_t LiveEngineAudioEngine::startCapture(YAudioCodecConfig codec, YAudioPreProcConfig /*preproc*/,
                                            uint32_t audioEngineMode) {
    if (!m_pAttachedCapture) {
        // Nothing started; the media engine sees it from isCapturing.
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "startCapture, need attach a capture");
        return 0;
    }
    if (m_bCapturing) return 0;
    replaceUnavailableCodec(codec);
    m_bCapturing = true;
    m_codecId = codec.codecId;
    m_bitRate = codec.bitRate;
    m_pEngine->SetAudioProfile(static_cast<AudioEngineFeature_t>(audioEngineMode));
    const bool started = m_pChannel->StartPacker(this, static_cast<int>(codec.codecId), static_cast<int>(codec.bitRate),
                                                 static_cast<int>(codec.sampleRate), static_cast<int>(codec.channels),
                                                 static_cast<int>(codec.aacProfile));
    m_codecConfig = codec;
    if (!started) {
        // Nothing may look captured after a failed start: the channel drops
        // the half-made packer and the next start tries again.
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "startCapture, packer did not start for codec %u",
                static_cast<uint32_t>(codec.codecId));
        m_pChannel->StopPacker();
        m_bCapturing = false;
        m_codecId = 0;
        return kErrorPackerFailed;
    }
    m_bPackerStarted = true;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startCapture: codecId=%d, bitrate=%d, fs=%d, ch=%d",
            static_cast<int>(codec.codecId), static_cast<int>(codec.bitRate), static_cast<int>(codec.sampleRate),
            static_cast<int>(codec.channels));
    void* capture = m_pAttachedCapture;
    if (m_pCaptureProxy->isDefaultMic(capture)) {
        m_pChannel->OpenCapture();
        if (m_pCaptureProxy->isNeedMicData(capture)) {
            PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "need microphone capture data");
            m_pMicCapture = m_pEngine->CreateAudioCapture();
            const uint32_t rate = m_pCaptureProxy->getSampleRate(capture);
            const uint32_t channels = m_pCaptureProxy->getChannels(capture);
            const uint32_t bits = m_pCaptureProxy->getBitDepth(capture);
            m_pMicCapture->Open(rate, channels, rate * channels * bits);
            m_pMicCapture->Start(this);
        }
    } else if (m_pCaptureProxy->isExternalSource(capture)) {
        // An outside source pushes its samples through pushCaptureSample in
        // the format read here.
        m_externalSampleRate = m_pCaptureProxy->getSampleRate(capture);
        m_externalChannels = m_pCaptureProxy->getChannels(capture);
        m_pCaptureProxy->startCapture(this, capture);
    }
    m_pEngine->EnableCaptureVolumeVisual(true);
    return 0;
}

int32_t LiveEngineAudioEngine::stopCapture() {
    if (!m_pAttachedCapture) {
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "stopCapture no attached capture");
        return 0;
    }
    if (!m_bCapturing) return 0;
    m_bCapturing = false;
    m_bPackerStarted = false;
    m_codecId = 0;
    m_pChannel->StopPacker();
    m_publishStatics.frameCount = 0;
    m_publishStatics.byteCount = 0;
    void* capture = m_pAttachedCapture;
    if (m_pCaptureProxy->isDefaultMic(capture)) {
        if (m_pMicCapture) {
            m_pMicCapture->Stop();
            m_pMicCapture->Destroy();
            m_pMicCapture = nullptr;
        }
    } else if (m_pCaptureProxy->isExternalSource(capture)) {
        m_pCaptureProxy->stopCapture(capture);
    }
    return 0;
}

void LiveEngineAudioEngine::startPacker() {
    if (!m_bCapturing || m_bPackerStarted) return;
    m_pChannel->StartPacker(this, static_cast<int>(m_codecConfig.codecId), static_cast<int>(m_codecConfig.bitRate),
                            static_cast<int>(m_codecConfig.sampleRate), static_cast<int>(m_codecConfig.channels), 2);
    m_bPackerStarted = true;
    if (m_pCaptureProxy->isDefaultMic(m_pAttachedCapture)) m_pChannel->OpenCapture();
}

void LiveEngineAudioEngine::stopPacker() {
    if (!m_bCapturing || !m_bPackerStarted) return;
    m_pChannel->StopPacker();
    m_bPackerStarted = false;
}

bool LiveEngineAudioEngine::setMicVolume(uint32_t volume) { return m_pEngine->SetVirtualMicVolume(volume); }

bool LiveEngineAudioEngine::enableVad(bool enable) {
    m_pChannel->EnablePackerVad(enable);
    return true;
}

void LiveEngineAudioEngine::PushPcmData(uint32_t uid, const char* data, uint32_t length, uint32_t sampleRate,
                                        uint32_t channels) {
    m_pChannel->PushPcmData(uid, data, length, sampleRate, channels,
                            static_cast<uint32_t>(LiveEngineUtils::getTickCount()));
}

// ---- profiles ----

int32_t LiveEngineAudioEngine::convertPublishAudioModeToConfigInfo(int32_t mode, uint32_t& codecId, uint32_t& second,
                                                                   uint32_t& third, uint32_t& fourth,
                                                                   uint32_t& audioEngineMode) {
    codecId = 4294966296u;
    second = third = fourth = audioEngineMode = 0;
    if (mode >= 0 && mode <= 9) {
        const ModeRow& r = kPublishModes[mode];
        codecId = r.codecId;
        second = r.second;
        third = r.third;
        fourth = r.fourth;
        audioEngineMode = r.engineMode;
    }
    m_audioEngineMode = audioEngineMode;
    return 0;
}

uint32_t LiveEngineAudioEngine::convertAudioProfileToAudioMode(int32_t profile, uint32_t& mode) {
    mode = profileRow(profile).engineMode;
    return mode;
}

int32_t LiveEngineAudioEngine::getAudioPreproProfileDefaultConf(int32_t profile, YAudioPreProcConfig& preproc) {
    const ProfileRow r = profileRow(profile);
    preproc.sceneId = r.sceneId;
    preproc.aec = 0;
    preproc.agc = 1;
    preproc.vad = r.vad;
    return 0;
}

void LiveEngineAudioEngine::convertAudioProfileToEncodeConfig(int32_t channelProfile, int32_t audioProfile,
                                                              YAudioCodecConfig& codec) {
    int32_t real = audioProfile;
    switch (static_cast<uint32_t>(channelProfile)) {
        case 0:
            real = audioProfile != 0 ? audioProfile : 3;
            break;
        case 1:
        case 3:
        case 4:
            real = audioProfile != 0 ? audioProfile : 1;
            break;
        default:
            break;
    }
    YAudioCodecConfig remote;
    INimboServiceManager* nimbo = INimboServiceManager::instance();
    if (nimbo && nimbo->getAudioEncodeConfigByType(real, remote)) {
        codec = remote;
    } else {
        switch (static_cast<uint32_t>(real)) {
            case 0:
            case 1:
                codec.codecId = 2;
                break;
            case 2:
                codec.codecId = 1;
                break;
            case 3:
                codec.codecId = 42;
                break;
            case 4:
                codec.codecId = 35;
                break;
            case 5:
                codec.codecId = 37;
                break;
            default:
                codec.codecId = 1;
                break;
        }
    }
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag,
            "convertAudioProfileToEncodeConfig: real=%d, codecId=%d, bitrate=%d, fs=%d, ch=%d", real,
            static_cast<int>(codec.codecId), static_cast<int>(codec.bitRate), static_cast<int>(codec.sampleRate),
            static_cast<int>(codec.channels));
}

void LiveEngineAudioEngine::convertAudioProfileToPreproConfig(int32_t channelProfile, YAudioPreProcConfig& preproc) {
    INimboServiceManager* nimbo = INimboServiceManager::instance();
    if (nimbo && nimbo->getAudioPreproConfigByType(channelProfile, preproc)) return;
    getAudioPreproProfileDefaultConf(channelProfile, preproc);
}

int32_t LiveEngineAudioEngine::convertAudioProfileToConf(int32_t channelProfile, int32_t audioProfile,
                                                         int32_t commutMode, int32_t /*scenarioMode*/,
                                                         YAudioCodecConfig& codec, YAudioPreProcConfig& preproc,
                                                         uint32_t& audioEngineMode) {
    convertAudioProfileToAudioMode(channelProfile, audioEngineMode);
    convertAudioProfileToEncodeConfig(channelProfile, audioProfile, codec);
    convertAudioProfileToPreproConfig(channelProfile, preproc);
    m_audioEngineMode = audioEngineMode;
    PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag,
            "convertAudioProfileToConf roomConfig=%d, audioConfig=%d, commutMode=%d, codecId=%d, audioEngineMode=%d",
            channelProfile, audioProfile, commutMode, static_cast<int>(codec.codecId),
            static_cast<int>(audioEngineMode));
    return 0;
}

bool LiveEngineAudioEngine::notifyAudioChatting(bool chatting) {
    if (m_audioEngineMode != 0) {
        if (chatting) {
            m_pEngine->SetAudioProfile(kAudioEngineFeatureVOIP);
            m_bAudioModeChanged = true;
        } else {
            m_pEngine->SetAudioProfile(static_cast<AudioEngineFeature_t>(m_audioEngineMode));
            m_bAudioModeChanged = false;
        }
    }
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "notifyAudioChatting: isChatting %d, mode %d", chatting ? 1 : 0,
            static_cast<int>(m_audioEngineMode));
    return true;
}

bool LiveEngineAudioEngine::resetAudioEngineMode() {
    if (m_bAudioModeChanged) m_pEngine->SetAudioProfile(static_cast<AudioEngineFeature_t>(m_audioEngineMode));
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "resetAudioEngineMode: mode changed %d", m_bAudioModeChanged ? 1 : 0);
    return true;
}

// ---- forwards ----

void LiveEngineAudioEngine::setAudioSourceType(int32_t type) {
    m_pEngine->SetAudioSourceType(static_cast<AudioSourceType>(type == 2 ? 2 : (type == 1 ? 1 : 0)));
}
void LiveEngineAudioEngine::enableInEarMonitor(bool enable) { m_pEngine->SetPlaybackModeOn(enable); }
bool LiveEngineAudioEngine::setSpeakerVolume(uint32_t volume) { return m_pEngine->SetVirtualSpeakerVolume(volume); }
void LiveEngineAudioEngine::enableLoudSpeaker(bool enable) { m_pEngine->SetLoudspeakerStatus(enable); }
bool LiveEngineAudioEngine::getLoudSpeakerEnabled() { return m_pEngine->GetLoudspeakerStatus(); }
bool LiveEngineAudioEngine::startAudioSaver(std::string& path, int32_t saverMode, int32_t fileMode) {
    return m_pEngine->StartAudioSaver(path.c_str(), static_cast<AudioSaverMode>(saverMode),
                                      static_cast<AudioSaverWfMode>(fileMode));
}
bool LiveEngineAudioEngine::stopAudioSaver() { return m_pEngine->StopAudioSaver(); }
void LiveEngineAudioEngine::enableCapturePcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) {
    m_pEngine->EnableCapturePcmDataCallBack(enable, sampleRate, channels);
}
void LiveEngineAudioEngine::enableRenderPcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) {
    m_pEngine->EnableRenderPcmDataCallBack(enable, sampleRate, channels);
}
void LiveEngineAudioEngine::enableCaptureVolumeCallBack(bool enable) { m_pEngine->EnableCaptureVolumeCallBack(enable); }
void LiveEngineAudioEngine::enableVoicePosition(bool enable) {
    m_pEngine->EnableSoundPositionIndication(enable);
    m_bVoicePosition = enable;
}
void LiveEngineAudioEngine::enableDebugLoopDelay(bool enable) { m_pEngine->EnableDebugLoopDelay(enable); }
void LiveEngineAudioEngine::setPlayerMixerCompValue(int32_t ms) { m_pEngine->SetPlayerMixerCompValue(ms); }
void LiveEngineAudioEngine::EnableRenderSpectrum(bool enable) { m_pEngine->EnableRenderSpectrum(enable); }
void LiveEngineAudioEngine::SetRenderSpectrumUpdateIntervalMS(uint32_t intervalMs) {
    m_pEngine->SetRenderSpectrumUpdateIntervalMS(intervalMs);
}
void LiveEngineAudioEngine::SetRenderSpectrumLen(uint32_t count) { m_pEngine->SetRenderSpectrumLen(count); }
bool LiveEngineAudioEngine::getAudioCaptureAndEncodeStatvoStatInfo(char*& text, int32_t& length) {
    int n = 0;
    m_pEngine->GetAudioCaptureAndEncodeStatvoStatInfo(text, n);
    length = n;
    return true;
}
bool LiveEngineAudioEngine::getAudioRenderStatvoStatInfo(char*& text, int32_t& length) {
    int n = 0;
    m_pEngine->GetAudioRenderStatvoStatInfo(text, n);
    length = n;
    return true;
}
bool LiveEngineAudioEngine::getAudioStreamDecodeStatvoStatInfo(uint32_t uid, char*& text, int32_t& length) {
    int n = 0;
    m_pEngine->GetAudioStreamDecodeStatvoStatInfo(uid, text, n);
    length = n;
    return true;
}

ILiveEngineAudioFilePlayer* LiveEngineAudioEngine::createAudioFilePlayer(
    void* context, ILiveEngineAudioFilePlayer::StateCallback state, ILiveEngineAudioFilePlayer::VolumeCallback volume) {
    return makeLiveEngineAudioFilePlayer(context, state, volume);
}

// ---- playing ----

uint32_t LiveEngineAudioEngine::getAudioPlayerVol(uint32_t uid) {
    MutexStackLock lock(m_playerVolMutex);
    const auto it = m_playerVolumes.find(uid);
    return it == m_playerVolumes.end() ? 100 : it->second;
}

void LiveEngineAudioEngine::addAudioPlayerVol(uint32_t uid, uint32_t volume) {
    MutexStackLock lock(m_playerVolMutex);
    m_playerVolumes[uid] = volume;
}

void LiveEngineAudioEngine::clearAudioPlayerVol() {
    m_pcmDataVolume = 0;
    MutexStackLock lock(m_playerVolMutex);
    m_playerVolumes.clear();
}

int32_t LiveEngineAudioEngine::startPlayAudio(const YStreamInfo& stream) {
    const uint32_t uid = stream.uid;
    m_pChannel->StartPlay(this, uid, 44100, 2);
    m_pEngine->EnableRenderVolumeVisual(true);
    const uint32_t volume = getAudioPlayerVol(uid);
    m_pChannel->SetPlayVolume(uid, volume);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startPlayAudio: uid=%u, vol=%u", uid, volume);
    return 0;
}

int32_t LiveEngineAudioEngine::stopPlayAudio(const YStreamInfo& stream) {
    m_pChannel->StopPlay(stream.uid);
    return 0;
}

bool LiveEngineAudioEngine::setPlayVolume(const char* /*uidText*/, uint32_t uid, uint32_t volume) {
    addAudioPlayerVol(uid, volume);
    const bool result = m_pChannel->SetPlayVolume(uid, volume);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setPlayVolume: uid=%u, vol=%u", uid, volume);
    return result;
}

bool LiveEngineAudioEngine::setRemoteUidVoicePosition(const char* /*uidText*/, uint32_t uid, int32_t azimuth,
                                                      int32_t gain) {
    if (!m_bVoicePosition) return false;
    const bool r1 = m_pChannel->SetRemoteVoicePosition(uid, azimuth, 0);
    const bool r2 = m_pChannel->SetPlayVolume(uid, static_cast<uint32_t>(gain));
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setRemoteVoicePosition: uid=%u, azimuth=%u, gain=%u, result: %d", uid,
            static_cast<uint32_t>(azimuth), static_cast<uint32_t>(gain), (r1 && r2) ? 1 : 0);
    return r1 && r2;
}

void LiveEngineAudioEngine::startPlayRuntimeStatics(const YStreamInfo& stream) {
    MutexStackLock lock(m_staticsMutex);
    auto it = m_playStatics.find(stream.uid);
    if (it != m_playStatics.end()) {
        it->second->frameCount = 0;
        it->second->byteCount = 0;
        return;
    }
    auto* record = new ZQRuntimeStatics;
    record->stream = stream;
    m_playStatics[stream.uid] = record;
}

void LiveEngineAudioEngine::stopPlayRuntimeStatics(const YStreamInfo& stream) {
    MutexStackLock lock(m_staticsMutex);
    auto it = m_playStatics.find(stream.uid);
    if (it == m_playStatics.end()) return;
    delete it->second;
    m_playStatics.erase(it);
}

void LiveEngineAudioEngine::updateActualSpeakers(const YStreamInfo& stream, const std::vector<uint32_t>& speakers) {
    MutexStackLock lock(m_staticsMutex);
    auto it = m_playStatics.find(stream.uid);
    if (it != m_playStatics.end()) it->second->actualSpeakers = speakers;
}

void LiveEngineAudioEngine::setPlayVolumeInterval(int32_t interval, int32_t moreThanThd, int32_t lessThanThd) {
    m_playVolumeInterval = interval;
    m_playMoreThanThd = moreThanThd;
    m_playLessThanThd = lessThanThd;
}

void LiveEngineAudioEngine::setCaptureVolumeInterval(int32_t interval, int32_t moreThanThd, int32_t lessThanThd) {
    m_captureVolumeInterval = interval;
    m_captureMoreThanThd = moreThanThd;
    m_captureLessThanThd = lessThanThd;
    if (interval > 0) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "EnableCaptureVolumeCallBack(true);");
        m_pEngine->EnableCaptureVolumeCallBack(true);
    } else {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "EnableCaptureVolumeCallBack(false);");
        m_pEngine->EnableCaptureVolumeCallBack(false);
    }
}

bool LiveEngineAudioEngine::getPlayRuntimeInfo(std::vector<ZQNotificationPlayRunTimeInfo>& out, uint32_t intervalMs) {
    if (intervalMs == 0) return !out.empty();
    MutexStackLock lock(m_staticsMutex);
    for (auto& [uid, record] : m_playStatics) {
        const uint32_t frames = record->frameCount;
        if (frames == 0) continue;
        const uint32_t bytes = record->byteCount;
        ZQNotificationPlayRunTimeInfo info;
        info.stream = record->stream;
        info.info.fps = frames * 1000u / intervalMs;
        info.info.bitrate = bytes * 8000u / intervalMs;
        info.info.audioBitrate = info.info.bitrate;
        out.push_back(info);
        record->frameCount = 0;
        record->byteCount = 0;
    }
    return !out.empty();
}

bool LiveEngineAudioEngine::getPublishRuntimeInfo(ZQNotificationPublishRunTimeInfo& info, uint32_t intervalMs) {
    const uint32_t frames = m_publishStatics.frameCount;
    if (frames == 0 || intervalMs == 0) return false;
    const uint32_t bytes = m_publishStatics.byteCount;
    info.info.fps = frames * 1000u / intervalMs;
    info.info.bitrate = bytes * 8000u / intervalMs;
    info.info.audioBitrate = info.info.bitrate;
    info.info.width = 0;
    info.info.height = 0;
    m_publishStatics.frameCount = 0;
    m_publishStatics.byteCount = 0;
    return true;
}

// ---- codecs ----

uint32_t LiveEngineAudioEngine::getAudioFrameBitRate(uint32_t codecId) {
    if (codecId == kOpusCommon) return m_bitRate;
    const AudioStreamFormat f = ZQAudio::GetAudioFormat(static_cast<int>(codecId));
    return f.bitRate >= 0 && f.bitRate <= 256000 ? static_cast<uint32_t>(f.bitRate) : 0;
}

int64_t LiveEngineAudioEngine::getAudioFrameDuration(uint32_t codecId) {
    const AudioStreamFormat f = ZQAudio::GetAudioFormat(static_cast<int>(codecId));
    return static_cast<int64_t>(std::llround(static_cast<double>(f.frameSize) * 1000.0 / f.sampleRate));
}

uint32_t LiveEngineAudioEngine::getAudioFrameLength(uint32_t codecId, const void* data, uint32_t length) {
    const AudioStreamFormat f = ZQAudio::GetAudioFormat(static_cast<int>(codecId));
    uint32_t n = length;
    ZQAudio::GetDataFrameLength(f, data, n);
    return n <= length ? n : 0;
}

bool LiveEngineAudioEngine::IsSupportCodec(uint32_t codecId) {
    return ZQAudio::IsSupportCodec(static_cast<int>(codecId));
}

uint32_t LiveEngineAudioEngine::getAllSupportedAudioCodec(uint32_t* codecs, uint32_t capacity) {
    static const uint32_t kAll[] = {1, 2, 22, 35, 36, 37, 38, 39, 41, 40, 42, 43, 44, 45, 46, 0, 21, 23, 52};
    constexpr uint32_t kCount = sizeof kAll / sizeof kAll[0];
    if (capacity < kCount) return 0;
    std::memcpy(codecs, kAll, sizeof kAll);
    return kCount;
}

// ---- notifications of the audio engine ----

void LiveEngineAudioEngine::OnPackAudioFrame(const uint8_t* data, uint32_t length, VADResultKind vad,
                                             uint32_t timestamp, uint8_t ssrc) {
    CallBackScope scope(*this);
    ILiveEngineAudioEngineCallBack* cb = scope.get();
    if (!cb) return;
    const uint32_t codec = m_codecId;
    cb->onAudioEncodedData(data, length, codec, ssrc, GetExactTickCount(), timestamp, vad != kVadPassive,
                           getAudioFrameBitRate(codec));
    m_publishStatics.frameCount += 1;
    m_publishStatics.byteCount += length;
    m_lastCaptureTimestamp = timestamp;
}

void LiveEngineAudioEngine::OnAudioCaptureVolume(uint32_t volume) {
    CallBackScope scope(*this);
    ILiveEngineAudioEngineCallBack* cb = scope.get();
    const int32_t interval = m_captureVolumeInterval;
    if (!cb || interval <= 0) return;
    const uint32_t now = static_cast<uint32_t>(LiveEngineUtils::getTickCount());
    if (m_lastCaptureVolumeTick == 0) m_lastCaptureVolumeTick = now;
    const bool crossed = m_publishStatics.updateVolume(volume, m_captureMoreThanThd, m_captureLessThanThd, now);
    if (crossed || LiveEngineUtils::isBiggerUint32(now, m_lastCaptureVolumeTick + static_cast<uint32_t>(interval))) {
        m_lastCaptureVolumeTick = now;
        cb->onAudioCaptureVolume(volume, m_lastCaptureTimestamp, m_pcmDataVolume);
    }
}

void LiveEngineAudioEngine::OnAudioVolume(unsigned uid, unsigned volume) {
    CallBackScope scope(*this);
    ILiveEngineAudioEngineCallBack* cb = scope.get();
    const int32_t interval = m_playVolumeInterval;
    if (!cb || interval <= 0) return;
    const uint32_t now = static_cast<uint32_t>(LiveEngineUtils::getTickCount());
    std::map<uint32_t, ZQVolumeInfo> volumes;
    MutexStackLock lock(m_staticsMutex);
    if (m_lastPlayVolumeTick == 0) m_lastPlayVolumeTick = now;
    auto put = [&](uint32_t id, const ZQRuntimeStatics& r) {
        ZQVolumeInfo v;
        v.volume = r.lastVolume;
        v.pts = r.pts;
        v.speakers = r.actualSpeakers;
        volumes[id] = v;
    };
    auto it = m_playStatics.find(uid);
    if (it != m_playStatics.end() && it->second->updateVolume(volume, m_playMoreThanThd, m_playLessThanThd, now))
        put(uid, *it->second);
    if (LiveEngineUtils::isBiggerUint32(now, m_lastPlayVolumeTick + static_cast<uint32_t>(interval))) {
        m_lastPlayVolumeTick = now;
        for (auto& [id, record] : m_playStatics) {
            // A stream silent for more than 200 ms reports 0.
            if (record->lastVolumeTick != 0 && LiveEngineUtils::isBiggerUint32(now, record->lastVolumeTick + 200))
                record->lastVolume = 0;
            put(id, *record);
        }
    }
    if (!volumes.empty()) cb->onAudioPlayVolume(volumes);
}

void LiveEngineAudioEngine::OnAudioRenderPTS(unsigned uid, unsigned pts) {
    MutexStackLock lock(m_staticsMutex);
    auto it = m_playStatics.find(uid);
    if (it != m_playStatics.end()) it->second->pts = pts;
}

void LiveEngineAudioEngine::OnAudioAncData(unsigned uid, char** data, int* lengths, int* types, int count) {
    CallBackScope scope(*this);
    if (ILiveEngineAudioEngineCallBack* cb = scope.get()) cb->onAudioAncData(uid, data, lengths, types, count);
}

bool LiveEngineAudioEngine::OnPullAudioFrame(unsigned uid, AudioFrameData& frameData, bool forcePull,
                                             FramePlayerFeedbackInfo& feedback) {
    AVframe record;
    record.data = frameData.data;
    record.dataSize = sizeof frameData.data;
    record.mediaKind = 0;
    bool delivered = false;
    CallBackScope scope(*this);
    if (ILiveEngineAudioEngineCallBack* cb = scope.get()) {
        cb->onPullAudioFrameToFillPlayBuffer(&record, forcePull, feedback.acceleratePlay, feedback.accelerateMS,
                                             feedback.playDelayMS, uid);
        if (record.mediaKind == 1) {
            delivered = true;
            frameData.length = static_cast<uint16_t>(record.dataSize);
            frameData.captureTs = record.captureStamp;
            frameData.ssrc = record.ssrc;
            frameData.index = record.frameId;
            frameData.codec = static_cast<uint8_t>(record.codecType);
            frameData.keyFrame = record.flag1;
            frameData.discard = record.discardFlag;
            feedback.noPayload = false;
            MutexStackLock lock(m_staticsMutex);
            auto it = m_playStatics.find(uid);
            if (it != m_playStatics.end()) {
                it->second->frameCount += 1;
                it->second->byteCount += record.dataSize;
            }
        }
    }
    if (!delivered || record.dataSize == 0) feedback.noPayload = true;
    const uint32_t count = g_pullCount.fetch_add(1);
    if (count % 200 == 0) {
        PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag,
                "OnPullAudioFrame spk=%u, forcePull=%hhu, acceleratePlay=%hhu, accelerateMS=%f, playDelayMS=%f, "
                "empty=%hhu, netCodec=%hhu, rawFrameType=%u, frameLen=%hu, ts=%u, ssrc=%u, count=%u",
                uid, static_cast<unsigned char>(forcePull), static_cast<unsigned char>(feedback.acceleratePlay),
                feedback.accelerateMS, feedback.playDelayMS, static_cast<unsigned char>(!delivered),
                static_cast<unsigned char>(record.codecType), record.mediaKind,
                static_cast<unsigned short>(record.dataSize), record.captureStamp, static_cast<uint32_t>(record.ssrc),
                count);
    }
    return delivered;
}

// ---- device events and taps ----

void LiveEngineAudioEngine::deviceEvent(uint32_t type, uint8_t value) {
    ZQAudio::LiveEngineAudioEngineNotify n;
    n.type = type;
    n.value = value;
    CallBackScope scope(*this);
    if (ILiveEngineAudioEngineCallBack* cb = scope.get()) cb->onAudioEngineNotify(n);
}

void LiveEngineAudioEngine::OnAudioCaptureError(AudioDeviceErrorType err) {
    PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "OnAudioCaptureError err=%d", static_cast<int>(err));
    deviceEvent(0, err != 0 ? 1 : 0);
}
void LiveEngineAudioEngine::OnAudioRenderError(AudioDeviceErrorType err) {
    PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "OnAudioRenderError err=%d", static_cast<int>(err));
    deviceEvent(1, static_cast<uint8_t>(err));
}
void LiveEngineAudioEngine::OnReceivePhoneCall(bool inCall) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "OnReceivePhoneCall isInCall=%hhu", static_cast<unsigned char>(inCall));
    deviceEvent(2, inCall ? 1 : 0);
}
void LiveEngineAudioEngine::OnAudioModeChange() {
    PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "OnAudioModeChange");
    deviceEvent(3, 0);
}
void LiveEngineAudioEngine::OnHeadsetPlug(bool plugged) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "OnHeadsetPlug enable=%hhu", static_cast<unsigned char>(plugged));
    deviceEvent(4, plugged ? 1 : 0);
}
void LiveEngineAudioEngine::OnInterruptStatus(bool interrupted) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "OnInterruptStatus status=%hhu", static_cast<unsigned char>(interrupted));
    deviceEvent(5, interrupted ? 1 : 0);
}

void LiveEngineAudioEngine::OnAudioRenderSpectrumData(float* values, int length) {
    CallBackScope scope(*this);
    ILiveEngineAudioEngineCallBack* cb = scope.get();
    if (!cb) return;
    const uint32_t n = static_cast<uint32_t>(length);
    if (m_spectrumCapacity < n) {
        delete[] m_pSpectrumBuffer;
        m_pSpectrumBuffer = new uint8_t[n];
        m_spectrumCapacity = n;
    }
    for (uint32_t i = 0; i < n; ++i) m_pSpectrumBuffer[i] = static_cast<uint8_t>(static_cast<int>(values[i] * 100));
    cb->onAudioRenderSpectrumData(m_pSpectrumBuffer, length);
}

void LiveEngineAudioEngine::OnAudioCapturePcmData(char* data, unsigned length, unsigned sampleRate, unsigned channels) {
    CallBackScope scope(*this);
    if (ILiveEngineAudioEngineCallBack* cb = scope.get()) cb->onAudioCapturePcmData(data, length, sampleRate, channels);
}

void LiveEngineAudioEngine::OnAudioRenderPcmData(char* data, unsigned length, unsigned sampleRate, unsigned channels) {
    CallBackScope scope(*this);
    if (ILiveEngineAudioEngineCallBack* cb = scope.get())
        cb->onAudioRenderPcmData(data, length, 10, sampleRate, channels);
}

// ---- effect stages, frame observer and external processor ----

void LiveEngineAudioEngine::EnableEqualizer(bool enable) { m_pEngine->EnableEqualizer(enable); }
// The gains always start with the pre-amplifier.
void LiveEngineAudioEngine::SetEqGains(float* gains, bool /*withPreamp*/) { m_pEngine->SetEqGains(gains, true); }
void LiveEngineAudioEngine::EnableCompressor(bool enable) { m_pEngine->EnableCompressor(enable); }
void LiveEngineAudioEngine::SetCompressorParam(ZQCprParam param) { m_pEngine->SetCompressorParam(param); }
void LiveEngineAudioEngine::EnableReverb(bool enable) { m_pEngine->EnableReverbEx(enable); }
void LiveEngineAudioEngine::SetReverbParam(ZQReverbExParam param) { m_pEngine->SetReverbParamEx(param); }
void LiveEngineAudioEngine::SetLimitParam(LimiterParam param) { m_pEngine->SetLimiterParameter(param); }
void LiveEngineAudioEngine::EnableLimiter(bool enable) { m_pEngine->SetLimiterEnable(enable); }

bool LiveEngineAudioEngine::registerAudioFrameObserver(void* observer) {
    // Detached while the observer changes, so no hook sees it half set.
    m_pEngine->SetExternalProcessor(nullptr);
    m_pExternalProcessor->registerAudioFrameObserver(observer);
    if (observer) m_pEngine->SetExternalProcessor(this);
    return true;
}

void LiveEngineAudioEngine::setRecordingAudioFrameParameters(uint32_t sampleRate, uint32_t channels, uint32_t mode,
                                                             uint32_t samplesPerCall) {
    m_pEngine->SetExternalCaptureProcessorParameter(sampleRate, channels,
                                                    static_cast<AUDIO_EXTERNAL_PROCESS_MODE>(mode), samplesPerCall);
}

void LiveEngineAudioEngine::setPlaybackAudioFrameParameters(uint32_t sampleRate, uint32_t channels, uint32_t mode,
                                                            uint32_t samplesPerCall) {
    m_pEngine->SetExternalRenderProcessorParameter(sampleRate, channels, static_cast<AUDIO_EXTERNAL_PROCESS_MODE>(mode),
                                                   samplesPerCall);
}

void LiveEngineAudioEngine::setExternalAudioProcessor(void** /*processor*/) {}

void LiveEngineAudioEngine::setExternalAudioProcessor(void* processor) {
    m_pEngine->SetExternalAudioProcessor(nullptr);
    m_pExternalProcessor->setExternalAudioProcessor(processor);
    if (processor) m_pEngine->SetExternalAudioProcessor(this);
}

bool LiveEngineAudioEngine::getServerAudioEncodeConfig(int32_t profile, YAudioCodecConfig& config) {
    INimboServiceManager* nimbo = INimboServiceManager::instance();
    return nimbo && nimbo->getAudioEncodeConfigByType(profile, config);
}

bool LiveEngineAudioEngine::getServerAudioPreproConfig(int32_t profile, YAudioPreProcConfig& config) {
    INimboServiceManager* nimbo = INimboServiceManager::instance();
    return nimbo && nimbo->getAudioPreproConfigByType(profile, config);
}

bool LiveEngineAudioEngine::getServerAudioEffectConfig(int32_t profile, YAudioEffectConfig& config) {
    INimboServiceManager* nimbo = INimboServiceManager::instance();
    return nimbo && nimbo->getAudioEffectConfigByType(profile, config);
}

void LiveEngineAudioEngine::OnCaptureAudioData(const void* data, uint32_t length, uint8_t bytesPerSample,
                                               VADResultKind vad, uint32_t /*timestamp*/) {
    void* capture = m_pAttachedCapture;
    if (capture) m_pCaptureProxy->onCaptureData(capture, data, length, bytesPerSample, vad);
    if (g_captureDataCount.fetch_add(1) % 500 == 0)
        PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag,
                "OnCaptureAudioData capture=%p, dataSize=%u, nBytesPerSample=%u, vad=%d", capture, length,
                static_cast<unsigned>(bytesPerSample), static_cast<int>(vad));
}

bool LiveEngineAudioEngine::OnCaptureVolumeVisual(const uint32_t& /*level*/) { return true; }

void LiveEngineAudioEngine::OnCaptureStart() { m_pExternalProcessor->onCaptureStart(); }
void LiveEngineAudioEngine::OnCaptureData(void* pcm, unsigned bytes, unsigned sampleRate, unsigned channels,
                                          unsigned bitsPerSample) {
    m_pExternalProcessor->onCaptureData(pcm, bytes, sampleRate, channels, bitsPerSample);
}
void LiveEngineAudioEngine::OnCaptureStop() { m_pExternalProcessor->onCaptureStop(); }
void LiveEngineAudioEngine::OnRenderStart() { m_pExternalProcessor->onRenderStart(); }
void LiveEngineAudioEngine::OnRenderData(void* pcm, unsigned bytes, unsigned sampleRate, unsigned channels,
                                         unsigned bitsPerSample) {
    m_pExternalProcessor->onRenderData(pcm, bytes, sampleRate, channels, bitsPerSample);
}
void LiveEngineAudioEngine::OnRenderStop() { m_pExternalProcessor->onRenderStop(); }
void LiveEngineAudioEngine::OnCaptureProcessData(void* data, uint32_t samples, uint32_t bytesPerSample,
                                                 uint32_t channels, uint32_t sampleRate) {
    m_pExternalProcessor->onCaptureProcessData(data, samples, bytesPerSample, channels, sampleRate);
}
void LiveEngineAudioEngine::OnRenderProcessData(void* data, uint32_t samples, uint32_t bytesPerSample,
                                                uint32_t channels, uint32_t sampleRate) {
    m_pExternalProcessor->onRenderProcessData(data, samples, bytesPerSample, channels, sampleRate);
}

#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/CAudioDeviceAuOSX.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioUnit.h"

size_t CAAudioBufferList_CalculateByteSize(UInt32 buffers) { return 8 + 16 * static_cast<size_t>(buffers); }

AudioBufferList* CAAudioBufferList_Create(UInt32 buffers) {
    auto* list = static_cast<AudioBufferList*>(std::calloc(1, CAAudioBufferList_CalculateByteSize(buffers)));
    if (list) list->mNumberBuffers = buffers;
    return list;
}

void CAAudioBufferList_Destroy(AudioBufferList* list) { std::free(list); }

namespace zqwebrtc {

namespace {
constexpr double kEngineRate = 44100.0;
constexpr int kWaitMs = 40;
// Blocks of 10 ms in the playout and the capture ring.
constexpr uint32_t kPlayRingBlocks = 8;
constexpr uint32_t kCaptureRingBlocks = 20;

AudioStreamBasicDescription engineFormat(UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = kEngineRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
    f.mBitsPerChannel = 16;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBytesPerFrame = 2 * channels;
    f.mBytesPerPacket = 2 * channels;
    return f;
}

// The sample time of the captures pulled through a converter, one count for
// the whole process.
std::atomic<Float64> captureSampleTime{0};

bool sameFormat(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
    return a.mChannelsPerFrame == b.mChannelsPerFrame && a.mBitsPerChannel == b.mBitsPerChannel &&
           a.mSampleRate == b.mSampleRate && a.mFormatFlags == b.mFormatFlags && a.mFormatID == b.mFormatID;
}

uint32_t blockSamples(const AudioStreamBasicDescription& f) {
    return f.mChannelsPerFrame * static_cast<uint32_t>(f.mSampleRate) / 100;
}

}  // namespace

void CAudioDeviceAuOSX::Ring::write(const int16_t* src, uint32_t n) {
    uint32_t first = std::min(n, size - writePos);
    std::memcpy(data.data() + writePos, src, first * sizeof(int16_t));
    if (n > first) std::memcpy(data.data(), src + first, (n - first) * sizeof(int16_t));
    writePos = (writePos + n) % size;
}

void CAudioDeviceAuOSX::Ring::read(int16_t* dst, uint32_t n) {
    uint32_t first = std::min(n, size - readPos);
    std::memcpy(dst, data.data() + readPos, first * sizeof(int16_t));
    if (n > first) std::memcpy(dst + first, data.data(), (n - first) * sizeof(int16_t));
    readPos = (readPos + n) % size;
}

CAudioDeviceAuOSX::CAudioDeviceAuOSX(int32_t id) : id_(id), critSect_(CriticalSectionWrapper::CreateCriticalSection()) {
    playFormat_ = engineFormat(2);
    recFormat_ = engineFormat(2);
}

CAudioDeviceAuOSX::~CAudioDeviceAuOSX() { Terminate(); }

int32_t CAudioDeviceAuOSX::ActiveAudioLayer(AudioLayer& audioLayer) const {
    audioLayer = AudioDeviceModule::kPlatformDefaultAudio;
    return 0;
}

void CAudioDeviceAuOSX::AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) {
    CriticalSectionScoped lock(critSect_.get());
    audioBuffer_.store(audioBuffer);
    audioBuffer->SetRecordingSampleRate(44100);
    audioBuffer->SetPlayoutSampleRate(44100);
    audioBuffer->SetRecordingChannels(2);
    audioBuffer->SetPlayoutChannels(2);
}

int32_t CAudioDeviceAuOSX::Init() {
    {
        CriticalSectionScoped lock(critSect_.get());
        if (initialized_) return 0;
        if (!renderThread_)
            renderThread_.reset(ThreadWrapper::CreateThread(RunRender, this, kRealtimePriority, "RenderWorkerThread"));
        if (!captureThread_)
            captureThread_.reset(
                ThreadWrapper::CreateThread(RunCapture, this, kRealtimePriority, "CaptureWorkerThread"));
        // A playout channel count chosen before (SetStereoPlayout) stays: the
        // device buffer keeps the one it was given then, and a ring of stereo
        // blocks filled with its mono blocks would play half of each block
        // from memory nothing wrote.
        playFormat_ = engineFormat(playFormat_.mChannelsPerFrame ? playFormat_.mChannelsPerFrame : 2);
        recFormat_ = engineFormat(2);
        if (!captureList_) captureList_ = CAAudioBufferList_Create(2);
        playRing_.reset();
        recRing_.reset();
        listenRing_.reset();
        playIsInitialized_ = recIsInitialized_ = playing_ = recording_ = listening_ = false;
        inputDeviceID_ = AudioDeviceManagerMac::getDefaultDevice(kAudioHardwarePropertyDefaultInputDevice);
        outputDeviceID_ = AudioDeviceManagerMac::getDefaultDevice(kAudioHardwarePropertyDefaultOutputDevice);
    }
    AudioDeviceManagerMac::sharedInstance().addAudioDeviceStatueObserver(this);
    initialized_ = true;
    return 0;
}

int32_t CAudioDeviceAuOSX::Terminate() {
    if (!initialized_) return 0;
    AudioDeviceManagerMac::sharedInstance().removeAudioDeviceStatueObserver(this);
    if (recording_) {
        OutputDebugInfo("CAudioDeviceAuOSX::Terminate() Capture must be stopped");
        return -1;
    }
    if (playing_) {
        OutputDebugInfo("CAudioDeviceAuOSX::Terminate() Playback must be stopped");
        return -1;
    }
    CriticalSectionScoped lock(critSect_.get());
    terminatePlayOrCapture();
    renderThread_.reset();
    captureThread_.reset();
    scratch_.clear();
    CAAudioBufferList_Destroy(captureList_);
    captureList_ = nullptr;
    initialized_ = false;
    return 0;
}

const char* CAudioDeviceAuOSX::getErrorString(OSStatus err) {
    switch (err) {
        case -10879:
            return "kAudioUnitErr_InvalidProperty";
        case -10878:
            return "kAudioUnitErr_InvalidParameter";
        case -10877:
            return "kAudioUnitErr_InvalidElement";
        case -10876:
            return "kAudioUnitErr_NoConnection";
        case -10875:
            return "kAudioUnitErr_FailedInitialization";
        case -10874:
            return "kAudioUnitErr_TooManyFramesToProcess";
        case -10871:
            return "kAudioUnitErr_InvalidFile";
        case -10870:
            return "kAudioUnitErr_UnknownFileType";
        case -10869:
            return "kAudioUnitErr_FileNotSpecified";
        case -10868:
            return "kAudioUnitErr_FormatNotSupported";
        case -10867:
            return "kAudioUnitErr_Uninitialized";
        case -10866:
            return "kAudioUnitErr_InvalidScope";
        case -10863:
            return "kAudioUnitErr_CannotDoInCurrentContext";
        case -10851:
            return "kAudioUnitErr_InvalidPropertyValue";
        case -10850:
            return "kAudioUnitErr_PropertyNotInUse";
        case -10849:
            return "kAudioUnitErr_Initialized";
        case -10848:
            return "kAudioUnitErr_InvalidOfflineRender";
        case -10847:
            return "kAudioUnitErr_Unauthorized";
        case -66753:
            return "kAudioUnitErr_MIDIOutputBufferFull";
        case -66744:
            return "kAudioUnitErr_ExtensionNotFound";
        case -66743:
            return "kAudioUnitErr_InvalidParameterValue";
        default:
            return "kAudioUnitErr_Unknown";
    }
}

bool CAudioDeviceAuOSX::initPlayOrCapture() {
    if (voipUnit_) {
        OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture()                   Audio Unit have already initialized");
        return false;
    }
    AudioComponentDescription desc{kAudioUnitType_Output, kAudioUnitSubType_VoiceProcessingIO,
                                   kAudioUnitManufacturer_Apple, 0, 0};
    AudioComponent comp = AudioComponentFindNext(nullptr, &desc);
    if (!comp) {
        OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() can not find the voice processing component");
        return false;
    }
    OSStatus err = AudioComponentInstanceNew(comp, &voipUnit_);
    if (err != noErr) {
        OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() create voip audio unit error %s", getErrorString(err));
        voipUnit_ = nullptr;
        return false;
    }
    for (int element = 1; element >= 0; --element) {
        AudioDeviceID dev = element == 1 ? inputDeviceID_.load() : outputDeviceID_.load();
        if (!dev) continue;
        const char* dir = element == 1 ? "input" : "output";
        char name[128] = {};
        AudioDeviceManagerMac::getDeviceName(
            element == 1 ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput, dev, name, sizeof name);
        err = AudioUnitSetProperty(voipUnit_, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global,
                                   static_cast<AudioUnitElement>(element), &dev, sizeof dev);
        if (err == noErr)
            OutputDebugInfo("CAudioDeviceAuOSX ::initPlayOrCapture() set %s device to audio unit %s %d", dir, name,
                            dev);
        else
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() set %s device to audio unit failed %s %d %s", dir,
                            getErrorString(err), dev, name);
    }
    UInt32 one = 1, zero = 0;
    if ((err = AudioUnitSetProperty(voipUnit_, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, &one,
                                    sizeof one)) != noErr)
        OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() enable input error %s", getErrorString(err));
    if ((err = AudioUnitSetProperty(voipUnit_, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, &one,
                                    sizeof one)) != noErr)
        OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() enable output error %s", getErrorString(err));
    AudioUnitSetProperty(voipUnit_, kAudioUnitProperty_ShouldAllocateBuffer, kAudioUnitScope_Output, 1, &zero,
                         sizeof zero);
    // The engine cancels the echo itself (its software path runs whenever it
    // captures while it plays): the unit only moves and converts the audio.
    // This platform's unit cancels with the processing library, which does not
    // find an echo 150 ms later than it is told, and what it leaves the
    // engine's canceller cannot follow either: with both, a loudspeaker
    // meeting's echo came through almost whole (7 dB removed at most in
    // seconds 10 to 12, behind an untold 150 ms).
    if ((err = AudioUnitSetProperty(voipUnit_, kAUVoiceIOProperty_BypassVoiceProcessing, kAudioUnitScope_Global, 0,
                                    &one, sizeof one)) != noErr)
        OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() bypass voice processing error %s", getErrorString(err));
    AURenderCallbackStruct input{&CAudioDeviceAuOSX::inputCallback, this};
    if ((err = AudioUnitSetProperty(voipUnit_, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 1,
                                    &input, sizeof input)) != noErr)
        OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() set input callback error %s", getErrorString(err));

    UInt32 size = sizeof unitPlayFormat_;
    AudioUnitGetProperty(voipUnit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &unitPlayFormat_, &size);
    OutputDebugInfo(
        "CAudioDeviceAuOSX::initPlayOrCapture()               Audio Unit playout opened in sampling rate %f %d",
        unitPlayFormat_.mSampleRate, unitPlayFormat_.mChannelsPerFrame);
    const bool playNeedsConverter = !sameFormat(unitPlayFormat_, playFormat_);
    if (!playNeedsConverter) {
        AURenderCallbackStruct render{&CAudioDeviceAuOSX::renderCallback, this};
        if ((err = AudioUnitSetProperty(voipUnit_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                        &render, sizeof render)) != noErr)
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() set render callback error %s", getErrorString(err));
    } else if ((playConverter_ = CreateAudioConverterUnit_HelpFunction())) {
        // The unit pulls the converter, the converter pulls the engine's blocks.
        AURenderCallbackStruct pull{&CAudioDeviceAuOSX::pullPlayConverter, this};
        if ((err = AudioUnitSetProperty(voipUnit_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                        &pull, sizeof pull)) != noErr)
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() set render callback error %s", getErrorString(err));
        AURenderCallbackStruct render{&CAudioDeviceAuOSX::renderCallback, this};
        if ((err = AudioUnitSetProperty(playConverter_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                        &render, sizeof render)) != noErr)
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() set converter render callback error %s",
                            getErrorString(err));
        if ((err = AudioUnitSetProperty(playConverter_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                        &unitPlayFormat_, sizeof unitPlayFormat_)) != noErr)
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() set playout converter output format error %s",
                            getErrorString(err));
        if ((err = AudioUnitSetProperty(playConverter_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                        &playFormat_, sizeof playFormat_)) != noErr)
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() set playout converter input format error %s",
                            getErrorString(err));
        if ((err = AudioUnitInitialize(playConverter_)) != noErr)
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() init playout converter error %s",
                            getErrorString(err));
    }

    size = sizeof unitRecFormat_;
    AudioUnitGetProperty(voipUnit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &unitRecFormat_, &size);
    OutputDebugInfo(
        "CAudioDeviceAuOSX::initPlayOrCapture()               Audio Unit capture opened in sampling rate %f %d",
        unitRecFormat_.mSampleRate, unitRecFormat_.mChannelsPerFrame);
    const bool captureNeedsConverter = !sameFormat(unitRecFormat_, recFormat_);
    if (captureNeedsConverter) {
        // The converter renders element 1 into buffers of the unit's own.
        if ((err = AudioUnitSetProperty(voipUnit_, kAudioUnitProperty_ShouldAllocateBuffer, kAudioUnitScope_Output, 1,
                                        &one, sizeof one)) != noErr)
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() allocate capture buffer error %s",
                            getErrorString(err));
        if ((captureConverter_ = CreateAudioConverterUnit_HelpFunction())) {
            if ((err = AudioUnitSetProperty(captureConverter_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
                                            0, &recFormat_, sizeof recFormat_)) != noErr)
                OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() set capture converter output format error %s",
                                getErrorString(err));
            if ((err = AudioUnitSetProperty(captureConverter_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
                                            0, &unitRecFormat_, sizeof unitRecFormat_)) != noErr)
                OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() set capture converter input format error %s",
                                getErrorString(err));
            AudioUnitConnection link{voipUnit_, 1, 0};
            if ((err = AudioUnitSetProperty(captureConverter_, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input,
                                            0, &link, sizeof link)) != noErr)
                OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() connect capture converter error %s",
                                getErrorString(err));
            if ((err = AudioUnitInitialize(captureConverter_)) != noErr)
                OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() init capture converter error %s",
                                getErrorString(err));
        }
    }

    err = AudioUnitInitialize(voipUnit_);
    if (err != noErr) {
        OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() init voip audio unit error %s", getErrorString(err));
        return false;
    }
    const bool ok = fixMaxFrames(playNeedsConverter, captureNeedsConverter);
    const uint32_t block = 10;  // ms
    recRing_.allocate(recFormat_.mChannelsPerFrame * static_cast<uint32_t>(recFormat_.mSampleRate) * block *
                      kCaptureRingBlocks / 1000);
    listenRing_.allocate(recRing_.size / 2);
    playRing_.allocate(playFormat_.mChannelsPerFrame * static_cast<uint32_t>(playFormat_.mSampleRate) * block *
                       kPlayRingBlocks / 1000);
    mixerManager_.OpenSpeaker(outputDeviceID_.load());
    mixerManager_.OpenMicrophone(inputDeviceID_.load());
    uint32_t micVolume = 0, speakerVolume = 0;
    bool micMute = false, speakerMute = false;
    mixerManager_.MicrophoneVolume(micVolume);
    mixerManager_.MicrophoneMute(micMute);
    mixerManager_.SpeakerVolume(speakerVolume);
    mixerManager_.SpeakerMute(speakerMute);
    OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() mic volume: %d mute: %d, speaker volume %d mute :%d ",
                    micVolume, micMute, speakerVolume, speakerMute);
    return ok;
}

AudioUnit CAudioDeviceAuOSX::CreateAudioConverterUnit_HelpFunction() {
    AudioComponentDescription desc{kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter,
                                   kAudioUnitManufacturer_Apple, 0, 0};
    AudioUnit unit = nullptr;
    const OSStatus err = AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &desc), &unit);
    if (err != noErr) {
        OutputDebugInfo("%s create audio component failed %d", "CreateAudioConverterUnit_HelpFunction", err);
        return nullptr;
    }
    return unit;
}

namespace {
UInt32 maxFramesOf(AudioUnit unit) {
    UInt32 frames = 0, size = sizeof frames;
    if (!unit || AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                      &frames, &size) != noErr)
        return 0;
    return frames;
}
}  // namespace

// The unit must not hand a converter a slice larger than the converter takes.
bool CAudioDeviceAuOSX::fixMaxFrames(bool playNeedsConverter, bool captureNeedsConverter) {
    const UInt32 unitMax = maxFramesOf(voipUnit_);
    // A direction whose formats match has no converter and sets no bound; one
    // whose converter could not be made reads 0, which no slice fits.
    auto converterMin = [&] {
        UInt32 n = unitMax;
        if (playNeedsConverter) n = std::min(n, maxFramesOf(playConverter_));
        if (captureNeedsConverter) n = std::min(n, maxFramesOf(captureConverter_));
        return playNeedsConverter || captureNeedsConverter ? n : unitMax;
    };
    UInt32 n = converterMin();
    if (unitMax > n) {
        OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() set converter max frame from %d to %d", n, unitMax);
        for (AudioUnit converter : {playConverter_, captureConverter_}) {
            if (!converter) continue;
            AudioUnitUninitialize(converter);
            AudioUnitSetProperty(converter, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                 &unitMax, sizeof unitMax);
            AudioUnitInitialize(converter);
        }
        n = converterMin();
        OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() after set converter max frame %d", n);
    }
    for (UInt32 i = 0; i < 10; ++i) {
        const UInt32 m = maxFramesOf(voipUnit_);
        OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() min frame %d >> voip max frame %d", n, m);
        if (m <= n) {
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() fixed MaxFrames succeed");
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() succeed ");
            return true;
        }
        if (i >= n) {
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() try to fixed MaxFrames failed");
            break;
        }
        AudioUnitUninitialize(voipUnit_);
        const UInt32 frames = n / (i + 1);
        if (AudioUnitSetProperty(voipUnit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                 &frames, sizeof frames) != noErr) {
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() set voip max frame failed  %d >> %d", m, frames);
            break;
        }
        if (const OSStatus err = AudioUnitInitialize(voipUnit_); err != noErr) {
            OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() init voip audio unit error %s",
                            getErrorString(err));
            break;
        }
    }
    OutputDebugInfo("CAudioDeviceAuOSX::initPlayOrCapture() failed ");
    return false;
}

uint32_t CAudioDeviceAuOSX::playRingBlocks() const {
    const uint32_t block = blockSamples(playFormat_);
    return block ? playRing_.size / block : 0;
}

void CAudioDeviceAuOSX::terminatePlayOrCapture() {
    OutputDebugInfo("CAudioDeviceAuOSX::terminatePlayOrCapture() begin");
    if (voipUnit_) {
        OSStatus err = AudioOutputUnitStop(voipUnit_);
        if (err != noErr) OutputDebugInfo("CAudioDeviceAuOSX::terminatePlayOrCapture() stop error %d", err);
        AudioUnitUninitialize(voipUnit_);
        err = AudioComponentInstanceDispose(voipUnit_);
        if (err != noErr) OutputDebugInfo("CAudioDeviceAuOSX::terminatePlayOrCapture() dispose error %d", err);
        voipUnit_ = nullptr;
    }
    for (AudioUnit* converter : {&playConverter_, &captureConverter_}) {
        if (!*converter) continue;
        AudioUnitUninitialize(*converter);
        AudioComponentInstanceDispose(*converter);
        *converter = nullptr;
    }
    scratch_.clear();
    recRing_.release();
    listenRing_.release();
    playRing_.release();
    OutputDebugInfo("CAudioDeviceAuOSX::terminatePlayOrCapture() succeed");
    playIsInitialized_ = false;
    recIsInitialized_ = false;
    mixerManager_.Close();
}

int32_t CAudioDeviceAuOSX::InitPlayout() {
    CriticalSectionScoped lock(critSect_.get());
    if (!initialized_) {
        OutputDebugInfo("CAudioDeviceAuOSX::InitPlayout() Audio device haven't init");
        return -1;
    }
    if (playing_) {
        OutputDebugInfo("CAudioDeviceAuOSX::InitPlayout() Audio device is playing and stop it to init");
        return -1;
    }
    if (playIsInitialized_) {
        OutputDebugInfo("CAudioDeviceAuOSX::InitPlayout() Playout already init");
        return 0;
    }
    if (!recIsInitialized_ && !initPlayOrCapture()) {
        terminatePlayOrCapture();
        inputDeviceID_ = 0;  // let the unit keep the system's current devices
        outputDeviceID_ = 0;
        if (!initPlayOrCapture()) {
            terminatePlayOrCapture();
            return -1;
        }
    }
    playIsInitialized_ = true;
    OutputDebugInfo("CAudioDeviceAuOSX::InitPlayout()");
    return 0;
}

int32_t CAudioDeviceAuOSX::InitRecording() {
    CriticalSectionScoped lock(critSect_.get());
    if (!initialized_) {
        OutputDebugInfo("CAudioDeviceAuOSX::InitCapture() Audio device haven't init");
        return -1;
    }
    if (recording_) {
        OutputDebugInfo("CAudioDeviceAuOSX::InitCapture() Audio device is capturing and stop it to init");
        return -1;
    }
    if (recIsInitialized_) {
        OutputDebugInfo("CAudioDeviceAuOSX::InitCapture() Capturing already init");
        return 0;
    }
    if (!playIsInitialized_ && !initPlayOrCapture()) {
        terminatePlayOrCapture();
        inputDeviceID_ = 0;
        outputDeviceID_ = 0;
        if (!initPlayOrCapture()) {
            terminatePlayOrCapture();
            return -1;
        }
    }
    recIsInitialized_ = true;
    OutputDebugInfo("CAudioDeviceAuOSX::InitRecording()");
    return 0;
}

bool CAudioDeviceAuOSX::PlayoutIsInitialized() const {
    CriticalSectionScoped lock(critSect_.get());
    return playIsInitialized_;
}
bool CAudioDeviceAuOSX::RecordingIsInitialized() const {
    CriticalSectionScoped lock(critSect_.get());
    return recIsInitialized_;
}
bool CAudioDeviceAuOSX::Playing() const {
    CriticalSectionScoped lock(critSect_.get());
    return playing_;
}
bool CAudioDeviceAuOSX::Recording() const {
    CriticalSectionScoped lock(critSect_.get());
    return recording_;
}

int32_t CAudioDeviceAuOSX::StartPlayout() {
    CriticalSectionScoped lock(critSect_.get());
    if (!playIsInitialized_) {
        OutputDebugInfo("CAudioDeviceAuOSX::StartPlayout() Playout haven't init");
        return -1;
    }
    if (playing_) {
        OutputDebugInfo("CAudioDeviceAuOSX::StartPlayout() Playout already started");
        return 0;
    }
    playRing_.reset();
    stopPlayRequest_ = false;
    // Playing before the unit starts, so its first render callback finds the
    // ring in use.
    playing_ = true;
    if (!recording_) {
        OSStatus err = AudioOutputUnitStart(voipUnit_);
        if (err != noErr) {
            OutputDebugInfo(
                "CAudioDeviceAuOSX::StartPlayout() Error starting Audio Unit                      (result=%s)",
                getErrorString(err));
            playing_ = false;
            terminatePlayOrCapture();
            return -1;
        }
    }
    unsigned int threadId = 0;
    renderThread_->Start(threadId);
    OutputDebugInfo("CAudioDeviceAuOSX::StartPlayout()");
    return 0;
}

int32_t CAudioDeviceAuOSX::StartRecording() {
    CriticalSectionScoped lock(critSect_.get());
    if (!recIsInitialized_) return -1;
    if (recording_) return 0;
    keepUnmutedMs_ = 0;
    recRing_.reset();
    stopRecRequest_ = false;
    recording_ = true;
    if (!playing_) {
        OSStatus err = AudioOutputUnitStart(voipUnit_);
        if (err != noErr) {
            OutputDebugInfo(
                "CAudioDeviceAuOSX::StartCapture() Error starting Audio Unit                      (result=%s)",
                getErrorString(err));
            recording_ = false;
            terminatePlayOrCapture();
            return -1;
        }
    }
    unsigned int threadId = 0;
    captureThread_->Start(threadId);
    OutputDebugInfo("CAudioDeviceAuOSX::StartRecording()");
    mixerManager_.SetMicrophoneMute(false);
    return 0;
}

int32_t CAudioDeviceAuOSX::StopPlayout() {
    CriticalSectionScoped lock(critSect_.get());
    if (!playIsInitialized_) return -1;
    stopPlayRequest_ = true;
    if (!renderThread_->Stop())
        OutputDebugInfo(
            "CAudioDeviceAuOSX::StopPlayout()                       Timed out waiting for the play worker thread to "
            "stop");
    if (!recording_) terminatePlayOrCapture();
    playing_ = false;
    playIsInitialized_ = false;
    stopPlayRequest_ = false;
    OutputDebugInfo("CAudioDeviceAuOSX::StopPlayout()");
    return 0;
}

int32_t CAudioDeviceAuOSX::StopRecording() {
    CriticalSectionScoped lock(critSect_.get());
    if (!recIsInitialized_) return -1;
    if (!recording_) return 0;
    // The worker stops before the unit goes: a tear-down first would free the
    // ring under the worker's read.
    stopRecRequest_ = true;
    if (!captureThread_->Stop())
        OutputDebugInfo(
            "CAudioDeviceAuOSX::StopCapture()                       Timed out waiting for the capture worker thread to "
            "stop");
    if (!playing_) terminatePlayOrCapture();
    listenRing_.reset();
    stopRecRequest_ = false;
    recording_ = false;
    recIsInitialized_ = false;
    OutputDebugInfo("CAudioDeviceAuOSX::StopRecording()");
    return 0;
}

OSStatus CAudioDeviceAuOSX::renderCallback(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                           UInt32 frames, AudioBufferList* io) {
    static_cast<CAudioDeviceAuOSX*>(refCon)->playProcess(io, frames);
    return noErr;
}

OSStatus CAudioDeviceAuOSX::pullPlayConverter(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                                              UInt32, UInt32 frames, AudioBufferList* io) {
    return AudioUnitRender(static_cast<CAudioDeviceAuOSX*>(refCon)->playConverter_, flags, ts, 0, frames, io);
}

void CAudioDeviceAuOSX::playProcess(AudioBufferList* io, UInt32) {
    AudioBuffer& b = io->mBuffers[0];
    std::memset(b.mData, 0, b.mDataByteSize);
    int16_t* out = static_cast<int16_t*>(b.mData);
    const uint32_t asked = b.mDataByteSize / 2;
    int32_t fill = playRing_.fill.load();
    if (playing_ && audioBuffer_.load() && playRing_.size) {
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(std::max(fill, 0)), asked);
        if (n > 0) {
            playRing_.read(out, n);
            playRing_.fill -= static_cast<int32_t>(n);
            if (n < asked)
                OutputDebugInfo(
                    "CAudioDeviceAuOSX::playProcess() Not encough data                          to play REQ=%d,REB=%d",
                    asked, n);
        }
    }
    playSemaphore_.signalAll();
    mixListening(out, asked);
}

bool CAudioDeviceAuOSX::playWorker() {
    const uint32_t block = blockSamples(playFormat_);
    while (playRing_.size - static_cast<uint32_t>(playRing_.fill.load()) < block) {
        if (!playSemaphore_.timedWait(kWaitMs) && stopPlayRequest_) {
            OutputDebugInfo("CAudioDeviceAuOSX::playWorkerThread() Receive stop play request");
            return false;
        }
    }
    AudioDeviceBuffer* buffer = audioBuffer_.load();
    if (playing_ && buffer && playRing_.size - static_cast<uint32_t>(playRing_.fill.load()) >= block) {
        int16_t tmp[AudioDeviceBuffer::kMaxBufferSizeBytes / 2];
        buffer->RequestPlayoutData(block / playFormat_.mChannelsPerFrame);
        buffer->GetPlayoutData(tmp);
        playRing_.write(tmp, block);
        playRing_.fill += static_cast<int32_t>(block);
    }
    return true;
}

OSStatus CAudioDeviceAuOSX::inputCallback(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                                          UInt32 bus, UInt32 frames, AudioBufferList*) {
    static_cast<CAudioDeviceAuOSX*>(refCon)->captureProcess(flags, ts, bus, frames);
    return noErr;
}

void CAudioDeviceAuOSX::captureProcess(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                                       UInt32 frames) {
    if (!recRing_.size) return;
    // With a converter the engine's frames are pulled through it: as many as
    // the unit's frames give at the engine's rate.
    UInt32 framesPulled = frames;
    if (captureConverter_) {
        const float ratio =
            static_cast<float>(recFormat_.mChannelsPerFrame * recFormat_.mSampleRate * recFormat_.mBitsPerChannel) /
            static_cast<float>(unitRecFormat_.mChannelsPerFrame * unitRecFormat_.mSampleRate *
                               unitRecFormat_.mBitsPerChannel);
        framesPulled =
            static_cast<UInt32>(static_cast<float>(frames) * ratio * static_cast<float>(unitRecFormat_.mBytesPerFrame) /
                                static_cast<float>(recFormat_.mBytesPerFrame));
    }
    const uint32_t S = framesPulled * recFormat_.mBytesPerFrame / 2;
    const uint32_t freeRoom = recRing_.size - static_cast<uint32_t>(recRing_.fill.load());
    const uint32_t n = std::min(freeRoom, S);
    if (scratch_.size() != S) scratch_.assign(S, 0);  // re-made when the frame count changes
    // One buffer of the list carries the recording channels.
    captureList_->mNumberBuffers = 1;
    captureList_->mBuffers[0] = {recFormat_.mChannelsPerFrame, S * 2, scratch_.data()};
    // The samples that will not fit are named before the render, which may
    // still fail; its failure line then says it was the discarding case.
    if (n < S)
        OutputDebugInfo(
            "CAudioDeviceAuOSX::captureProcess()                   Capture buffer free size is not big enough, %d samples will discard",
            S - n);
    OSStatus err = noErr;
    if (captureConverter_) {
        AudioUnitRenderActionFlags cleared = 0;
        AudioTimeStamp stamp{};
        stamp.mSampleTime = captureSampleTime.load();
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        err = AudioUnitRender(captureConverter_, &cleared, &stamp, 0, framesPulled, captureList_);
        captureSampleTime.fetch_add(framesPulled);
    } else {
        err = AudioUnitRender(voipUnit_, flags, ts, bus, frames, captureList_);
    }
    if (err != noErr) {
        if (n < S)
            OutputDebugInfo(
                "CAudioDeviceAuOSX::captureProcess()                       Error getting captured data, error=%d", err);
        else
            OutputDebugInfo(
                "CAudioDeviceAuOSX::captureProcess()                           Error getting captured data, error=%d",
                err);
        return;
    }
    // The unit is pulled whether or not the engine records, but the ring's
    // positions move only while it does: StartRecording clears them on the
    // control thread, and a callback that moved them at the same moment
    // would leave the worker reading a stretch the callback did not write.
    if (recording_) {
        recRing_.write(scratch_.data(), n);
        if (listening_ && listenRing_.size) {
            uint32_t room = listenRing_.size - static_cast<uint32_t>(listenRing_.fill.load());
            uint32_t m = std::min(room, S);
            listenRing_.write(scratch_.data(), m);
            listenRing_.fill += static_cast<int32_t>(m);
            if (m < S) OutputDebugInfo("%s, discard %d\n", "writeCapturedDataToListeningBuffer", S - m);
        }
        recRing_.fill += static_cast<int32_t>(n);
    }
    recSemaphore_.signalAll();
}

bool CAudioDeviceAuOSX::recordWorker() {
    const uint32_t block = blockSamples(recFormat_);
    while (static_cast<uint32_t>(recRing_.fill.load()) < block) {
        if (!recSemaphore_.timedWait(kWaitMs) && stopRecRequest_) {
            OutputDebugInfo("CAudioDeviceAuOSX::recordWorkerThread() Receive stop capture request");
            return false;
        }
    }
    AudioDeviceBuffer* buffer = audioBuffer_.load();
    int16_t tmp[AudioDeviceBuffer::kMaxBufferSizeBytes / 2];
    while (recording_ && static_cast<uint32_t>(recRing_.fill.load()) >= block) {
        recRing_.read(tmp, block);
        if (buffer) {
            buffer->SetRecordedBuffer(tmp, block / recFormat_.mChannelsPerFrame);
            buffer->DeliverRecordedData();
        }
        keepUnmutedMs_ += 10;
        if (keepUnmutedMs_ >= 2000) {
            mixerManager_.SetMicrophoneMute(false);
            keepUnmutedMs_ = 0;
        }
        recRing_.fill -= static_cast<int32_t>(block);
    }
    return true;
}

void CAudioDeviceAuOSX::mixListening(int16_t* out, uint32_t samples) {
    if (!listening_ || !listenRing_.size) return;
    uint32_t m = std::min<uint32_t>(samples, static_cast<uint32_t>(listenRing_.fill.load()));
    for (uint32_t i = 0; i < m; ++i) {
        int32_t v = out[i] + listenRing_.data[listenRing_.readPos];
        out[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
        listenRing_.readPos = (listenRing_.readPos + 1) % listenRing_.size;
    }
    listenRing_.fill -= static_cast<int32_t>(m);
}

int32_t CAudioDeviceAuOSX::SetListeningMicState(bool on) {
    CriticalSectionScoped lock(critSect_.get());
    if (!initialized_) {
        OutputDebugInfo("%s Audio Device haven't init", "SetListeningMicState");
        return -1;
    }
    if (unitPlayFormat_.mSampleRate == unitRecFormat_.mSampleRate &&
        unitPlayFormat_.mChannelsPerFrame == unitRecFormat_.mChannelsPerFrame) {
        listening_ = on;
    } else {
        OutputDebugInfo(
            "%s : Can not set listening mic state,                   because of different foramt between capture and play",
            "SetListeningMicState");
    }
    return 0;
}

int32_t CAudioDeviceAuOSX::GetListeningMicState(bool& on) const {
    on = listening_;
    return 0;
}

int32_t CAudioDeviceAuOSX::InitSpeaker() {
    OutputDebugInfo("CAudioDeviceAuOSX(%u): InitSpeaker.", LogTag(this));
    return 0;
}

int32_t CAudioDeviceAuOSX::PlayoutDeviceName(uint16_t index, char* name, char* guid) {
    if (index != 0) return -1;
    std::memset(name, 0, 128);
    if (guid) std::memset(guid, 0, 128);
    return 0;
}

int32_t CAudioDeviceAuOSX::RecordingDeviceName(uint16_t index, char* name, char* guid) {
    return PlayoutDeviceName(index, name, guid);
}

int32_t CAudioDeviceAuOSX::PlayoutIsAvailable(bool& available) {
    available = true;
    return 0;
}
int32_t CAudioDeviceAuOSX::RecordingIsAvailable(bool& available) {
    available = true;
    return 0;
}
int32_t CAudioDeviceAuOSX::SpeakerVolumeIsAvailable(bool& a) {
    a = false;
    return 0;
}
int32_t CAudioDeviceAuOSX::MicrophoneVolumeIsAvailable(bool& a) {
    a = false;
    return 0;
}
int32_t CAudioDeviceAuOSX::SpeakerMuteIsAvailable(bool& a) {
    a = false;
    return 0;
}
int32_t CAudioDeviceAuOSX::MicrophoneMuteIsAvailable(bool& a) {
    a = false;
    return 0;
}
int32_t CAudioDeviceAuOSX::MicrophoneBoostIsAvailable(bool& a) {
    a = false;
    return 0;
}
int32_t CAudioDeviceAuOSX::MicrophoneBoost(bool& enabled) const {
    enabled = false;
    return 0;
}
int32_t CAudioDeviceAuOSX::SetMicrophoneMute(bool enable) {
    OutputDebugInfo("CAudioDeviceAuOSX(%u): set microphonemute %d.", LogTag(this), enable);
    return -1;
}
int32_t CAudioDeviceAuOSX::StereoPlayoutIsAvailable(bool& a) {
    a = false;
    return 0;
}
int32_t CAudioDeviceAuOSX::StereoRecordingIsAvailable(bool& a) {
    a = false;
    return 0;
}
int32_t CAudioDeviceAuOSX::SetStereoPlayout(bool enable) {
    OutputDebugInfo("CAudioDeviceAuOSX(%u): SetStereoPlayout(enable=%u)", LogTag(this), enable);
    CriticalSectionScoped lock(critSect_.get());
    playFormat_ = engineFormat(enable ? 2 : 1);
    return 0;
}
int32_t CAudioDeviceAuOSX::StereoPlayout(bool& enabled) const {
    enabled = false;
    return 0;
}
int32_t CAudioDeviceAuOSX::SetStereoRecording(bool enable) {
    OutputDebugInfo("CAudioDeviceAuOSX(%u): SetStereoRecording(enable=%u)", LogTag(this), enable);
    return 0;
}
int32_t CAudioDeviceAuOSX::StereoRecording(bool& enabled) const {
    enabled = false;
    return 0;
}
int32_t CAudioDeviceAuOSX::PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const {
    type = AudioDeviceModule::kAdaptiveBufferSize;
    sizeMS = 0;
    return 0;
}
int32_t CAudioDeviceAuOSX::PlayoutDelay(uint16_t& delayMS) const {
    delayMS = 0;
    return 0;
}
int32_t CAudioDeviceAuOSX::RecordingDelay(uint16_t& delayMS) const {
    delayMS = 0;
    return 0;
}

void CAudioDeviceAuOSX::restartDirections(bool play, bool rec) {
    StopPlayout();
    StopRecording();
    if (play && InitPlayout() == 0) StartPlayout();
    if (rec && InitRecording() == 0) StartRecording();
}

void CAudioDeviceAuOSX::OnAudioDevicePlugin(uint32_t newIn, uint32_t newOut) {
    if (newIn == 0 && newOut == 0) return;
    // A device must not become this side's input while it is the other's
    // output unless it appeared for both sides at once (a headset).
    if ((newIn && newIn == outputDeviceID_.load() && newOut != newIn) ||
        (newOut && newOut == inputDeviceID_.load() && newIn != newOut)) {
        OutputDebugInfo("CAudioDeviceAuOSX ::OnAudioDevicePlugin error %d %d %d %d", newIn, newOut,
                        inputDeviceID_.load(), outputDeviceID_.load());
        return;
    }
    CriticalSectionScoped lock(critSect_.get());
    if (newIn) inputDeviceID_ = newIn;
    if (newOut) outputDeviceID_ = newOut;
    restartDirections(playing_, recording_);
}

void CAudioDeviceAuOSX::OnAudioDevicePlugout() {
    CriticalSectionScoped lock(critSect_.get());
    bool inAlive = AudioDeviceManagerMac::isAudioDeviceAvaiable(inputDeviceID_.load(), kAudioObjectPropertyScopeInput);
    bool outAlive =
        AudioDeviceManagerMac::isAudioDeviceAvaiable(outputDeviceID_.load(), kAudioObjectPropertyScopeOutput);
    if (!inAlive)
        OutputDebugInfo("CAudioDeviceAuOSX ::OnAudioDevicePlugout input device %d is unavaiable",
                        inputDeviceID_.load());
    if (!outAlive)
        OutputDebugInfo("CAudioDeviceAuOSX::OnAudioDevicePlugout output device %d is unavaiable",
                        outputDeviceID_.load());
    if (inAlive && outAlive) return;
    bool play = playing_, rec = recording_;
    StopPlayout();
    StopRecording();
    inputDeviceID_ = AudioDeviceManagerMac::getDefaultDevice(kAudioHardwarePropertyDefaultInputDevice);
    outputDeviceID_ = AudioDeviceManagerMac::getDefaultDevice(kAudioHardwarePropertyDefaultOutputDevice);
    if (play && InitPlayout() == 0) StartPlayout();
    if (rec && InitRecording() == 0) StartRecording();
}

}  // namespace zqwebrtc

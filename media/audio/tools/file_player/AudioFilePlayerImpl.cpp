#include "media/audio/tools/file_player/AudioFilePlayerImpl.h"

#include "media/audio/tools/file_player/PlayerEffects.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/base/EngineUtilities.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/utility/AudioLevel.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audio_engine/core/utility/Preamp.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"
#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/Spectrum.h"
#include "media/audio/tools/HeaderWriters.h"
#include "media/audio/tools/file_player/AudioFilePlayerMgr.h"

std::atomic<uint32_t> AudioFilePlayerImpl::g_playerId{0};

IAudioFilePlayer* IAudioFilePlayer::Create() {
    auto* player = new AudioFilePlayerImpl;
    OutputDebugInfo("AudioFilePlayerImpl(%u): Create AudioFilePlayerImpl", LogTag(player));
    return player;
}

namespace {

bool isStreamPath(const char* path) {
    return strncasecmp(path, "http://", 7) == 0 || strncasecmp(path, "https://", 8) == 0 ||
           strncasecmp(path, "/assets/", 8) == 0;
}

std::unique_ptr<CPreamp> makePreamp() {
    auto p = std::make_unique<CPreamp>();
    p->SetEnable(true);
    p->SetScale(1.0f);
    return p;
}

uint32_t percentOf(const CPreamp* p) {
    return p ? static_cast<uint32_t>(static_cast<int>(p->GetScale() * 100.0f)) : 0xFFFFFFFFu;
}

}  // namespace

AudioFilePlayerImpl::AudioFilePlayerImpl()
    : playerId_(g_playerId.fetch_add(1)),
      playerVolume_(makePreamp()),
      localVolume_(makePreamp()),
      publishVolume_(makePreamp()),
      tone_(std::make_unique<ToneChanger>(false)),
      level_(CreateAudioLevel(true)),
      block_(kBlockBytes) {
    level_->Reset();
}

AudioFilePlayerImpl::~AudioFilePlayerImpl() {
    OutputDebugInfo("AudioFilePlayerImpl(%u): Delete AudioFilePlayerImpl", LogTag(this));
    DoStop(false);
    DestroyDsp(equalizer_);
    equalizer_ = nullptr;
    opened_ = false;
    IAudioResamplerEx::Destroy(converter_);
    AudioFilePlayerMgr::DestroyIfEmpty();
}

void AudioFilePlayerImpl::OnAudioPlayError(int code) {
    if (IAudioFilePlayerNotify* n = notify_.load()) n->OnAudioPlayError(code);
}

// Playout-pass notifications go to the listener at once, on the playout
// thread, as the pass reaches them.
void AudioFilePlayerImpl::notifyListener(const std::function<void(IAudioFilePlayerNotify*)>& event) {
    if (IAudioFilePlayerNotify* n = notify_.load()) event(n);
}

// ---- opening ----

IAudioFileDecoder* AudioFilePlayerImpl::TryCreateAudioFileDecoder(const std::string& path, AudioDecoderType type) {
    const AudioDecoderType order[5] = {type, kAudioDecoderWav, kAudioDecoderMp3, kAudioDecoderAac, kAudioDecoderM4a};
    for (int i = 0; i < 5; ++i) {
        IAudioFileDecoder* d = CreateAudioFileDecoder(order[i]);
        const bool ok = d && d->Open(path.c_str());
        if (i == 0) {
            OutputDebugInfo(
                "AudioFilePlayerImpl(%u): TryCreateAudioFileDecoder firstOpenFail: %d, audioDecoderType: %d",
                LogTag(this), ok ? 0 : 1, type);
        }
        if (ok) {
            decoderType_ = order[i];
            OutputDebugInfo(
                i == 0 ? "AudioFilePlayerImpl(%u), -2-TryCreateAudioFileDecoder filename: %s, m_audioDecoderType: %d"
                       : "AudioFilePlayerImpl(%u), -1-TryCreateAudioFileDecoder filename: %s, m_audioDecoderType: %d",
                LogTag(this), path.c_str(), order[i]);
            return d;
        }
        if (d) d->Destroy();
        if (i > 0)
            OutputDebugInfo("AudioFilePlayerImpl(%u): %s Open Audio File Decoder Failed, codecType: %d", LogTag(this),
                            path.c_str(), order[i]);
    }
    return nullptr;
}

// Asks for 44100 Hz stereo when the decoder delivers something else; false
// (with the result code) when the format cannot be played.
bool AudioFilePlayerImpl::applyOutputFormat(IAudioFileDecoder* decoder, bool, int* result) {
    int rate = static_cast<int>(decoder->GetSampleRate());
    int channels = static_cast<int>(decoder->GetChannelCount());
    if (rate != 44100 || channels != 2) {
        if (decoder->setOutputFormat(44100, 2)) {
            rate = 44100;
            channels = 2;
        } else if (channels != 1 && channels != 2) {
            OutputDebugInfo("AudioFilePlayerImpl(%u): %s channel %d is not ok.", LogTag(this), path_.c_str(), channels);
            *result = -3;
            return false;
        }
    }
    // Blocks of 10 ms must be whole samples: a rate that is not a multiple of
    // 100 Hz (but for the 22.05 and 11.025 kHz paths, such as AAC's 7350 Hz)
    // would play slowed and at the wrong pitch. Only the M4A decoder refuses
    // to convert, and the AAC decoder takes no rate above 96 kHz.
    if (rate % 100 != 0 && rate != 22050 && rate != 11025) {
        OutputDebugInfo("AudioFilePlayerImpl(%u): %s sample rate %d is not ok.", LogTag(this), path_.c_str(), rate);
        *result = -3;
        return false;
    }
    fileRate_ = rate;
    fileChannels_ = channels;
    return true;
}

int AudioFilePlayerImpl::Open(const char* path) {
    if (!path || !*path) {
        OnAudioPlayError(-4);
        return -4;
    }
    if (!isStreamPath(path)) {
        FILE* f = std::fopen(path, "r");
        if (!f) {
            OutputDebugInfo("AudioFilePlayerImpl(%u) : open file: %s failed, errno = %d", LogTag(this), path, errno);
            OnAudioPlayError(-4);
            return -4;
        }
        std::fclose(f);
    }
    if (opened_) {
        opened_ = false;
        Stop();
    }
    const int type = ParseFileDecoderType(path);
    if (type == -1) {
        OnAudioPlayError(-3);
        return -3;
    }
    int rate = 0, channels = 0;
    {
        std::lock_guard<std::recursive_mutex> g(mainLock_);
        path_ = path;
        IAudioFileDecoder* d = TryCreateAudioFileDecoder(path_, static_cast<AudioDecoderType>(type));
        if (!d) {
            OutputDebugInfo("AudioFilePlayerImpl(%u): %s Create Audio File Decoder Failed.", LogTag(this), path);
            OnAudioPlayError(-1);
            return -1;
        }
        int result = 0;
        if (!applyOutputFormat(d, true, &result)) {
            d->Destroy();
            OnAudioPlayError(result);
            return result;
        }
        if (decoder_) decoder_->Destroy();
        decoder_ = d;
        totalPlayLength_.store(decoder_->GetTotalPlayLengthMS());
        work_ = std::make_unique<zqwebrtc::AudioFrame>();
        output_ = std::make_unique<zqwebrtc::AudioFrame>();
        work_->UpdateFrame(nullptr, fileRate_ / 100, fileRate_, fileChannels_);
        rate = fileRate_;
        channels = fileChannels_;
        pitchQueue_.clear();
        queue2205_.clear();
        queue11025_.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> g(eqLock_);
        DestroyDsp(equalizer_);
        equalizer_ = nullptr;
        if (rate == 11025 || rate == 22050 || rate == 44100 || rate == 48000) equalizer_ = CreateEqualizer();
    }
    {
        std::lock_guard<std::recursive_mutex> g(toneLock_);
        tone_->Clear();
        tone_->SetEnabled(std::fabs(tone_->GetSemitone()) > 1e-10f);
        tone_->SetFsAndCh(rate, channels);
    }
    opened_ = true;
    OutputDebugInfo("AudioFilePlayerImpl(%u): Open Audio Codec %d, fs %d, ch %d, name %s, m_totalFileTime: %u",
                    LogTag(this), decoderType_, rate, channels, path, totalPlayLength_.load());
    OnAudioPlayError(0);
    return 0;
}

// ---- control ----

void AudioFilePlayerImpl::Play() {
    if (!opened_) {
        OutputDebugInfo("AudioFilePlayerImpl(%u): have been not opened", LogTag(this));
        return;
    }
    const int st = state_.load();
    if (st == kPaused) {
        OutputDebugInfo("AudioFilePlayerImpl(%u): call play when pause", LogTag(this));
        Resume();
        if (auto* n = notify_.load()) n->OnAudioPlayPlaying();
        return;
    }
    if (st == kPlaying) {
        OutputDebugInfo("AudioFilePlayerImpl(%u): have been playing", LogTag(this));
        if (auto* n = notify_.load()) n->OnAudioPlayPlaying();
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> g(mainLock_);
        if (!decoder_) {
            IAudioFileDecoder* d = CreateAudioFileDecoder(decoderType_);
            if (!d) {
                OutputDebugInfo("AudioFilePlayerImpl(%u): Create Audio File Decoder Failed When Play", LogTag(this));
                OnAudioPlayError(-3);
                return;
            }
            if (!d->Open(path_.c_str())) {
                OutputDebugInfo("AudioFilePlayerImpl(%u): Open Audio File Decoder Failed When Play", LogTag(this));
                d->Destroy();
                OnAudioPlayError(-1);
                return;
            }
            int result = 0;
            const int oldRate = fileRate_, oldChannels = fileChannels_;
            if (!applyOutputFormat(d, false, &result) || fileRate_ != oldRate || fileChannels_ != oldChannels) {
                // The file changed under the player: its frames no longer fit.
                fileRate_ = oldRate;
                fileChannels_ = oldChannels;
                d->Destroy();
                OnAudioPlayError(-3);
                return;
            }
            decoder_ = d;
            OnAudioPlayError(0);
            decoder_->SelectAudioTrack(selectedTrack_);
            decoder_->EnableLoopPlay(loop_, cycle_);
        }
    }
    state_.store(kPlaying);
    AudioFilePlayerMgr::Register(this);
    OutputDebugInfo("AudioFilePlayerImpl(%u): Call Play, Player State = %d", LogTag(this), state_.load());
    if (auto* n = notify_.load()) n->OnAudioPlayPlaying();
}

bool AudioFilePlayerImpl::Stop() { return DoStop(true); }

bool AudioFilePlayerImpl::DoStop(bool notify) {
    AudioFilePlayerMgr::Unregister(this);
    // A listener stopping its player from a render pass runs under the
    // render list's lock, which the core's teardown waits for while it
    // holds its class lock: from there the flush must not take that lock.
    if (AudioFilePlayerMgr::InRenderPass())
        CAudioCore::FlushOuterAudioDataFromRenderPass(playerId_);
    else
        CAudioCore::FlushOuterAudioDataOfLiveCore(playerId_);
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    currentTime_.store(0);
    {
        std::lock_guard<std::recursive_mutex> e(eqLock_);
        if (equalizer_) equalizer_->Flush();
    }
    state_.store(kStopped);
    if (decoder_) decoder_->Destroy();
    decoder_ = nullptr;
    StopSaver();
    savedBytes_ = 0;
    OutputDebugInfo("AudioFilePlayerImpl(%u): Call Stop, Player State = %d, needNotify = %d", LogTag(this),
                    state_.load(), notify);
    if (notify)
        if (auto* n = notify_.load()) n->OnAudioPlayStop();
    return true;
}

void AudioFilePlayerImpl::Pause() {
    const int st = state_.load();
    if (st == kStopped || st == kPaused) return;
    state_.store(kPaused);
    // The engine's recording of the call holds still while the file does.
    CAudioCore::Instance()->PauseAudioSaver(true);
    OutputDebugInfo("AudioFilePlayerImpl(%u): Call Pause, Player State = %d", LogTag(this), state_.load());
    if (auto* n = notify_.load()) n->OnAudioPlayPause();
}

void AudioFilePlayerImpl::Resume() {
    const int st = state_.load();
    if (st == kStopped || st == kResumed) return;
    state_.store(kResumed);
    CAudioCore::Instance()->PauseAudioSaver(false);
    OutputDebugInfo("AudioFilePlayerImpl(%u): Call Resume, Player State = %d", LogTag(this), state_.load());
    if (auto* n = notify_.load()) n->OnAudioPlayResume();
}

void AudioFilePlayerImpl::FakePause() {
    const int st = state_.load();
    if (st == kStopped || st == kFakePaused) return;
    state_.store(kFakePaused);
    OutputDebugInfo("AudioFilePlayerImpl(%u): Call Pause, Player State = %d", LogTag(this), state_.load());
}

uint32_t AudioFilePlayerImpl::Seek(uint32_t ms) {
    uint32_t position = 0;
    {
        std::lock_guard<std::recursive_mutex> g(mainLock_);
        if (decoder_) {
            {
                std::lock_guard<std::recursive_mutex> e(eqLock_);
                if (ms != currentTime_.load() && equalizer_) equalizer_->Flush();
            }
            position = decoder_->Seek(ms);
            currentTime_.store(position);
        }
        if (spectrumOn_.load() && spectrum_) {
            spectrum_->flush();
            std::fill(spectrumResult_.begin(), spectrumResult_.end(), 0.f);
        }
    }
    OutputDebugInfo("AudioFilePlayerImpl(%u): Seek to %d ms, return %d", LogTag(this), ms, position);
    if (auto* n = notify_.load()) n->OnAudioPlaySeekComplete(position);
    return position;
}

bool AudioFilePlayerImpl::SetFeedBackToMicMode(AudioSourceType mode) {
    feedBack_.store(mode);
    OutputDebugInfo("AudioFilePlayerImpl(%u): SetFeedBack %d", LogTag(this), mode);
    return true;
}

void AudioFilePlayerImpl::SetPlayerVolume(uint32_t percent) {
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    playerVolume_->SetScale(percent / 100.0f);
    OutputDebugInfo("AudioFilePlayerImpl(%u): SetPlayerVolume %d", LogTag(this), percent);
}

void AudioFilePlayerImpl::SetPlayerLocalVolume(uint32_t percent) {
    std::lock_guard<std::recursive_mutex> g(localLock_);
    localVolume_->SetScale(percent / 100.0f);
    OutputDebugInfo("AudioFilePlayerImpl(%u): SetPlayerLocalVolume %d", LogTag(this), percent);
}

void AudioFilePlayerImpl::SetPlayerPublishVolume(uint32_t percent) {
    std::lock_guard<std::recursive_mutex> g(publishLock_);
    publishVolume_->SetScale(percent / 100.0f);
    OutputDebugInfo("AudioFilePlayerImpl(%u): SetPlayerPublishVolume %d", LogTag(this), percent);
}

uint32_t AudioFilePlayerImpl::GetPlayerLocalVolume() {
    std::lock_guard<std::recursive_mutex> g(localLock_);
    return percentOf(localVolume_.get());
}

uint32_t AudioFilePlayerImpl::GetPlayerPublishVolume() {
    std::lock_guard<std::recursive_mutex> g(publishLock_);
    return percentOf(publishVolume_.get());
}

void AudioFilePlayerImpl::ProcessLocalVolume(zqwebrtc::AudioFrame& frame) {
    std::lock_guard<std::recursive_mutex> g(localLock_);
    localVolume_->Process(frame);
}

void AudioFilePlayerImpl::ProcessPublishVolume(zqwebrtc::AudioFrame& frame) {
    std::lock_guard<std::recursive_mutex> g(publishLock_);
    publishVolume_->Process(frame);
}

bool AudioFilePlayerImpl::HasEqualizer() {
    std::lock_guard<std::recursive_mutex> g(eqLock_);
    return equalizer_ != nullptr;
}

void AudioFilePlayerImpl::EnableEqualizer(bool enable) {
    std::lock_guard<std::recursive_mutex> g(eqLock_);
    if (enable == equalizerOn_.load()) return;
    equalizerOn_.store(enable);
    if (equalizer_) {
        equalizer_->SetEnabled(enable);
        if (!enable) equalizer_->Flush();
    }
}

void AudioFilePlayerImpl::SetEqualizerGain(int band, float gain) {
    std::lock_guard<std::recursive_mutex> g(eqLock_);
    if (equalizer_) equalizer_->SetGain(band, gain);
}

void AudioFilePlayerImpl::SetSemitone(float semitone) {
    std::lock_guard<std::recursive_mutex> g(toneLock_);
    if (std::fabs(semitone) >= 1e-10f) tone_->SetEnabled(true);
    tone_->SetSemitone(semitone);
    OutputDebugInfo("AudioFilePlayerImpl(%u): SetSemitone %f", LogTag(this), static_cast<double>(semitone));
}

void AudioFilePlayerImpl::EnableVoiceChanger(bool enable) {
    std::lock_guard<std::recursive_mutex> g(toneLock_);
    if (tone_->GetEnabled() == enable) return;
    tone_->SetEnabled(enable);
    OutputDebugInfo("AudioFilePlayerImpl(%u): enable voice changer %d", LogTag(this), enable);
}

void AudioFilePlayerImpl::EnableVolumeNotify(bool enable) {
    if (volumeNotify_.exchange(enable) != enable)
        OutputDebugInfo("AudioFilePlayerImpl(%u) : enable volume notify %d.", LogTag(this), enable);
}

void AudioFilePlayerImpl::EnableMute(bool enable) {
    if (mute_.exchange(enable) != enable)
        OutputDebugInfo("AudioFilePlayerImpl(%u) : enable mute %d.", LogTag(this), enable);
}

void AudioFilePlayerImpl::EnableLoopPlay(bool enable, int cycle) {
    OutputDebugInfo("AudioFilePlayerImpl(%u),EnableLoopPlay: %d, cycle: %d", LogTag(this), enable, cycle);
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    loop_ = enable;
    cycle_ = cycle;
    if (decoder_) decoder_->EnableLoopPlay(enable, cycle);
}

bool AudioFilePlayerImpl::SelectAudioTrack(int track) {
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    selectedTrack_ = track;
    const bool res = decoder_ && decoder_->SelectAudioTrack(track);
    OutputDebugInfo("AudioFilePlayerImpl(%u),SelectAudioTrack: %d, res: %d", LogTag(this), track, res);
    return res;
}

int AudioFilePlayerImpl::GetAudioTrackCount() {
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    const int res = decoder_ ? decoder_->GetAudioTrackCount() : 0;
    OutputDebugInfo("AudioFilePlayerImpl(%u),GetAudioTrackCount, res: %d", LogTag(this), res);
    return res;
}

// ---- playout pipeline ----

zqwebrtc::AudioFrame* AudioFilePlayerImpl::GetPlayOutData(uint32_t length, uint8_t, uint16_t sampleRate,
                                                          uint16_t channels) {
    const int st = state_.load();
    if (st == kStopped || st == kPaused || !work_ || !output_) return nullptr;
    if (sampleRate == 0 || channels == 0 ||
        length > static_cast<uint32_t>(zqwebrtc::AudioFrame::kMaxDataSizeSamples) * 2)
        return nullptr;
    if (fileRate_ == 22050) return specialPath(length, sampleRate, channels, 20);
    if (fileRate_ == 11025) return specialPath(length, sampleRate, channels, 40);
    return generalPath(length, sampleRate, channels);
}

void AudioFilePlayerImpl::endOfFile(int path, bool fakePauseAllowed) {
    if (notify_.load()) {
        OutputDebugInfo("AudioFilePlayerImpl(%u): on audio file player end callback start %d:", LogTag(this), path);
        notifyListener([](IAudioFilePlayerNotify* n) { n->OnAudioPlayEnd(); });
        OutputDebugInfo("AudioFilePlayerImpl(%u): on audio file player end callback end %d:", LogTag(this), path);
    }
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    if (fakePauseAllowed && fakePauseAtEnd_.load()) {
        state_.store(kFakePaused);
        Seek(0);
    } else {
        state_.store(kStopped);
    }
}

void AudioFilePlayerImpl::advanceClock(int ms) {
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    uint32_t t = currentTime_.load() + static_cast<uint32_t>(ms);
    const uint32_t total = totalPlayLength_.load();
    if (total > 0 && t > total) t -= total;
    currentTime_.store(t);
}

bool AudioFilePlayerImpl::GetToneChangeData(int bytes) {
    if (state_.load() == kFakePaused) {
        std::memset(work_->data_, 0, bytes);
        if (saverActive_.load()) feedSaver(reinterpret_cast<const char*>(work_->data_), bytes);
        return true;
    }
    const int frameBytes = fileChannels_ * 2;
    while (static_cast<int>(pitchQueue_.size()) < bytes) {
        int got = 0;
        {
            std::lock_guard<std::recursive_mutex> g(mainLock_);
            got = decoder_ ? decoder_->GetPCMData(block_.data(), bytes) : 0;
            if (got < bytes) return false;
            playerVolume_->Process(reinterpret_cast<int16_t*>(block_.data()), bytes / 2);
        }
        if (saverActive_.load()) feedSaver(block_.data(), bytes);
        if (mute_.load()) std::memset(block_.data(), 0, bytes);
        std::lock_guard<std::recursive_mutex> g(toneLock_);
        const int r = tone_->Process(reinterpret_cast<const int16_t*>(block_.data()), bytes / frameBytes, fileChannels_,
                                     pitchQueue_);
        if (r == -1) pitchQueue_.append(block_.data(), bytes);
    }
    std::memcpy(work_->data_, pitchQueue_.data(), bytes);
    pitchQueue_.erase(0, bytes);
    return true;
}

zqwebrtc::AudioFrame* AudioFilePlayerImpl::generalPath(uint32_t length, int sampleRate, int channels) {
    const int R = fileRate_, Ch = fileChannels_, B = Ch * 2;
    const int T = static_cast<int>(Ch * (R / 100.0) * 2);
    if (T <= 0 || T > kBlockBytes) return nullptr;
    if (!GetToneChangeData(T)) {
        endOfFile(0, true);
        return nullptr;
    }
    if (state_.load() != kFakePaused) advanceClock(static_cast<int>(static_cast<int64_t>(T) * 1000 / (Ch * R * 2)));
    work_->samples_per_channel_ = R / 100;
    work_->sample_rate_hz_ = R;
    work_->num_channels_ = Ch;
    if (volumeNotify_.load() && notify_.load() && level_->ComputeLevel(work_->data_, T, static_cast<uint8_t>(B))) {
        const uint32_t lvl = level_->GetLevel(), now = currentTime_.load(), total = totalPlayLength_.load();
        notifyListener([lvl, now, total](IAudioFilePlayerNotify* n) { n->OnAudioPlayVolume(lvl, now, total); });
    }
    {
        std::lock_guard<std::recursive_mutex> g(eqLock_);
        if (equalizerOn_.load() && equalizer_) equalizer_->Process(work_->data_, T / B, R, Ch, 16);
    }
    EffectProcess(*work_);
    if (!converter_ || converter_->IsFormatChange(R, Ch, sampleRate, channels)) {
        IAudioResamplerEx::Destroy(converter_);
        converter_ = IAudioResamplerEx::Create(
            R / 100, R, Ch, sampleRate / 100, sampleRate, channels,
            GetPlaceString("GetPlayOutData", "audio_engine/core/file_player/audio_file_player_impl", 551).c_str());
    }
    if (!converter_) return nullptr;
    if (!converter_->Convert(work_->data_, Ch * R / 100, output_->data_, sampleRate * channels / 100))
        OutputDebugInfo("AudioFilePlayerImpl(%u): resample failed in GetPlayOutData.", LogTag(this));
    output_->samples_per_channel_ = sampleRate / 100;
    output_->sample_rate_hz_ = sampleRate;
    output_->num_channels_ = channels;
    calcuFFT(output_->data_, static_cast<int>(length / 2), channels);
    return output_.get();
}

zqwebrtc::AudioFrame* AudioFilePlayerImpl::specialPath(uint32_t length, int sampleRate, int channels, int blockMs) {
    const int R = fileRate_, Ch = fileChannels_;
    const int T = static_cast<int>(Ch * (R / 100.0) * 2);
    std::string& queue = blockMs == 20 ? queue2205_ : queue11025_;
    const int perSecond = 1000 / blockMs;
    if (!converter_ || converter_->IsFormatChange(R, Ch, sampleRate, channels)) {
        IAudioResamplerEx::Destroy(converter_);
        converter_ =
            IAudioResamplerEx::Create(R / perSecond, R, Ch, sampleRate / perSecond, sampleRate, channels, nullptr);
        if (blockMs == 40)
            OutputDebugInfo("m_fileSampleRate:%d m_fileChannels:%d sampleRate:%d channels:%d", R, Ch, sampleRate,
                            channels);
    }
    const int readBytes = blockMs == 20 ? 2 * T : static_cast<int>(Ch * R * 8 / 100.0);
    if (converter_ && queue.size() < length && readBytes <= kBlockBytes) {
        int got = 0;
        {
            std::lock_guard<std::recursive_mutex> g(mainLock_);
            got = decoder_ ? decoder_->GetPCMData(block_.data(), readBytes) : 0;
        }
        if (got == readBytes) {
            std::vector<int16_t> converted(converter_->GetDestSamples());
            if (!converter_->Convert(reinterpret_cast<const int16_t*>(block_.data()), R * Ch / perSecond,
                                     converted.data(), sampleRate * channels / perSecond))
                OutputDebugInfo(blockMs == 20 ? "AudioFilePlayerImpl(%u): resample failed in Do2205kMonoLogic."
                                              : "AudioFilePlayerImpl(%u): resample failed in Do11025MonoLogic.",
                                LogTag(this));
            queue.append(reinterpret_cast<const char*>(converted.data()), converted.size() * 2);
        }
    }
    if (queue.size() < length) {
        endOfFile(blockMs == 20 ? 1 : 2, false);
        return nullptr;
    }
    std::memcpy(output_->data_, queue.data(), length);
    queue.erase(0, length);
    advanceClock(blockMs == 20 ? static_cast<int>(static_cast<int64_t>(T) * 1000 / (Ch * R * 2))
                               : static_cast<int>(static_cast<int64_t>(readBytes) * 1000 / (Ch * R * 8)));
    {
        std::lock_guard<std::recursive_mutex> g(mainLock_);
        playerVolume_->Process(output_->data_, static_cast<int>(length / 2));
    }
    {
        std::lock_guard<std::recursive_mutex> g(eqLock_);
        if (equalizerOn_.load() && equalizer_)
            equalizer_->Process(output_->data_, static_cast<int>(length / (channels * 2)), sampleRate, channels, 16);
    }
    output_->samples_per_channel_ = sampleRate / 100;
    output_->sample_rate_hz_ = sampleRate;
    output_->num_channels_ = channels;
    calcuFFT(output_->data_, static_cast<int>(length / 2), channels);
    return output_.get();
}

// ---- spectrum ----

void AudioFilePlayerImpl::EnableSpectrum(bool enable) {
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    spectrumOn_.store(enable);
}

void AudioFilePlayerImpl::calcuFFT(const int16_t* samples, int count, int channels) {
    if (!spectrumOn_.load()) return;
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    if (!spectrum_) {
        spectrum_ = std::make_unique<zqaudio::Spectrum>(kSpectrumBands);
        spectrumResult_.assign(kSpectrumBands, 0.f);
    }
    if (spectrum_->process(samples, count, channels, spectrumResult_.data(), kSpectrumBands) > 0)
        spectrumComputed_ = true;
}

int AudioFilePlayerImpl::GetCurrentSpectrum(float* out, int count) {
    // Only the playing state answers; a resumed player reads as none.
    if (!spectrumOn_.load() || state_.load() != kPlaying) return 0;
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    if (!spectrum_ || !spectrumComputed_ || count <= 0 || !out) return 0;
    const int m = std::min(count, kSpectrumBands);
    std::copy(spectrumResult_.begin(), spectrumResult_.begin() + m, out);
    return m;
}

// ---- saver ----

bool AudioFilePlayerImpl::StartSaver(const char* path, std::function<void(size_t)> beforeWrite) {
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    if (!decoder_) {
        OutputDebugInfo("AudioFilePlayerImpl(%u): decoder is null when start saver.", LogTag(this));
        return false;
    }
    if (saverActive_.load()) {
        OutputDebugInfo("AudioFilePlayerImpl(%u): saver has started.", LogTag(this));
        return true;
    }
    saverPath_ = path ? path : "";
    {
        std::lock_guard<std::recursive_mutex> s(saverLock_);
        writeQueue_.clear();
        pending_.clear();
    }
    // No path is a file that cannot be opened.
    saverFile_ = path ? std::fopen(path, "wb+") : nullptr;
    if (!saverFile_) {
        OutputDebugInfo("AudioFilePlayerImpl(%u): start saver failed, file open failed.", LogTag(this));
        return false;
    }
    if (!writerEvent_) writerEvent_.reset(zqwebrtc::EventWrapper::Create());
    if (!writer_) {
        writerStop_.store(false);
        writerStopped_.store(false);
        beforeWrite_ = std::move(beforeWrite);
        writer_.reset(zqwebrtc::ThreadWrapper::CreateThread(&AudioFilePlayerImpl::ThreadFunc, this,
                                                            zqwebrtc::kRealtimePriority, "ZQ_Aud_PlayRec"));
        unsigned id = 0;
        writer_->Start(id);
        OutputDebugInfo("AudioFilePlayerImpl(%u): Create a Thread name:ZQ_Aud_PlayRec", LogTag(this));
    }
    {
        std::lock_guard<std::recursive_mutex> s(saverLock_);
        saverTime_ = 0;
        savedBytes_ = 0;
    }
    header_ = std::make_unique<ZQAudio::WavHeaderWriter>(fileRate_, fileChannels_);
    header_->SetFileHandle(saverFile_);
    header_->PrepareWrite();
    saverActive_.store(true);
    return true;
}

void AudioFilePlayerImpl::feedSaver(const char* data, int bytes) {
    std::lock_guard<std::recursive_mutex> s(saverLock_);
    savedBytes_ += static_cast<uint32_t>(bytes);
    pending_.append(data, bytes);
    saverTime_ += static_cast<uint32_t>(static_cast<int64_t>(bytes) * 1000 / (fileChannels_ * fileRate_ * 2));
    if (pending_.size() >= kSaverHandOver) {
        writeQueue_.append(pending_);
        pending_.clear();
        if (writerEvent_) writerEvent_->Set();
    }
}

bool AudioFilePlayerImpl::ThreadFunc(void* player) {
    static_cast<AudioFilePlayerImpl*>(player)->DoWriteData();
    return false;
}

void AudioFilePlayerImpl::DoWriteData() {
    while (!writerStop_.load()) {
        writerEvent_->Wait(10000);
        std::string data;
        uint32_t generation = 0;
        {
            std::lock_guard<std::recursive_mutex> s(saverLock_);
            data.swap(writeQueue_);
            generation = saverGeneration_;
        }
        if (!data.empty() && beforeWrite_) beforeWrite_(data.size());
        std::lock_guard<std::mutex> f(fileLock_);
        // Data taken before a repositioning belongs to the old place: written
        // now it would land at the new one, ahead of the audio fed there, and
        // put the saved copy out of step. Dropped, as the queue was.
        if (!data.empty() && saverFile_ && generation == saverGeneration_.load())
            std::fwrite(data.data(), 1, data.size(), saverFile_);
    }
    writerStopped_.store(true);
}

bool AudioFilePlayerImpl::SeekSaver(uint32_t ms) {
    std::lock_guard<std::recursive_mutex> s(saverLock_);
    if (!saverActive_.load() || ms > saverTime_) return false;
    writeQueue_.clear();
    pending_.clear();
    ++saverGeneration_;
    saverTime_ = ms;
    const uint64_t frameBytes = static_cast<uint64_t>(fileChannels_) * 2;
    const uint64_t bytes = static_cast<uint64_t>(ms) * fileChannels_ * fileRate_ * 2 / 1000;
    savedBytes_ = static_cast<uint32_t>(bytes - bytes % frameBytes);
    std::lock_guard<std::mutex> f(fileLock_);
    std::fflush(saverFile_);
    std::fseek(saverFile_, static_cast<long>(savedBytes_) + ZQAudio::WavHeaderWriter::kHeaderBytes, SEEK_SET);
    OutputDebugInfo("AudioFilePlayerImpl(%u): Seek Saver %d.", LogTag(this), ms);
    return true;
}

bool AudioFilePlayerImpl::StopSaver() {
    std::lock_guard<std::recursive_mutex> g(mainLock_);
    if (!saverActive_.load()) {
        OutputDebugInfo("AudioFilePlayerImpl(%u): saver has stopped.", LogTag(this));
        return true;
    }
    saverActive_.store(false);
    if (writer_) {
        writerStop_.store(true);
        while (!writerStopped_.load()) {
            writerEvent_->Set();
            SleepMs(5);
        }
        writer_->Stop();
        writer_.reset();
        writerEvent_.reset();
    }
    std::lock_guard<std::recursive_mutex> s(saverLock_);
    if (!writeQueue_.empty()) std::fwrite(writeQueue_.data(), 1, writeQueue_.size(), saverFile_);
    if (!pending_.empty()) std::fwrite(pending_.data(), 1, pending_.size(), saverFile_);
    writeQueue_.clear();
    pending_.clear();
    std::fflush(saverFile_);
    const long end = std::ftell(saverFile_);
    header_->FinishWrite(saverTime_, savedBytes_);
    std::fseek(saverFile_, end, SEEK_SET);
    std::fflush(saverFile_);
    // What lies beyond the end (left by a SeekSaver) is cut off in place; the
    // file is never emptied and rewritten.
    if (end >= 0 && ftruncate(fileno(saverFile_), end) != 0)
        OutputDebugInfo("AudioFilePlayerImpl(%u): saver truncate failed, errno = %d", LogTag(this), errno);
    std::fclose(saverFile_);
    saverFile_ = nullptr;
    header_.reset();
    return true;
}

// ----------------------------------------------------------- effect module

void AudioFilePlayerImpl::EnableEffect(bool on) {
    std::lock_guard<std::recursive_mutex> g(effectLock_);
    if (on && !effects_) effects_ = std::make_unique<PlayerEffects>();
    if (!on) effects_.reset();
}

void AudioFilePlayerImpl::EffectProcess(zqwebrtc::AudioFrame& frame) {
    withEffects([&](PlayerEffects& e) { e.Process(frame); });
}

bool AudioFilePlayerImpl::HasEffectModule() {
    std::lock_guard<std::recursive_mutex> g(effectLock_);
    return effects_ != nullptr;
}

bool AudioFilePlayerImpl::EffectsNeedProcess() {
    bool need = false;
    withEffects([&](PlayerEffects& e) { need = e.IsNeedProcess() || e.IsDspExEnabled(); });
    return need;
}

void AudioFilePlayerImpl::EnableReverbEx(bool on) {
    withEffects([&](PlayerEffects& e) { e.EnableReverbEx(on); });
}
void AudioFilePlayerImpl::EnableEqualizerEx(bool on) {
    withEffects([&](PlayerEffects& e) { e.SetEqualizerEnable(on); });
}
void AudioFilePlayerImpl::EnableCompressor(bool on) {
    withEffects([&](PlayerEffects& e) { e.SetCompressorEnable(on); });
}
void AudioFilePlayerImpl::EnableLimiter(bool on) {
    withEffects([&](PlayerEffects& e) { e.EnableLimiter(on); });
}

void AudioFilePlayerImpl::SetReverbParamEx(ZQReverbExParam p) {
    withEffects([&](PlayerEffects& e) { e.SetReverbParamEx(ToReverbExParam(p)); });
}

void AudioFilePlayerImpl::SetEqGains(float* gains, bool smooth) {
    withEffects([&](PlayerEffects& e) { e.SetEqGains(gains, smooth); });
}

void AudioFilePlayerImpl::SetCompressorParam(ZQCprParam p) {
    withEffects([&](PlayerEffects& e) { e.SetCompressorParam(ToCprParam(p)); });
}

// The first eight values, no factor, the tenth as the stereo link.
void AudioFilePlayerImpl::SetLimiterParam(ZQLimiterParameter p) {
    LimiterParameter l;
    l.fCeiling = p.v[0];
    l.fThreshold = p.v[1];
    l.fPreGain = p.v[2];
    l.fRelease = p.v[3];
    l.fAttack = p.v[4];
    l.fLookahead = p.v[5];
    l.fLookaheadRatio = p.v[6];
    l.fRMS = p.v[7];
    l.fFactor = 0;
    l.fStLink = p.v[9];
    l.fType = 0;
    withEffects([&](PlayerEffects& e) { e.SetLimiterParameter(l); });
}

void AudioFilePlayerImpl::SetDspExEnable(bool on) {
    withEffects([&](PlayerEffects& e) { e.EnableDspEx(on); });
}
void AudioFilePlayerImpl::SetDspExReverbEnable(bool on) {
    withEffects([&](PlayerEffects& e) { e.SetDspExReverbEnable(on); });
}
void AudioFilePlayerImpl::SetDspExReverbFv3Param(ZQNreverbFv3Parameter p) {
    withEffects([&](PlayerEffects& e) { e.SetDspExReverbFv3Param(ToNreverbFv3Parameter(p)); });
}
void AudioFilePlayerImpl::SetDspExLimiterEnable(bool on) {
    withEffects([&](PlayerEffects& e) { e.SetDspExLimiterEnable(on); });
}
void AudioFilePlayerImpl::SetDspExLimiterParameter(ZQLimiterParameter p) {
    withEffects([&](PlayerEffects& e) { e.SetDspExLimiterParameter(p.v); });
}
void AudioFilePlayerImpl::SetDspExEqEnable(bool on) {
    withEffects([&](PlayerEffects& e) { e.SetDspExEqEnable(on); });
}
void AudioFilePlayerImpl::SetDspExEqGains(float* gains) {
    withEffects([&](PlayerEffects& e) { e.SetDspExEqGains(gains); });
}

#include "media/audio/audio_engine/core/FileMixerPoint.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/base/EngineUtilities.h"
#include "media/audio/audio_engine/core/AudioFileMixer.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audio_engine/core/utility/CycBuffer.h"
#include "media/audio/audio_engine/core/utility/Preamp.h"
#include "media/audio/audio_engine/karaoke/AudioKaraokeEffectModule.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"
#include "media/audio/audiocodec/file/AudioFileDecoder.h"

CFileMixerPoint::CFileMixerPoint(AudioFileMixer* owner)
    : owner_(owner),
      effects_(std::make_unique<AudioKaraokeEffectModule>()),
      denoiser_(std::make_unique<Denoiser32k>()),
      preamp_(std::make_unique<CPreamp>()),
      toneChanger_(std::make_unique<ToneChanger>(false)) {
    preamp_->SetEnable(true);
    preamp_->SetScale(1.0f);
    toneChanger_->SetEnabled(false);
    OutputDebugInfo("CFileMixerPoint(%u): CFileMixerPoint", LogTag(this));
}

CFileMixerPoint::~CFileMixerPoint() {
    OutputDebugInfo("CFileMixerPoint(%u): ~CFileMixerPoint, PointSize: %d", LogTag(this),
                    owner_ ? owner_->GetMixerPointSize() : 0);
    if (owner_) owner_->RemoveMixerPoint(this);
    stopReadThread();
    IAudioResamplerEx::Destroy(outConv_);
    IAudioResamplerEx::Destroy(inConv_);
    if (decoder_) decoder_->Destroy();
    decoder_ = nullptr;
}

void CFileMixerPoint::stopReadThread() {
    if (!readThread_) return;
    stop_.store(true);
    while (!exited_.load()) {
        if (wake_) wake_->Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    readThread_->Stop();
    readThread_.reset();
    wake_.reset();
}

bool CFileMixerPoint::Open(const char* path, bool readAhead) {
    OutputDebugInfo("CFileMixerPoint(%u): open: %s.", LogTag(this), path ? path : "");
    if (decoder_ || !path) return false;
    const int type = ParseFileDecoderType(path);
    OutputDebugInfo("CFileMixerPoint(%u): CreateAudioFileDecoder, audioDecoderType: %d", LogTag(this), type);
    decoder_ = CreateAudioFileDecoder(static_cast<AudioDecoderType>(type));
    if (!decoder_) {
        OutputDebugInfo("CFileMixerPoint(%u): file %s create decoder failed, audioDecoderType: %d", LogTag(this), path,
                        type);
        return false;
    }
    if (!decoder_->Open(path)) {
        decoder_->Destroy();
        decoder_ = nullptr;
        OutputDebugInfo("CFileMixerPoint(%u): open failed %s.", LogTag(this), path);
        return false;
    }
    if (owner_) owner_->AddMixerPoint(this);
    applyOffset();
    totalTime_ = decoder_->GetTotalPlayLengthMS();
    OutputDebugInfo("CFileMixerPoint(%u): m_fileTotalTime: %d", LogTag(this), static_cast<int>(totalTime_));
    playedTime_ = 0;
    writeCount_ = 0;
    readAhead_ = readAhead;
    if (readAhead) {
        if (!wake_) wake_.reset(zqwebrtc::EventWrapper::Create());
        if (!filled_) filled_.reset(zqwebrtc::EventWrapper::Create());
        if (!readThread_) {
            const uint32_t bytes = decoder_->GetSampleRate() * decoder_->GetChannelCount() * 2000 / 1000 + 500;
            readBuffer_ = std::make_unique<CCycBuffer>(bytes);
            stop_.store(false);
            exited_.store(false);
            readThread_.reset(zqwebrtc::ThreadWrapper::CreateThread(&CFileMixerPoint::ReadThreadFunc, this,
                                                                    zqwebrtc::kRealtimePriority, "Mix_File_read"));
            unsigned id = 0;
            if (readThread_) readThread_->Start(id);
            wake_->Set();
            OutputDebugInfo("KaraokePlayerImpl(%u): Create a Thread name:ZQ_File_read", LogTag(this));
        }
    }
    return true;
}

bool CFileMixerPoint::ReadThreadFunc(void* self) {
    auto* p = static_cast<CFileMixerPoint*>(self);
    if (p->stop_.load()) {
        p->exited_.store(true);
        return false;
    }
    p->readLoop();
    if (p->stop_.load()) {
        p->exited_.store(true);
        return false;
    }
    return true;
}

// One wait and one fill of the read-ahead buffer.
bool CFileMixerPoint::readLoop() {
    wake_->Wait(10000);
    if (stop_.load()) return false;
    const uint32_t target = decoder_->GetSampleRate() * decoder_->GetChannelCount() * 2000 / 1000;
    const uint32_t held = readBuffer_->GetUsedSize();
    if (held >= target) return true;
    std::vector<char> chunk(target - held);
    const int got = decoder_->GetPCMData(chunk.data(), static_cast<int>(chunk.size()));
    if (got > 0) {
        const uint32_t written = readBuffer_->Write(chunk.data(), static_cast<uint32_t>(got));
        if (written < static_cast<uint32_t>(got))
            OutputDebugInfo("CFileMixerPoint(%u): Warning, buffer write %d size failed, writen %d.........",
                            LogTag(this), got, static_cast<int>(written));
        ++writeCount_;
        wake_->Set();
        filled_->Set();
    } else {
        fileEnded_.store(true);  // all the file's audio is in the buffer now
        OutputDebugInfo("CFileMixerPoint(%u): Warning, get pcm data fail...., readSize: %d", LogTag(this),
                        static_cast<int>(chunk.size()));
        filled_->Set();
    }
    return true;
}

void CFileMixerPoint::applyOffset() {
    if (!decoder_) return;
    if (offsetMs_ > 0) {
        decoder_->Seek(static_cast<unsigned>(offsetMs_));
        fileEnded_.store(false);
    } else if (offsetMs_ < 0) {
        const int64_t perMs = static_cast<int64_t>(decoder_->GetChannelCount()) * decoder_->GetSampleRate();
        silenceToInsert_ = static_cast<int>(-offsetMs_ * perMs / 1000) * 2;
    }
}

void CFileMixerPoint::SetOffsetMs(int ms) {
    if (ms == offsetMs_) return;
    offsetMs_ = ms;
    applyOffset();
    OutputDebugInfo("CFileMixerPoint(%u): set offset ms %d.", LogTag(this), ms);
}

void CFileMixerPoint::UpdateOffset() { applyOffset(); }

void CFileMixerPoint::Reset() {
    if (decoder_) decoder_->Seek(0);
    fileEnded_.store(false);
}

uint32_t CFileMixerPoint::GetFileTimeMs() { return decoder_ ? decoder_->GetTotalPlayLengthMS() : 0; }

void CFileMixerPoint::SetVolume(unsigned volume) {
    preamp_->SetScale(static_cast<float>(volume / 100.0));
    OutputDebugInfo("CFileMixerPoint(%u): SetVolume: %u.", LogTag(this), volume);
}

void CFileMixerPoint::SetSemitone(float semitone) {
    CLockGuard g(pitchLock_);
    if (std::fabs(semitone) >= 1e-10) toneChanger_->SetEnabled(true);
    toneChanger_->SetSemitone(semitone);
    semitone_ = semitone;
    OutputDebugInfo("CFileMixerPoint(%u): SetSemitone %f", LogTag(this), static_cast<double>(semitone));
}

void CFileMixerPoint::SetDenoiseType(DenoiseModuleType type) {
    denoiser_->SetDenoiseType(type);
    OutputDebugInfo("CFileMixerPoint(%u): SetDenoiseTyp: %d", LogTag(this), static_cast<int>(type));
}

void CFileMixerPoint::EnableDenoiser(bool enable) {
    denoiser_->EnableDenoiser(enable);
    OutputDebugInfo("CFileMixerPoint(%u): EnableDenoiser: %d", LogTag(this), enable ? 1 : 0);
}

void CFileMixerPoint::SetTrebleBassVal(unsigned v) {
    CLockGuard g(effectsLock_);
    effects_->SetTrebleBassVal(static_cast<int>(v));
    OutputDebugInfo("CFileMixerPoint(%u): SetTrebleBassVal: %u.", LogTag(this), v);
}

void CFileMixerPoint::EnableEtb(bool b) {
    CLockGuard g(effectsLock_);
    effects_->EnableEtb(b);
    OutputDebugInfo("CFileMixerPoint(%u): EnableEtb: %d", LogTag(this), b ? 1 : 0);
}

void CFileMixerPoint::EnableDrc(bool b) {
    CLockGuard g(effectsLock_);
    effects_->EnableDrc(b);
    OutputDebugInfo("CFileMixerPoint(%u): EnableDrc: %d", LogTag(this), b ? 1 : 0);
}

#define ZQ_EFFECT_SETTER(Name, Target, Type) \
    void CFileMixerPoint::Name(Type v) {     \
        CLockGuard g(effectsLock_);          \
        effects_->Target(v);                 \
    }

ZQ_EFFECT_SETTER(EnableEqReverb, EnableEqReverb, bool)
ZQ_EFFECT_SETTER(EnableReverbEx, EnableReverb, bool)
ZQ_EFFECT_SETTER(EnableReverbFv3, EnableReverbFv3, bool)
ZQ_EFFECT_SETTER(EnableEqualizerEx, SetEqualizerEnable, bool)
ZQ_EFFECT_SETTER(EnableCompressor, SetCompressorEnable, bool)
ZQ_EFFECT_SETTER(EnableLimiter, EnableLimiter, bool)
ZQ_EFFECT_SETTER(SetReverbParamEx, SetReverbParamEx, ReverbExParam)
ZQ_EFFECT_SETTER(SetReverbFv3Param, SetReverbFv3Param, NreverbFv3Parameter)
ZQ_EFFECT_SETTER(SetCompressorParam, SetCompressorParam, CprParam)
ZQ_EFFECT_SETTER(SetLimiterParameter, SetLimiterParameter, LimiterParameter)
#undef ZQ_EFFECT_SETTER

void CFileMixerPoint::SetEqGains(const float* gains) {
    CLockGuard g(effectsLock_);
    effects_->SetEqGains(gains, true);
}

void CFileMixerPoint::EnableEffect(bool enable) {
    if (effect_.exchange(enable) != enable)
        OutputDebugInfo("CFileMixerPoint(%u): enable effect %u.", LogTag(this), enable ? 1u : 0u);
}

bool CFileMixerPoint::takeFileData(char* dst, int n, int* got) {
    *got = 0;
    if (n <= 0) return false;
    if (!readAhead_) {
        *got = std::clamp(decoder_->GetPCMData(dst, n), 0, n);
        return *got < n;
    }
    if (!readBuffer_) {
        OutputDebugInfo("CFileMixerPoint(%u): error when get file data in read data thread.", LogTag(this));
        return true;
    }
    bool ended = fileEnded_.load();  // before the size: then the size holds all that is left
    uint32_t held = readBuffer_->GetUsedSize();
    if (held < static_cast<uint32_t>(n)) {
        OutputDebugInfo(
            "CFileMixerPoint AudioFileMixer: m_curTime=%u,m_total=%u,used_size=%u,read_size=%u,write_count=%u",
            playedTime_, totalTime_, held, static_cast<unsigned>(n), writeCount_.load());
        // A mix into a file keeps no clock: a block the reader has not decoded
        // yet is waited for, never handed out as silence (a gap in the output
        // and the file's end cut off), and the file ends only once the reader
        // has found its end, whatever the played time says of the length.
        while (held < static_cast<uint32_t>(n) && !ended && readThread_ && !exited_.load()) {
            wake_->Set();
            filled_->Wait(100);
            ended = fileEnded_.load();
            held = readBuffer_->GetUsedSize();
        }
    }
    if (held < static_cast<uint32_t>(n)) {
        // The file's last part of a block is handed out with the end.
        uint32_t taken = 0;
        if (held > 0) readBuffer_->Read(dst, held, taken);
        *got = static_cast<int>(taken);
        return true;
    }
    readBuffer_->Read(dst, static_cast<uint32_t>(n));
    *got = n;
    if (wake_) wake_->Set();
    playedTime_ += 10;
    return false;
}

int CFileMixerPoint::GetPcmData(int16_t* dst, int spc, int rate, int channels) {
    if (!decoder_ || !dst || spc <= 0 || rate <= 0 || channels <= 0) return 0;
    const int rf = static_cast<int>(decoder_->GetSampleRate()), nf = static_cast<int>(decoder_->GetChannelCount());
    if (rf <= 0 || nf <= 0) return 0;
    {
        CLockGuard g(pitchLock_);
        if (toneRate_ != rate || toneChannels_ != channels) {
            toneChanger_->Clear();
            toneChanger_->SetEnabled(std::fabs(semitone_) > 1e-10);
            toneChanger_->SetFsAndCh(rate, channels);
            toneRate_ = rate;
            toneChannels_ = channels;
        }
    }
    const size_t wanted = static_cast<size_t>(spc) * static_cast<size_t>(channels) * 2;
    const int chunk = rf * nf * 2 / 100;
    std::vector<char> block(static_cast<size_t>(chunk));
    std::vector<int16_t> converted(static_cast<size_t>(rate / 100 * channels));
    std::vector<int16_t> mono(441);
    while (pending_.size() < wanted) {
        std::fill(block.begin(), block.end(), 0);
        bool finished = false;
        int got = 0;
        if (silenceToInsert_ > 0) {
            if (silenceToInsert_ < chunk) {
                finished = takeFileData(block.data() + silenceToInsert_, chunk - silenceToInsert_, &got);
                silenceToInsert_ = 0;
            } else {
                silenceToInsert_ -= chunk;
            }
        } else {
            finished = takeFileData(block.data(), chunk, &got);
        }
        // The file's last, partial block goes out completed with silence; the
        // next block finds the end.
        if (finished && got > 0) finished = false;
        auto* pcm = reinterpret_cast<int16_t*>(block.data());
        if (!finished) preamp_->Process(pcm, chunk / 2);
        if (!effect_.load()) {
            if (finished) break;
            if (!outConv_ || outConv_->IsFormatChange(static_cast<unsigned>(rf), static_cast<unsigned>(nf),
                                                      static_cast<unsigned>(rate), static_cast<unsigned>(channels)))
                recreate(outConv_, rf, nf, rate, channels);
            denoiser_->Process(reinterpret_cast<uint8_t*>(block.data()), rf / 100, rf, nf);
            if (!outConv_ || !outConv_->Convert(pcm, static_cast<unsigned>(rf * nf / 100), converted.data(),
                                                static_cast<unsigned>(converted.size()))) {
                OutputDebugInfo("CFileMixerPoint(%u): resample failed in GetPcmData.", LogTag(this));
                break;
            }
        } else {
            // The effect chain works on 44.1 kHz mono. Once the file has ended it
            // drains the chain's tail a block at a time; a block the chain holds
            // back (its equaliser-reverb delay) yields nothing yet.
            if (!outConv_ ||
                outConv_->IsFormatChange(44100, 1, static_cast<unsigned>(rate), static_cast<unsigned>(channels)))
                recreate(outConv_, 44100, 1, rate, channels);
            if (!inConv_ || inConv_->IsFormatChange(static_cast<unsigned>(rf), static_cast<unsigned>(nf), 44100, 1))
                recreate(inConv_, rf, nf, 44100, 1);
            std::fill(mono.begin(), mono.end(), int16_t{0});
            auto* monoBytes = reinterpret_cast<char*>(mono.data());
            if (finished) {
                CLockGuard g(effectsLock_);
                if (effects_->Flush(monoBytes, 441, 44100, 1) != 441) break;
            } else {
                if (!inConv_ || !inConv_->Convert(pcm, static_cast<unsigned>(rf * nf / 100), mono.data(), 441))
                    continue;
                CLockGuard g(effectsLock_);
                if (effects_->Process(monoBytes, 441, 44100, 1) != 441) continue;
            }
            if (!outConv_ ||
                !outConv_->Convert(mono.data(), 441, converted.data(), static_cast<unsigned>(converted.size()))) {
                OutputDebugInfo("CFileMixerPoint(%u): resample failed in GetPcmData.", LogTag(this));
                break;
            }
        }
        CLockGuard g(pitchLock_);
        std::string shifted;
        const int r = toneChanger_->Process(converted.data(), rate / 100, channels, shifted);
        if (r == -1)
            pending_.append(reinterpret_cast<const char*>(converted.data()), converted.size() * 2);
        else
            pending_.append(shifted);
    }
    if (pending_.size() < wanted) return 0;
    std::memcpy(dst, pending_.data(), wanted);
    pending_.erase(0, wanted);
    return spc * channels;
}

void CFileMixerPoint::recreate(IAudioResamplerEx*& conv, int srcRate, int srcCh, int dstRate, int dstCh) {
    IAudioResamplerEx::Destroy(conv);
    const std::string tag = GetPlaceString("GetPcmData", __FILE__, __LINE__);
    conv = IAudioResamplerEx::Create(static_cast<unsigned>(srcRate / 100), static_cast<unsigned>(srcRate),
                                     static_cast<unsigned>(srcCh), static_cast<unsigned>(dstRate / 100),
                                     static_cast<unsigned>(dstRate), static_cast<unsigned>(dstCh), tag.c_str());
}

#include "media/audio/tools/SpeechMsgRecorder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/core/utility/AudioLevel.h"
#include "media/audio/audio_engine/core/utility/Preamp.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

ISpeechMsgRecorder* ISpeechMsgRecorder::CreateAudioRecorder(const char* path, int userId, SpeechMsgCodecType codec,
                                                            uint32_t maxDurationMs) {
    if (!path) return nullptr;
    return new ZQAudio::SpeechMsgRecorder(path, userId, codec, maxDurationMs);
}

namespace ZQAudio {

int SpeechMsgRecorder::MapToAudioCodecType(SpeechMsgCodecType codec) {
    switch (codec) {
        case kSpeechSilk:
            return AudioLocalCodec::kTypeSilk;
        case kSpeechCodec21:
            return AudioLocalCodec::kTypeSpeexQ4;
        case kSpeechHeAac:
            return AudioLocalCodec::kTypeHeAacV2;
        case kSpeechAacLc:
            return AudioLocalCodec::kTypeAacLc;
        case kSpeechWav:
            return AudioLocalCodec::kTypeWav;
        default:
            return -1;
    }
}

SpeechMsgRecorder::SpeechMsgRecorder(const char* path, int userId, SpeechMsgCodecType codec, uint32_t maxDurationMs)
    : level_(CreateAudioLevel(true)),
      path_(path),
      codecType_(MapToAudioCodecType(codec)),
      param_(AudioLocalCodec::GetCodecParameter(codecType_)),
      maxMs_(maxDurationMs),
      preamp_(std::make_unique<CPreamp>()) {
    if (codecType_ == AudioLocalCodec::kTypeHeAacV2 || codecType_ == AudioLocalCodec::kTypeEld ||
        codecType_ == AudioLocalCodec::kTypeAacLc)
        header_ = std::make_unique<AacHeaderWriter>();
    else if (codecType_ == AudioLocalCodec::kTypeWav)
        header_ = std::make_unique<WavHeaderWriter>(codecType_);
    else
        header_ = std::make_unique<CommonHeaderWriter>(userId, codecType_);
    headerBytes_ = codecType_ == AudioLocalCodec::kTypeWav            ? WavHeaderWriter::kHeaderBytes
                   : dynamic_cast<CommonHeaderWriter*>(header_.get()) ? CommonHeaderWriter::kHeaderBytes
                                                                      : 0;
    preamp_->SetEnable(true);
    preamp_->SetScale(1.0f);
    CAudioCore::Instance()->AddAudioEngineNotify(this);
    level_->Reset();
    OutputDebugInfo("SpeechMsgRecorder(%u): Create uid = %d, codec = %d, file = %s, druation = %d ms.", LogTag(this),
                    userId, codec, path, maxDurationMs);
}

SpeechMsgRecorder::~SpeechMsgRecorder() {
    Stop();
    CAudioCore::Instance()->RemoveAudioEngineNotify(this);
    if (file_) {
        header_->FinishWrite(recordedMs_.load(), dataBytes_);
        std::fclose(file_);
        file_ = nullptr;
    }
    if (encoder_) encoder_->Destroy();
    notify_.store(nullptr);
    OutputDebugInfo("SpeechMsgRecorder(%u): Destroy Recorder.", LogTag(this));
}

int SpeechMsgRecorder::Init() {
    if (encoder_) {
        OutputDebugInfo("SpeechMsgRecorder(%u): Init failed because have been initialled.", LogTag(this));
        return 0;
    }
    encoder_ = AudioLocalCodec::CreateAudioEncoder(codecType_);
    if (!encoder_) {
        OutputDebugInfo("SpeechMsgRecorder(%u): Init failed when create encoder.", LogTag(this));
        return -1;
    }
    if (!encoder_->Init()) {
        OutputDebugInfo("SpeechMsgRecorder(%u): Init failed when init encoder.", LogTag(this));
        encoder_->Destroy();
        encoder_ = nullptr;
        return -2;
    }
    file_ = std::fopen(path_.c_str(), "wb+");
    if (!file_) {
        OutputDebugInfo("SpeechMsgRecorder(%u) : Init failed when open file.", LogTag(this));
        encoder_->Destroy();
        encoder_ = nullptr;
        return -3;
    }
    header_->SetFileHandle(file_);
    header_->PrepareWrite();
    emitted_ = static_cast<uint64_t>(headerBytes_);
    OutputDebugInfo("SpeechMsgRecorder(%u): Initial Recorder.", LogTag(this));
    return 0;
}

void SpeechMsgRecorder::SetVolume(uint32_t percent) {
    preamp_->SetScale(percent / 100.0f);
    OutputDebugInfo("SpeechMsgRecorder(%u): Set Volume %d.", LogTag(this), percent);
}

bool SpeechMsgRecorder::Start(ISpeechMsgRecorderNotify* notify) {
    const int st = state_.load();
    if (st == kPaused) {
        OutputDebugInfo("SpeechMsgRecorder(%u): call play when pause.", LogTag(this));
        Resume();
        return true;
    }
    if (st == kRecording) {
        OutputDebugInfo("SpeechMsgRecorder(%u): have been playing.", LogTag(this));
        return true;
    }
    if (!encoder_) {
        OutputDebugInfo("SpeechMsgRecorder(%u): Start fail because have not been initialed.", LogTag(this));
        return false;
    }
    if (capture_) {
        OutputDebugInfo("SpeechMsgRecorder(%u): Start fail because have been started.", LogTag(this));
        return false;
    }
    state_.store(kRecording);
    notify_.store(notify);
    if (!event_) event_.reset(zqwebrtc::EventWrapper::Create());
    if (!writer_) {
        writerStop_.store(false);
        writerExited_.store(false);
        writer_.reset(zqwebrtc::ThreadWrapper::CreateThread(&SpeechMsgRecorder::ThreadFunc, this,
                                                            zqwebrtc::kRealtimePriority, "ZQ_Aud_SpeRec"));
        unsigned id = 0;
        writer_->Start(id);
        OutputDebugInfo("SpeechMsgRecorder(%u): Create a Thread name:ZQ_Aud_SpeRec", LogTag(this));
    }
    {
        std::lock_guard<std::mutex> g(queueLock_);
        accumulation_.clear();
        writeQueue_.clear();
    }
    capture_ = CAudioCore::Instance()->CreateAudioCapture();
    capture_->Open(static_cast<uint32_t>(param_.sampleRate), static_cast<uint32_t>(param_.channel),
                   static_cast<uint32_t>(param_.bitsPerSample));
    capture_->Start(this);
    startTick_ = GetExactTickCount();
    OutputDebugInfo("SpeechMsgRecorder(%u): Start speech message recorder.", LogTag(this));
    return true;
}

void SpeechMsgRecorder::Pause() {
    const int st = state_.load();
    if (st == kStopped || st == kPaused) return;
    state_.store(kPaused);
    OutputDebugInfo("SpeechMsgRecorder(%u): Call Pause, Player state = %d.", LogTag(this), kPaused);
}

void SpeechMsgRecorder::Resume() {
    const int st = state_.load();
    if (st == kStopped || st == kResumed) return;
    state_.store(kResumed);
    OutputDebugInfo("SpeechMsgRecorder(%u): Call Resume, Player state = %d.", LogTag(this), kResumed);
}

bool SpeechMsgRecorder::EnablePlayBack(bool enable) {
    if (CAudioDeviceMgr* mgr = CAudioCore::Instance()->GetAudioDeviceMgr()) mgr->SetPlayBackModeOn(enable);
    return true;
}

void SpeechMsgRecorder::OnAudioCaptureError(AudioDeviceErrorType) {
    if (auto* n = notify_.load()) n->OnAudioRecordError();
    OutputDebugInfo("SpeechMsgRecorder(%u): capture error.", LogTag(this));
}

void SpeechMsgRecorder::OnCaptureAudioData(const void* data, uint32_t bytes, uint8_t bytesPerSampleFrame, VADResultKind,
                                           uint32_t) {
    const int st = state_.load();
    if (st == kStopped) {
        if (auto* n = notify_.load()) n->OnStopRecordData(recordedMs_.load(), maxMs_);
        stopAck_.store(true);
        return;
    }
    if (st == kPaused || maxReached_.load() || !data) return;
    std::vector<int16_t> block(static_cast<const int16_t*>(data), static_cast<const int16_t*>(data) + bytes / 2);
    EncodeRecordedData(reinterpret_cast<const uint8_t*>(block.data()), bytes);
    preamp_->Process(block.data(), static_cast<int>(block.size()));
    if (firstData_.exchange(false))
        if (auto* n = notify_.load()) n->OnGetFirstRecordData();
    if (level_->ComputeLevel(block.data(), bytes, bytesPerSampleFrame))
        if (auto* n = notify_.load()) n->OnAudioVolumeVisual(recordedMs_.load(), level_->GetLevel());
}

void SpeechMsgRecorder::handOver(bool force) {
    if (!force && accumulation_.size() < kWriteThreshold) return;
    writeQueue_ += accumulation_;
    accumulation_.clear();
    if (event_) event_->Set();
}

void SpeechMsgRecorder::EncodeRecordedData(const uint8_t* data, uint32_t bytes) {
    if (!encoder_) return;
    const size_t frame = static_cast<size_t>(encoder_->GetEncoderBytes());
    if (frame == 0) return;
    pending_.append(reinterpret_cast<const char*>(data), bytes);
    std::string out;
    while (pending_.size() >= frame) {
        encoder_->Encode(reinterpret_cast<const uint8_t*>(pending_.data()), static_cast<int>(frame), out);
        if (!out.empty()) {
            std::lock_guard<std::mutex> g(queueLock_);
            if (codecType_ == AudioLocalCodec::kTypeSilk) {
                const uint16_t word = static_cast<uint16_t>(0xFC00 | (out.size() & 0x3FF));
                accumulation_.push_back(static_cast<char>(word & 0xFF));
                accumulation_.push_back(static_cast<char>(word >> 8));
                emitted_ += 2;
            }
            if (codecType_ == AudioLocalCodec::kTypeWav) dataBytes_ += static_cast<uint32_t>(out.size());
            accumulation_ += out;
            emitted_ += out.size();
            frameEnds_.push_back(emitted_);
            handOver(false);
            recordedMs_.fetch_add(static_cast<uint32_t>(param_.frameDuration));
            if (recordedMs_.load() >= maxMs_) {
                OutputDebugInfo("SpeechMsgRecorder(%u): Speech Message Recorder reach max duration.", LogTag(this));
                if (auto* n = notify_.load()) n->OnReachMaxDuration(recordedMs_.load(), maxMs_);
                maxReached_.store(true);
                pending_.erase(0, frame);
                return;
            }
        }
        pending_.erase(0, frame);
    }
}

bool SpeechMsgRecorder::ThreadFunc(void* recorder) {
    static_cast<SpeechMsgRecorder*>(recorder)->writerLoop();
    return false;
}

void SpeechMsgRecorder::writeOut(const std::string& bytes) {
    if (!bytes.empty() && file_) std::fwrite(bytes.data(), 1, bytes.size(), file_);
}

void SpeechMsgRecorder::writerLoop() {
    while (!writerStop_.load()) {
        event_->Wait(10000);
        std::lock_guard<std::mutex> g(queueLock_);
        writeOut(writeQueue_);
        writeQueue_.clear();
    }
    {
        std::lock_guard<std::mutex> g(queueLock_);
        writeOut(writeQueue_);
        writeQueue_.clear();
    }
    writerExited_.store(true);
}

void SpeechMsgRecorder::stopWriter() {
    if (!writer_) return;
    writerStop_.store(true);
    while (!writerExited_.load()) {
        event_->Set();
        SleepMs(5);
    }
    writer_->Stop();
    writer_.reset();
    event_.reset();
}

bool SpeechMsgRecorder::Seek(uint32_t ms) {
    if (ms > recordedMs_.load() || !file_) return false;
    std::lock_guard<std::mutex> g(queueLock_);
    // What is still queued belongs before the new point: written first, so
    // the file has no hole up to it.
    writeOut(writeQueue_);
    writeOut(accumulation_);
    writeQueue_.clear();
    accumulation_.clear();
    pending_.clear();
    if (encoder_) encoder_->Flush();
    uint64_t position = static_cast<uint64_t>(headerBytes_);
    if (codecType_ == AudioLocalCodec::kTypeWav) {
        const uint64_t frameBytes = static_cast<uint64_t>(param_.channel) * 2;
        uint64_t bytes = static_cast<uint64_t>(ms) * param_.sampleRate * param_.channel * 2 / 1000;
        bytes -= bytes % frameBytes;
        dataBytes_ = static_cast<uint32_t>(bytes);
        position += bytes;
        frameEnds_.resize(std::min<size_t>(frameEnds_.size(), ms / std::max(param_.frameDuration, 1)));
    } else {
        // Compressed recordings go back to the end of the last whole frame
        // before that time; the time recorded is the time sought.
        const size_t frames = std::min<size_t>(frameEnds_.size(), ms / std::max(param_.frameDuration, 1));
        if (frames > 0) position = frameEnds_[frames - 1];
        frameEnds_.resize(frames);
    }
    recordedMs_.store(ms);
    emitted_ = position;
    std::fflush(file_);
    std::fseek(file_, static_cast<long>(position), SEEK_SET);
    OutputDebugInfo("SpeechMsgRecorder(%u): Seek time %d.", LogTag(this), ms);
    return true;
}

void SpeechMsgRecorder::Stop() {
    if (state_.load() == kStopped) return;
    state_.store(kStopped);
    for (int i = 0; i < 50 && !stopAck_.load(); ++i) SleepMs(5);
    if (capture_) {
        capture_->Destroy();
        capture_ = nullptr;
    }
    stopWriter();
    if (file_) {
        {
            std::lock_guard<std::mutex> g(queueLock_);
            writeOut(writeQueue_);
            writeOut(accumulation_);
            writeQueue_.clear();
            accumulation_.clear();
        }
        std::fflush(file_);
        const long end = std::ftell(file_);
        header_->FinishWrite(recordedMs_.load(), dataBytes_);
        std::fseek(file_, end, SEEK_SET);
        std::fflush(file_);
        // Cut what a Seek left beyond the end, in place.
        if (end >= 0 && ftruncate(fileno(file_), end) != 0)
            OutputDebugInfo("SpeechMsgRecorder(%u): truncate failed, errno = %d", LogTag(this), errno);
    }
    stopAck_.store(false);
    stopTick_ = GetExactTickCount();
    if (notify_.load() && stopTick_ - startTick_ > 1000 && recordedMs_.load() == 0) {
        notify_.load()->OnAudioRecordError();
        OutputDebugInfo("SpeechMsgRecorder(%u): capture error when stop.", LogTag(this));
    }
    OutputDebugInfo("SpeechMsgRecorder(%u): Stop speech message recorder, recorded time is %d ms.", LogTag(this),
                    recordedMs_.load());
}

}  // namespace ZQAudio

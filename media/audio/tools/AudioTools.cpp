#include "media/audio/tools/AudioTools.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioFileMixer.h"
#include "media/audio/audio_engine/core/FileMixerPoint.h"
#include "media/audio/audiocodec/file/AudioFileDecoder.h"
#include "media/audio/tools/FileConversion.h"
#include "media/audio/tools/AudioToolsEngine.h"
#include "media/audio/tools/HeaderWriters.h"

namespace audiotools {

namespace {

IAudioEngine* openEngine() { return OpenToolEngine(); }
void closeEngine(IAudioEngine*& e) { CloseToolEngine(e); }

std::string tempPath(const char* name) {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec);
    return ((ec ? std::filesystem::path("/tmp") : dir) / name).string();
}

void destroyPlayer(IAudioFilePlayer*& p) {
    if (!p) return;
    p->Destroy();
    p = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- recorder

void AudioRecordToolCallback::OnAudioPlayEnd() { tool_->handlePlayEndEvent(); }
void AudioRecordToolCallback::OnAudioPlayVolume(uint32_t level, uint32_t currentMs, uint32_t) {
    tool_->handlePlayCurrentVolume(level, currentMs);
}
void AudioRecordToolCallback::OnAudioVolumeVisual(uint32_t recordedMs, uint32_t level) {
    tool_->handleRecordVolume(level, recordedMs);
}

// The user's document folder: $XDG_DOCUMENTS_DIR, else ~/Documents.
std::string AudioRecordTool::documentDirPath() {
    if (const char* d = std::getenv("XDG_DOCUMENTS_DIR"); d && *d) return d;
    const char* home = std::getenv("HOME");
    return (std::filesystem::path(home && *home ? home : "/tmp") / "Documents").string();
}

std::string AudioRecordTool::voiceDefaultPath() { return tempPath("audioRecordCache.wav"); }
std::string AudioRecordTool::acmpyWavDefaultPath() { return tempPath("acmpyAudio.wav"); }

AudioRecordTool::AudioRecordTool() : AudioRecordTool(std::string()) { (void)documentDirPath(); }

AudioRecordTool::AudioRecordTool(const std::string& accompanyPath) {
    clearCacheFile();
    sourcePath_ = accompanyPath;
    wavPath_ = acmpyWavDefaultPath();
    voicePath_ = voiceDefaultPath();
    engine_ = openEngine();
    SetToolEngineLoudspeaker(engine_, true);
    callback_ = std::make_unique<AudioRecordToolCallback>(this);
}

AudioRecordTool::~AudioRecordTool() {
    OutputDebugInfo("audiorecordtool dealloc begin");
    destroyPlayer(player_);
    if (recorder_) recorder_->Destroy();
    recorder_ = nullptr;
    closeEngine(engine_);
    callback_.reset();
    OutputDebugInfo("audiorecordtool dealloc end");
}

bool AudioRecordTool::startPlayAccompany() {
    if (!sourcePath_.empty() && !player_) {
        player_ = IAudioFilePlayer::Create();
        if (player_) {
            player_->EnableVolumeNotify(true);
            player_->SetPlayerNotify(callback_.get());
            if (player_->Open(sourcePath_.c_str()) != 0)
                OutputDebugInfo("<error> open file fail: %s", sourcePath_.c_str());
        }
    }
    if (player_) {
        player_->Play();
        player_->EnableLoopPlay(true, -1);
    }
    return true;
}

void AudioRecordTool::changeAccompany(const std::string& path) {
    stopAccompany();
    sourcePath_ = path;
    startPlayAccompany();
}

void AudioRecordTool::pauseAccompany() {
    if (player_) player_->FakePause();
}
void AudioRecordTool::resumeAccompany() {
    if (player_) player_->Resume();
}
void AudioRecordTool::stopAccompany() {
    if (player_) player_->Stop();
    destroyPlayer(player_);
}

bool AudioRecordTool::startRecord() { return startRecordWith(kSpeechWav); }

bool AudioRecordTool::startRecord(SpeechMsgCodecType codec, const std::string& saveFilePath) {
    voicePath_ = saveFilePath;
    return startRecordWith(codec);
}

bool AudioRecordTool::startRecordWith(SpeechMsgCodecType codec) {
    if (recorder_) recorder_->Destroy();
    recorder_ = ISpeechMsgRecorder::CreateAudioRecorder(voicePath_.c_str(), 0, codec, 600000);
    if (recorder_) {
        recorder_->Init();
        recorder_->Start(callback_.get());
        recorder_->EnablePlayBack(true);
    }
    if (!player_) {
        startPlayAccompany();
        pauseAccompany();
    }
    if (!player_) return true;
    player_->StartSaver(wavPath_.c_str());
    OutputDebugInfo("open file: %s", sourcePath_.c_str());
    return true;
}

void AudioRecordTool::pauseRecord() {
    if (recorder_) recorder_->Pause();
}
void AudioRecordTool::resumeRecord() {
    if (recorder_) recorder_->Resume();
}
void AudioRecordTool::stopRecord() {
    if (!recorder_) return;
    recorder_->Stop();
    recorder_->Destroy();
    recorder_ = nullptr;
}

void AudioRecordTool::SetAccompanyVolume(uint32_t v) {
    if (player_) player_->SetPlayerVolume(v);
}
void AudioRecordTool::SetVoiceVolume(uint32_t v) {
    if (recorder_) recorder_->SetVolume(v);
}
void AudioRecordTool::enablePlayBack(bool on) { SetToolEnginePlayback(engine_, on); }

void AudioRecordTool::clearCacheFile() {
    for (const auto& path : {voiceDefaultPath(), acmpyWavDefaultPath()}) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec) && !std::filesystem::remove(path, ec) && ec)
            OutputDebugInfo("<error> %s", ec.message().c_str());
    }
}

void AudioRecordTool::handlePlayEndEvent() {
    if (delegate_) delegate_->accompanyPlayEnd();
}
void AudioRecordTool::handlePlayCurrentVolume(uint32_t level, uint32_t ms) {
    if (delegate_) delegate_->accompanyPlayVolume(level, ms);
}
void AudioRecordTool::handleRecordVolume(uint32_t level, uint32_t ms) {
    if (delegate_) delegate_->voiceRecordVolume(level, ms);
}

// ------------------------------------------------------------------- mixer

class AudioFileMixerCallback final : public IFileMixerNotify {
public:
    explicit AudioFileMixerCallback(AudioFileMixer* owner) : owner_(owner) {}
    void OnFileMixerState(unsigned positionMs, unsigned totalMs) override {
        owner_->OnFileMixerState(positionMs, totalMs);
    }
    void OnFinishMixer() override { owner_->OnFinishMixer(); }

private:
    AudioFileMixer* owner_;
};

AudioFileMixer::AudioFileMixer(const std::string& outputAacPath)
    : outputPath_(outputAacPath),
      wavPath_(AudioRecordTool::acmpyWavDefaultPath()),
      voicePath_(AudioRecordTool::voiceDefaultPath()),
      playBackCallback_(std::make_unique<AudioPlayBackCallBack>(this)),
      mixerCallback_(std::make_unique<AudioFileMixerCallback>(this)) {
    engine_ = openEngine();
    acmpPlayer_ = IAudioFilePlayer::Create();
    voicePlayer_ = IAudioFilePlayer::Create();
    if (voicePlayer_) {
        voicePlayer_->SetPlayerNotify(playBackCallback_.get());
        voicePlayer_->EnableVolumeNotify(true);
    }
    OutputDebugInfo("____ new version audiofilemixer");
}

AudioFileMixer::~AudioFileMixer() {
    destroyPlayer(acmpPlayer_);
    destroyPlayer(voicePlayer_);
    closeEngine(engine_);
    releaseMixer();
}

// The points are the caller's to close, with their mixer stopped and before
// the mixer goes: the tool keeps the two it makes and closes them here.
void AudioFileMixer::releaseMixer() {
    if (mixer_) mixer_->Stop();
    if (voicePoint_) voicePoint_->Close();
    if (acmpPoint_) acmpPoint_->Close();
    voicePoint_ = acmpPoint_ = nullptr;
    if (mixer_) mixer_->Destroy();
    mixer_ = nullptr;
}

bool AudioFileMixer::isFileExist(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

bool AudioFileMixer::startPlay() {
    if (isFileExist(wavPath_) && acmpPlayer_) {
        if (acmpPlayer_->Open(wavPath_.c_str()) != 0) {
            OutputDebugInfo("<error> acmpPlayer open fail:%s", wavPath_.c_str());
            return false;
        }
        acmpPlayer_->Play();
    }
    if (isFileExist(voicePath_) && voicePlayer_) {
        if (voicePlayer_->Open(voicePath_.c_str()) != 0) {
            OutputDebugInfo("<error> voicePlayer open fail:%s", voicePath_.c_str());
            return false;
        }
        voicePlayer_->Play();
    }
    return true;
}

void AudioFileMixer::pausePlay() {
    if (acmpPlayer_) acmpPlayer_->Pause();
    if (voicePlayer_) voicePlayer_->Pause();
}
void AudioFileMixer::resumePlay() {
    if (acmpPlayer_) acmpPlayer_->Resume();
    if (voicePlayer_) voicePlayer_->Resume();
}
void AudioFileMixer::stopPlay() {
    if (acmpPlayer_) acmpPlayer_->Stop();
    if (voicePlayer_) voicePlayer_->Stop();
}

void AudioFileMixer::SetVoiceVolume(uint32_t v) {
    if (voicePlayer_) voicePlayer_->SetPlayerVolume(v);
    voiceVolume_ = v;
}
void AudioFileMixer::SetAccompanyVolume(uint32_t v) {
    if (acmpPlayer_) acmpPlayer_->SetPlayerVolume(v);
    acmpVolume_ = v;
}

bool AudioFileMixer::startMixVoice() {
    if (mixing_) {
        OutputDebugInfo("<error> mix file processing");
        return false;
    }
    releaseMixer();
    mixer_ = IFileMixer::Create();
    if (!mixer_) return false;
    mixer_->SetNotify(mixerCallback_.get());
    voicePoint_ = mixer_->CreateMixerPoint();
    if (!voicePoint_ || !voicePoint_->Open(voicePath_.c_str(), false)) {
        OutputDebugInfo("<error> file mixer open fail:%s", voicePath_.c_str());
        return false;
    }
    voicePoint_->SetVolume(voiceVolume_);
    if (isFileExist(wavPath_)) {
        acmpPoint_ = mixer_->CreateMixerPoint();
        if (!acmpPoint_ || !acmpPoint_->Open(wavPath_.c_str(), false)) {
            OutputDebugInfo("<error> file mixer open fail:%s", wavPath_.c_str());
            return false;
        }
        acmpPoint_->SetVolume(acmpVolume_);
    }
    mixing_ = true;
    const bool started = mixer_->Start(outputPath_.c_str());
    if (!started) {
        mixing_ = false;
        OutputDebugInfo("<error> file mixer Start fail:%s", outputPath_.c_str());
    }
    return started;
}

void AudioFileMixer::StopMix() {
    mixing_ = false;
    if (mixer_) mixer_->Stop();
}

void AudioFileMixer::playBackProgress(uint32_t cur, uint32_t total) {
    if (delegate_) delegate_->playBackProgress(cur, total);
}
void AudioFileMixer::playBackEnd() {
    if (delegate_) delegate_->playBackEnd();
}
void AudioFileMixer::OnFileMixerState(uint32_t position, uint32_t total) {
    if (delegate_) delegate_->fileMixerProgress(position, total);
}
void AudioFileMixer::OnFinishMixer() {
    mixing_ = false;
    if (delegate_) delegate_->finishMixer();
}

// ------------------------------------------------------------------ player

namespace {
IAudioEngine* gAudioEngine = nullptr;
}

void AudioFilePlayer::InitEnv() {
    if (!gAudioEngine) gAudioEngine = openEngine();
}
void AudioFilePlayer::DeInitEnv() { closeEngine(gAudioEngine); }

AudioFilePlayer::AudioFilePlayer()
    : player_(IAudioFilePlayer::Create()), callback_(std::make_unique<AudioFilePlayerBackCallBack>(this)) {
    if (player_) {
        player_->SetPlayerNotify(callback_.get());
        player_->EnableVolumeNotify(true);
    }
}

AudioFilePlayer::~AudioFilePlayer() { destroyPlayer(player_); }

void AudioFilePlayer::openWithAudioFile(const std::string& path) {
    if (player_ && player_->Open(path.c_str()) != 0) OutputDebugInfo("error open file fail");
}
void AudioFilePlayer::seekTo(uint32_t ms) {
    if (player_) player_->Seek(ms);
}
uint32_t AudioFilePlayer::getCurrentPlayTimeMS() { return player_ ? player_->GetCurrentPlayTimeMS() : 0; }
void AudioFilePlayer::setPlayerVolume(uint32_t v) {
    if (player_) player_->SetPlayerVolume(v);
}
void AudioFilePlayer::play() {
    if (player_) player_->Play();
}
void AudioFilePlayer::pause() {
    if (player_) player_->Pause();
}
void AudioFilePlayer::stop() {
    if (player_) player_->Stop();
}
void AudioFilePlayer::resume() {
    if (player_) player_->Resume();
}
uint32_t AudioFilePlayer::getPlayTotalLenMS() { return player_ ? player_->GetTotalPlayLengthMS() : 0; }
void AudioFilePlayer::enableEffect(bool on) {
    if (player_) player_->EnableEffect(on);
}
void AudioFilePlayer::enableReverbEx(bool on) {
    if (player_) player_->EnableReverbEx(on);
}
void AudioFilePlayer::enableEqualizerEx(bool on) {
    if (player_) player_->EnableEqualizerEx(on);
}
void AudioFilePlayer::enableCompressor(bool on) {
    if (player_) player_->EnableCompressor(on);
}

namespace {
std::string listText(const std::vector<double>& v) {
    std::string s = "(";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + ")";
}
}  // namespace

void AudioFilePlayer::SetReverbParamEx(const std::vector<double>& v) {
    OutputDebugInfo("filepalyer SetReverbParamEx %s", listText(v).c_str());
    if (v.size() < 9 || !player_) return;
    player_->SetReverbParamEx(ZQReverbExParam{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]});
}

void AudioFilePlayer::SetEqGains(const std::vector<double>& v) {
    OutputDebugInfo("filepalyer SetEqGains %s", listText(v).c_str());
    if (v.size() < 11 || !player_) return;
    float gains[11];
    for (int i = 0; i < 11; ++i) gains[i] = float(v[size_t(i)]);
    player_->SetEqGains(gains, false);
}

// The record's order is threshold, make-up gain, ratio, knee, release,
// attack; the list leaves the knee out (hard knee).
std::optional<ZQCprParam> AudioFilePlayer::CompressorParamFrom(const std::vector<double>& v) {
    if (v.size() < 5) return std::nullopt;
    ZQCprParam p;
    p.threshold = int32_t(v[0]);
    p.makeupGain = int32_t(v[1]);
    p.ratio = int32_t(v[2]);
    p.knee = 0;
    p.release = int32_t(v[3]);
    p.attack = int32_t(v[4]);
    return p;
}

void AudioFilePlayer::SetCompressorParam(const std::vector<double>& v) {
    OutputDebugInfo("filepalyer SetCompressorParam %s", listText(v).c_str());
    const auto p = CompressorParamFrom(v);
    if (p && player_) player_->SetCompressorParam(*p);
}

void AudioFilePlayer::playBackProgress(uint32_t cur, uint32_t total) {
    if (delegate_) delegate_->playBackProgress(cur, total);
}
void AudioFilePlayer::playBackEnd() {
    if (delegate_) delegate_->playBackEnd();
}

// ---------------------------------------------------------------- encoder

class ZQAudioFileEncoder::Sink {
public:
    virtual ~Sink() = default;
    virtual bool write(const int16_t* pcm, size_t samples) = 0;
};

namespace {

// 16-bit PCM behind a WAV header whose sizes are completed when closed.
class WavSink final : public ZQAudioFileEncoder::Sink {
public:
    WavSink(std::FILE* f, int rate, int channels) : file_(f), header_(rate, channels) { header_.SetFileHandle(f); }
    ~WavSink() override {
        header_.FinishWrite(0, bytes_);
        std::fclose(file_);
    }
    bool start() { return header_.PrepareWrite(); }
    bool write(const int16_t* pcm, size_t samples) override {
        if (std::fwrite(pcm, 2, samples, file_) != samples) return false;
        bytes_ += uint32_t(samples * 2);
        return true;
    }

private:
    std::FILE* file_;
    ZQAudio::WavHeaderWriter header_;
    uint32_t bytes_ = 0;
};

// AAC-LC in an M4A container through FFmpeg; the last partial frame is
// encoded short and the file completed when closed.
class M4aSink final : public ZQAudioFileEncoder::Sink {
public:
    ~M4aSink() override {
        if (ready_) {
            encodePending(true);
            send(nullptr);
            av_write_trailer(format_);
        }
        if (codec_) avcodec_free_context(&codec_);
        if (format_) {
            if (format_->pb) avio_closep(&format_->pb);
            avformat_free_context(format_);
        }
        av_frame_free(&frame_);
        av_packet_free(&packet_);
    }

    bool open(const std::string& path, int rate, int channels) {
        channels_ = channels;
        if (avformat_alloc_output_context2(&format_, nullptr, "ipod", path.c_str()) < 0 || !format_) return false;
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) return false;
        AVStream* stream = avformat_new_stream(format_, nullptr);
        codec_ = avcodec_alloc_context3(aac);
        if (!stream || !codec_) return false;
        codec_->sample_rate = rate;
        av_channel_layout_default(&codec_->ch_layout, channels);
        codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec_->bit_rate = 64000 * channels;
        codec_->profile = FF_PROFILE_AAC_LOW;
        codec_->time_base = AVRational{1, rate};
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(codec_, aac, nullptr) < 0) return false;
        if (avcodec_parameters_from_context(stream->codecpar, codec_) < 0) return false;
        stream->time_base = codec_->time_base;
        stream_ = stream;
        if (avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
        if (avformat_write_header(format_, nullptr) < 0) return false;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        ready_ = frame_ && packet_;
        return ready_;
    }

    bool write(const int16_t* pcm, size_t samples) override {
        if (!ready_) return false;
        pending_.insert(pending_.end(), pcm, pcm + samples);
        return encodePending(false);
    }

private:
    bool encodePending(bool all) {
        const size_t frameSamples = size_t(codec_->frame_size) * size_t(channels_);
        while (pending_.size() >= frameSamples || (all && !pending_.empty())) {
            const size_t take = std::min(frameSamples, pending_.size());
            const int frames = int(take / size_t(channels_));
            av_frame_unref(frame_);
            frame_->nb_samples = frames;
            frame_->format = AV_SAMPLE_FMT_FLTP;
            frame_->sample_rate = codec_->sample_rate;
            if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 ||
                av_frame_get_buffer(frame_, 0) < 0)
                return false;
            for (int c = 0; c < channels_; ++c) {
                auto* plane = reinterpret_cast<float*>(frame_->data[c]);
                for (int i = 0; i < frames; ++i) plane[i] = float(pending_[size_t(i * channels_ + c)]) / 32768.0f;
            }
            frame_->pts = pts_;
            pts_ += frames;
            pending_.erase(pending_.begin(), pending_.begin() + long(take));
            if (!send(frame_)) return false;
        }
        return true;
    }

    bool send(AVFrame* f) {
        if (avcodec_send_frame(codec_, f) < 0) return false;
        while (avcodec_receive_packet(codec_, packet_) == 0) {
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            if (av_interleaved_write_frame(format_, packet_) < 0) return false;
        }
        return true;
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<int16_t> pending_;
    int64_t pts_ = 0;
    int channels_ = 1;
    bool ready_ = false;
};

}  // namespace

ZQAudioFileEncoder::ZQAudioFileEncoder(const std::string& path, int type, int sampleRate, int channelCount, int)
    : sampleRate_(sampleRate), channels_(channelCount), path_(path), type_(type) {}

ZQAudioFileEncoder::~ZQAudioFileEncoder() = default;

bool ZQAudioFileEncoder::prepare() {
    sink_.reset();
    // The WAV header's channel field is 16 bits; the AAC encoder refuses a
    // count it has no layout for.
    if (path_.empty() || sampleRate_ <= 0 || channels_ <= 0 || channels_ > 0xFFFF) return false;
    std::error_code ec;
    if (std::filesystem::is_directory(path_, ec)) return false;
    if (type_ == kWav) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return false;
        auto wav = std::make_unique<WavSink>(f, sampleRate_, channels_);
        if (!wav->start()) return false;
        sink_ = std::move(wav);
        return true;
    }
    if (type_ == kM4a) {
        auto m4a = std::make_unique<M4aSink>();
        if (!m4a->open(path_, sampleRate_, channels_)) return false;
        sink_ = std::move(m4a);
        return true;
    }
    return false;
}

uint32_t ZQAudioFileEncoder::write(const void* data, uint32_t bytes) {
    if (!sink_ || !data || bytes == 0) return 0;
    const size_t samples = bytes / 2 / size_t(channels_) * size_t(channels_);
    return sink_->write(static_cast<const int16_t*>(data), samples) ? bytes : 0;
}

// ---------------------------------------------------------------- decoder

ZQAudioFileDecoder::ZQAudioFileDecoder(const std::string& path)
    : decoder_(CreateAudioFileDecoder(static_cast<AudioDecoderType>(0))), path_(path) {}

ZQAudioFileDecoder::~ZQAudioFileDecoder() {
    if (decoder_) decoder_->Destroy();
}

bool ZQAudioFileDecoder::prepare() { return decoder_ && decoder_->Open(path_.c_str()); }
uint32_t ZQAudioFileDecoder::totalLenMS() { return decoder_ ? decoder_->GetTotalPlayLengthMS() : 0; }
uint32_t ZQAudioFileDecoder::sampleRate() { return decoder_ ? decoder_->GetSampleRate() : 0; }
uint32_t ZQAudioFileDecoder::channelCount() { return decoder_ ? decoder_->GetChannelCount() : 0; }
uint32_t ZQAudioFileDecoder::currentPositionMS() { return decoder_ ? decoder_->GetCurrentPositionMS() : 0; }
void ZQAudioFileDecoder::seekTo(uint32_t ms) {
    if (decoder_) decoder_->Seek(ms);
}
int ZQAudioFileDecoder::readDataOfLength(char* buffer, int bytes) {
    return decoder_ && buffer ? decoder_->GetPCMData(buffer, bytes) : 0;
}

// ------------------------------------------------------------------- util

std::optional<std::vector<uint8_t>> AudioUtil::TransPcm2Aac(const std::vector<uint8_t>* data, int rate, int channels) {
    if (!data) {
        OutputDebugInfo("AudioUtil TransPcm2Aac: no input data");
        return std::nullopt;
    }
    if (rate < 20 || rate > 48000 || (channels != 1 && channels != 2) || data->empty()) {
        OutputDebugInfo("AudioUtil TransPcm2Aac: bad input, sampleRate=%d, channels=%d, data=%p, size=%zu", rate,
                        channels, static_cast<const void*>(data->data()), data->size());
        return std::nullopt;
    }
    std::string out;
    TransPCM2AAC(reinterpret_cast<const char*>(data->data()), int(data->size()), rate, channels, out);
    if (out.empty()) {
        OutputDebugInfo("AudioUtil TransPcm2Aac: the conversion gave nothing");
        return std::nullopt;
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace audiotools

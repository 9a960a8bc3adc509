#include "media/audio/audio_engine/core/AudioFileHelper.h"

#include <cstdio>
#include <mutex>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/apm/AecFileWriter.h"
#include "media/audio/audio_engine/core/WebRtcWavWriter.h"

namespace {
constexpr long kWavHeaderBytes = 44;
std::mutex g_dirLock;
std::string g_traceDirectory;
std::string g_defaultRecorderDirectory = AudioFileHelper::kDefaultRecorderDirectory;

// The library's writer aborts the process on a file it cannot open or a
// format it cannot describe: a debug recording into a missing or read-only
// folder must not end the call, so those are found out first and the signal
// then goes unrecorded.
std::unique_ptr<webrtc::WavWriter> openWavWriter(const std::string& path, int rate, int channels) {
    if (rate <= 0 || channels <= 0) return nullptr;
    std::FILE* probe = std::fopen(path.c_str(), "wb");
    if (!probe) return nullptr;
    std::fclose(probe);
    return std::make_unique<webrtc::WavWriter>(path, rate, channels);
}
}  // namespace

void AudioFileHelper::SetTraceDirectory(std::string directory) {
    std::lock_guard<std::mutex> g(g_dirLock);
    g_traceDirectory = std::move(directory);
}

std::string AudioFileHelper::TraceDirectory() {
    std::lock_guard<std::mutex> g(g_dirLock);
    return g_traceDirectory;
}

void AudioFileHelper::SetDefaultRecorderDirectory(std::string directory) {
    std::lock_guard<std::mutex> g(g_dirLock);
    g_defaultRecorderDirectory = std::move(directory);
}

AudioFileHelper::AudioFileHelper() = default;

AudioFileHelper::~AudioFileHelper() {
    EnableReadFromFile(false);
    StopLogger();
    // Freed without ending its detection: only switching the recorder off
    // gives the verdict that deletes evidence, so a helper going away with
    // the recorder on leaves the files as they are.
    recorder_.reset();
}

void AudioFileHelper::StartLogger(const char* directory) {
    logDirectory_ = directory ? directory : TraceDirectory();
    logging_ = true;
}

void AudioFileHelper::StopLogger() {
    logging_ = false;
    for (Signal* s : {&far_, &near_, &out_}) {
        s->writer.reset();
        s->made = false;
    }
}

void AudioFileHelper::log(Signal& s, const zqwebrtc::AudioFrame& f) {
    const int channels = static_cast<int>(f.num_channels_);
    if (logging_) {
        if (s.made && (s.rate != f.sample_rate_hz_ || s.channels != channels)) {
            OutputDebugInfo("AudioFileHelper(%u): reset %s debug file last_fs=%d,last_ch=%d,now_fs=%d,now_ch=%d.",
                            LogTag(this), s.name, s.rate, s.channels, f.sample_rate_hz_, channels);
            s.writer.reset();
            s.made = false;
        } else if (!s.made) {
            OutputDebugInfo("AudioFileHelper(%u): create %s debug file now_fs=%d,now_ch=%d.", LogTag(this), s.name,
                            f.sample_rate_hz_, channels);
        }
        if (!s.made) {
            s.writer = openWavWriter(logDirectory_ + s.file, f.sample_rate_hz_, channels);
            s.made = true;
            s.rate = f.sample_rate_hz_;
            s.channels = channels;
        }
        if (s.writer) s.writer->WriteSamples(f.data_, static_cast<size_t>(f.samples_per_channel_) * channels);
    }
    if (!recorder_) return;
    const int bytes = static_cast<int>(f.samples_per_channel_ * channels * 2);
    if (&s == &far_)
        recorder_->RecordFarendData(f.data_, bytes);
    else if (&s == &near_)
        recorder_->RecordNearendData(f.data_, bytes);
    else
        recorder_->RecordOutData(f.data_, bytes);
}

void AudioFileHelper::LogFarendData(const zqwebrtc::AudioFrame& f) { log(far_, f); }
void AudioFileHelper::LogNearendData(const zqwebrtc::AudioFrame& f) { log(near_, f); }
void AudioFileHelper::LogOutData(const zqwebrtc::AudioFrame& f) { log(out_, f); }

void AudioFileHelper::StartLogRecorder(const char* directory) {
    OutputDebugInfo("AudioFileHelper::startlogrecorder");
    std::string dir;
    if (directory) {
        dir = directory;
    } else if (const char* logPath = GetEngineLogPath(); logPath && *logPath) {
        dir = logPath;
        OutputDebugInfo("AudioFileHelper::startlogrecorder: get logpath:%s", logPath);
    } else {
        {
            std::lock_guard<std::mutex> g(g_dirLock);
            dir = g_defaultRecorderDirectory;
        }
        OutputDebugInfo("AudioFileHelper::startlogrecorder: get logpath NULL");
        // Without a folder there is nowhere to record.
        if (dir.empty()) return;
    }
    recorder_.reset();
    recorderDirectory_ = dir;
    recorder_ =
        std::make_unique<CAecFileWriter>(static_cast<int>(recorderRate_), static_cast<int>(recorderChannels_),
                                         (dir + "/log_farend.enc").c_str(), (dir + "/log_nearend.enc").c_str(),
                                         (dir + "/log_out.enc").c_str(), nullptr, (dir + "/log_file.txt").c_str(), 60);
    recorder_->EchoDetectionStart(static_cast<int>(recorderRate_));
}

void AudioFileHelper::StopLogRecorder() {
    if (!recorder_) return;
    OutputDebugInfo("AudioFileHelper::stoplogrecorder");
    recorder_->EchoDetectionEnd();
    recorder_.reset();
    recorderDirectory_.clear();
}

void AudioFileHelper::EnableReadFromFile(bool enable) {
    if (!enable) {
        for (std::FILE** f : {&farInput_, &nearInput_}) {
            if (*f) std::fclose(*f);
            *f = nullptr;
        }
        return;
    }
    const std::string trace = TraceDirectory();
    auto open = [](std::FILE*& f, const std::string& path) {
        if (f) return;
        f = std::fopen(path.c_str(), "rb");
        if (f) std::fseek(f, kWavHeaderBytes, SEEK_SET);
    };
    open(farInput_, trace + "/farend_test.wav");
    open(nearInput_, trace + "/nearend_test.wav");
}

// One frame's bytes; at the end of the file the reading starts again after
// the header.
bool AudioFileHelper::readLooping(std::FILE* file, zqwebrtc::AudioFrame& f) {
    const size_t want = static_cast<size_t>(f.samples_per_channel_ * f.num_channels_) * 2;
    auto* dst = reinterpret_cast<char*>(f.data_);
    size_t got = 0;
    for (int pass = 0; got < want && pass < 2; ++pass) {
        got += std::fread(dst + got, 1, want - got, file);
        if (got < want) std::fseek(file, kWavHeaderBytes, SEEK_SET);
    }
    return got == want;
}

void AudioFileHelper::ReadDebugNearendData(zqwebrtc::AudioFrame& f) {
    if (!nearInput_) return;
    readLooping(nearInput_, f);
    f.vad_activity_ = zqwebrtc::AudioFrame::kVadActive;
}

void AudioFileHelper::ReadDebugFarendData(zqwebrtc::AudioFrame& f) {
    if (farInput_) readLooping(farInput_, f);
}

void AudioFileHelper::SetApmFsAndCh(uint32_t rate, uint32_t channels) {
    recorderRate_ = rate;
    recorderChannels_ = channels;
}

void AudioFileHelper::SetFeature(AudioEngineFeature_t feature) {
    recorderRate_ =
        (feature == kAudioEngineFeatureLiveBroadcast || feature == kAudioEngineFeatureHDVOIP) ? 32000 : 16000;
    recorderChannels_ = 1;
}

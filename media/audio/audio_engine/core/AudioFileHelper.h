#pragma once
// The core's audio debugging files: WAV recordings of the far-end, near-end
// and output signals (by the audio-processing library's WAV writer), the
// echo-debug recorder with its echo detection, and a test mode that replaces
// the microphone or the playout with audio read from WAV files in the trace
// folder.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/AudioTypes.h"
// Whole, not declared: the recorder and the signals' writers are destroyed by
// code the in-class initialisers below generate in every file that includes
// this one.
#include "media/audio/audio_engine/core/WebRtcWavWriter.h"
#include "media/audio/audio_engine/core/apm/AecFileWriter.h"

class AudioFileHelper {
public:
    AudioFileHelper();
    ~AudioFileHelper();
    AudioFileHelper(const AudioFileHelper&) = delete;
    AudioFileHelper& operator=(const AudioFileHelper&) = delete;

    // The process-wide trace folder (empty unless set).
    static void SetTraceDirectory(std::string directory);
    static std::string TraceDirectory();
    // Where the echo-debug recorder goes when neither a folder nor the engine's
    // log path is given; kDefaultRecorderDirectory unless set. Set empty, no
    // recorder is started (its files would land in the file system's root).
    static constexpr const char* kDefaultRecorderDirectory = "/sdcard/zqsdk/logs/";
    static void SetDefaultRecorderDirectory(std::string directory);

    void StartLogger(const char* directory);
    void StopLogger();
    void LogFarendData(const zqwebrtc::AudioFrame& frame);
    void LogNearendData(const zqwebrtc::AudioFrame& frame);
    void LogOutData(const zqwebrtc::AudioFrame& frame);
    void StartLogRecorder(const char* directory);
    void StopLogRecorder();
    void WriteLogFile(const char*) {}
    void EnableReadFromFile(bool enable);
    void ReadDebugNearendData(zqwebrtc::AudioFrame& frame);
    void ReadDebugFarendData(zqwebrtc::AudioFrame& frame);
    void SetApmFsAndCh(uint32_t rate, uint32_t channels);
    void SetFeature(AudioEngineFeature_t feature);

    CAecFileWriter* recorder() const { return recorder_.get(); }
    // The folder of the running recorder's files (empty without a recorder).
    const std::string& RecorderDirectory() const { return recorderDirectory_; }
    uint32_t RecorderRate() const { return recorderRate_; }

private:
    struct Signal {
        const char* name;
        const char* file;
        // The library's writer; none while the file cannot be opened.
        std::unique_ptr<webrtc::WavWriter> writer;
        // A writer was asked for at rate and channels (whether or not the
        // file opened).
        bool made = false;
        int rate = 0, channels = 0;
    };
    void log(Signal& s, const zqwebrtc::AudioFrame& f);
    static bool readLooping(std::FILE* file, zqwebrtc::AudioFrame& f);

    std::unique_ptr<CAecFileWriter> recorder_;
    std::FILE* farInput_ = nullptr;
    std::FILE* nearInput_ = nullptr;
    uint32_t recorderRate_ = 16000, recorderChannels_ = 1;
    Signal far_{"farend", "/farend.wav", nullptr}, near_{"nearend", "/nearend.wav", nullptr},
        out_{"out", "/out.wav", nullptr};
    bool logging_ = false;
    std::string logDirectory_;
    std::string recorderDirectory_;
};

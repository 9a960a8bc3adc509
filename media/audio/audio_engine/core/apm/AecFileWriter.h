#pragma once
// Residual-echo evidence during a call. The far end (what the loudspeaker
// plays) and the processed microphone are compared in an echo detector for
// the first five minutes; from the first echo verdict on, the far end, the
// raw microphone and the processed output are written as records of encoder
// frames into three files for at most one minute of output. The files
// stay only when echo was still found more than a minute after it was first
// seen; otherwise they are deleted when detection ends. The evidence goes
// through the WAV local-file codec (16 kHz mono PCM records), as the compact
// speech codec meant for it is not available on this platform.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct EchoDetectionState;

namespace AudioLocalCodec {
class IAudioEncoder;
}

namespace zqwebrtc {
class ThreadWrapper;
}

// A minimal 16-bit PCM WAV writer: a provisional header at opening, the
// header completed at closing unless the file was rewound for other content.
class CWavFileWriter {
public:
    CWavFileWriter(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample, const std::string& path);
    ~CWavFileWriter();
    CWavFileWriter(const CWavFileWriter&) = delete;
    CWavFileWriter& operator=(const CWavFileWriter&) = delete;

    bool Write(const void* bytes, size_t count);
    // Keeps a long recording bounded: past 30 s of data the file starts over
    // behind its header once; past 60 s more it answers false.
    bool CheckFileSize(int unused);
    // Later writes start at offset 0 and no header is written at closing.
    void ClearFile();
    // Closes the file without a header and removes it.
    void DeleteWavFile();
    bool isOpen() const;

private:
    mutable std::mutex lock_;
    FILE* file_ = nullptr;
    uint32_t dataBytes_ = 0;
    uint8_t header_[44] = {};
    std::string path_;
    uint64_t firstCap_ = 0, secondCap_ = 0;
    bool restarted_ = false, cleared_ = false;
};

class CAecFileWriter {
public:
    static constexpr int kDetectRate = 16000;
    static constexpr int kBlock = 256;
    static constexpr int kMaxLead = 16000;
    static constexpr uint32_t kAnalysedLimit = 4800000;  // 5 minutes at 16 kHz
    static constexpr uint32_t kUploadAfter = 960000;     // 60 s since the first echo
    static constexpr uint32_t kEvidenceLimit = 1920000;  // 60 s of 16 kHz mono output

    // The fourth path and the duration are not used (the owners pass null and 60).
    CAecFileWriter(int sampleRate, int channels, const char* farPath, const char* nearPath, const char* outPath,
                   const char* unusedPath, const char* logPath, int unusedDuration);
    ~CAecFileWriter();
    CAecFileWriter(const CAecFileWriter&) = delete;
    CAecFileWriter& operator=(const CAecFileWriter&) = delete;

    // Detection and evidence run only at 16 kHz.
    void EchoDetectionStart(int sampleRate);
    // Keeps the evidence when echo persisted, deletes it otherwise.
    void EchoDetectionEnd();
    void RecordFarendData(const void* bytes, int count);
    void RecordNearendData(const void* bytes, int count);
    void RecordOutData(const void* bytes, int count);
    void WriteFarendFile(const void* bytes, int count);
    void WriteNearendFile(const void* bytes, int count);
    void WriteOutFile(const void* bytes, int count);
    void WriteAecFiles();
    void WriteLogFile(const char*) {}
    void DoWriteLogFile() {}
    // Delay values queue for a delay WAV file that no owner asks for: the slot
    // for its writer stays empty, so DoWriteDelayFile builds each value's block
    // (first sample d x 30 below 1000, else 30000) and drops it. The queue is
    // bounded so a caller that never flushes cannot grow it for ever.
    void WriteDelayFile(int32_t value);
    void DoWriteDelayFile();
    size_t queuedDelayValues() const;

    // Read by tests and owners.
    int echoState() const { return echoState_.load(); }
    bool uploadFlag() const { return uploadFlag_.load() != 0; }
    uint32_t processedSamples() const { return processed_.load(); }
    bool evidenceOn() const { return farFlag_.load(); }

    static bool ThreadFunc(void* self);
    static bool RecordThreadFunc(void* self);

private:
    struct Stream;
    void recordAnalysis(std::mutex& lock, std::vector<int16_t>& samples, const void* bytes, int count);
    void recordEvidence(Stream& s, const std::atomic<bool>& flag, const void* bytes, int count);
    void encodeEvidence(Stream& s, bool countOutput);
    void analyse();
    void flushFiles();
    void DoWriteFile(Stream& s);
    void EchoDetect();
    void stopDetection();

    struct Stream {
        std::unique_ptr<CWavFileWriter> file;
        std::mutex fileLock;
        std::string fileBuffer;
        std::mutex evidenceLock;
        std::string evidence;
        AudioLocalCodec::IAudioEncoder* encoder = nullptr;
    };
    Stream far_, near_, out_;
    std::atomic<bool> farFlag_{true}, nearFlag_{true}, outFlag_{true};
    std::mutex farAnalysisLock_, outAnalysisLock_;
    std::vector<int16_t> farAnalysis_, outAnalysis_;
    std::atomic<EchoDetectionState*> detector_{nullptr};
    std::atomic<int> echoState_{0};
    int frameBytes_ = 0;
    uint32_t encodedOutTotal_ = 0;
    std::atomic<uint32_t> processed_{0}, sinceEcho_{0};
    std::atomic<int> uploadFlag_{0};
    bool clearedOnce_ = false;
    std::unique_ptr<zqwebrtc::ThreadWrapper> fileThread_, detectThread_;
    std::atomic<bool> stopFile_{false}, stopDetect_{false};
    FILE* logText_ = nullptr;
    mutable std::mutex delayLock_;
    std::vector<int32_t> delayValues_;
    std::unique_ptr<CWavFileWriter> delayFile_;      // never created
    static constexpr size_t kMaxDelayValues = 6000;  // a minute of 10 ms values
};

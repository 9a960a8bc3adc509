#include "media/audio/audio_engine/core/apm/AecFileWriter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audiocodec/local/AudioLocalCodec.h"
#include "media/audio/audio_engine/core/echo_detection/EchoDetection.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// ---- WAV writer ----

CWavFileWriter::CWavFileWriter(uint32_t sampleRate, uint32_t channels, uint32_t bits, const std::string& path)
    : path_(path) {
    std::memcpy(header_, "RIFF", 4);
    put32(header_ + 4, 44);
    std::memcpy(header_ + 8, "WAVEfmt ", 8);
    put32(header_ + 16, 16);
    put16(header_ + 20, 1);
    put16(header_ + 22, channels);
    put32(header_ + 24, sampleRate);
    put32(header_ + 28, sampleRate * channels * bits / 8);
    put16(header_ + 32, channels * (bits / 8));
    put16(header_ + 34, bits);
    std::memcpy(header_ + 36, "data", 4);
    put32(header_ + 40, 0);
    file_ = std::fopen(path.c_str(), "wb+");
    if (!file_) return;
    firstCap_ = uint64_t(sampleRate) * channels * 60;
    secondCap_ = uint64_t(sampleRate) * channels * 120;
    std::fwrite(header_, 1, sizeof header_, file_);
}

CWavFileWriter::~CWavFileWriter() {
    std::lock_guard<std::mutex> g(lock_);
    if (!file_) return;
    std::rewind(file_);
    put32(header_ + 40, dataBytes_);
    put32(header_ + 4, dataBytes_ + 36);
    if (!cleared_) std::fwrite(header_, 1, sizeof header_, file_);
    std::fclose(file_);
}

bool CWavFileWriter::isOpen() const {
    std::lock_guard<std::mutex> g(lock_);
    return file_ != nullptr;
}

bool CWavFileWriter::Write(const void* bytes, size_t count) {
    std::lock_guard<std::mutex> g(lock_);
    if (!file_) return false;
    dataBytes_ += uint32_t(count);
    std::fwrite(bytes, 1, count, file_);
    return true;
}

bool CWavFileWriter::CheckFileSize(int) {
    std::lock_guard<std::mutex> g(lock_);
    if (!file_) return true;
    if (restarted_) return dataBytes_ <= secondCap_;
    if (dataBytes_ <= firstCap_) return true;
    OutputDebugInfo("AudioCore::startlogrecorder: start");
    const std::string fresh = path_ + "t";
    FILE* next = std::fopen(fresh.c_str(), "wb+");
    if (!next) return false;
    uint8_t head[44] = {};
    std::fflush(file_);
    std::rewind(file_);
    const size_t n = std::fread(head, 1, sizeof head, file_);
    std::fwrite(head, 1, n, next);
    std::fflush(next);
    std::fclose(file_);
    std::remove(path_.c_str());
    std::rename(fresh.c_str(), path_.c_str());
    file_ = next;
    dataBytes_ = 0;
    restarted_ = true;
    return true;
}

void CWavFileWriter::ClearFile() {
    std::lock_guard<std::mutex> g(lock_);
    if (!file_) return;
    std::rewind(file_);
    cleared_ = true;
}

void CWavFileWriter::DeleteWavFile() {
    std::lock_guard<std::mutex> g(lock_);
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
}

// ---- echo-debug writer ----

CAecFileWriter::CAecFileWriter(int sampleRate, int channels, const char* farPath, const char* nearPath,
                               const char* outPath, const char*, const char* logPath, int) {
    for (const char* p : {farPath, nearPath, outPath, logPath})
        if (p) std::remove(p);
    const auto rate = uint32_t(sampleRate), ch = uint32_t(channels);
    far_.file = std::make_unique<CWavFileWriter>(rate, ch, 16, farPath ? farPath : "");
    near_.file = std::make_unique<CWavFileWriter>(rate, ch, 16, nearPath ? nearPath : "");
    out_.file = std::make_unique<CWavFileWriter>(rate, ch, 16, outPath ? outPath : "");
    if (logPath) logText_ = std::fopen(logPath, "w");
    fileThread_.reset(zqwebrtc::ThreadWrapper::CreateThread(&CAecFileWriter::ThreadFunc, this,
                                                            zqwebrtc::kNormalPriority, "ZQ_Aud_AecFW2"));
    unsigned id = 0;
    if (fileThread_) fileThread_->Start(id);
    OutputDebugInfo("Create a Thread name:ZQ_Aud_AecFW2");
}

CAecFileWriter::~CAecFileWriter() {
    if (detectThread_) stopDetection();
    if (fileThread_) {
        stopFile_ = true;
        fileThread_->Stop();
        fileThread_.reset();
    }
    flushFiles();
    far_.file.reset();
    near_.file.reset();
    out_.file.reset();
    if (logText_) std::fclose(logText_);
}

void CAecFileWriter::EchoDetectionStart(int sampleRate) {
    // Each owner starts a fresh writer once, or again only after
    // EchoDetectionEnd has joined the thread and freed the detector.
    detector_ = nullptr;
    if (sampleRate != kDetectRate) return;
    uploadFlag_ = 0;
    processed_ = 0;
    sinceEcho_ = 0;
    detector_ = echo_detection_create(nullptr, kDetectRate, 500);
    for (Stream* s : {&far_, &near_, &out_}) {
        s->encoder = AudioLocalCodec::CreateAudioEncoder(AudioLocalCodec::kTypeWav);
        if (s->encoder && !s->encoder->Init()) {
            s->encoder->Destroy();
            s->encoder = nullptr;
        }
    }
    frameBytes_ = far_.encoder ? far_.encoder->GetEncoderBytes() : 0;
    for (Stream* s : {&far_, &near_, &out_}) s->file->ClearFile();
    detectThread_.reset(zqwebrtc::ThreadWrapper::CreateThread(&CAecFileWriter::RecordThreadFunc, this,
                                                              zqwebrtc::kNormalPriority, "ZQ_Aud_AecFW1"));
    unsigned id = 0;
    if (detectThread_) detectThread_->Start(id);
    OutputDebugInfo("Create a Thread name:ZQ_Aud_AecFW1");
}

void CAecFileWriter::stopDetection() {
    if (detectThread_) {
        stopDetect_ = true;
        detectThread_->Stop();
        detectThread_.reset();
        stopDetect_ = false;
    }
    if (detector_) echo_detection_free(detector_);
    detector_ = nullptr;
    for (Stream* s : {&far_, &near_, &out_}) {
        if (s->encoder) {
            s->encoder->Uninit();
            s->encoder->Destroy();
        }
        s->encoder = nullptr;
    }
}

void CAecFileWriter::EchoDetectionEnd() {
    stopDetection();
    if (uploadFlag_.load() == 0) {
        OutputDebugInfo("uploaddata m_echoFlagCheck %d", 0);
        // The writer thread may be writing: the files' own locks keep it out.
        far_.file->DeleteWavFile();
        near_.file->DeleteWavFile();
        out_.file->DeleteWavFile();
    }
}

void CAecFileWriter::recordAnalysis(std::mutex& lock, std::vector<int16_t>& samples, const void* bytes, int count) {
    if (!detector_ || processed_.load() > kAnalysedLimit - 1 || count < 2) return;
    std::lock_guard<std::mutex> g(lock);
    const auto* p = static_cast<const int16_t*>(bytes);
    samples.insert(samples.end(), p, p + count / 2);
}

void CAecFileWriter::recordEvidence(Stream& s, const std::atomic<bool>& flag, const void* bytes, int count) {
    if (echoState_.load() != 1 || !flag.load() || count <= 0) return;
    std::lock_guard<std::mutex> g(s.evidenceLock);
    s.evidence.append(static_cast<const char*>(bytes), size_t(count));
}

void CAecFileWriter::RecordFarendData(const void* bytes, int count) {
    recordAnalysis(farAnalysisLock_, farAnalysis_, bytes, count);
    recordEvidence(far_, farFlag_, bytes, count);
}

void CAecFileWriter::RecordOutData(const void* bytes, int count) {
    recordAnalysis(outAnalysisLock_, outAnalysis_, bytes, count);
    recordEvidence(out_, outFlag_, bytes, count);
}

void CAecFileWriter::RecordNearendData(const void* bytes, int count) { recordEvidence(near_, nearFlag_, bytes, count); }

void CAecFileWriter::WriteFarendFile(const void* bytes, int count) {
    if (!farFlag_ || count <= 0) return;
    std::lock_guard<std::mutex> g(far_.fileLock);
    far_.fileBuffer.append(static_cast<const char*>(bytes), size_t(count));
}

void CAecFileWriter::WriteNearendFile(const void* bytes, int count) {
    if (!nearFlag_ || count <= 0) return;
    std::lock_guard<std::mutex> g(near_.fileLock);
    near_.fileBuffer.append(static_cast<const char*>(bytes), size_t(count));
}

void CAecFileWriter::WriteOutFile(const void* bytes, int count) {
    if (!outFlag_ || count <= 0) return;
    std::lock_guard<std::mutex> g(out_.fileLock);
    out_.fileBuffer.append(static_cast<const char*>(bytes), size_t(count));
}

void CAecFileWriter::DoWriteFile(Stream& s) {
    std::string taken;
    {
        std::lock_guard<std::mutex> g(s.fileLock);
        taken.swap(s.fileBuffer);
    }
    if (!taken.empty() && s.file) s.file->Write(taken.data(), taken.size());
}

void CAecFileWriter::flushFiles() {
    for (Stream* s : {&far_, &near_, &out_}) DoWriteFile(*s);
}

void CAecFileWriter::WriteDelayFile(int32_t value) {
    std::lock_guard<std::mutex> g(delayLock_);
    if (delayValues_.size() >= kMaxDelayValues) delayValues_.erase(delayValues_.begin());
    delayValues_.push_back(value);
}

void CAecFileWriter::DoWriteDelayFile() {
    std::vector<int32_t> taken;
    {
        std::lock_guard<std::mutex> g(delayLock_);
        taken.swap(delayValues_);
    }
    for (int32_t d : taken) {
        int16_t block[160] = {};
        block[0] = static_cast<int16_t>(d < 1000 ? d * 30 : 30000);
        if (delayFile_) delayFile_->Write(block, sizeof block);
    }
}

size_t CAecFileWriter::queuedDelayValues() const {
    std::lock_guard<std::mutex> g(delayLock_);
    return delayValues_.size();
}

void CAecFileWriter::WriteAecFiles() { flushFiles(); }

bool CAecFileWriter::ThreadFunc(void* self) {
    auto* w = static_cast<CAecFileWriter*>(self);
    w->flushFiles();
    for (int i = 0; i < 10 && !w->stopFile_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !w->stopFile_;
}

// Encodes whole frames of a stream's evidence into records (u16 size, then
// the packet); the stream's evidence lock is held around its file lock.
void CAecFileWriter::encodeEvidence(Stream& s, bool countOutput) {
    if (!s.encoder || frameBytes_ <= 0) return;
    std::lock_guard<std::mutex> g(s.evidenceLock);
    std::string packet;
    while (s.evidence.size() > size_t(frameBytes_)) {
        if (countOutput) encodedOutTotal_ += uint32_t(frameBytes_);
        packet.clear();
        s.encoder->Encode(reinterpret_cast<const uint8_t*>(s.evidence.data()), frameBytes_, packet);
        s.evidence.erase(0, size_t(frameBytes_));
        const uint16_t size = uint16_t(std::min<size_t>(packet.size(), 0xFFFF));
        std::lock_guard<std::mutex> f(s.fileLock);
        s.fileBuffer.push_back(char(size & 0xFF));
        s.fileBuffer.push_back(char(size >> 8));
        s.fileBuffer.append(packet.data(), size);
    }
}

void CAecFileWriter::analyse() {
    if (processed_.load() > kAnalysedLimit - 1) {
        if (!clearedOnce_) {
            clearedOnce_ = true;
            std::lock_guard<std::mutex> a(farAnalysisLock_);
            std::lock_guard<std::mutex> b(outAnalysisLock_);
            farAnalysis_.clear();
            outAnalysis_.clear();
        }
        return;
    }
    size_t f, o;
    {
        std::lock_guard<std::mutex> g(farAnalysisLock_);
        f = farAnalysis_.size();
    }
    {
        std::lock_guard<std::mutex> g(outAnalysisLock_);
        o = outAnalysis_.size();
    }
    if (f > o + kMaxLead) {
        std::lock_guard<std::mutex> g(farAnalysisLock_);
        farAnalysis_.erase(farAnalysis_.begin(), farAnalysis_.begin() + long(f - o - kMaxLead));
        f = o + kMaxLead;
    } else if (o > f + kMaxLead) {
        std::lock_guard<std::mutex> g(outAnalysisLock_);
        outAnalysis_.erase(outAnalysis_.begin(), outAnalysis_.begin() + long(o - f - kMaxLead));
        o = f + kMaxLead;
    }
    size_t offset = 0;
    std::vector<int16_t> farBlocks, outBlocks;
    {
        std::lock_guard<std::mutex> g(farAnalysisLock_);
        std::lock_guard<std::mutex> h(outAnalysisLock_);
        const size_t blocks = std::min(farAnalysis_.size(), outAnalysis_.size()) / kBlock;
        offset = blocks * kBlock;
        farBlocks.assign(farAnalysis_.begin(), farAnalysis_.begin() + long(offset));
        outBlocks.assign(outAnalysis_.begin(), outAnalysis_.begin() + long(offset));
        farAnalysis_.erase(farAnalysis_.begin(), farAnalysis_.begin() + long(offset));
        outAnalysis_.erase(outAnalysis_.begin(), outAnalysis_.begin() + long(offset));
    }
    for (size_t at = 0; at < offset && processed_.load() <= kAnalysedLimit - 1; at += kBlock) {
        processed_ += kBlock;
        // The detector takes the far end first.
        echo_detection_process(detector_, farBlocks.data() + at, outBlocks.data() + at, kBlock);
        if (get_echo_detection_result(detector_) == 1) {
            echoState_ = 1;
            const uint32_t before = sinceEcho_.fetch_add(kBlock);
            if (before > kUploadAfter && uploadFlag_.load() == 0) {
                uploadFlag_ = 1;
                OutputDebugInfo("uploaddata m_echoFlagCheck %d", 1);
            }
        } else if (echoState_.load() == 1) {
            sinceEcho_ += kBlock;
        }
    }
}

// One detection step: evidence of the far and near end while echo is on,
// the analysis, then the output's evidence up to its limit.
void CAecFileWriter::EchoDetect() {
    if (echoState_.load() == 1) {
        if (farFlag_) encodeEvidence(far_, false);
        if (nearFlag_) encodeEvidence(near_, false);
    }
    if (detector_) analyse();
    if (echoState_.load() == 1 && outFlag_) {
        encodeEvidence(out_, true);
        if (encodedOutTotal_ > kEvidenceLimit) {
            farFlag_ = false;
            nearFlag_ = false;
            outFlag_ = false;
        }
    }
}

bool CAecFileWriter::RecordThreadFunc(void* self) {
    auto* w = static_cast<CAecFileWriter*>(self);
    w->EchoDetect();
    for (int i = 0; i < 5 && !w->stopDetect_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !w->stopDetect_;
}

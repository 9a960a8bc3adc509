#pragma once
// The trace sink: messages are queued by the callers and written by one
// "Trace" thread to a file (rolled over after 100,000 lines) and handed to a
// callback. Two queues take turns: callers fill one while the thread empties
// the other, so a slow disk never blocks a caller.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

namespace zqwebrtc {

class TraceImpl {
public:
    static constexpr int kMessageQueueSize = 8000;
    static constexpr int kMessageLength = 1024;
    static constexpr int kKeptOnOverflow = 2000;
    static constexpr uint32_t kMaxLinesPerFile = 100000;

    // The shared instance while CreateTrace calls outnumber ReturnTrace calls.
    static TraceImpl* GetTrace();
    virtual ~TraceImpl();

    int32_t SetTraceFileImpl(const char* fileNameUTF8, bool addFileCounter);
    int32_t TraceFileImpl(char fileName[FileWrapper::kMaxFileNameSize]);
    int32_t SetTraceCallbackImpl(TraceCallback* callback);
    // Formats one line and queues it; the thread writes it later.
    void AddImpl(TraceLevel level, TraceModule module, int32_t id, const char* msg);
    // Wakes the writer and waits until everything queued so far is written.
    void Flush();

protected:
    TraceImpl();
    // The platform part: the time column and the first line of each file.
    virtual int32_t AddTime(char* traceMessage, TraceLevel level) const = 0;
    virtual int32_t AddDateTimeInfo(char* traceMessage) const = 0;
    void Start();
    void Stop();

private:
    friend class Trace;
    static bool Run(void* obj);
    bool Process();
    void WriteToFile();
    bool UpdateFileName(uint32_t counter, std::string& out) const;
    bool StartNewFile();  // under writeLock_

    std::mutex queueLock_;
    std::vector<char> messages_[2];
    std::vector<uint16_t> lengths_[2];
    std::vector<TraceLevel> levels_[2];
    int nextFree_[2] = {0, 0};
    int active_ = 0;

    std::mutex writeLock_;  // the file, its name, its counters and the callback
    std::unique_ptr<FileWrapper> file_;
    std::string fileName_;
    bool addFileCounter_ = false;
    uint32_t fileCounter_ = 0;
    uint32_t rowCount_ = 0;
    TraceCallback* callback_ = nullptr;

    uint64_t written_ = 0, queued_ = 0;  // slots, under queueLock_
    std::unique_ptr<EventWrapper> event_;
    std::unique_ptr<EventWrapper> flushed_;
    std::unique_ptr<ThreadWrapper> thread_;
    std::atomic<bool> stopping_{false};
};

// The POSIX part: local wall-clock time and the milliseconds since the
// previous message (API calls counted apart).
class TracePosix : public TraceImpl {
public:
    TracePosix();
    ~TracePosix() override;

protected:
    int32_t AddTime(char* traceMessage, TraceLevel level) const override;
    int32_t AddDateTimeInfo(char* traceMessage) const override;

private:
    mutable uint32_t prevApiTickCount_ = 0, prevTickCount_ = 0;
    mutable std::mutex timeLock_;
};

}  // namespace zqwebrtc

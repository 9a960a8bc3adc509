#include "media/audio/audio_engine/webrtc/system_wrappers/TraceImpl.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "media/audio/audio_engine/base/EngineLog.h"

namespace zqwebrtc {

namespace {

std::mutex gInstanceLock;
TraceImpl* gInstance = nullptr;
int gInstanceCount = 0;

const char kMissingMessages[] = "WARNING MISSING TRACE MESSAGES\n";

const char* levelText(TraceLevel level) {
    switch (level) {
        case kTraceTerseInfo:
            return "            ";
        case kTraceStateInfo:
            return "STATEINFO ; ";
        case kTraceWarning:
            return "WARNING   ; ";
        case kTraceError:
            return "ERROR     ; ";
        case kTraceCritical:
            return "CRITICAL  ; ";
        case kTraceInfo:
            return "DEBUGINFO ; ";
        case kTraceApiCall:
            return "APICALL   ; ";
        case kTraceModuleCall:
            return "MODULECALL; ";
        case kTraceMemory:
            return "MEMORY    ; ";
        case kTraceTimer:
            return "TIMER     ; ";
        case kTraceStream:
            return "STREAM    ; ";
        case kTraceDebug:
            return "DEBUG     ; ";
        default:
            return "            ";
    }
}

// "<module right-aligned in 12>:<id>;" in 25 characters, or 25 blanks.
int addModuleAndId(char* out, TraceModule module, int32_t id) {
    if (module == kTraceUndefined) {
        std::memset(out, ' ', 25);
        out[25] = 0;
        return 25;
    }
    if (id == -1) return std::sprintf(out, "%12s:%11d;", TraceModuleName(module), id);
    const uint32_t u = static_cast<uint32_t>(id);
    return std::sprintf(out, "%12s:%5u %5u;", TraceModuleName(module), u >> 16, u & 0xffff);
}

}  // namespace

TraceImpl* TraceImpl::GetTrace() {
    std::lock_guard<std::mutex> g(gInstanceLock);
    return gInstance;
}

void Trace::CreateTrace() {
    std::lock_guard<std::mutex> g(gInstanceLock);
    if (gInstanceCount++ == 0) {
        gInstance = new TracePosix();
        gInstance->Start();
    }
}

void Trace::ReturnTrace() {
    TraceImpl* doomed = nullptr;
    {
        std::lock_guard<std::mutex> g(gInstanceLock);
        if (gInstanceCount == 0) return;
        if (--gInstanceCount == 0) std::swap(doomed, gInstance);
    }
    delete doomed;
}

int32_t Trace::SetTraceFile(const char* fileNameUTF8, bool addFileCounter) {
    TraceImpl* t = TraceImpl::GetTrace();
    return t ? t->SetTraceFileImpl(fileNameUTF8, addFileCounter) : -1;
}

int32_t Trace::TraceFile(char fileName[FileWrapper::kMaxFileNameSize]) {
    TraceImpl* t = TraceImpl::GetTrace();
    return t ? t->TraceFileImpl(fileName) : -1;
}

int32_t Trace::SetTraceCallback(TraceCallback* callback) {
    TraceImpl* t = TraceImpl::GetTrace();
    return t ? t->SetTraceCallbackImpl(callback) : -1;
}

TraceImpl::TraceImpl()
    : file_(FileWrapper::Create()), event_(EventWrapper::Create()), flushed_(EventWrapper::Create()) {
    for (int q = 0; q < 2; ++q) {
        messages_[q].assign(static_cast<size_t>(kMessageQueueSize) * kMessageLength, 0);
        lengths_[q].assign(kMessageQueueSize, 0);
        levels_[q].assign(kMessageQueueSize, kTraceNone);
    }
}

TraceImpl::~TraceImpl() { Stop(); }

void TraceImpl::Start() {
    thread_.reset(ThreadWrapper::CreateThread(Run, this, kHighestPriority, "Trace"));
    unsigned int id = 0;
    thread_->Start(id);
}

void TraceImpl::Stop() {
    if (!thread_) return;
    stopping_ = true;
    event_->Set();
    thread_->Stop();
    thread_.reset();
    WriteToFile();  // what was queued after the last wake-up
    std::lock_guard<std::mutex> g(writeLock_);
    if (file_->Open()) file_->Flush();
}

int32_t TraceImpl::SetTraceFileImpl(const char* fileNameUTF8, bool addFileCounter) {
    std::lock_guard<std::mutex> g(writeLock_);
    file_->Flush();
    file_->CloseFile();
    fileName_.clear();
    rowCount_ = 0;
    if (!fileNameUTF8 || !*fileNameUTF8) return 0;
    addFileCounter_ = addFileCounter;
    fileCounter_ = addFileCounter ? 1 : 0;
    std::string name = fileNameUTF8;
    if (addFileCounter && !UpdateFileName(fileCounter_, name)) return -1;
    if (file_->OpenFile(name.c_str(), false, false, true) == -1) return -1;
    fileName_ = fileNameUTF8;
    char date[kMessageLength];
    int n = AddDateTimeInfo(date);
    file_->Write(date, static_cast<size_t>(n));
    rowCount_ = 1;
    return 0;
}

int32_t TraceImpl::TraceFileImpl(char fileName[FileWrapper::kMaxFileNameSize]) {
    std::lock_guard<std::mutex> g(writeLock_);
    if (!file_->Open()) {
        fileName[0] = 0;
        return 0;
    }
    return file_->FileName(fileName, FileWrapper::kMaxFileNameSize);
}

int32_t TraceImpl::SetTraceCallbackImpl(TraceCallback* callback) {
    std::lock_guard<std::mutex> g(writeLock_);
    callback_ = callback;
    return 0;
}

// "trace.txt" with counter 3 becomes "trace_3.txt"; a name without an
// extension gets the counter at its end.
bool TraceImpl::UpdateFileName(uint32_t counter, std::string& name) const {
    std::string base = fileName_.empty() ? name : fileName_;
    size_t slash = base.find_last_of('/');
    size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = base.size();
    name = base.substr(0, dot) + "_" + std::to_string(counter) + base.substr(dot);
    return name.size() < FileWrapper::kMaxFileNameSize;
}

void TraceImpl::AddImpl(TraceLevel level, TraceModule module, int32_t id, const char* msg) {
    char line[kMessageLength + 128];
    int n = 0;
    std::memcpy(line, levelText(level), 12);
    n += 12;
    n += AddTime(line + n, level);
    n += addModuleAndId(line + n, module, id);
    n += std::sprintf(line + n, "%10u; ", ThreadWrapper::GetThreadId());
    // The message, cut so that the line with its new line fits the slot.
    const int room = kMessageLength - 2 - n;
    int m = static_cast<int>(std::strlen(msg));
    if (m > room) m = room;
    std::memcpy(line + n, msg, static_cast<size_t>(m));
    n += m;
    line[n++] = '\n';
    line[n] = 0;

    {
        std::lock_guard<std::mutex> g(queueLock_);
        int& next = nextFree_[active_];
        if (next == kMessageQueueSize) {
            bool sinkSet;
            {
                std::lock_guard<std::mutex> w(writeLock_);
                sinkSet = file_->Open() || callback_ != nullptr;
            }
            if (sinkSet) return;  // the writer is behind: this message is lost
            // Nobody reads the queue: keep the latest messages and go on.
            char* base = messages_[active_].data();
            const int from = kMessageQueueSize - kKeptOnOverflow;
            std::memmove(base, base + static_cast<size_t>(from) * kMessageLength,
                         static_cast<size_t>(kKeptOnOverflow) * kMessageLength);
            std::copy(lengths_[active_].begin() + from, lengths_[active_].end(), lengths_[active_].begin());
            std::copy(levels_[active_].begin() + from, levels_[active_].end(), levels_[active_].begin());
            next = kKeptOnOverflow;
            queued_ -= kMessageQueueSize - kKeptOnOverflow;
        }
        char* slot = messages_[active_].data() + static_cast<size_t>(next) * kMessageLength;
        if (next == kMessageQueueSize - 1) {
            // The last slot tells the reader that messages went missing.
            std::memcpy(slot, kMissingMessages, sizeof kMissingMessages);
            lengths_[active_][next] = sizeof kMissingMessages - 1;
            levels_[active_][next] = kTraceWarning;
        } else {
            std::memcpy(slot, line, static_cast<size_t>(n) + 1);
            lengths_[active_][next] = static_cast<uint16_t>(n);
            levels_[active_][next] = level;
        }
        ++next;
        ++queued_;
    }
    event_->Set();
}

bool TraceImpl::Run(void* obj) { return static_cast<TraceImpl*>(obj)->Process(); }

bool TraceImpl::Process() {
    if (event_->Wait(1000) == kEventSignaled) {
        WriteToFile();
    } else {
        std::lock_guard<std::mutex> g(writeLock_);
        if (file_->Open()) file_->Flush();
    }
    return !stopping_;
}

bool TraceImpl::StartNewFile() {
    if (addFileCounter_) {
        file_->Flush();
        file_->CloseFile();
        std::string name;
        if (!UpdateFileName(++fileCounter_, name) || file_->OpenFile(name.c_str(), false, false, true) == -1)
            return false;
    } else {
        file_->Flush();
        file_->Rewind();
    }
    char date[kMessageLength];
    int n = AddDateTimeInfo(date);
    file_->Write(date, static_cast<size_t>(n));
    rowCount_ = 1;
    return true;
}

void TraceImpl::WriteToFile() {
    int queue;
    int count;
    {
        std::lock_guard<std::mutex> g(queueLock_);
        queue = active_;
        count = nextFree_[queue];
        active_ = 1 - active_;
        nextFree_[active_] = 0;
    }
    {
        std::lock_guard<std::mutex> g(writeLock_);
        for (int i = 0; i < count; ++i) {
            const char* msg = messages_[queue].data() + static_cast<size_t>(i) * kMessageLength;
            const int len = lengths_[queue][i];
            if (callback_) callback_->Print(levels_[queue][i], msg, len);
            if (!file_->Open()) continue;
            if (rowCount_ > kMaxLinesPerFile && !StartNewFile()) continue;
            file_->Write(msg, static_cast<size_t>(len));
            ++rowCount_;
        }
    }
    {
        std::lock_guard<std::mutex> g(queueLock_);
        written_ += static_cast<uint64_t>(count);
    }
    flushed_->Set();
}

void TraceImpl::Flush() {
    for (;;) {
        {
            std::lock_guard<std::mutex> g(queueLock_);
            if (written_ >= queued_) break;
        }
        event_->Set();
        flushed_->Wait(100);
    }
    std::lock_guard<std::mutex> g(writeLock_);
    if (file_->Open()) file_->Flush();
}

TracePosix::TracePosix() = default;
TracePosix::~TracePosix() { Stop(); }

int32_t TracePosix::AddTime(char* traceMessage, TraceLevel level) const {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm local;
    localtime_r(&tv.tv_sec, &local);
    const uint32_t ms = static_cast<uint32_t>(tv.tv_usec / 1000);
    const uint32_t now = GetExactTickCount();
    uint32_t delta;
    {
        std::lock_guard<std::mutex> g(timeLock_);
        uint32_t& prev = level == kTraceApiCall ? prevApiTickCount_ : prevTickCount_;
        delta = prev == 0 ? 0 : now - prev;
        prev = now;
    }
    if (delta > 99999) delta = 99999;
    return std::sprintf(traceMessage, "(%2u:%2u:%2u:%3u |%5lu) ", static_cast<unsigned>(local.tm_hour),
                        static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec), ms,
                        static_cast<unsigned long>(delta));
}

int32_t TracePosix::AddDateTimeInfo(char* traceMessage) const {
    time_t t = time(nullptr);
    struct tm local;
    localtime_r(&t, &local);
    char date[64];
    strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", &local);
    return std::sprintf(traceMessage, "Local Date: %s\n", date);
}

}  // namespace zqwebrtc

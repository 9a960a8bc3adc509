#include "logupload/upload/CWLogUploadService.h"

#include "logupload/log/CWLogUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"

// The facade's upload entry points reach this machine once the library is
// linked; programs keep this symbol (see the library's link options).
extern "C" {
extern const int orvane_logupload_backend_registered;
const int orvane_logupload_backend_registered = [] {
    CWLog::setUploadBackendFactory(
        [] { return std::static_pointer_cast<CWLogUploadBackend>(CWLogUploadService::sharedInstance()); });
    return 1;
}();
}

const char* CWLogUploadTaskStateName(unsigned state) {
    static const char* names[] = {"Idle",      "NotifyAck", "Compressing",  "Compressed",
                                  "Uploading", "Uploaded",  "NotifyResult", "End"};
    return state <= CWLogUploadTaskStateEnd ? names[state] : "Unknown";
}

namespace {
const char* cstr(const std::optional<std::string>& s) { return s ? s->c_str() : "(null)"; }
long long lld(std::uint64_t v) { return static_cast<long long>(v); }
}  // namespace

std::shared_ptr<CWLogUploadService> CWLogUploadService::sharedInstance() {
    static const auto s = [] {
        Parts parts;
        parts.channel = CWLogChannelService::sharedInstance();
        parts.compressor = &CWLogCompressor::sharedInstance();
        parts.uploads = CWUploadUtil::sharedInstance();
        return create(std::move(parts));
    }();
    return s;
}

std::shared_ptr<CWLogUploadService> CWLogUploadService::create(Parts parts) {
    if (!parts.scheduleRetry) {
        parts.scheduleRetry = [](std::chrono::milliseconds delay, std::function<void()> work) {
            CWLogUtil::workingQueue()->after(delay, std::move(work));
        };
    }
    auto s = std::shared_ptr<CWLogUploadService>(new CWLogUploadService(std::move(parts)));
    if (s->parts_.channel) {
        s->parts_.channel->setDelegate(s);
        s->parts_.channel->setup();
    }
    return s;
}

void CWLogUploadService::setDelegate(std::weak_ptr<CWLogUploadServiceProtocol> d) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    delegate_ = std::move(d);
}

std::shared_ptr<CWLogUploadServiceProtocol> CWLogUploadService::delegate() const {
    std::lock_guard<std::recursive_mutex> l(mu_);
    return delegate_.lock();
}

#define CWUS_GETTER(type, name, expr)                 \
    type CWLogUploadService::name() const {           \
        std::lock_guard<std::recursive_mutex> l(mu_); \
        return expr;                                  \
    }
CWUS_GETTER(unsigned, state, cwUploadTaskState)
CWUS_GETTER(std::uint64_t, taskId, cwUploadTaskId)
CWUS_GETTER(bool, isDoingTask,
            cwUploadTaskState >= CWLogUploadTaskStateNotifyAck && cwUploadTaskState <= CWLogUploadTaskStateNotifyResult)
CWUS_GETTER(bool, isDoingChannelRequiredTask, cwUploadTaskState == CWLogUploadTaskStateNotifyResult)
CWUS_GETTER(std::uint64_t, currentTaskId, cwUploadTaskManuallyFlag ? 0 : cwUploadTaskId)
CWUS_GETTER(std::uint32_t, retryCount, cwUploadTaskRetryCtn)
CWUS_GETTER(std::optional<std::string>, zipFileUrl, cwUploadTaskZipFileUrl)
CWUS_GETTER(std::optional<std::string>, uploadedFileUrl, cwUploadTaskUploadedFileUrl)
CWUS_GETTER(std::string, uploadedFileName, cwUploadTaskUploadedFileName)
CWUS_GETTER(std::optional<CWError>, lastError, cwUploadTaskLastError)
#undef CWUS_GETTER

void CWLogUploadService::startTask() {
    CWLOG_INFO("startTask");
    retrievalUploadTaskCache();
}

void CWLogUploadService::pullLogManually(CWLogUploadCompletion completion) {
    std::unique_lock<std::recursive_mutex> l(mu_);
    if (isDoingTask()) {
        l.unlock();
        if (completion) completion(std::nullopt, CWError::nsErrorWithCode(2016, "Current is doing upload!"));
        return;
    }
    cwUploadTaskManuallyFlag = true;
    cwUploadTaskCompletion = std::move(completion);
    acceptTask(0);
}

bool CWLogUploadService::recvLogPullNotify(const std::optional<CWLogChannelPullNotify>& notify) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    const std::uint64_t id = notify ? notify->taskId : 0;
    CWLOG_INFO("taskId: %lld", lld(id));
    if (id != 0 && id == cwUploadTaskId) {
        CWLOG_INFO("same task, ignore");
        return false;
    }
    if (isDoingTask()) {
        sendLogPullNotifyResponse(id);
        return false;
    }
    acceptTask(id);
    return true;
}

void CWLogUploadService::acceptTask(std::uint64_t id) {
    CWLOG_INFO("Handle Task: %lld", lld(id));
    if (id != 0) {
        cwUploadTaskId = id;
        updateTaskState(CWLogUploadTaskStateNotifyAck);
    }
    updateTaskState(CWLogUploadTaskStateCompressing);
}

void CWLogUploadService::sendLogPullNotifyResponse(std::uint64_t id) {
    CWLOG_INFO("taskId: %lld", lld(id));
    {
        std::lock_guard<std::recursive_mutex> l(mu_);
        if (id == 0 || (cwUploadTaskManuallyFlag && isDoingTask())) return;
    }
    CWLogChannelPullNotifyResponse r{0, std::string("succ"), id, std::string(kCWPlatformName)};
    if (parts_.channel)
        parts_.channel->runRpcWithRequest(
            CWLogChannelRequest{cwLogChannelServiceName, cwLogChannelFunctionName_PullNotifyResponse, r.data2dic()},
            nullptr, nullptr);
}

void CWLogUploadService::updateTaskState(unsigned next) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    const unsigned old = cwUploadTaskState;
    CWLOG_INFO("[taskId: %lld | %s -> %s]", lld(cwUploadTaskId), CWLogUploadTaskStateName(old),
               CWLogUploadTaskStateName(next));
    if (auto d = delegate()) d->cwLogUploadStateChangedFrom(old, next);
    cwUploadTaskState = next;
    if (old != next) flushUploadTaskCache();
    if (cwChannelDisconnected && next == CWLogUploadTaskStateNotifyResult) {
        CWLOG_INFO("channel disconnected, will retry after connecting...");
        return;
    }
    enter(next);
}

void CWLogUploadService::enter(unsigned s) {
    auto self = shared_from_this();
    switch (s) {
        case CWLogUploadTaskStateIdle:
            cwUploadTaskRetryCtn = 0;
            cwUploadTaskManuallyFlag = false;
            cwUploadTaskZipFileUrl.reset();
            cwUploadTaskUploadedFileUrl.reset();
            cwUploadTaskCompletion = nullptr;
            cwUploadTaskLastError.reset();
            break;
        case CWLogUploadTaskStateNotifyAck:
            sendLogPullNotifyResponse(currentTaskId());
            break;
        case CWLogUploadTaskStateCompressing:
            CWLogUtil::workingQueue()->async([self] { self->doCompressing(); });
            break;
        case CWLogUploadTaskStateCompressed:
            cwUploadTaskRetryCtn = 0;
            updateTaskState(CWLogUploadTaskStateUploading);
            break;
        case CWLogUploadTaskStateUploading:
            CWLogUtil::workingQueue()->async([self] { self->doUploading(); });
            break;
        case CWLogUploadTaskStateUploaded:
            updateTaskState(CWLogUploadTaskStateNotifyResult);
            break;
        case CWLogUploadTaskStateNotifyResult:
            sendLogPullResult();
            break;
        case CWLogUploadTaskStateEnd:
            clearTempFiles();
            updateTaskState(CWLogUploadTaskStateIdle);
            break;
        default:
            break;
    }
}

void CWLogUploadService::doCompressing() {
    std::lock_guard<std::recursive_mutex> l(mu_);
    auto& log = CWLog::sharedInstance();
    const auto now =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(platform::Clock::current()->nowWallMs()));
    char name[256];
    std::snprintf(name, sizeof name, "%lld_%lld_%lld_%lld_%s_%s.zip", lld(currentTaskId()), lld(log.appId()),
                  lld(log.uid()), lld(log.instanceId()), kCWPlatformName,
                  CWLogUtil::formatDate(now, "YYYY-MM-dd-HH-mm-ss").c_str());
    cwUploadTaskUploadedFileName = name;
    CWLOG_INFO("%s", name);
    auto self = shared_from_this();
    parts_.compressor->compressAllLogsWithFileName(
        std::string(name), [self](const std::optional<std::string>& path, const std::optional<platform::Error>& e) {
            std::lock_guard<std::recursive_mutex> l(self->mu_);
            CWLOG_INFO("[zipFile:%s | error:%s | cwUploadTaskRetryCtn:%d]", cstr(path),
                       e ? e->description().c_str() : "(null)", static_cast<int>(self->cwUploadTaskRetryCtn));
            if (e || !path) {
                self->updateTaskError(CWError::nsError2cwError(e.value_or(platform::Error())));
                self->retryTask(CWLogUploadTaskStateCompressing);
                return;
            }
            self->cwUploadTaskZipFileUrl = path;
            self->updateTaskState(CWLogUploadTaskStateCompressed);
        });
}

void CWLogUploadService::doUploading() {
    std::lock_guard<std::recursive_mutex> l(mu_);
    if (cwUploadTaskState != CWLogUploadTaskStateUploading) return;
    if (!cwUploadTaskZipFileUrl || !CWLogUtil::isFileExists(*cwUploadTaskZipFileUrl)) {
        CWLOG_ERROR("file not exist!");
        updateTaskError(CWError::cwErrorWithCode(2023, "Zip file invalid"));
        updateTaskState(CWLogUploadTaskStateNotifyResult);
        return;
    }
    auto self = shared_from_this();
    const bool manual = cwUploadTaskManuallyFlag;
    parts_.uploads->uploadFile(
        *cwUploadTaskZipFileUrl,
        [self](float percent) {
            CWLOG_INFO("[precent:%f]", static_cast<double>(percent));
            if (auto d = self->delegate()) d->cwLogUploadingProgress(percent);
        },
        [self, manual](const std::optional<std::string>& url, const std::optional<platform::Error>& e) {
            std::lock_guard<std::recursive_mutex> l(self->mu_);
            CWLOG_INFO("complete:[remoteURL:%s | error:%s | cwUploadTaskRetryCtn:%d]", cstr(url),
                       e ? e->description().c_str() : "(null)", static_cast<int>(self->cwUploadTaskRetryCtn));
            // Every completion is followed through: one that joined a running
            // upload (the channel came back, or the task was resumed again)
            // reports its result as well.
            if (e || !url) {
                self->updateTaskError(CWError::nsError2cwError(e.value_or(platform::Error())));
                self->retryTask(CWLogUploadTaskStateUploading);
                return;
            }
            // The first one's report ended the task and cleared its manual
            // flag; the later one still reports for the task whose archive it
            // put, so a manual task's result does not go out as a server
            // task's under the last task id.
            if (self->cwUploadTaskState == CWLogUploadTaskStateIdle) self->cwUploadTaskManuallyFlag = manual;
            self->cwUploadTaskUploadedFileUrl = url;
            self->updateTaskState(CWLogUploadTaskStateUploaded);
        });
}

void CWLogUploadService::retryTask(unsigned s) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    ++cwUploadTaskRetryCtn;
    CWLOG_INFO("[taskId: %lld | retry %s [%d]...]", lld(cwUploadTaskId), CWLogUploadTaskStateName(s),
               static_cast<int>(cwUploadTaskRetryCtn));
    if (cwUploadTaskRetryCtn < kMaxAttempts) {
        std::weak_ptr<CWLogUploadService> weak = shared_from_this();
        parts_.scheduleRetry(kRetryDelay, [weak, s] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard<std::recursive_mutex> l(self->mu_);
            if (self->cwUploadTaskState == s) self->updateTaskState(s);  // a task that moved on meanwhile is left alone
        });
    } else {
        updateTaskState(CWLogUploadTaskStateNotifyResult);
    }
}

void CWLogUploadService::sendLogPullResult() {
    std::lock_guard<std::recursive_mutex> l(mu_);
    CWLOG_INFO("[taskId: %lld | uploadedFile: %s]", lld(currentTaskId()), cstr(cwUploadTaskUploadedFileUrl));
    std::optional<platform::Error> error;
    if (cwUploadTaskLastError) error = CWError::cwError2nsError(*cwUploadTaskLastError);
    if (auto d = delegate()) {
        if (cwUploadTaskUploadedFileUrl)
            d->cwLogUploadSuccessed(*cwUploadTaskUploadedFileUrl);
        else
            d->cwLogUploadFailed(error);
    }
    if (cwUploadTaskCompletion) {
        auto c = std::move(cwUploadTaskCompletion);
        cwUploadTaskCompletion = nullptr;
        c(cwUploadTaskUploadedFileUrl, error);
    }
    const CWError e = cwUploadTaskLastError.value_or(CWError{});
    const std::string msg = CWError::msgFromCWError(e);
    if (cwUploadTaskManuallyFlag) {
        CWLogChannelManuallyUploadResult r{static_cast<std::int32_t>(e.code), msg, std::string(kCWPlatformName),
                                           cwUploadTaskUploadedFileUrl, cwUploadTaskUploadedFileName};
        if (parts_.channel)
            parts_.channel->runRpcWithRequest(
                CWLogChannelRequest{cwLogChannelServiceName, cwLogChannelFunctionName_ManuallyUploadResult,
                                    r.data2dic()},
                nullptr, nullptr);
    } else {
        CWLogChannelPullResult r{static_cast<std::int32_t>(e.code),
                                 msg,
                                 currentTaskId(),
                                 std::string(kCWPlatformName),
                                 cwUploadTaskUploadedFileUrl,
                                 cwUploadTaskUploadedFileName};
        if (parts_.channel)
            parts_.channel->runRpcWithRequest(
                CWLogChannelRequest{cwLogChannelServiceName, cwLogChannelFunctionName_PullResult, r.data2dic()},
                nullptr, nullptr);
    }
    updateTaskState(CWLogUploadTaskStateEnd);
}

void CWLogUploadService::clearTempFiles() {
    std::optional<platform::Error> e;
    if (parts_.compressor && !parts_.compressor->clearTempFiles(&e))
        CWLOG_ERROR("clearTempFiles error: %s", e ? e->description().c_str() : "");
}

void CWLogUploadService::updateTaskError(const std::optional<CWError>& error) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    cwUploadTaskLastError = error;
}

void CWLogUploadService::flushUploadTaskCache() {
    std::lock_guard<std::recursive_mutex> l(mu_);
    CWLOG_INFO("[manually: %d | taskId: %lld | state: %s | zipFile: %s | uploadedFile: %s | lastError: %s]",
               cwUploadTaskManuallyFlag ? 1 : 0, lld(cwUploadTaskId), CWLogUploadTaskStateName(cwUploadTaskState),
               cstr(cwUploadTaskZipFileUrl), cstr(cwUploadTaskUploadedFileUrl),
               cwUploadTaskLastError ? cwUploadTaskLastError->description().c_str() : "(null)");
    auto d = platform::UserDefaults::standardUserDefaults();
    auto put = [&](const char* key, const std::optional<nlohmann::json>& v) {
        if (v)
            d->setObject(*v, key);
        else
            d->removeObjectForKey(key);
    };
    put(cwCacheKeyUploadTaskManuallyFlag, nlohmann::json(cwUploadTaskManuallyFlag));
    put(cwCacheKeyUploadTaskId, nlohmann::json(cwUploadTaskId));
    put(cwCacheKeyUploadTaskZipFileUrl,
        cwUploadTaskZipFileUrl ? std::optional<nlohmann::json>(*cwUploadTaskZipFileUrl) : std::nullopt);
    put(cwCacheKeyUploadTaskUploadedFileUrl,
        cwUploadTaskUploadedFileUrl ? std::optional<nlohmann::json>(*cwUploadTaskUploadedFileUrl) : std::nullopt);
    put(cwCacheKeyUploadTaskState, nlohmann::json(cwUploadTaskState));
    put(cwCacheKeyUploadTaskLastError,
        cwUploadTaskLastError ? std::optional<nlohmann::json>(cwUploadTaskLastError->toJson()) : std::nullopt);
    d->synchronize();
}

void CWLogUploadService::retrievalUploadTaskCache() {
    std::lock_guard<std::recursive_mutex> l(mu_);
    cwUploadTaskRetryCtn = kMaxAttempts;
    auto d = platform::UserDefaults::standardUserDefaults();
    cwUploadTaskManuallyFlag = d->boolForKey(cwCacheKeyUploadTaskManuallyFlag);
    const auto id = d->objectForKey(cwCacheKeyUploadTaskId);
    cwUploadTaskId = id.is_number_unsigned() ? id.get<std::uint64_t>() : 0;
    cwUploadTaskZipFileUrl = d->stringForKey(cwCacheKeyUploadTaskZipFileUrl);
    cwUploadTaskUploadedFileUrl = d->stringForKey(cwCacheKeyUploadTaskUploadedFileUrl);
    const auto st = d->objectForKey(cwCacheKeyUploadTaskState);
    unsigned stored =
        st.is_number_unsigned() ? static_cast<unsigned>(std::min<std::uint64_t>(st.get<std::uint64_t>(), 8)) : 0;
    if (stored > CWLogUploadTaskStateEnd) stored = CWLogUploadTaskStateIdle;
    cwUploadTaskLastError = CWError::fromJson(d->objectForKey(cwCacheKeyUploadTaskLastError));
    const bool exists = cwUploadTaskZipFileUrl && CWLogUtil::isFileExists(*cwUploadTaskZipFileUrl);
    CWLOG_INFO(
        "[manually: %d | taskId: %lld | state: %s | zipFile: %s | zipFileExist: %d | uploadedFile: %s | lastError: %s]",
        cwUploadTaskManuallyFlag ? 1 : 0, lld(cwUploadTaskId), CWLogUploadTaskStateName(stored),
        cstr(cwUploadTaskZipFileUrl), exists ? 1 : 0, cstr(cwUploadTaskUploadedFileUrl),
        cwUploadTaskLastError ? cwUploadTaskLastError->description().c_str() : "(null)");
    if (stored == CWLogUploadTaskStateIdle || stored == CWLogUploadTaskStateEnd) {
        cwUploadTaskState = stored;
        updateTaskState(stored);
    } else if (exists) {
        CWLOG_INFO("redo uploading");
        cwUploadTaskState = CWLogUploadTaskStateUploading;
        updateTaskState(CWLogUploadTaskStateUploading);
    } else {
        CWLOG_INFO("redo compressing");
        cwUploadTaskState = CWLogUploadTaskStateCompressing;
        updateTaskState(CWLogUploadTaskStateCompressing);
    }
}

void CWLogUploadService::cwLogChannelDidConnected() {
    std::lock_guard<std::recursive_mutex> l(mu_);
    cwChannelDisconnected = false;
    if (cwUploadTaskZipFileUrl && !cwUploadTaskUploadedFileUrl) {
        CWLOG_INFO("redo %s", "Uploading");
        updateTaskState(CWLogUploadTaskStateUploading);
    } else if (cwUploadTaskState == CWLogUploadTaskStateNotifyResult) {
        CWLOG_INFO("redo %s", "NotifyResult");
        updateTaskState(CWLogUploadTaskStateNotifyResult);
    }
}

void CWLogUploadService::cwLogChannelDidDisconnected() {
    std::lock_guard<std::recursive_mutex> l(mu_);
    cwChannelDisconnected = true;
}

void CWLogUploadService::cwLogChannelDidReceivePullNotify(const std::optional<CWLogChannelPullNotify>& notify) {
    recvLogPullNotify(notify);
}

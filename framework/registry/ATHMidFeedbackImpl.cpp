#include "framework/registry/ATHMidFeedbackImpl.h"

#include <minizip/zip.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/logging/IATHLoggerService.h"
#include "framework/registry/ATHDeviceModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/objc/Protocol.h"

ORVANE_REGISTER_PROTOCOL("ATHMidware");
ORVANE_REGISTER_PROTOCOL("IATHMidFeedback", {"ATHMidware"});
ORVANE_REGISTER_CLASS(ATHMidFeedbackImpl, .name = "ATHMidFeedbackImpl", .protocols = {"IATHMidFeedback"});
ATH_EXPORT_MIDWARE("ATHMidFeedbackImpl#IATHMidFeedback");
// Programs that never call into this file keep the entry with
// ORVANE_USE_LINK_ANCHOR(ath_mid_feedback).
ORVANE_LINK_ANCHOR(ath_mid_feedback);

namespace {

std::mutex gEndpointMutex;
// A reserved name that never resolves: feedback goes nowhere until a
// deployment sets the service's address.
std::string gEndpoint = "https://feedback.orvane.invalid";

platform::HttpClient& httpClient() {
    static auto* client = new platform::HttpClient;
    return *client;
}

void logFailure(const std::string& description) {
    auto logger = ATHContext::serviceForProtocolAs<IATHLoggerService>("IATHLoggerService");
    if (logger)
        logger->log(true, ~uint64_t{0}, 1, __FILE__, __func__, __LINE__, "Feedback",
                    "post feedback failed: " + description);
}

}  // namespace

void ATHMidFeedbackImpl::setEndpoint(std::string baseUrl) {
    std::lock_guard<std::mutex> lock(gEndpointMutex);
    gEndpoint = std::move(baseUrl);
}

namespace {
std::atomic<std::int64_t> gIdleTimeoutMs{ATHMidFeedbackImpl::kIdleTimeout.count()};
}

void ATHMidFeedbackImpl::setIdleTimeout(std::chrono::milliseconds timeout) { gIdleTimeoutMs = timeout.count(); }

std::string ATHMidFeedbackImpl::endpoint() {
    std::lock_guard<std::mutex> lock(gEndpointMutex);
    return gEndpoint;
}

void ATHMidFeedbackImpl::initWithContext(ATHContext*, const nlohmann::json& configuration) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (configuration.is_object()) {
        if (configuration.contains("appId") && configuration["appId"].is_string())
            appId_ = configuration["appId"].get<std::string>();
        if (configuration.contains("appVersion") && configuration["appVersion"].is_string())
            appVersion_ = configuration["appVersion"].get<std::string>();
    }
}

std::shared_ptr<ATHMidFeedbackDataSource> ATHMidFeedbackImpl::dataSource() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dataSource_.lock();
}

void ATHMidFeedbackImpl::setDataSource(const std::shared_ptr<ATHMidFeedbackDataSource>& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    dataSource_ = source;
}

std::string ATHMidFeedbackImpl::appId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return appId_;
}
void ATHMidFeedbackImpl::setAppId(std::string v) {
    std::lock_guard<std::mutex> lock(mutex_);
    appId_ = std::move(v);
}
std::string ATHMidFeedbackImpl::appVersion() {
    std::lock_guard<std::mutex> lock(mutex_);
    return appVersion_;
}
void ATHMidFeedbackImpl::setAppVersion(std::string v) {
    std::lock_guard<std::mutex> lock(mutex_);
    appVersion_ = std::move(v);
}

nlohmann::json ATHMidFeedbackImpl::feedbackRecord(const std::string& comment, const std::string& contact) {
    auto source = dataSource();
    const std::string uid = source ? std::to_string(static_cast<long long>(source->feedbackUserId())) : "0";
    const std::string id = appId();
    nlohmann::json data = {
        {"networkState", "wifi"},
        {"serviceProvider", ""},
        {"guid", ""},
        {"phoneType", "macos"},
        {"marketChannel", "official"},
        {"model", ATHDeviceModel::modelName()},
        {"osVer", ATHDeviceModel::systemVersion()},
        {"uid", uid},
        {"appid", id},
        {"productVer", appVersion()},
        {"reportType", "UFB"},
        {"logtype", "feedback"},
        {"vender", "Apple"},
        {"appplatform", "1"},
        {"contactInfo", contact},
        {"feedback", comment},
    };
    return {{"appId", id}, {"sign", ""}, {"data", data}};
}

void ATHMidFeedbackImpl::postComment(const std::string& comment, const std::string& contact,
                                     const std::optional<std::string>& zipPath, std::function<void(bool)> completion) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = endpoint() + kPath;
    // No bound on the whole upload (the logs may be large on a slow line),
    // but one on silence: a service that takes the request and holds it
    // must not keep the upload, and its completion, waiting for ever.
    request.timeout = std::chrono::milliseconds(0);
    request.idleTimeout = std::chrono::milliseconds(gIdleTimeoutMs.load());
    // The answer is taken within the client's own bounds, like any other.
    const std::string record =
        feedbackRecord(comment, contact).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.formParts.push_back({"nzq", std::vector<uint8_t>(record.begin(), record.end()), "", ""});
    if (zipPath) {
        std::ifstream in(*zipPath, std::ios::binary);
        if (in) {
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.bad())
                request.formParts.push_back({"file", std::move(bytes), "feedback.zip", "multipart/form-data"});
        }
    }
    httpClient().send(
        std::move(request),
        [completion](platform::HttpResponse reply) {
            std::string failure;
            if (!reply.ok()) {
                failure = std::string(platform::httpErrorKindName(reply.error)) + ": " + reply.errorMessage;
            } else if (reply.status < 200 || reply.status > 299) {
                failure = "Request failed: status " + std::to_string(reply.status);
            } else if (!reply.body.empty() && !nlohmann::json::accept(reply.bodyText())) {
                failure = "The reply is not JSON";
            }
            if (!failure.empty()) {
                logFailure(failure);
                if (completion) completion(false);
                return;
            }
            if (completion) completion(reply.status == 204 || reply.status == 206);
        },
        [](std::function<void()> work) { platform::DispatchQueue::main()->async(std::move(work)); });
}

bool ATHMidFeedbackImpl::zipFiles(const std::vector<std::string>& files, const std::string& zipPath) {
    zipFile zf = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    bool ok = true;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = std::filesystem::path(path).filename().string();
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, data.size() >= 0xffffffffu ? 1 : 0) != ZIP_OK) {
            ok = false;
            break;
        }
        if (!data.empty() && zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK)
            ok = false;
        if (zipCloseFileInZip(zf) != ZIP_OK) ok = false;
        if (!ok) break;
    }
    if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
    return ok;
}

#include "logupload/upload/Util/CWHttpUtil.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "logupload/log/CWLog.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {
std::atomic<std::int64_t> gRetryDelayMs{3000};
std::mutex gCredMu;
std::string gClientId, gClientSecret, gCachedToken;

platform::Error errorOf(const platform::HttpResponse& r) {
    std::int64_t code = -1;
    switch (r.error) {
        case platform::HttpErrorKind::Cancelled:
            code = CWHttpUtil::kCancelled;
            break;
        case platform::HttpErrorKind::Timeout:
            code = CWHttpUtil::kTimedOut;
            break;
        case platform::HttpErrorKind::ResolveFailed:
            code = CWHttpUtil::kCannotFindHost;
            break;
        case platform::HttpErrorKind::ConnectFailed:
            code = CWHttpUtil::kCannotConnectToHost;
            break;
        case platform::HttpErrorKind::Transport:
            code = CWHttpUtil::kNetworkConnectionLost;
            break;
        default:
            break;
    }
    return platform::Error("NSURLErrorDomain", code, r.errorMessage);
}

std::string headersForLog(const nlohmann::json& headers) {
    nlohmann::json shown = nlohmann::json::object();
    for (auto& [k, v] : headers.items()) {
        std::string lower = k;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        shown[k] = lower == "authorization" ? nlohmann::json("") : v;
    }
    return shown.dump(2);
}
}  // namespace

const std::vector<std::int64_t>& CWHttpUtil::mustRetry() {
    static const std::vector<std::int64_t> codes = {kCannotFindHost, kDNSLookupFailed, kCannotConnectToHost,
                                                    kNetworkConnectionLost, kTimedOut};
    return codes;
}

void CWHttpUtil::setRetryDelay(std::chrono::milliseconds d) { gRetryDelayMs = d.count(); }

void CWHttpUtil::postWithURL(const std::string& url, const nlohmann::json& headers, const nlohmann::json& body,
                             Completion completion) {
    if (url.empty()) {
        if (completion) completion(std::nullopt, 4);
        return;
    }
    HttpPost(
        url, headers, body,
        [url, completion](const std::vector<std::uint8_t>& data) {
            CWLOG_INFO("<<[succ][request:%s][rsp:%s]", url.c_str(), std::string(data.begin(), data.end()).c_str());
            if (completion) completion(data, 0);
        },
        [url, completion](const platform::Error& e) {
            CWLOG_INFO("<<[fail][request:%s][error:%s]", url.c_str(), e.description().c_str());
            int code = 1;
            if (e.code == kCancelled)
                code = 7;
            else if (e.description().find("unauthorized (401)") != std::string::npos)
                code = 8;
            else if (e.code == kTimedOut)
                code = 3;
            if (completion) completion(std::nullopt, code);
        });
}

std::shared_ptr<platform::HttpTask> CWHttpUtil::HttpPost(const std::string& url, const nlohmann::json& headers,
                                                         const nlohmann::json& body, Success success, Failure failure) {
    return HttpPost(url, headers, body, true, std::move(success), std::move(failure));
}

std::shared_ptr<platform::HttpTask> CWHttpUtil::HttpPost(const std::string& url, const nlohmann::json& headers,
                                                         const nlohmann::json& body, bool retryFlag, Success success,
                                                         Failure failure) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = std::chrono::milliseconds(10000);
    request.setBody(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    std::vector<std::pair<std::string, std::string>> h = {{"Content-Type", "application/json"},
                                                          {"Accept", "application/json"}};
    if (headers.is_object()) {
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            const std::string name = it.key();
            std::erase_if(h, [&](const auto& p) { return p.first == name; });
            h.emplace_back(name, it->is_string() ? it->get<std::string>() : it->dump());
        }
    }
    request.headers = std::move(h);
    CWLOG_INFO(">>[POST-BODY][url:%s][header:%s][body:%s]", url.c_str(), headersForLog(headers).c_str(),
               body.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    // A client of its own for each request, kept until its answer.
    auto client = std::make_shared<platform::HttpClient>();
    return client->send(std::move(request), [client, url, headers, body, retryFlag, success,
                                             failure](platform::HttpResponse r) mutable {
        if (r.ok()) {
            if (success) success(r.body);
        } else {
            const platform::Error e = errorOf(r);
            if (retryFlag) {
                retryWithError(
                    e, url,
                    [url, headers, body, success, failure] { HttpPost(url, headers, body, false, success, failure); },
                    failure);
            } else if (failure) {
                failure(e);
            }
        }
        // The client goes with this completion; it is made to allow that.
        client.reset();
    });
}

bool CWHttpUtil::retryWithError(const platform::Error& error, const std::string& url, std::function<void()> retryAction,
                                Failure failAction) {
    const auto& codes = mustRetry();
    if (std::find(codes.begin(), codes.end(), error.code) != codes.end()) {
        CWLOG_INFO("Retry[url: %s][Error: %s]", url.c_str(), error.description().c_str());
        platform::DispatchQueue::main()->after(std::chrono::milliseconds(gRetryDelayMs.load()), std::move(retryAction));
        return true;
    }
    if (failAction) failAction(error);
    return false;
}

void CWHttpUtil::setClientCredentials(const std::string& clientId, const std::string& clientSecret) {
    std::lock_guard<std::mutex> l(gCredMu);
    gClientId = clientId;
    gClientSecret = clientSecret;
    gCachedToken.clear();
}

std::string CWHttpUtil::httpToken() {
    std::lock_guard<std::mutex> l(gCredMu);
    if (gClientId.empty() || gClientSecret.empty()) return {};
    if (gCachedToken.empty()) {
        const std::string text = gClientId + ":" + gClientSecret;
        std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
        const int n =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        out.resize(static_cast<std::size_t>(n));
        gCachedToken = out;
    }
    return gCachedToken;
}

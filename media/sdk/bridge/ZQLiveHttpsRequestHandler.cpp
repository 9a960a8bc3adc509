#include "media/sdk/bridge/ZQLiveHttpsRequestHandler.h"

#include <cctype>

#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/ILiveEngine.h"
#include "platform/net/HttpClient.h"

namespace {

constexpr const char* kTag = "ysdk$$";

// The media type of a Content-Type value: what comes before its parameters,
// without blanks, in lower case (media types ignore case).
std::string mediaTypeOf(const std::string& contentType) {
    std::string type = contentType.substr(0, contentType.find(';'));
    const size_t first = type.find_first_not_of(" \t");
    const size_t last = type.find_last_not_of(" \t");
    type = first == std::string::npos ? std::string() : type.substr(first, last - first + 1);
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

}  // namespace

ZQLiveHttpsRequestHandler::ZQLiveHttpsRequestHandler()
    : ZQLiveHttpsRequestHandler(
          [](const std::string& url, const std::string& body, uint32_t status, int32_t error, uint32_t target) {
              ILiveEngine::instance()->setHttpsResponse(url, body, status, error, target);
          }) {}

ZQLiveHttpsRequestHandler::ZQLiveHttpsRequestHandler(Responder responder) : m_responder(std::move(responder)) {
    init();
}

ZQLiveHttpsRequestHandler::~ZQLiveHttpsRequestHandler() { deInit(); }

void ZQLiveHttpsRequestHandler::init() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_session) m_session = std::make_unique<platform::HttpClient>();
}

void ZQLiveHttpsRequestHandler::deInit() {
    std::unique_ptr<platform::HttpClient> session;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        session = std::move(m_session);
    }
    if (!session) return;
    // Destroying the client cancels its transfers and waits for their
    // completions (reported as failed).
    session.reset();
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "HttpsRequestHandler deInit...");
    // The session ended on purpose: there is no error, hence no domain.
    PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "HttpsRequestHandler didBecomeInvalidWithError:%s", "(null)");
}

void ZQLiveHttpsRequestHandler::send(const std::string& url, uint32_t target) {
    Responder responder = m_responder;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_session) {
        responder(url, std::string(), 0, kErrorFailed, target);
        return;
    }
    // The address comes from the network: the client fetches web addresses
    // only, so a local file or another protocol fails as a transfer does.
    platform::HttpRequest request;
    request.url = url;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "HttpsRequestHandler fetching...");
    m_session->send(std::move(request), [responder, url, target](platform::HttpResponse response) {
        if (!response.ok()) {
            PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "HttpsRequestHandler error:%s",
                    platform::httpErrorKindName(response.error));
            responder(url, std::string(), 0, kErrorFailed, target);
            return;
        }
        const std::string type = mediaTypeOf(response.header("Content-Type").value_or(""));
        const std::optional<std::string> length = response.header("Content-Length");
        PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "HttpsRequestHandler contentType=%s contentLength=%lld",
                type.c_str(), length ? std::atoll(length->c_str()) : -1LL);
        // The whole body is handed on at once, so a character split across
        // network chunks arrives whole; the response's own status goes with
        // it (a 404 is reported as 404).
        std::string body = response.bodyText();
        if (type.find("text") != std::string::npos) {
            PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "HttpsRequestHandler didComplete response=%s", body.c_str());
        } else {
            PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "HttpsRequestHandler didComplete bytes=%d",
                    static_cast<int>(body.size()));
        }
        responder(url, body, static_cast<uint32_t>(response.status), 0, target);
    });
}

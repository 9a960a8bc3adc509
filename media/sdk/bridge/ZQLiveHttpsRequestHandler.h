#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class HttpClient;
}

// Performs the HTTPS requests the media engine asks for (notification
// "InitiateHttpsRequest": a url and a target number) and hands each answer
// back to the engine with its own url and target. Requests may overlap:
// each keeps its own state.
class ZQLiveHttpsRequestHandler {
public:
    // Where a finished request goes: url, body, HTTP status (0 when no
    // response arrived), error code (0, or 12 when the transfer failed) and
    // target. By default the media engine's setHttpsResponse.
    using Responder = std::function<void(const std::string& url, const std::string& body, uint32_t httpStatus,
                                         int32_t errorCode, uint32_t target)>;

    ZQLiveHttpsRequestHandler();
    explicit ZQLiveHttpsRequestHandler(Responder responder);
    ~ZQLiveHttpsRequestHandler();

    void init();
    // Cancels what runs (each reported as failed) and starts nothing more.
    void deInit();
    void send(const std::string& url, uint32_t target);

    static constexpr int32_t kErrorFailed = 12;

private:
    Responder m_responder;
    std::mutex m_lock;
    std::unique_ptr<platform::HttpClient> m_session;
};

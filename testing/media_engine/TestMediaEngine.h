#pragma once
// The media engine as the transport meets it, for tests: receives
// notifications like the real engine (it keeps a duplicate of each kind it
// can copy and handles it on its own "SDKCallBack" thread, in order),
// answers the synchronous questions for one synthetic audio codec, resolves
// every host to loopback, and turns an HTTPS fetch request (2108) into a
// plain HTTP GET whose answer goes back down as request 602.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/bridge/MediaEvent.h"
#include "media/transport/info/ISmartDnsProxy.h"

class ITransEngine;

namespace orvane::testing {

// The synthetic network codec: each frame is one length byte L and L bytes
// of payload, 20 ms long.
struct TestCodec {
    static constexpr int32_t kId = 99;
    static constexpr uint32_t kFrameMs = 20;
    static std::string frame(uint8_t payloadLength, char fill = 'a');
};

// One delivered notification as the engine's thread saw it.
struct DeliveredEvent {
    uint32_t code = 0;
    std::thread::id thread;
    std::shared_ptr<IMediaEvent> event;  // the duplicate, kept for inspection
};

class TestMediaEngine : public ITransEngineCallBack, public ISmartDnsProxy {
public:
    TestMediaEngine();
    ~TestMediaEngine() override;
    TestMediaEngine(const TestMediaEngine&) = delete;
    TestMediaEngine& operator=(const TestMediaEngine&) = delete;

    // Where request 602 goes (usually ITransEngine::instance()). Dropping it
    // waits for an answer being handed to it, so the caller may release the
    // transport as soon as this returns.
    void setTransport(ITransEngine* transport) {
        std::lock_guard<std::mutex> lock(m_transportMutex);
        m_transport = transport;
    }
    // Called on the callback thread for each delivered event, after it was
    // recorded.
    void setOnEvent(std::function<void(const DeliveredEvent&)> f);
    // Without a handler installed the engine copies nothing and answers 0.
    void setHandlerInstalled(bool on) { m_handlerInstalled = on; }
    // Resolver answers; hosts not listed resolve to 127.0.0.1.
    void setDnsAnswer(const std::string& host, std::vector<std::string> ips);

    int32_t notify(IMediaEvent* event) override;
    int32_t invoke(IMediaEvent* event) override;
    void getByName(const std::string& host, std::vector<std::string>& out) override;

    std::vector<DeliveredEvent> delivered() const;
    std::vector<DeliveredEvent> deliveredWithCode(uint32_t code) const;
    // Log lines (1002) containing the text.
    size_t logCount(const std::string& text) const;
    std::vector<std::string> logLines() const;
    size_t declined() const;
    // Events the engine declines to keep are shown to this hook on the
    // notifying thread, while they are still alive.
    void setOnDeclined(std::function<void(IMediaEvent*)> f);
    std::thread::id callbackThread() const { return m_thread.get_id(); }
    void clear();
    // Live video decoders made by 3006 and not yet deleted by 3007.
    int liveDecoders() const;

private:
    void run();
    void onHttpsRequest(const std::string& url, uint32_t kind);

    std::mutex m_transportMutex;
    ITransEngine* m_transport = nullptr;
    bool m_handlerInstalled = true;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<IMediaEvent*> m_queue;
    bool m_quit = false;
    std::vector<DeliveredEvent> m_delivered;
    size_t m_declined = 0;
    std::function<void(const DeliveredEvent&)> m_onEvent;
    std::function<void(IMediaEvent*)> m_onDeclined;
    std::map<std::string, std::vector<std::string>> m_dns;
    std::atomic<int> m_decoders{0};
    std::string m_statText;
    std::thread m_thread;
};

}  // namespace orvane::testing

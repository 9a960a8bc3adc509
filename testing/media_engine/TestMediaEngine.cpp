#include "testing/media_engine/TestMediaEngine.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "media/transport/bridge/MediaDecoders.h"
#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/engine/ITransEngine.h"

namespace orvane::testing {

namespace {

class TestVideoDecoder : public IVideoDecoder {
public:
    explicit TestVideoDecoder(std::atomic<int>& live) : m_live(live) { ++m_live; }
    ~TestVideoDecoder() override { --m_live; }
    // The test engine decodes nothing: frames are taken and released.
    void addPendingFrame(AVframe&) override {}
    bool getDecodedFrameByPts(uint32_t pts, AVframe& out) override {
        out.mediaKind = 4;
        out.pts = pts;
        return false;
    }
    bool decodeVideoFrames(AVframe&, AVframeList&, bool) override { return true; }
    bool isSoftDecoder() override { return true; }

private:
    std::atomic<int>& m_live;
};

// Frame length of the synthetic codec at data, 0 when it does not fit.
uint32_t frameLength(const uint8_t* data, uint32_t left) {
    if (data == nullptr || left == 0) return 0;
    uint32_t len = 1u + data[0];
    return len <= left ? len : 0;
}

struct HttpAnswer {
    long status = 0;
    int32_t error = 0;
    std::string body;
};

HttpAnswer httpGet(const std::string& url) {
    HttpAnswer a;
    CURL* h = curl_easy_init();
    if (h == nullptr) {
        a.error = -1;
        return a;
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(p, s * n);
            return s * n;
        });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    CURLcode rc = curl_easy_perform(h);
    a.error = static_cast<int32_t>(rc);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.status);
    curl_easy_cleanup(h);
    return a;
}

}  // namespace

std::string TestCodec::frame(uint8_t payloadLength, char fill) {
    std::string f(1, static_cast<char>(payloadLength));
    f.append(payloadLength, fill);
    return f;
}

TestMediaEngine::TestMediaEngine() : m_statText("test-engine-stats") {
    m_thread = std::thread([this] { run(); });
}

TestMediaEngine::~TestMediaEngine() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_quit = true;
    }
    m_cond.notify_all();
    m_thread.join();
    for (IMediaEvent* e : m_queue) e->deleteDup();
}

void TestMediaEngine::setOnEvent(std::function<void(const DeliveredEvent&)> f) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_onEvent = std::move(f);
}

void TestMediaEngine::setDnsAnswer(const std::string& host, std::vector<std::string> ips) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_dns[host] = std::move(ips);
}

int32_t TestMediaEngine::notify(IMediaEvent* event) {
    if (!m_handlerInstalled) return 0;
    IMediaEvent* dup = event->createDup();
    if (dup == nullptr) {
        std::function<void(IMediaEvent*)> onDeclined;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            ++m_declined;
            onDeclined = m_onDeclined;
        }
        if (onDeclined) onDeclined(event);
        return -1;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_queue.push_back(dup);
        wake = m_queue.size() == 1;
    }
    if (wake) m_cond.notify_one();
    return 0;
}

void TestMediaEngine::run() {
    for (;;) {
        std::vector<IMediaEvent*> batch;
        std::function<void(const DeliveredEvent&)> onEvent;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            if (m_queue.empty() && m_quit) return;
            batch.swap(m_queue);
            onEvent = m_onEvent;
        }
        for (IMediaEvent* e : batch) {
            DeliveredEvent d;
            d.code = e->code;
            d.thread = std::this_thread::get_id();
            d.event = std::shared_ptr<IMediaEvent>(e, [](IMediaEvent* p) { p->deleteDup(); });
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_delivered.push_back(d);
            }
            if (d.code == QTransCallZQSdkInitiateHttpsRequest::kCode) {
                auto* r = static_cast<QTransCallZQSdkInitiateHttpsRequest*>(e);
                onHttpsRequest(r->url, r->kind);
            }
            if (onEvent) onEvent(d);
        }
    }
}

void TestMediaEngine::onHttpsRequest(const std::string& url, uint32_t kind) {
    // The test servers speak plain HTTP.
    std::string plain = url;
    if (plain.rfind("https://", 0) == 0) plain = "http://" + plain.substr(8);
    HttpAnswer a = httpGet(plain);
    QZQSdkCallTransLiveSetHttpsResponse res;
    res.reqUrl = url;
    res.response = std::move(a.body);
    res.statusCode = static_cast<uint32_t>(a.status);
    res.errCode = a.error;
    res.target = kind;
    // Held through the call: a test drops the transport before releasing it.
    std::lock_guard<std::mutex> lock(m_transportMutex);
    if (m_transport != nullptr) m_transport->call(&res);
}

int32_t TestMediaEngine::invoke(IMediaEvent* event) {
    switch (event->code) {
        case 3000: {
            auto* e = static_cast<QTransCallZQSdkInvokeGetAudioFrameDuration*>(event);
            e->durationMs = e->netCodec == TestCodec::kId ? TestCodec::kFrameMs : 0;
            break;
        }
        case 3001: {
            auto* e = static_cast<QTransCallZQSdkInvokeGetAudioDataDuration*>(event);
            if (e->netCodec != TestCodec::kId) break;
            const auto* p = static_cast<const uint8_t*>(e->data);
            uint32_t left = e->dataLen, frames = 0;
            while (left > 0) {
                uint32_t len = frameLength(p, left);
                if (len == 0) {
                    frames = 0;
                    break;
                }
                ++frames;
                p += len;
                left -= len;
            }
            e->durationMs = frames * TestCodec::kFrameMs;
            break;
        }
        case 3002: {
            auto* e = static_cast<QTransCallZQSdkInvokeGetAudioDataFrameLen*>(event);
            if (e->netCodec == TestCodec::kId)
                e->frameLen = frameLength(static_cast<const uint8_t*>(e->data), e->dataLen);
            break;
        }
        case 3003:
            static_cast<QTransCallZQSdkInvokeGetAudioSupportCodec*>(event)->codecs.push_back(TestCodec::kId);
            break;
        case 3004: {
            auto* e = static_cast<QTransCallZQSdkInvokeIsSupportCodec*>(event);
            e->supported = e->answerYes || e->netCodec == TestCodec::kId;
            break;
        }
        case 3005: {
            auto* e = static_cast<QTransCallZQSdkInvokeGetLogFileInfo*>(event);
            e->logPath = "/tmp/test-media-engine";
            e->logFileName = "media.log";
            e->logFiles = {"media.log"};
            break;
        }
        case 3006:
            static_cast<QTransCallZQSdkInvokeCreateVideoDecoder*>(event)->decoder = new TestVideoDecoder(m_decoders);
            break;
        case 3007: {
            auto* e = static_cast<QTransCallZQSdkInvokeDeleteVideoDecoder*>(event);
            delete e->decoder;
            e->decoder = nullptr;
            break;
        }
        case 3008: {
            auto* e = static_cast<QTransCallZQSdkInvokeGetAudioStatvoStatInfo*>(event);
            e->text = m_statText.data();
            e->textLen = static_cast<int32_t>(m_statText.size());
            break;
        }
        case 3009: {
            auto* e = static_cast<QTransCallZQSdkInvokeGetVideoStatvoStatInfo*>(event);
            if (e->buffer == nullptr || e->len == nullptr || *e->len == 0) break;
            std::string text = "video-stats kind " + std::to_string(e->kind);
            uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(text.size()), *e->len - 1);
            std::memcpy(e->buffer, text.data(), n);
            e->buffer[n] = '\0';
            *e->len = n;
            break;
        }
        default:
            break;
    }
    return 0;
}

void TestMediaEngine::getByName(const std::string& host, std::vector<std::string>& out) {
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_dns.find(host);
    if (it != m_dns.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
    } else {
        out.push_back("127.0.0.1");
    }
}

std::vector<DeliveredEvent> TestMediaEngine::delivered() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_delivered;
}

std::vector<DeliveredEvent> TestMediaEngine::deliveredWithCode(uint32_t code) const {
    std::vector<DeliveredEvent> out;
    std::lock_guard<std::mutex> g(m_mutex);
    for (const auto& d : m_delivered)
        if (d.code == code) out.push_back(d);
    return out;
}

std::vector<std::string> TestMediaEngine::logLines() const {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> g(m_mutex);
    for (const auto& d : m_delivered) {
        if (d.code != QTransCallZQSdkLogText::kCode) continue;
        auto* e = static_cast<QTransCallZQSdkLogText*>(d.event.get());
        out.emplace_back(e->text != nullptr ? e->text : "");
    }
    return out;
}

size_t TestMediaEngine::logCount(const std::string& text) const {
    size_t n = 0;
    for (const auto& l : logLines())
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

void TestMediaEngine::setOnDeclined(std::function<void(IMediaEvent*)> f) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_onDeclined = std::move(f);
}

size_t TestMediaEngine::declined() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_declined;
}

void TestMediaEngine::clear() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_delivered.clear();
    m_declined = 0;
}

int TestMediaEngine::liveDecoders() const { return m_decoders.load(); }

}  // namespace orvane::testing

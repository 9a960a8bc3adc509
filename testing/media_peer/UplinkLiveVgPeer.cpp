#include "testing/media_peer/UplinkLiveVgPeer.h"

#include "testing/media_peer/MediaPeerWire.h"

namespace orvane::testing::media {

namespace {
using Props = std::map<uint32_t, std::string>;

Props readProps(const mediaSox::Unpack& up) {
    Props out;
    uint32_t n = up.pop_uint32();
    for (uint32_t i = 0; i < n && !up.hasError(); ++i) {
        uint32_t k = up.pop_uint32();
        std::string v = up.pop_varstr();
        if (up.hasError()) break;
        out[k] = v;
    }
    return out;
}

void writeProps(Writer& w, const Props& props) {
    w << static_cast<uint32_t>(props.size());
    for (const auto& [k, v] : props) w << k << v;
}
}  // namespace

UplinkLiveVgPeer::UplinkLiveVgPeer(MediaAccessPoint& ap) : m_ap(ap) {
    m_ap.setService(kServiceType, [this](const RouteRequest& r) { return onRequest(r); });
}

UplinkLiveVgPeer::~UplinkLiveVgPeer() {
    m_ap.setService(kServiceType, nullptr);
    for (std::thread& t : m_late) t.join();
}

void UplinkLiveVgPeer::setStartResult(const std::string& channel, uint32_t result) {
    std::lock_guard<std::mutex> g(m_mu);
    m_results[channel] = result;
}

void UplinkLiveVgPeer::setStreams(const std::string& channel, std::map<std::string, LiveVgStream> streams) {
    std::lock_guard<std::mutex> g(m_mu);
    m_streams[channel] = std::move(streams);
}

std::vector<LiveVgRequest> UplinkLiveVgPeer::requests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_requests;
}

std::vector<LiveVgRequest> UplinkLiveVgPeer::starts() const {
    std::vector<LiveVgRequest> out;
    for (const LiveVgRequest& r : requests())
        if (r.start) out.push_back(r);
    return out;
}

std::vector<LiveVgRequest> UplinkLiveVgPeer::stops() const {
    std::vector<LiveVgRequest> out;
    for (const LiveVgRequest& r : requests())
        if (!r.start) out.push_back(r);
    return out;
}

bool UplinkLiveVgPeer::readRequest(const std::string& inner, LiveVgRequest& out) {
    Frame f;
    if (!parse(inner, f) || (f.uri != kStart && f.uri != kStop)) return false;
    mediaSox::Unpack up(f.body.data(), f.body.size());
    out.start = f.uri == kStart;
    out.uid = up.pop_uint64();
    out.appid = up.pop_uint64();
    out.version = up.pop_uint64();
    up.pop_uint64();  // context id
    out.channelId = up.pop_varstr();
    if (out.start) {
        out.seat = readProps(up);
        uint32_t n = up.pop_uint32();
        for (uint32_t i = 0; i < n && !up.hasError(); ++i) {
            const std::string name = up.pop_varstr();
            out.streams.insert(name);
            out.descriptions[name] = readProps(up);
        }
        n = up.pop_uint32();
        for (uint32_t i = 0; i < n && !up.hasError(); ++i) out.speakers.insert(up.pop_uint64());
        out.extend = readProps(up);
        if (!up.hasError() && !up.empty()) {
            n = up.pop_uint32();
            out.transcodings = n;
            for (uint32_t i = 0; i < n && !up.hasError(); ++i) {
                up.pop_varstr();
                readProps(up);
                uint32_t layouts = up.pop_uint32();
                for (uint32_t j = 0; j < layouts && !up.hasError(); ++j) {
                    up.pop_uint64();
                    readProps(up);
                }
            }
            out.otherUsers = up.pop_uint32();
        }
    } else {
        uint32_t n = up.pop_uint32();
        for (uint32_t i = 0; i < n && !up.hasError(); ++i) out.streams.insert(up.pop_varstr());
        out.extend = readProps(up);
    }
    return !up.hasError();
}

std::string UplinkLiveVgPeer::startAnswer(uint32_t result, const std::string& channel,
                                          const std::map<std::string, LiveVgStream>& streams) {
    Writer w;
    w << result << uint64_t{0} << channel << static_cast<uint32_t>(streams.size());
    for (const auto& [name, s] : streams) {
        w << name << s.uid << s.mediaType << s.bitRate;
        writeProps(w, s.props);
    }
    return packet(kStartRes, w.bytes());
}

std::string UplinkLiveVgPeer::stopAnswer(uint32_t result, const std::string& channel) {
    Writer w;
    w << result << uint64_t{0} << channel;
    return packet(kStopRes, w.bytes());
}

std::string UplinkLiveVgPeer::onRequest(const RouteRequest& r) {
    LiveVgRequest req;
    if (!readRequest(r.payload, req)) return std::string();
    req.at = std::chrono::steady_clock::now();
    std::string answer;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_requests.push_back(req);
        if (!m_answer) return std::string();
        if (req.start) {
            auto res = m_results.find(req.channelId);
            auto streams = m_streams.find(req.channelId);
            answer = startAnswer(res != m_results.end() ? res->second : 0, req.channelId,
                                 streams != m_streams.end() ? streams->second : std::map<std::string, LiveVgStream>{});
        } else {
            answer = stopAnswer(0, req.channelId);
        }
    }
    int delay = m_delayMs.load();
    if (delay <= 0) return answer;
    std::lock_guard<std::mutex> g(m_mu);
    m_late.emplace_back([this, delay, answer, appId = r.appId, uid = r.uid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        m_ap.pushRouteAnswer(kServiceType, appId, uid, answer);
    });
    return std::string();
}

}  // namespace orvane::testing::media

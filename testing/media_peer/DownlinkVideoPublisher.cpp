#include "testing/media_peer/DownlinkVideoPublisher.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "media/transport/common/protocol/Unpack.h"
#include "testing/media_peer/DownlinkVideoPayload.h"
#include "testing/media_peer/MediaPeerWire.h"

namespace orvane::testing::media {

namespace {
constexpr uint32_t avp(uint32_t n) { return n << 8 | 8; }
constexpr uint32_t kStreamDataDown = avp(30024);
constexpr uint32_t kNakExtend = avp(30029);
constexpr uint32_t kNakMerged = avp(30037);
constexpr uint32_t kAck = avp(30225);
constexpr uint32_t kNotify = avp(30226);
constexpr uint32_t kNotifyRes = avp(30227);
constexpr uint32_t kNakSimple = avp(30233);
constexpr uint32_t kFastAccess = avp(30118);
constexpr uint32_t kFastAccessAck = avp(30119);
constexpr uint32_t kAckSimple = avp(30236);
constexpr uint32_t kNotHeldMs = 30;
}  // namespace

DownlinkVideoPublisher::DownlinkVideoPublisher() = default;

DownlinkVideoPublisher::DownlinkVideoPublisher(MediaProxy& proxy) : m_proxy(&proxy) {
    m_hook = proxy.addPacketHook(
        [this](const Frame& f, bool udp, int, const DatagramPeer* peer) { onProxyPacket(f, udp, peer); });
}

DownlinkVideoPublisher::~DownlinkVideoPublisher() {
    if (m_proxy != nullptr) m_proxy->removePacketHook(m_hook);
    stop();
    if (m_fd >= 0) ::close(m_fd);
    if (m_connFd >= 0) ::close(m_connFd);
    if (m_listenFd >= 0) ::close(m_listenFd);
}

uint32_t DownlinkVideoPublisher::nowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t DownlinkVideoPublisher::rnd() {
    m_rng = m_rng * 1103515245u + 12345u;
    return (m_rng >> 8) % 100;
}

bool DownlinkVideoPublisher::start() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    return true;
}

bool DownlinkVideoPublisher::startTcp() {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listenFd, 1) != 0)
        return false;
    socklen_t len = sizeof a;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    m_tcpPort = ntohs(a.sin_port);
    return true;
}

bool DownlinkVideoPublisher::hasClientSession() const {
    std::lock_guard<std::mutex> g(m_sessionMu);
    return m_hasSession;
}

bool DownlinkVideoPublisher::clientSession(sockaddr_in& out) const {
    std::lock_guard<std::mutex> g(m_sessionMu);
    out = m_session;
    return m_hasSession;
}

bool DownlinkVideoPublisher::sendFromProxy(const std::string& bytes) {
    sockaddr_in to;
    if (m_proxy == nullptr || !clientSession(to)) return false;
    m_proxy->server().sendTo(to, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return true;
}

uint32_t DownlinkVideoPublisher::nextSeq() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_seq;
}

std::string DownlinkVideoPublisher::strayPacket(const StrayVideoPacket& p) const {
    uint64_t streamId = p.streamId != 0 ? p.streamId : m_opt.streamId;
    uint16_t flags = static_cast<uint16_t>(0x0100 | m_opt.step);
    Writer w;
    w << streamId << (p.appId != 0 ? p.appId : m_opt.appId) << (p.uid != 0 ? p.uid : m_opt.uid) << p.seq
      << static_cast<uint8_t>(1) << p.frameId << flags << p.frameNum << p.captureStamp;
    auto codec = m_opt.h265 ? mediapeer::VideoCodecTag::H265 : mediapeer::VideoCodecTag::H264;
    w.str32(p.framePayload ? mediapeer::makeVideoFramePayload(false, codec, p.captureStamp, p.payloadBytes, p.frameId)
                           : std::string(p.payloadBytes, '\x5a'));
    w << static_cast<uint8_t>(0) << static_cast<uint32_t>(0) << static_cast<uint16_t>(0);
    if (p.fastAccess) {
        w << p.sendSeq << static_cast<uint8_t>(0);
        return packet(kFastAccess, w.bytes());
    }
    uint32_t now = nowMs();
    w << (now == 0 ? 1u : now) << static_cast<uint8_t>(0);
    return packet(kStreamDataDown, w.bytes());
}

void DownlinkVideoPublisher::onProxyPacket(const Frame& f, bool udp, const DatagramPeer* peer) {
    if (udp && peer != nullptr) {
        std::lock_guard<std::mutex> g(m_sessionMu);
        m_session = peer->address;
        m_hasSession = true;
    }
    // Requests before the stream runs (or after it stopped) name nothing
    // this publisher sent.
    if (m_running.load()) onFrame(f);
}

void DownlinkVideoPublisher::sendOut(const std::string& bytes) {
    if (m_proxy != nullptr) {
        sockaddr_in to;
        {
            std::lock_guard<std::mutex> g(m_sessionMu);
            if (!m_hasSession) return;
            to = m_session;
        }
        m_proxy->server().sendTo(to, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        return;
    }
    if (m_connFd < 0) {
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_client), sizeof m_client);
        return;
    }
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::send(m_connFd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client went away
        off += static_cast<size_t>(n);
    }
}

// Whole messages out of the TCP byte stream; each starts with its length.
void DownlinkVideoPublisher::readTcp() {
    char buf[65536];
    ssize_t n = ::recv(m_connFd, buf, sizeof buf, 0);
    if (n <= 0) return;
    m_tcpIn.append(buf, static_cast<size_t>(n));
    while (m_tcpIn.size() >= 10) {
        uint32_t len = static_cast<uint8_t>(m_tcpIn[0]) | static_cast<uint8_t>(m_tcpIn[1]) << 8 |
                       static_cast<uint8_t>(m_tcpIn[2]) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(m_tcpIn[3])) << 24;
        if (len < 10) {  // not a message boundary: nothing more can be read
            m_tcpIn.clear();
            return;
        }
        if (m_tcpIn.size() < len) return;
        ++m_tcpMessages;
        onDatagram(m_tcpIn.substr(0, len));
        m_tcpIn.erase(0, len);
    }
}

void DownlinkVideoPublisher::startVideo(const VideoPublishOptions& options, uint16_t clientPort) {
    stop();
    m_opt = options;
    m_rng = options.seed;
    m_seq = options.firstSeq;
    m_typeHistory = 0;
    m_tidHistory = 0;
    m_fastSendSeq = 0;
    m_fastLost.clear();
    m_client = {};
    m_client.sin_family = AF_INET;
    m_client.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_client.sin_port = htons(clientPort);
    m_done = false;
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

bool DownlinkVideoPublisher::startVideo(const VideoPublishOptions& options) {
    if (m_proxy == nullptr || !hasClientSession()) return false;
    startVideo(options, 0);
    return true;
}

void DownlinkVideoPublisher::stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
}

void DownlinkVideoPublisher::run() {
    if (m_opt.tcp && m_connFd < 0 && m_listenFd >= 0) {
        pollfd l{m_listenFd, POLLIN, 0};
        while (!m_stop.load() && !(::poll(&l, 1, 5) > 0 && (l.revents & POLLIN))) {}
        if (m_stop.load()) return;
        m_connFd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    uint32_t index = 0;
    m_burstPackets = 0;
    m_burstPushed = 0;
    m_livePublished = 0;
    for (uint32_t i = 0; i < m_opt.fastAccessFrames && i < m_opt.frames; ++i) m_burstPackets += packetsOfFrame(i);
    while (index < m_opt.fastAccessFrames && index < m_opt.frames) publishFrame(index++);
    uint32_t next = nowMs();
    char buf[65536];
    while (!m_stop.load()) {
        uint32_t now = nowMs();
        if (index < m_opt.frames && static_cast<int32_t>(now - next) >= 0) {
            publishFrame(index++);
            next += m_opt.frameIntervalMs;
            if (index == m_opt.frames) m_done = true;
        }
        if (m_proxy != nullptr) {
            // The proxy's thread hands over the client's requests.
            ::poll(nullptr, 0, 2);
            continue;
        }
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_connFd, POLLIN, 0}};
        if (::poll(p, m_connFd >= 0 ? 2 : 1, 2) > 0) {
            if (p[0].revents & POLLIN) {
                ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
                if (n > 0) onDatagram(std::string(buf, static_cast<size_t>(n)));
            }
            if (m_connFd >= 0 && (p[1].revents & POLLIN)) readTcp();
        }
    }
}

uint32_t DownlinkVideoPublisher::packetsOfFrame(uint32_t index) const {
    return index % m_opt.keyInterval == 0 ? 2 * m_opt.packetsPerFrame : m_opt.packetsPerFrame;
}

void DownlinkVideoPublisher::publishFrame(uint32_t index) {
    bool key = index % m_opt.keyInterval == 0;
    uint32_t inGop = index % m_opt.keyInterval;
    bool bFrame = !key && m_opt.bFrameEvery != 0 && inGop % m_opt.bFrameEvery == 0;
    uint8_t type = key ? 0 : bFrame ? 2 : 1;
    m_typeHistory = static_cast<uint8_t>(m_typeHistory << 2 | type);
    uint8_t tid = 0;
    if (m_opt.svcLayers > 1) {
        uint32_t pos = inGop % m_opt.svcLayers;
        tid = static_cast<uint8_t>(pos == 0 ? 0 : (pos % 2 == 1 ? m_opt.svcLayers - 1 : 1));
    }
    m_tidHistory = static_cast<uint8_t>(m_tidHistory << 2 | tid);
    uint32_t frameId = m_opt.firstFrame + index;
    uint32_t count = packetsOfFrame(index);
    auto codec = m_opt.h265 ? mediapeer::VideoCodecTag::H265 : mediapeer::VideoCodecTag::H264;
    const uint32_t capture = m_opt.captureOnClock      ? nowMs()
                             : m_opt.firstCapture != 0 ? m_opt.firstCapture + m_opt.frameIntervalMs * index
                                                       : 1000 + m_opt.frameIntervalMs * frameId;
    std::string payload = mediapeer::makeVideoFramePayload(key, codec, capture, count * m_opt.packetBytes, frameId);
    std::lock_guard<std::mutex> g(m_mutex);
    for (uint32_t i = 0; i < count; ++i) {
        Packet p;
        p.seq = m_seq;
        m_seq += 2;
        p.frameId = frameId;
        p.frameType = m_typeHistory;
        p.hasSvc = m_opt.svcLayers != 0;
        p.svcInfo = m_tidHistory;
        p.fast = index < m_opt.fastAccessFrames;
        p.frameNum = static_cast<uint16_t>(count);
        p.payload = payload.substr(size_t{i} * m_opt.packetBytes, m_opt.packetBytes);
        m_history[p.seq] = p;
        m_frames[frameId].push_back(p.seq);
        if (m_opt.notHeldPercent != 0 && rnd() < m_opt.notHeldPercent) m_notHeld[p.seq] = nowMs() + kNotHeldMs;
        bool lost = false;
        if (m_burstLeft > 0) {
            --m_burstLeft;
            lost = true;
        } else if (m_opt.burstPercent != 0 && rnd() < m_opt.burstPercent) {
            m_burstLeft = m_opt.burstLength - 1;
            lost = true;
        } else if (m_opt.lossPercent != 0 && rnd() < m_opt.lossPercent) {
            lost = true;
        }
        if (lost && p.fast && !m_opt.fastAccessLoss) lost = false;
        if (p.fast && m_burstPushed++ + m_opt.fastAccessTailLoss >= m_burstPackets) lost = true;
        if (!p.fast && m_livePublished++ < m_opt.liveHeadLoss) lost = true;
        if (lost) {
            ++m_dropped;
            // A lost burst message still used up its send number: the
            // client's acknowledgements show the hole.
            if (p.fast) {
                m_fastSendSeq += 8;
                m_fastLost[m_fastSendSeq] = p.seq;
            }
            continue;
        }
        if (m_opt.reorderPercent != 0 && !m_haveHeld && rnd() < m_opt.reorderPercent) {
            m_held = p;
            m_haveHeld = true;
            continue;
        }
        deliver(p, nowMs(), false);
        if (m_haveHeld) {
            deliver(m_held, nowMs(), false);
            m_haveHeld = false;
        }
        if (m_opt.duplicatePercent != 0 && rnd() < m_opt.duplicatePercent) deliver(p, nowMs(), false);
    }
}

// Which of the packets before seq the proxy holds: bit i of status for
// seq - (i + 1) x 2 x step, bit j of ext for seq - (9 + j) x 2 x step.
void DownlinkVideoPublisher::statusBits(uint32_t seq, uint32_t now, uint8_t& status, uint32_t& ext) const {
    uint32_t stride = 2u * m_opt.step;
    auto held = [&](uint32_t s) {
        if (m_history.count(s) == 0) return false;
        auto it = m_notHeld.find(s);
        return it == m_notHeld.end() || static_cast<int32_t>(now - it->second) >= 0;
    };
    status = 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (held(seq - (i + 1) * stride)) status |= static_cast<uint8_t>(1u << i);
    ext = 0;
    for (uint32_t j = 0; j < 32; ++j)
        if (held(seq - (9 + j) * stride)) ext |= 1u << j;
}

void DownlinkVideoPublisher::deliverFastAccess(const Packet& p, uint32_t stampc) {
    m_fastSendSeq += 8;
    uint8_t status = 0;
    uint32_t ext = 0;
    statusBits(p.seq, nowMs(), status, ext);
    uint16_t flags = static_cast<uint16_t>(0x0100 | m_opt.step);
    Writer w;
    w << m_opt.streamId << m_opt.appId << m_opt.uid << p.seq << p.frameType << p.frameId << flags << p.frameNum
      << stampc;
    w.str32(p.payload);
    w << status << ext << static_cast<uint16_t>(0) << m_fastSendSeq;
    if (p.hasSvc)
        w << static_cast<uint8_t>(1) << p.svcInfo;
    else
        w << static_cast<uint8_t>(0);
    sendOut(packet(kFastAccess, w.bytes()));
    m_fastDelivered.insert(m_fastSendSeq);
    m_delivered.insert(p.seq);
    ++m_sent;
}

void DownlinkVideoPublisher::deliver(const Packet& p, uint32_t stampc, bool resend) {
    if (p.fast && !resend) {
        deliverFastAccess(p, stampc);
        return;
    }
    uint32_t now = nowMs();
    uint8_t status = 0;
    uint32_t ext = 0;
    statusBits(p.seq, now, status, ext);
    uint16_t flags = static_cast<uint16_t>(0x0100 | m_opt.step | (resend ? 0x2000 : 0));
    Writer w;
    w << m_opt.streamId << m_opt.appId << m_opt.uid << p.seq << p.frameType << p.frameId << flags << p.frameNum
      << stampc;
    w.str32(p.payload);
    w << status << ext << static_cast<uint16_t>(0) << (now == 0 ? 1u : now);
    if (p.hasSvc)
        w << static_cast<uint8_t>(1) << p.svcInfo;
    else
        w << static_cast<uint8_t>(0);
    sendOut(packet(kStreamDataDown, w.bytes()));
    m_delivered.insert(p.seq);
    ++m_sent;
}

void DownlinkVideoPublisher::answer(uint32_t uri, uint32_t stamp, const std::map<uint32_t, uint32_t>& seqs) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_naks.push_back({uri, stamp, seqs});
    for (const auto& [seq, times] : seqs) {
        (void)times;
        auto it = m_history.find(seq);
        if (it == m_history.end()) continue;
        auto nh = m_notHeld.find(seq);
        if (nh != m_notHeld.end()) {
            // Asked for before it reached the proxy: nothing this time, and
            // from now on it counts as held.
            m_notHeld.erase(nh);
            continue;
        }
        if (it->second.fast)
            deliverFastAccess(it->second, stamp);
        else
            deliver(it->second, stamp, true);
        ++m_resends;
    }
}

void DownlinkVideoPublisher::onDatagram(const std::string& bytes) {
    Frame f;
    if (parse(bytes, f)) onFrame(f);
}

void DownlinkVideoPublisher::onFrame(const Frame& f) {
    mediaSox::Unpack up(f.body.data(), f.body.size());
    std::string key;
    uint64_t streamId = 0;
    uint32_t uid = 0, appId = 0, stamp = 0, index = 0;
    std::map<uint32_t, uint32_t> seqs;
    switch (f.uri) {
        case kNakExtend:
            up >> key >> streamId >> uid >> appId >> stamp >> seqs;
            if (!up.hasError()) answer(f.uri, stamp, seqs);
            break;
        case kNakSimple: {
            uint16_t fl = 0;
            up >> fl;
            if (fl & 0x01) up >> index;
            if (fl & 0x02) up >> key;
            if (fl & 0x04) up >> streamId;
            if (fl & 0x08) up >> uid;
            if (fl & 0x10) up >> appId;
            if (fl & 0x20) up >> stamp;
            if (fl & 0x40) up >> seqs;
            if (!up.hasError()) answer(f.uri, stamp, seqs);
            break;
        }
        case kNakMerged: {
            uint32_t speaker = 0, zero = 0;
            std::set<uint32_t> set;
            up >> speaker >> uid >> stamp >> set >> zero >> streamId >> key >> appId;
            for (uint32_t s : set) seqs[s] = 0;
            if (!up.hasError()) answer(f.uri, stamp, seqs);
            break;
        }
        case kAck:
        case kAckSimple: {
            VideoAckSeen a;
            uint32_t sendTs = 0;
            if (f.uri == kAck) {
                up >> key >> streamId >> uid >> appId >> a.seq >> sendTs >> a.step >> a.bits;
                if (!up.empty()) up >> a.stampc >> a.carried;
            } else {
                uint16_t fl = 0;
                up >> fl;
                if (fl & 0x001) up >> key;
                if (fl & 0x002) up >> streamId;
                if (fl & 0x004) up >> index;
                if (fl & 0x008) up >> uid;
                if (fl & 0x010) up >> appId;
                if (fl & 0x020) up >> a.seq;
                if (fl & 0x040) up >> sendTs;
                if (fl & 0x080) up >> a.step;
                if (fl & 0x100) up >> a.bits;
                if (fl & 0x200) up >> a.stampc;
                if (fl & 0x400) up >> a.carried;
            }
            if (up.hasError()) break;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                for (uint32_t i = 0; i < 64; ++i)
                    if (((a.bits >> i) & 1u) && m_delivered.count(a.seq - 2u * a.step * (i + 1)) == 0) ++m_wrongAckBits;
                m_acks.push_back(a);
            }
            if (!a.carried.empty()) answer(f.uri, a.stampc, a.carried);
            break;
        }
        case kFastAccessAck: {
            uint32_t sendSeq = 0, bits = 0;
            up >> streamId >> appId >> uid >> sendSeq >> bits;
            if (up.hasError()) break;
            ++m_fastAcks;
            std::lock_guard<std::mutex> g(m_mutex);
            for (uint32_t l = 0; l < 32; ++l) {
                uint32_t n = sendSeq - 8 * (l + 1);
                if ((bits >> l) & 1u) {
                    if (m_fastDelivered.count(n) == 0) ++m_wrongFastAckBits;
                    continue;
                }
                // Pushed again, once, under a new send number.
                auto lost = m_fastLost.find(n);
                if (lost == m_fastLost.end()) continue;
                uint32_t seq = lost->second;
                m_fastLost.erase(lost);
                auto it = m_history.find(seq);
                if (it == m_history.end()) continue;
                deliverFastAccess(it->second, 0);
                ++m_resends;
            }
            break;
        }
        case kNotify: {
            uint32_t ts = 0, enable = 0;
            up >> appId >> uid >> ts >> enable;
            ++m_notifies;
            Writer w;
            w << appId << uid << ts << static_cast<uint32_t>(enable & 1u);
            sendOut(packet(kNotifyRes, w.bytes()));
            break;
        }
        default:
            break;
    }
}

std::vector<VideoNakSeen> DownlinkVideoPublisher::naks() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_naks;
}

std::vector<VideoAckSeen> DownlinkVideoPublisher::acks() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_acks;
}

size_t DownlinkVideoPublisher::deliveredPackets() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_delivered.size();
}

std::map<uint32_t, std::vector<uint32_t>> DownlinkVideoPublisher::frames() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_frames;
}

}  // namespace orvane::testing::media

#include "testing/media_peer/UplinkVideoPeer.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "media/transport/common/erasure/Cauchy256.h"
#include "testing/media_peer/RelayPeer.h"

namespace orvane::testing::media {

namespace {

std::span<const uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

constexpr uint32_t kVideoUp = MediaProxy::avp(30025);
constexpr uint32_t kVideoSimpUp = MediaProxy::avp(30229);
constexpr uint32_t kVideoSimpFec = MediaProxy::avp(30230);
constexpr uint32_t kVideoAck = MediaProxy::avp(30084);
constexpr uint32_t kVideoSimpAck = MediaProxy::avp(30235);
constexpr uint32_t kFullPathBw = MediaProxy::avp(30115);
constexpr uint32_t kUplinkRecvCount = MediaProxy::avp(30015);
constexpr uint32_t kSpeakerConfig = 22065u << 8 | 2;
constexpr uint32_t kSpeakerConfigRes = 22068u << 8 | 2;

// The compact video packet, read and written field by field after its u32
// mask; the full form is the fixed field list.
struct VideoFields {
    uint32_t mask = 0;
    uint32_t streamIndex = 0;
    uint64_t streamId = 0;
    uint32_t appid = 0, uid = 0, seq = 0;
    uint8_t frameType = 0;
    uint32_t frameId = 0;
    uint16_t flags = 0, frameNum = 0;
    uint32_t stampc = 0;
    std::string data;
    uint8_t extByte = 0;
    uint32_t extWord = 0;
    uint16_t extShort = 0;
    uint32_t sendTimestamp = 0;
    uint8_t svcInfo = 0;
};

bool readCompact(const std::string& body, VideoFields& v) {
    mediaSox::Unpack up(body.data(), body.size());
    v.mask = up.pop_uint32();
    if (v.mask & 0x0001) v.streamIndex = up.pop_uint32();
    if (v.mask & 0x0002) v.streamId = up.pop_uint64();
    if (v.mask & 0x0004) v.appid = up.pop_uint32();
    if (v.mask & 0x0008) v.uid = up.pop_uint32();
    if (v.mask & 0x0010) v.seq = up.pop_uint32();
    if (v.mask & 0x0020) v.frameType = up.pop_uint8();
    if (v.mask & 0x0040) v.frameId = up.pop_uint32();
    if (v.mask & 0x0080) v.flags = up.pop_uint16();
    if (v.mask & 0x0100) v.frameNum = up.pop_uint16();
    if (v.mask & 0x0200) v.stampc = up.pop_uint32();
    if (v.mask & 0x0400) v.data = up.pop_varstr();
    if (v.mask & 0x0800) v.extByte = up.pop_uint8();
    if (v.mask & 0x1000) v.extWord = up.pop_uint32();
    if (v.mask & 0x2000) v.extShort = up.pop_uint16();
    if (v.mask & 0x4000) v.sendTimestamp = up.pop_uint32();
    if (v.mask & 0x8000) v.svcInfo = up.pop_uint8();
    return !up.hasError();
}

// The parity source form of a compact packet: no send stamp, only the
// flag bits 0x5100, as the whole packet with its header.
std::string sourceBlock(const VideoFields& in) {
    VideoFields v = in;
    v.flags &= 0x5100;
    uint32_t mask = v.mask & ~0x0200u;
    if (v.flags == 0) mask &= ~0x0080u;
    Writer w;
    w << mask;
    if (mask & 0x0001) w << v.streamIndex;
    if (mask & 0x0002) w << v.streamId;
    if (mask & 0x0004) w << v.appid;
    if (mask & 0x0008) w << v.uid;
    if (mask & 0x0010) w << v.seq;
    if (mask & 0x0020) w << v.frameType;
    if (mask & 0x0040) w << v.frameId;
    if (mask & 0x0080) w << v.flags;
    if (mask & 0x0100) w << v.frameNum;
    if (mask & 0x0400) w << v.data;
    if (mask & 0x0800) w << v.extByte;
    if (mask & 0x1000) w << v.extWord;
    if (mask & 0x2000) w << v.extShort;
    if (mask & 0x4000) w << v.sendTimestamp;
    if (mask & 0x8000) w << v.svcInfo;
    return packet(kVideoSimpUp, w.bytes());
}

bool readFull(const std::string& body, VideoFields& v) {
    mediaSox::Unpack up(body.data(), body.size());
    v.streamId = up.pop_uint64();
    v.appid = up.pop_uint32();
    v.uid = up.pop_uint32();
    v.seq = up.pop_uint32();
    v.frameType = up.pop_uint8();
    v.frameId = up.pop_uint32();
    v.flags = up.pop_uint16();
    v.frameNum = up.pop_uint16();
    v.stampc = up.pop_uint32();
    v.data = up.pop_varstr32();
    return !up.hasError();
}

}  // namespace

UplinkVideoPeer::UplinkVideoPeer(MediaProxy& proxy, RelayPeer* relay) : m_proxy(proxy), m_relay(relay) {
    m_timer = std::thread([this] { timerLoop(); });
    m_hook = m_proxy.addPacketHook(
        [this](const Frame& f, bool udp, int connId, const DatagramPeer* peer) { onPacket(f, udp, connId, peer); });
}

UplinkVideoPeer::~UplinkVideoPeer() {
    m_proxy.removePacketHook(m_hook);
    stop();
}

void UplinkVideoPeer::stop() {
    {
        std::lock_guard<std::mutex> g(m_timerMu);
        m_stop = true;
    }
    m_timerCv.notify_all();
    if (m_timer.joinable()) m_timer.join();
}

void UplinkVideoPeer::setCap(uint32_t bytesPerSecond, uint32_t maxQueueMs) {
    std::lock_guard<std::mutex> g(m_mu);
    m_capBytes = bytesPerSecond;
    m_maxQueueMs = maxQueueMs;
}

void UplinkVideoPeer::setLoss(uint32_t percent, uint32_t seed) {
    std::lock_guard<std::mutex> g(m_mu);
    m_lossPercent = percent;
    m_random.seed(seed);
}

std::vector<UplinkVideoSeen> UplinkVideoPeer::video() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_video;
}

std::set<uint32_t> UplinkVideoPeer::arrivedSeqs() const {
    std::lock_guard<std::mutex> g(m_mu);
    std::set<uint32_t> out;
    for (const auto& [stream, seqs] : m_received) out.insert(seqs.begin(), seqs.end());
    return out;
}

std::vector<UplinkVideoPeer::Offer> UplinkVideoPeer::offers() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_offers;
}

std::vector<uint32_t> UplinkVideoPeer::configVersions() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_versions;
}

uint32_t UplinkVideoPeer::incomingBytesPerSecond() const {
    std::lock_guard<std::mutex> g(m_mu);
    auto since = Clock::now() - std::chrono::seconds(1);
    uint32_t sum = 0;
    for (auto it = m_incoming.rbegin(); it != m_incoming.rend() && it->first >= since; ++it) sum += it->second;
    return sum;
}

void UplinkVideoPeer::countArrival(uint64_t stream, uint32_t seq) {
    LossWindow& w = m_loss[stream];
    ++w.received;
    if (!w.any) {
        w.any = true;
        w.highest = seq;
        w.expected = 1;
    } else if (static_cast<int32_t>(seq - w.highest) > 0) {
        w.expected += (seq - w.highest) / 2;  // video sequences step by 2
        w.highest = seq;
    }
    auto now = Clock::now();
    if (w.marks.empty() || now - w.marks.back().at >= std::chrono::milliseconds(100))
        w.marks.push_back({now, w.expected, w.received});
    // Keep one mark at least a second old as the window's start.
    auto cut = now - std::chrono::seconds(1);
    size_t keep = 0;
    while (keep + 1 < w.marks.size() && w.marks[keep + 1].at <= cut) ++keep;
    if (keep > 0) w.marks.erase(w.marks.begin(), w.marks.begin() + static_cast<std::ptrdiff_t>(keep));
}

uint32_t UplinkVideoPeer::lossLocked() const {
    uint64_t expected = 0, received = 0;
    for (const auto& [stream, w] : m_loss) {
        if (w.marks.empty()) continue;
        expected += w.expected - w.marks.front().expected;
        received += w.received - w.marks.front().received;
    }
    if (expected == 0 || received >= expected) return 0;
    return static_cast<uint32_t>((expected - received) * 10000 / expected);
}

uint32_t UplinkVideoPeer::measuredLossHundredths() const {
    std::lock_guard<std::mutex> g(m_mu);
    return lossLocked();
}

void UplinkVideoPeer::schedule(Clock::time_point due, std::function<void()> run) {
    {
        std::lock_guard<std::mutex> g(m_timerMu);
        m_events.emplace(due, std::move(run));
    }
    m_timerCv.notify_all();
}

void UplinkVideoPeer::timerLoop() {
    std::unique_lock<std::mutex> lock(m_timerMu);
    while (!m_stop) {
        if (m_events.empty()) {
            m_timerCv.wait(lock);
            continue;
        }
        auto due = m_events.begin()->first;
        if (Clock::now() < due) {
            m_timerCv.wait_until(lock, due);
            continue;
        }
        std::function<void()> run = std::move(m_events.begin()->second);
        m_events.erase(m_events.begin());
        lock.unlock();
        run();
        lock.lock();
    }
}

void UplinkVideoPeer::sendTo(const Path& path, const std::string& bytes) {
    if (path.udp)
        m_proxy.server().sendTo(path.peer.address, asBytes(bytes));
    else
        m_proxy.server().send(path.connId, asBytes(bytes));
}

void UplinkVideoPeer::onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer) {
    if (f.uri != kVideoUp && f.uri != kVideoSimpUp && f.uri != kVideoSimpFec && f.uri != kSpeakerConfig) return;
    Path path;
    path.udp = udp;
    path.connId = connId;
    if (peer != nullptr) path.peer = *peer;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_lastPath = path;
        m_hasPath = true;
    }
    if (f.uri == kSpeakerConfig) {
        onConfig(f, path);
        return;
    }
    admit(f, path);
}

void UplinkVideoPeer::admit(const Frame& f, const Path& path) {
    ++m_offered;
    Clock::time_point now = Clock::now(), at = now;
    VideoFields offered;
    bool isData =
        f.uri != kVideoSimpFec && (f.uri == kVideoSimpUp ? readCompact(f.body, offered) : readFull(f.body, offered));
    {
        std::lock_guard<std::mutex> g(m_mu);
        if (isData) m_offers.push_back({now, offered.seq});
        if (m_lossPercent != 0 && m_random() % 100 < m_lossPercent) {
            ++m_lossDrops;
            return;
        }
        if (m_capBytes != 0) {
            // Serialised at the cap behind what is already queued; beyond
            // the queue bound the packet is dropped at the tail.
            uint64_t bytes = f.body.size() + 10;
            auto start = std::max(now, m_linkFree);
            if (start - now > std::chrono::milliseconds(m_maxQueueMs)) {
                ++m_shaperDrops;
                return;
            }
            m_linkFree = start + std::chrono::microseconds(bytes * 1000000 / m_capBytes);
            at = m_linkFree;
        }
    }
    at += std::chrono::milliseconds(m_delayMs.load());
    if (at <= now) {
        arrive(f, path);
        return;
    }
    schedule(at, [this, f, path] { arrive(f, path); });
}

void UplinkVideoPeer::arrive(const Frame& f, const Path& path) {
    ++m_arrivals;
    if (f.uri == kVideoSimpFec)
        onParity(f, path);
    else
        onVideo(f, path);
}

void UplinkVideoPeer::onVideo(const Frame& f, const Path& path) {
    VideoFields v;
    bool ok = f.uri == kVideoSimpUp ? readCompact(f.body, v) : readFull(f.body, v);
    if (!ok) return;
    UplinkVideoSeen seen{f.uri,    v.seq,      v.frameId,     v.frameNum, v.flags,
                         v.stampc, v.streamId, v.streamIndex, v.uid,      static_cast<uint32_t>(v.data.size()),
                         false};
    uint64_t stream = f.uri == kVideoSimpUp ? v.streamIndex : v.streamId;
    bool first = false;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_incoming.emplace_back(Clock::now(), static_cast<uint32_t>(v.data.size()));
        if (m_incoming.size() > 20000) m_incoming.erase(m_incoming.begin(), m_incoming.begin() + 10000);
        first = m_received[stream].insert(v.seq).second;
        if (first) {
            countArrival(stream, v.seq);
            seen.at = Clock::now();
            m_video.push_back(seen);
            if (f.uri == kVideoSimpUp) m_blocks[stream][v.seq] = sourceBlock(v);
        }
    }
    ack(seen, path, false);
    if (first && f.uri == kVideoUp && m_relay != nullptr) m_relay->forward(v.uid, packet(f.uri, f.body, f.resCode));
    if (first && f.uri == kVideoSimpUp) {
        std::vector<uint32_t> firsts;
        {
            std::lock_guard<std::mutex> g(m_mu);
            for (const auto& [firstSeq, group] : m_groups[stream])
                if (!group.done && v.seq >= firstSeq && v.seq <= firstSeq + 2u * group.k - 2u)
                    firsts.push_back(firstSeq);
        }
        for (uint32_t fs : firsts) tryRebuild(stream, fs, path);
    }
}

void UplinkVideoPeer::onParity(const Frame& f, const Path& path) {
    mediaSox::Unpack up(f.body.data(), f.body.size());
    uint16_t mask = up.pop_uint16();
    uint64_t streamId = 0;
    uint32_t index = 0, firstSeq = 0;
    uint8_t k = 0, m = 0, row = 0;
    std::string data;
    if (mask & 0x001) up.pop_uint32();
    if (mask & 0x002) streamId = up.pop_uint64();
    if (mask & 0x004) index = up.pop_uint32();
    if (mask & 0x008) up.pop_uint32();
    if (mask & 0x010) firstSeq = up.pop_uint32();
    if (mask & 0x020) k = up.pop_uint8();
    if (mask & 0x040) m = up.pop_uint8();
    if (mask & 0x080) row = up.pop_uint8();
    if (mask & 0x100) data = up.pop_varstr();
    if (up.hasError() || k == 0 || data.empty()) return;
    ++m_parity;
    uint64_t stream = index != 0 ? index : streamId;
    {
        std::lock_guard<std::mutex> g(m_mu);
        Group& group = m_groups[stream][firstSeq];
        group.k = k;
        group.m = m;
        group.parity[row] = data;
    }
    tryRebuild(stream, firstSeq, path);
}

void UplinkVideoPeer::tryRebuild(uint64_t stream, uint32_t firstSeq, const Path& path) {
    std::vector<std::string> work;
    std::vector<int> rows;
    std::vector<uint32_t> missing;
    int k = 0, m = 0;
    size_t len = 0;
    {
        std::lock_guard<std::mutex> g(m_mu);
        Group& group = m_groups[stream][firstSeq];
        if (group.done || group.parity.empty()) return;
        k = group.k;
        m = group.m;
        len = group.parity.begin()->second.size();
        const auto& blocks = m_blocks[stream];
        for (int i = 0; i < k; ++i) {
            uint32_t seq = firstSeq + 2u * static_cast<uint32_t>(i);
            auto b = blocks.find(seq);
            if (b == blocks.end()) {
                missing.push_back(seq);
                continue;
            }
            std::string s = b->second;
            s.resize(len, '\0');
            work.push_back(std::move(s));
            rows.push_back(i);
        }
        if (missing.empty()) {
            group.done = true;
            return;
        }
        if (work.size() + group.parity.size() < static_cast<size_t>(k)) return;
        for (const auto& [row, block] : group.parity) {
            if (work.size() == static_cast<size_t>(k)) break;
            work.push_back(block);
            rows.push_back(row);
        }
        group.done = true;
    }
    std::vector<Block> in;
    for (size_t i = 0; i < work.size(); ++i)
        in.push_back({reinterpret_cast<uint8_t*>(work[i].data()), static_cast<uint8_t>(rows[i])});
    if (cauchy_256_decode(k, m, in.data(), static_cast<int>(len)) != 0) {
        ++m_badRebuilds;
        return;
    }
    for (size_t i = 0; i < in.size(); ++i) {
        if (rows[i] < k) continue;  // a source block that arrived
        Frame rebuilt;
        std::string bytes(reinterpret_cast<const char*>(in[i].data), len);
        uint32_t total = 0;
        std::memcpy(&total, bytes.data(), 4);
        if (total < 10 || total > len) {
            ++m_badRebuilds;
            continue;
        }
        bytes.resize(total);
        VideoFields v;
        // The decoder names the rebuilt row, except where a single parity
        // block stands in for the one missing packet: that keeps its row.
        uint32_t want = in[i].row < k ? firstSeq + 2u * static_cast<uint32_t>(in[i].row)
                                      : (missing.size() == 1 ? missing.front() : 0);
        if (!parse(bytes, rebuilt) || !readCompact(rebuilt.body, v) || want == 0 || v.seq != want) {
            ++m_badRebuilds;
            continue;
        }
        UplinkVideoSeen seen{kVideoSimpUp, v.seq,
                             v.frameId,    v.frameNum,
                             v.flags,      0,
                             v.streamId,   v.streamIndex,
                             v.uid,        static_cast<uint32_t>(v.data.size()),
                             true};
        bool first = false;
        {
            std::lock_guard<std::mutex> g(m_mu);
            first = m_received[stream].insert(v.seq).second;
            if (first) {
                countArrival(stream, v.seq);
                seen.at = Clock::now();
                m_video.push_back(seen);
                m_blocks[stream][v.seq] = sourceBlock(v);
            }
        }
        if (first) {
            ++m_recovered;
            ack(seen, path, true);
        }
    }
}

void UplinkVideoPeer::ack(const UplinkVideoSeen& v, const Path& path, bool recovered) {
    if (!m_acks) return;
    uint8_t recvStats = 0;
    uint64_t extent = 0;
    uint32_t bwKbps = m_reportedKbps;
    {
        std::lock_guard<std::mutex> g(m_mu);
        const auto& seqs = m_received[v.uri == kVideoSimpUp ? v.streamIndex : v.streamId];
        for (uint32_t k = 0; k < 8; ++k)
            if (seqs.count(v.seq - 2 * (k + 1)) != 0) recvStats |= static_cast<uint8_t>(1u << k);
        for (uint32_t j = 0; j < 64; ++j)
            if (seqs.count(v.seq - 2 * (9 + j)) != 0) extent |= 1ull << j;
        if (bwKbps == 0) bwKbps = m_capBytes * 8 / 1000;
        if (bwKbps == kNoBandWidth) bwKbps = 0;
    }
    uint32_t incoming =
        m_secondField == SecondAckField::Loss ? measuredLossHundredths() : incomingBytesPerSecond() * 8 / 1000;
    Writer w;
    uint32_t uri = kVideoAck;
    if (v.uri == kVideoSimpUp) {
        uri = kVideoSimpAck;
        uint16_t mask = 0x0001 | 0x0004 | 0x0040;
        if (v.stampc != 0) mask |= 0x0008;
        if (recvStats != 0) mask |= 0x0010;
        if (extent != 0) mask |= 0x0020;
        if (bwKbps != 0) mask |= 0x0080;
        if (incoming != 0) mask |= 0x0100;
        if (recovered) mask |= 0x0200;
        w << mask << v.streamIndex << v.seq;
        if (mask & 0x0008) w << v.stampc;
        if (mask & 0x0010) w << recvStats;
        if (mask & 0x0020) w << extent;
        w << uint8_t{1};
        if (mask & 0x0080) w << bwKbps;
        if (mask & 0x0100) w << incoming;
        if (mask & 0x0200) w << uint8_t{1};
    } else {
        w << v.streamId << v.seq << v.stampc << recvStats << extent << uint8_t{1} << bwKbps << incoming
          << uint8_t{recovered ? uint8_t{1} : uint8_t{0}};
    }
    sendTo(path, packet(uri, w.bytes()));
    ++m_acksSent;
}

void UplinkVideoPeer::onConfig(const Frame& f, const Path& path) {
    mediaSox::Unpack up(f.body.data(), f.body.size());
    uint32_t uid = up.pop_uint32(), subSid = up.pop_uint32(), appId = up.pop_uint32(), publishId = up.pop_uint32();
    uint64_t streamId = up.pop_uint64();
    uint32_t channels = up.pop_uint32();
    for (uint32_t i = 0; i < channels && !up.hasError(); ++i) {
        up.pop_uint32();
        uint32_t n = up.pop_uint32();
        for (uint32_t j = 0; j < n && !up.hasError(); ++j) {
            up.pop_uint32();
            up.pop_varstr();
        }
    }
    up.pop_uint8();
    uint32_t version = 0;
    uint32_t n = up.pop_uint32();
    for (uint32_t j = 0; j < n && !up.hasError(); ++j) {
        uint16_t key = up.pop_uint16();
        uint32_t value = up.pop_uint32();
        if (key == 54) version = value;
    }
    if (up.hasError()) return;
    ++m_configs;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_versions.push_back(version);
    }
    Writer w;
    w << uid << subSid << appId << publishId << streamId << m_configStatus.load() << m_configAuth.load();
    sendTo(path, packet(kSpeakerConfigRes, w.bytes()));
}

void UplinkVideoPeer::pushFullPathBandWidth(uint32_t appid, uint32_t viewerUid, uint64_t streamId, uint32_t bps) {
    Path path;
    {
        std::lock_guard<std::mutex> g(m_mu);
        if (!m_hasPath) return;
        path = m_lastPath;
    }
    Writer w;
    std::map<uint64_t, uint32_t> bw{{streamId, bps}};
    w << appid << viewerUid << bw;
    sendTo(path, packet(kFullPathBw, w.bytes()));
}

void UplinkVideoPeer::pushUplinkRecvCount(uint32_t sent, uint32_t received) {
    Path path;
    {
        std::lock_guard<std::mutex> g(m_mu);
        if (!m_hasPath) return;
        path = m_lastPath;
    }
    Writer w;
    w << uint32_t{0} << uint32_t{0} << sent << received;
    sendTo(path, packet(kUplinkRecvCount, w.bytes()));
}

void UplinkVideoPeer::reportUplinkRecvCounts(uint32_t periodMs) {
    bool running = m_reportMs.exchange(periodMs) != 0;
    if (periodMs != 0 && !running)
        schedule(Clock::now() + std::chrono::milliseconds(periodMs), [this] { reportCounts(); });
}

void UplinkVideoPeer::reportCounts() {
    uint32_t period = m_reportMs.load();
    if (period == 0) return;
    size_t offered = m_offered.load(), arrived = m_arrivals.load();
    pushUplinkRecvCount(static_cast<uint32_t>(offered - m_reportedOffered),
                        static_cast<uint32_t>(arrived - m_reportedArrivals));
    m_reportedOffered = offered;
    m_reportedArrivals = arrived;
    schedule(Clock::now() + std::chrono::milliseconds(period), [this] { reportCounts(); });
}

}  // namespace orvane::testing::media

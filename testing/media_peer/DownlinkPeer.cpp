#include "testing/media_peer/DownlinkPeer.h"

#include <chrono>
#include <deque>

#include "media/transport/common/erasure/Cauchy256.h"
#include "testing/media_peer/RelayPeer.h"

namespace orvane::testing::media {

namespace {
constexpr uint32_t avp(uint32_t n) { return n << 8 | 8; }

std::span<const uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// One frame of the test codec: a length byte and that many bytes.
std::string codecFrame(uint32_t frameIndex) {
    std::string f(1, static_cast<char>(4));
    f.append(4, static_cast<char>('a' + frameIndex % 26));
    return f;
}

// The voice record of one packet of one frame.
std::string voiceOf(uint8_t session, uint32_t codec, uint32_t frameIndex) {
    std::string payload(1, '\0');
    payload += codecFrame(frameIndex);
    Writer w;
    w << session << uint8_t{1} << static_cast<uint16_t>(codec) << frameIndex << payload;
    return w.bytes();
}
}  // namespace

DownlinkPeer::DownlinkPeer(MediaProxy& proxy) : m_proxy(proxy) {
    m_resendThread = std::thread([this] { resendLoop(); });
    m_hook = m_proxy.addPacketHook(
        [this](const Frame& f, bool udp, int connId, const DatagramPeer* peer) { onPacket(f, udp, connId, peer); });
}

DownlinkPeer::~DownlinkPeer() {
    setVideoRelay(nullptr);
    m_proxy.removePacketHook(m_hook);
    stopAudio();
    {
        std::lock_guard<std::mutex> g(m_resendMu);
        m_resendStop = true;
    }
    m_resendCv.notify_all();
    m_resendThread.join();
}

void DownlinkPeer::resendLoop() {
    std::unique_lock<std::mutex> lock(m_resendMu);
    while (!m_resendStop) {
        if (m_delayedResends.empty()) {
            m_resendCv.wait(lock);
            continue;
        }
        const auto due = m_delayedResends.front().due;
        if (std::chrono::steady_clock::now() < due) {
            m_resendCv.wait_until(lock, due);
            continue;
        }
        const uint32_t seq = m_delayedResends.front().seq;
        m_delayedResends.pop_front();
        lock.unlock();
        resend(seq);
        lock.lock();
    }
}

void DownlinkPeer::setStream(const std::string& key, uint64_t streamId, uint32_t index) {
    std::lock_guard<std::mutex> g(m_mu);
    m_streams[key] = {streamId, index};
}

void DownlinkPeer::setVideoRelay(RelayPeer* relay) {
    if (RelayPeer* old = m_relay.exchange(relay)) old->setOnStreamStart({});
    if (relay != nullptr) relay->setOnStreamStart([this](uint64_t) { pushStreamStatus(); });
}

void DownlinkPeer::setVideoStream(const std::string& key, uint64_t streamId, uint32_t uid, uint32_t index) {
    std::lock_guard<std::mutex> g(m_mu);
    m_videoStreams[key] = {streamId, uid};
    if (index != 0)
        m_videoIndexes[streamId] = index;
    else
        m_videoIndexes.erase(streamId);
}

size_t DownlinkPeer::subscribes() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_subscribes;
}

std::set<std::string> DownlinkPeer::subscribedKeys() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_subscribed;
}

size_t DownlinkPeer::streamIndexNotices() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_indexNotices;
}

size_t DownlinkPeer::naks(uint32_t n) const {
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_naks.find(n);
    return it != m_naks.end() ? it->second : 0;
}

std::set<uint32_t> DownlinkPeer::droppedSeqs() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_droppedSeqs;
}

std::set<uint32_t> DownlinkPeer::nakedSeqs() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_nakedSeqs;
}

bool DownlinkPeer::hasClientUdp() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_hasUdp;
}

void DownlinkPeer::onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer) {
    if (udp && peer != nullptr && (f.uri == avp(30001) || f.uri == avp(30116) || f.uri == avp(30012))) {
        std::lock_guard<std::mutex> g(m_mu);
        m_udp = peer->address;
        m_hasUdp = true;
    }
    if (f.uri == avp(30005) && !udp) {
        answerSubscribe(f, connId);
    } else if (f.uri == avp(30205)) {
        std::lock_guard<std::mutex> g(m_mu);
        ++m_indexNotices;
    } else if (f.uri == avp(30063) || f.uri == avp(30064) || f.uri == avp(30092)) {
        onNak(f);
    }
}

void DownlinkPeer::answerSubscribe(const Frame& f, int connId) {
    mediaSox::Unpack up(f.body.data(), f.body.size());
    uint32_t uid = up.pop_uint32();
    up.pop_uint32();
    up.pop_uint32();
    uint8_t subscribe = up.pop_uint8();
    std::map<std::string, std::map<uint32_t, uint32_t>> streams, groups;
    up >> streams >> groups;
    if (up.hasError()) return;
    std::set<std::string> keys;
    for (auto& [k, c] : streams) keys.insert(k);
    for (auto& [k, c] : groups) keys.insert(k);
    {
        std::lock_guard<std::mutex> g(m_mu);
        ++m_subscribes;
        m_tcpConn = connId;
        for (auto& k : keys) {
            if (subscribe != 0)
                m_subscribed.insert(k);
            else
                m_subscribed.erase(k);
        }
    }
    Writer w;
    w << uid << static_cast<uint8_t>(subscribe) << static_cast<uint32_t>(keys.size());
    for (auto& k : keys) w << k << m_subscribeResult.load();
    m_proxy.server().send(connId, asBytes(packet(avp(30006), w.bytes())));
    if (subscribe != 0) pushStreamStatus();
}

void DownlinkPeer::pushStreamStatus() {
    std::map<std::string, std::set<uint64_t>> ids;
    std::map<uint64_t, std::map<uint16_t, uint32_t>> status;
    std::set<uint64_t> videos;
    int conn;
    {
        std::lock_guard<std::mutex> g(m_mu);
        conn = m_tcpConn;
        for (auto& k : m_subscribed) {
            auto it = m_streams.find(k);
            if (it == m_streams.end()) continue;
            ids[k].insert(it->second.first);
            status[it->second.first] = {{3, 2}, {1012, it->second.second}};
        }
        for (auto& k : m_subscribed) {
            auto it = m_videoStreams.find(k);
            if (it == m_videoStreams.end()) continue;
            ids[k].insert(it->second.first);
            status[it->second.first] = {{3, 1}, {1, it->second.second}};
            if (auto ix = m_videoIndexes.find(it->second.first); ix != m_videoIndexes.end())
                status[it->second.first][1012] = ix->second;
            videos.insert(it->second.first);
        }
    }
    if (conn < 0 || ids.empty()) return;
    // The relay's lock is taken outside ours: the relay calls back into us
    // from its forwarding thread.
    if (RelayPeer* relay = m_relay.load())
        for (uint64_t id : videos)
            for (const auto& [k, v] : relay->fastAccessOf(id)) status[id][k] = v;
    Writer w;
    // The trailing value is always written (the client does not read it).
    w << ids << status << uint32_t{0};
    m_proxy.server().send(conn, asBytes(packet(avp(30007), w.bytes())));
}

void DownlinkPeer::onNak(const Frame& f) {
    mediaSox::Unpack up(f.body.data(), f.body.size());
    std::vector<uint32_t> seqs;
    if (f.uri == avp(30092)) {
        uint32_t index = up.pop_uint32();
        if (index == 0) return;
        uint32_t base = up.pop_uint32(), mask = up.pop_uint32();
        if (up.hasError()) return;
        for (uint32_t k = 0; k < 32; ++k)
            if (mask & (1u << k)) seqs.push_back(base + 2 * k);
    } else {
        up.pop_uint32();
        up.pop_uint32();
        up.pop_uint32();
        up.pop_uint32();
        uint32_t users = up.pop_uint32();
        for (uint32_t u = 0; u < users && !up.hasError(); ++u) {
            up.pop_uint64();
            up.pop_uint32();
            up.pop_uint32();
            uint32_t n = up.pop_uint32();
            for (uint32_t i = 0; i < n && !up.hasError(); ++i) {
                uint32_t first = up.pop_uint32(), last = up.pop_uint32();
                for (uint32_t s = first, guard = 0; guard < 2000; s += 2, ++guard) {
                    seqs.push_back(s);
                    if (s == last) break;
                }
            }
        }
        if (up.hasError()) return;
    }
    {
        std::lock_guard<std::mutex> g(m_mu);
        ++m_naks[f.uri >> 8];
        m_nakedSeqs.insert(seqs.begin(), seqs.end());
    }
    if (!m_answerNaks) return;
    if (const uint32_t delay = m_resendDelayMs.load(); delay != 0) {
        {
            std::lock_guard<std::mutex> g(m_resendMu);
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
            for (uint32_t s : seqs) m_delayedResends.push_back({due, s});
        }
        m_resendCv.notify_all();
        return;
    }
    for (uint32_t s : seqs) resend(s);
}

void DownlinkPeer::resend(uint32_t seq) {
    std::string bytes;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_history.find(seq);
        if (it == m_history.end()) return;
        bytes = it->second;
    }
    ++m_resends;
    sendUdp(bytes);
}

void DownlinkPeer::sendUdp(const std::string& bytes) {
    sockaddr_in to;
    {
        std::lock_guard<std::mutex> g(m_mu);
        if (!m_hasUdp) return;
        to = m_udp;
    }
    m_proxy.server().sendTo(to, asBytes(bytes));
}

std::string DownlinkPeer::packetOf(const AudioPublishOptions& o, uint32_t i) const {
    const uint32_t jump = o.frameJumpAfter != 0 && i >= o.frameJumpAfter ? o.frameJump : 0;
    return packetWith(o, o.firstSeq + 2 * i, o.firstStamp + o.intervalMs * i, o.firstFrame + i + jump);
}

void DownlinkPeer::sendStrayAudio(const AudioPublishOptions& o, uint32_t seq, uint32_t frameId, uint32_t stamp) {
    sendUdp(packetWith(o, seq, stamp, frameId));
}

std::string DownlinkPeer::packetWith(const AudioPublishOptions& o, uint32_t seq, uint32_t stamp,
                                     uint32_t frameId) const {
    const std::string chat = voiceOf(o.session, o.codec, frameId);
    uint32_t index = 0;
    {
        std::lock_guard<std::mutex> g(m_mu);
        for (auto& [k, v] : m_streams)
            if (v.first == o.streamId) index = v.second;
    }
    Writer w;
    if (o.simple) {
        // seq, stamp, chat, flag word (index only), index.
        w << seq << stamp << chat << uint16_t{0x0001} << index;
        return packet(avp(30203), w.bytes());
    }
    // seq, stamp, option flags (app id, uid, length), app id, uid, length
    // byte, chat, stream id, flag byte.
    w << seq << stamp << uint16_t{0x000B} << o.appId << o.uid << uint8_t{9} << chat << o.streamId << uint8_t{0};
    return packet(avp(30059), w.bytes());
}

// The redundant pieces of the group of o.fecGroup packets from index
// `first`: the Cauchy code over the whole packets as sent (they carry no
// send tick or server sequence), each zero-filled to the longest rounded up
// to 8 bytes.
void DownlinkPeer::sendFec(const AudioPublishOptions& o, uint32_t first) {
    for (const std::string& bytes : fecPackets(o, first)) sendUdp(bytes);
}

std::vector<std::string> DownlinkPeer::fecPackets(const AudioPublishOptions& o, uint32_t first) const {
    std::vector<std::string> out;
    std::vector<std::string> sources;
    size_t size = 0;
    for (uint32_t k = 0; k < o.fecGroup; ++k) {
        sources.push_back(packetOf(o, first + k));
        size = std::max(size, sources.back().size());
    }
    size = (size + 7) / 8 * 8;
    for (auto& s : sources) s.resize(size, '\0');
    std::vector<const uint8_t*> ptrs;
    for (auto& s : sources) ptrs.push_back(reinterpret_cast<const uint8_t*>(s.data()));
    std::string recovery(size * o.fecRedundant, '\0');
    cauchy_256_encode(static_cast<int>(o.fecGroup), static_cast<int>(o.fecRedundant), ptrs.data(), recovery.data(),
                      static_cast<int>(size));
    const uint32_t firstSeq = o.firstSeq + 2 * first;
    const uint8_t group = static_cast<uint8_t>(first / o.fecGroup);
    uint32_t index = 0;
    if (o.simple) {
        std::lock_guard<std::mutex> g(m_mu);
        for (auto& [k, v] : m_streams)
            if (v.first == o.streamId) index = v.second;
    }
    for (uint32_t r = 0; r < o.fecRedundant; ++r) {
        Writer w;
        if (o.simple) {
            // first seq, group, k, m, piece, data, flag word (index, step),
            // index, step.
            w << firstSeq << group << static_cast<uint8_t>(o.fecGroup) << static_cast<uint8_t>(o.fecRedundant)
              << static_cast<uint8_t>(o.fecGroup + r) << recovery.substr(r * size, size) << uint16_t{0x0021} << index
              << uint8_t{2};
            out.push_back(packet(avp(30207), w.bytes()));
        } else {
            w << uint16_t{0} << o.uid << uint32_t{0} << firstSeq << group << static_cast<uint8_t>(o.fecGroup)
              << static_cast<uint8_t>(o.fecRedundant) << static_cast<uint8_t>(o.fecGroup + r) << uint8_t{2}
              << uint32_t{0} << recovery.substr(r * size, size) << uint8_t{0} << o.streamId << o.appId;
            out.push_back(packet(avp(30067), w.bytes()));
        }
    }
    return out;
}

void DownlinkPeer::startAudio(const AudioPublishOptions& options) {
    stopAudio();
    m_answerNaks = options.answerNaks;
    m_resendDelayMs = options.resendDelayMs;
    m_stop = false;
    m_done = false;
    m_thread = std::thread([this, options] { run(options); });
}

void DownlinkPeer::stopAudio() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_done = true;
}

void DownlinkPeer::run(AudioPublishOptions o) {
    // The burst of the packets before the live ones: their capture stamps
    // lie in the past, the fast-access stamps name the first and the last.
    if (o.fastAccessPackets > 0 && !o.simple) {
        const uint32_t n = o.fastAccessPackets;
        const uint32_t firstStamp = o.firstStamp - n * o.intervalMs;
        for (uint32_t k = 0; k < n && !m_stop; ++k) {
            uint32_t seq = o.firstSeq - 2 * (n - k);
            uint32_t stamp = firstStamp + k * o.intervalMs;
            Writer w;
            // seq, stamp, option flags (app id, uid, length, fast stamps), app
            // id, uid, first and last fast stamp, length byte, chat, stream
            // id, flag byte.
            w << seq << stamp << uint16_t{0x001B} << o.appId << o.uid << firstStamp
              << (firstStamp + (n - 1) * o.intervalMs) << uint8_t{17}
              << voiceOf(o.session, o.codec, o.firstFrame - (n - k)) << o.streamId << uint8_t{0};
            sendUdp(packet(avp(30060), w.bytes()));
        }
    }
    // The parity of a known number of packets is worked out before the
    // first goes: coding a group takes long on a slow (instrumented) build,
    // and on the send clock it would hold back the packets after it.
    std::map<uint32_t, std::vector<std::string>> parity;  // group's first index -> pieces
    if (o.fecGroup > 0 && o.packets > 0)
        for (uint32_t first = 0; first + o.fecGroup <= o.packets; first += o.fecGroup)
            parity[first] = fecPackets(o, first);
    std::mt19937 rng(o.seed);
    auto chance = [&](uint32_t percent) { return percent != 0 && rng() % 100 < percent; };
    auto next = std::chrono::steady_clock::now();
    std::deque<std::string> held;  // reordered packets wait behind the next one
    std::vector<std::string> set;
    for (uint32_t i = 0; (o.packets == 0 || i < o.packets) && !m_stop; ++i) {
        std::string bytes = packetOf(o, i);
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_history[o.firstSeq + 2 * i] = bytes;
            if (m_history.size() > 3000) m_history.erase(m_history.begin());
        }
        ++m_sent;
        if (chance(o.lossPercent)) {
            ++m_dropped;
            std::lock_guard<std::mutex> g(m_mu);
            m_droppedSeqs.insert(o.firstSeq + 2 * i);
        } else if (o.setSize > 1) {
            set.push_back(bytes);
            if (set.size() >= o.setSize) {
                Writer w;
                w << static_cast<uint32_t>(set.size());
                for (auto& s : set) w << s;
                // The simple set carries no stream id.
                if (!o.simple) w << o.streamId;
                w << uint32_t{0};
                sendUdp(packet(avp(o.simple ? 30208 : 30065), w.bytes()));
                set.clear();
            }
        } else if (chance(o.reorderPercent)) {
            held.push_back(bytes);
        } else {
            sendUdp(bytes);
            while (!held.empty()) {
                sendUdp(held.front());
                held.pop_front();
            }
            if (chance(o.duplicatePercent)) sendUdp(bytes);
        }
        // The redundant pieces of a group follow its last packet.
        if (o.fecGroup > 0 && (i + 1) % o.fecGroup == 0) {
            auto ready = parity.find(i + 1 - o.fecGroup);
            if (ready == parity.end()) {
                sendFec(o, i + 1 - o.fecGroup);
            } else {
                for (const std::string& piece : ready->second) sendUdp(piece);
            }
        }
        next += std::chrono::milliseconds(o.intervalMs);
        auto due = next;
        if (o.jitterMs > 0) due += std::chrono::milliseconds(rng() % (o.jitterMs + 1));
        std::this_thread::sleep_until(due);
    }
    for (auto& h : held) sendUdp(h);
    m_done = true;
}

}  // namespace orvane::testing::media

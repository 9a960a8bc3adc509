#include "testing/media_peer/UplinkPeer.h"

#include <algorithm>

#include "testing/media_peer/RelayPeer.h"

namespace orvane::testing::media {

namespace {
uint32_t steadyMs() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

constexpr uint32_t kStartPublish = MediaProxy::avp(30009);
constexpr uint32_t kStartPublishRes = MediaProxy::avp(30010);
constexpr uint32_t kStopPublish = MediaProxy::avp(30011);
constexpr uint32_t kNotifyStatus = MediaProxy::avp(30082);
constexpr uint32_t kNotifyStatusRes = MediaProxy::avp(30083);
constexpr uint32_t kAudioUp = MediaProxy::avp(30058);
constexpr uint32_t kAudioSimpUp = MediaProxy::avp(30202);
constexpr uint32_t kAudioFec = MediaProxy::avp(30067);
constexpr uint32_t kAudioSimpFec = MediaProxy::avp(30207);
constexpr uint32_t kAudioSAck = MediaProxy::avp(30061);
constexpr uint32_t kAudioSimpSAck = MediaProxy::avp(30206);
constexpr uint32_t kMediaConfig = MediaProxy::avp(30077);

std::span<const uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The check value of the audio payload: 16-bit little-endian words summed in
// 32 bits (an odd last byte added as it is), folded twice, complemented.
uint32_t chatCheckSum(const std::string& chat) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < chat.size(); i += 2)
        sum += static_cast<uint8_t>(chat[i]) | (static_cast<uint32_t>(static_cast<uint8_t>(chat[i + 1])) << 8);
    if (i < chat.size()) sum += static_cast<uint8_t>(chat[i]);
    uint32_t s = (sum & 0xFFFF) + (sum >> 16);
    uint32_t t = s + (s >> 16);
    return ~t;
}

// The voice record: session byte, packed byte (frame count in bits 0-3),
// u16 codec, u32 first frame, u16-length payload of index byte + frame
// bytes per frame, optional key byte.
void readVoice(const std::string& chat, UplinkAudioSeen& a) {
    mediaSox::Unpack up(chat.data(), chat.size());
    up.pop_uint8();
    uint8_t packed = up.pop_uint8();
    a.codec = up.pop_uint16();
    a.frameSeq = up.pop_uint32();
    std::string payload = up.pop_varstr();
    a.keyFlag = up.empty() ? 1 : up.pop_uint8();
    a.frameCount = packed & 0x0F;
    a.voiceOk = !up.hasError() && up.empty() && payload.size() >= a.frameCount &&
                (a.frameCount == 0 || static_cast<uint8_t>(payload[0]) == 0);
}

uint64_t streamKeyOf(uint64_t streamId, uint32_t index) { return index != 0 ? (1ull << 63) | index : streamId; }

// Reads one audio data packet of either form; false when it is short. With
// `fecInput` it also gives the packet's body as the sender protected it: the
// full form before its send tick went into the first fast stamp (that stamp
// 0), the compact form without its send tick and the server's sequence (and
// without their flag bits).
bool readAudio(const Frame& f, UplinkAudioSeen& a, std::string* fecInput = nullptr) {
    mediaSox::Unpack up(f.body.data(), f.body.size());
    auto offset = [&] { return f.body.size() - up.size(); };
    a.uri = f.uri;
    a.seq = up.pop_uint32();
    a.captureStamp = up.pop_uint32();
    uint32_t checkSum = 0;
    std::string input = f.body;
    if (f.uri == kAudioUp) {
        uint16_t opt = up.pop_uint16();
        if (opt & 0x0001) up.pop_uint32();  // appid
        if (opt & 0x0002) a.uid = up.pop_uint32();
        if (opt & 0x0010) {
            const size_t at = offset();
            a.stampc = up.pop_uint32();  // the send tick rides in the first fast stamp
            up.pop_uint32();
            if (at + 4 <= input.size()) input.replace(at, 4, 4, '\0');
        }
        if (opt & 0x0008) up.pop_uint8();  // header length
        a.chat = up.pop_varstr();
        a.streamId = up.pop_uint64();
        uint8_t flag = up.pop_uint8();
        if (flag & 0x02) {
            std::vector<uint32_t> uids;
            up >> uids;
        }
        a.hasCheckSum = (flag & 0x04) != 0;
        if (a.hasCheckSum) checkSum = up.pop_uint32();
    } else {
        a.chat = up.pop_varstr();
        const size_t flagAt = offset();
        uint16_t fl = up.pop_uint16();
        if (fl & 0x0001) a.streamIndex = up.pop_uint32();
        if (fl & 0x0002) up.pop_uint32();
        if (fl & 0x0004) a.uid = up.pop_uint32();
        if (fl & 0x0008) a.streamId = up.pop_uint64();
        size_t stampAt = std::string::npos;
        if (fl & 0x0010) {
            stampAt = offset();
            a.stampc = up.pop_uint32();
        }
        if (fl & 0x0020) up.pop_uint8();
        if (fl & 0x0040) {
            std::vector<uint32_t> uids;
            up >> uids;
        }
        a.hasCheckSum = (fl & 0x0080) != 0;
        if (a.hasCheckSum) checkSum = up.pop_uint32();
        size_t serverSeqAt = std::string::npos;
        if (fl & 0x0100) {
            serverSeqAt = offset();
            up.pop_uint32();
        }
        if (!up.hasError()) {
            // Cut from the back so the earlier offsets hold.
            if (serverSeqAt != std::string::npos) input.erase(serverSeqAt, 4);
            if (stampAt != std::string::npos) input.erase(stampAt, 4);
            const uint16_t kept = fl & ~uint16_t{0x0110};
            input[flagAt] = static_cast<char>(kept & 0xFF);
            input[flagAt + 1] = static_cast<char>(kept >> 8);
        }
    }
    if (up.hasError()) return false;
    a.checkSumOk = a.hasCheckSum && checkSum == chatCheckSum(a.chat);
    if (!a.chat.empty()) readVoice(a.chat, a);
    if (fecInput != nullptr) *fecInput = std::move(input);
    return true;
}

}  // namespace

UplinkPeer::UplinkPeer(MediaProxy& proxy, RelayPeer* relay) : m_proxy(proxy), m_relay(relay) {
    m_timer = std::thread([this] { timerLoop(); });
    m_hook = m_proxy.addPacketHook(
        [this](const Frame& f, bool udp, int connId, const DatagramPeer* peer) { onPacket(f, udp, connId, peer); });
}

UplinkPeer::~UplinkPeer() {
    m_proxy.removePacketHook(m_hook);
    {
        std::lock_guard<std::mutex> g(m_timerMu);
        m_stop = true;
    }
    m_timerCv.notify_all();
    m_timer.join();
}

void UplinkPeer::setPublishAnswer(uint32_t status, uint8_t auth, uint32_t streamIndex) {
    m_status = status;
    m_auth = auth;
    m_streamIndex = streamIndex;
}

void UplinkPeer::setLoss(uint32_t percent, uint32_t seed) {
    std::lock_guard<std::mutex> g(m_mu);
    m_lossPercent = percent;
    m_random.seed(seed);
}

std::vector<UplinkAudioSeen> UplinkPeer::audio() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_audio;
}

std::vector<UplinkAudioSeen> UplinkPeer::audioFrom(size_t first) const {
    std::lock_guard<std::mutex> g(m_mu);
    if (first >= m_audio.size()) return {};
    return std::vector<UplinkAudioSeen>(m_audio.begin() + std::ptrdiff_t(first), m_audio.end());
}

std::set<uint32_t> UplinkPeer::receivedSeqs() const {
    std::lock_guard<std::mutex> g(m_mu);
    std::set<uint32_t> out;
    for (const auto& [stream, seqs] : m_received) out.insert(seqs.begin(), seqs.end());
    return out;
}

std::map<uint32_t, uint32_t> UplinkPeer::deliveredStamps(uint32_t uid) const {
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_delivered.find(uid);
    return it != m_delivered.end() ? it->second : std::map<uint32_t, uint32_t>{};
}

std::vector<PublishSeen> UplinkPeer::publishes(uint32_t uri) const {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<PublishSeen> out;
    for (const PublishSeen& p : m_publishes)
        if (p.uri == uri) out.push_back(p);
    return out;
}

void UplinkPeer::sendTo(const Path& path, const std::string& bytes, int delayMs) {
    if (delayMs > 0) {
        {
            std::lock_guard<std::mutex> g(m_timerMu);
            m_delayed.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), path, bytes});
        }
        m_timerCv.notify_all();
        return;
    }
    if (path.udp)
        m_proxy.server().sendTo(path.peer.address, asBytes(bytes));
    else
        m_proxy.server().send(path.connId, asBytes(bytes));
}

void UplinkPeer::timerLoop() {
    std::unique_lock<std::mutex> lock(m_timerMu);
    while (!m_stop) {
        if (m_delayed.empty()) {
            m_timerCv.wait(lock);
            continue;
        }
        auto due = m_delayed.front().due;
        if (std::chrono::steady_clock::now() < due) {
            m_timerCv.wait_until(lock, due);
            continue;
        }
        Delayed d = std::move(m_delayed.front());
        m_delayed.pop_front();
        lock.unlock();
        sendTo(d.path, d.bytes, 0);
        lock.lock();
    }
}

// The audio media configuration (media type 2) for one application and
// scene.
std::string UplinkPeer::mediaConfigPacket(uint32_t appid, uint32_t sceneId,
                                          const std::map<uint32_t, uint32_t>& config) {
    Writer w;
    w << uint32_t{2} << appid << sceneId << config << uint32_t{0xFFFFFFFFu};
    return packet(kMediaConfig, w.bytes());
}

void UplinkPeer::pushMediaConfig(uint32_t appid, uint32_t sceneId, const std::map<uint32_t, uint32_t>& config) {
    // Sent by the server's own thread to where the client's next UDP packet
    // came from (its pings come often).
    std::lock_guard<std::mutex> g(m_mu);
    m_udpPushes.push_back(mediaConfigPacket(appid, sceneId, config));
}

void UplinkPeer::pushMediaConfigToEveryClient(uint32_t appid, uint32_t sceneId,
                                              const std::map<uint32_t, uint32_t>& config) {
    std::lock_guard<std::mutex> g(m_mu);
    m_everyClientPush = mediaConfigPacket(appid, sceneId, config);
    m_everyClientGot.clear();
}

void UplinkPeer::setMediaConfigAtLogin(const std::map<uint32_t, uint32_t>& config) {
    std::lock_guard<std::mutex> g(m_mu);
    m_loginConfig = config;
}

void UplinkPeer::onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer) {
    Path path;
    path.udp = udp;
    path.connId = connId;
    if (peer != nullptr) path.peer = *peer;
    if (udp) {
        std::vector<std::string> pushes;
        {
            std::lock_guard<std::mutex> g(m_mu);
            pushes.swap(m_udpPushes);
            if (!m_everyClientPush.empty() && peer != nullptr && m_everyClientGot.insert(peer->port()).second)
                pushes.push_back(m_everyClientPush);
            ProxyLoginSeen login;
            if (!m_loginConfig.empty() && MediaProxy::readLogin(f, login))
                pushes.push_back(mediaConfigPacket(login.appid, login.sceneId, m_loginConfig));
        }
        for (const std::string& p : pushes) sendTo(path, p, 0);
    }
    if (f.uri == kAudioUp || f.uri == kAudioSimpUp)
        onAudio(f, path);
    else if (f.uri == kAudioFec || f.uri == kAudioSimpFec)
        onFec(f, path);
    else if (f.uri == kStartPublish || f.uri == kStopPublish || f.uri == kNotifyStatus)
        onPublish(f, path);
}

void UplinkPeer::onPublish(const Frame& f, const Path& path) {
    mediaSox::Unpack up(f.body.data(), f.body.size());
    PublishSeen p;
    p.uri = f.uri;
    if (f.uri == kStartPublish) {
        p.uid = up.pop_uint32();
        p.appid = up.pop_uint32();
        up.pop_uint8();
        p.streamId = up.pop_uint64();
        p.streamKey = up.pop_varstr();
        up >> p.groupKeys;
    } else if (f.uri == kStopPublish) {
        p.uid = up.pop_uint32();
        p.appid = up.pop_uint32();
        p.streamId = up.pop_uint64();
        p.streamKey = up.pop_varstr();
        up >> p.groupKeys;
    } else {
        p.appid = up.pop_uint32();
        p.uid = up.pop_uint32();
        p.streamKey = up.pop_varstr();
        p.streamId = up.pop_uint64();
    }
    if (up.hasError()) return;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_publishes.push_back(p);
    }
    Writer w;
    if (f.uri == kStartPublish) {
        w << static_cast<uint8_t>(m_auth.load()) << p.uid << m_status.load() << p.streamId << p.streamKey
          << m_streamIndex.load();
        sendTo(path, packet(kStartPublishRes, w.bytes()), 0);
    } else if (f.uri == kNotifyStatus && m_answerNotify) {
        w << static_cast<uint8_t>(m_auth.load()) << p.uid << m_status.load() << p.streamId << p.streamKey;
        sendTo(path, packet(kNotifyStatusRes, w.bytes()), 0);
    }
}

void UplinkPeer::onAudio(const Frame& f, const Path& path) {
    UplinkAudioSeen a;
    a.udp = path.udp;
    std::string input;
    if (!readAudio(f, a, &input)) return;
    uint64_t key = streamKeyOf(a.streamId, a.streamIndex);
    bool first = false;
    std::string whole = packet(f.uri, f.body, f.resCode);
    {
        std::lock_guard<std::mutex> g(m_mu);
        a.dropped = m_lossPercent != 0 && m_random() % 100 < m_lossPercent;
        m_audio.push_back(a);
        if (a.dropped) return;
        first = m_received[key].insert(a.seq).second;
        // Kept as FEC input: the groups are checked over what the sender protected.
        if (first) m_packets[key][a.seq] = packet(f.uri, input, f.resCode);
        if (first) m_delivered[a.uid].emplace(a.captureStamp, steadyMs());
        auto [it, fresh] = m_cumulative.emplace(key, a.seq - 2);
        (void)fresh;
        const std::set<uint32_t>& got = m_received[key];
        while (got.count(it->second + 2) != 0) it->second += 2;
        // A packet still missing this far behind the newest is one its
        // sender stopped repairing (sent while the proxy was away): it is
        // given up, and the cumulative point moves past it. Left pinned
        // there, every acknowledgement walks all that arrived since, a
        // longer walk with every packet, until the proxy's one thread does
        // nothing else and every answer it owes its clients waits.
        const uint32_t newest = *got.rbegin();
        if (newest > it->second && newest - it->second > kGiveUpSpan) {
            it->second = newest - kGiveUpSpan;
            while (got.count(it->second + 2) != 0) it->second += 2;
        }
    }
    if (first && m_relay != nullptr && a.uid != 0) m_relay->forward(a.uid, whole, a.streamId);
    ack(a, path);
    checkFec(key, 0);
}

void UplinkPeer::ack(const UplinkAudioSeen& a, const Path& path) {
    if (!m_acks) return;
    uint64_t key = streamKeyOf(a.streamId, a.streamIndex);
    Writer w;
    uint32_t uri;
    {
        std::lock_guard<std::mutex> g(m_mu);
        const std::set<uint32_t>& got = m_received[key];
        uint32_t cumulative = m_cumulative[key];
        if (a.uri == kAudioUp) {
            // Runs of received sequences above the cumulative point (newest 16).
            std::vector<std::pair<uint32_t, uint32_t>> runs;
            for (auto it = got.upper_bound(cumulative); it != got.end(); ++it) {
                if (!runs.empty() && runs.back().second + 2 == *it)
                    runs.back().second = *it;
                else
                    runs.emplace_back(*it, *it);
            }
            if (runs.size() > 16) runs.erase(runs.begin(), runs.end() - 16);
            w << cumulative << static_cast<uint32_t>(runs.size());
            for (const auto& [b, e] : runs) w << b << e;
            w << a.seq << a.streamId << a.stampc;
            uri = kAudioSAck;
        } else {
            uint64_t bits = 0;
            for (uint32_t l = 0; l < 64; ++l)
                if (got.count(a.seq - 2 - 2 * l) != 0) bits |= 1ull << l;
            w << cumulative << bits << a.seq << a.stampc << a.streamIndex;
            if (a.streamIndex == 0) w << a.streamId;
            uri = kAudioSimpSAck;
        }
    }
    ++m_acksSent;
    sendTo(path, packet(uri, w.bytes()), m_ackDelayMs.load());
}

void UplinkPeer::onFec(const Frame& f, const Path&) {
    mediaSox::Unpack up(f.body.data(), f.body.size());
    uint32_t firstSeq = 0;
    uint8_t k = 0, cur = 0;
    std::string data;
    uint64_t streamId = 0;
    uint32_t index = 0;
    if (f.uri == kAudioFec) {
        up.pop_uint16();
        up.pop_uint32();  // uid
        up.pop_uint32();  // stampc
        firstSeq = up.pop_uint32();
        up.pop_uint8();  // group
        k = up.pop_uint8();
        up.pop_uint8();  // repair count
        cur = up.pop_uint8();
        up.pop_uint8();  // step
        std::vector<uint8_t> gaps;
        up >> gaps;
        data = up.pop_varstr();
        up.pop_uint8();
        streamId = up.pop_uint64();
    } else {
        firstSeq = up.pop_uint32();
        up.pop_uint8();
        k = up.pop_uint8();
        up.pop_uint8();
        cur = up.pop_uint8();
        data = up.pop_varstr();
        uint16_t fl = up.pop_uint16();
        if (fl & 0x01) index = up.pop_uint32();
        if (fl & 0x02) up.pop_uint32();
        if (fl & 0x04) up.pop_uint32();
        if (fl & 0x08) streamId = up.pop_uint64();
    }
    if (up.hasError() || k == 0) return;
    ++m_fecPackets;
    if (cur != k) return;  // only the first parity is checked
    uint64_t key = streamKeyOf(streamId, index);
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_fec[key][firstSeq] = FecGroup{firstSeq, k, data};
    }
    checkFec(key, firstSeq);
}

// A group whose parity and sources are all here is checked (the parity is
// the XOR of the zero-padded sources); with exactly one source missing the
// parity rebuilds it (its length is in its own header).
void UplinkPeer::checkFec(uint64_t key, uint32_t) {
    std::vector<std::string> rebuilt;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto& groups = m_fec[key];
        auto& pk = m_packets[key];
        for (auto it = groups.begin(); it != groups.end();) {
            const FecGroup& grp = it->second;
            std::string x(grp.parity.size(), '\0');
            int missing = 0;
            for (uint8_t i = 0; i < grp.k; ++i) {
                auto p = pk.find(grp.firstSeq + 2u * i);
                if (p == pk.end()) {
                    ++missing;
                    continue;
                }
                for (size_t b = 0; b < p->second.size() && b < x.size(); ++b) x[b] ^= p->second[b];
            }
            if (missing == 0) {
                ++m_fecChecked;
                if (x != grp.parity) ++m_fecBad;
                it = groups.erase(it);
                continue;
            }
            if (missing == 1 && !grp.rebuilt) {
                // The parity less the others must be a whole packet of the
                // missing sequence; the group stays to be checked in full once
                // the resend arrives.
                uint32_t lost = 0;
                for (uint8_t i = 0; i < grp.k; ++i)
                    if (pk.count(grp.firstSeq + 2u * i) == 0) lost = grp.firstSeq + 2u * i;
                for (size_t b = 0; b < x.size(); ++b) x[b] ^= grp.parity[b];
                uint32_t len = x.size() >= 10 ? (static_cast<uint8_t>(x[0]) | static_cast<uint8_t>(x[1]) << 8 |
                                                 static_cast<uint8_t>(x[2]) << 16 |
                                                 static_cast<uint32_t>(static_cast<uint8_t>(x[3])) << 24)
                                              : 0;
                Frame rf;
                UplinkAudioSeen ra;
                if (len >= 10 && len <= x.size() && parse(x.substr(0, len), rf) && readAudio(rf, ra) && ra.seq == lost)
                    rebuilt.push_back(x.substr(0, len));
                else
                    ++m_fecBad;
                it->second.rebuilt = true;
            }
            ++it;
            continue;
        }
    }
    for (const std::string& p : rebuilt) {
        Frame f;
        if (!parse(p, f)) continue;
        ++m_fecRecovered;
        // The client learns of it from the next acknowledgement.
        UplinkAudioSeen a;
        if (!readAudio(f, a)) continue;
        bool first;
        {
            std::lock_guard<std::mutex> g(m_mu);
            // Counted as received (acknowledged), not kept as a source: a group
            // is checked in full only with packets that really arrived.
            first = m_received[key].insert(a.seq).second;
            if (first) m_delivered[a.uid].emplace(a.captureStamp, steadyMs());
            auto it = m_cumulative.find(key);
            if (it != m_cumulative.end())
                while (m_received[key].count(it->second + 2) != 0) it->second += 2;
        }
        if (first && m_relay != nullptr && a.uid != 0) m_relay->forward(a.uid, p, a.streamId);
    }
}

}  // namespace orvane::testing::media

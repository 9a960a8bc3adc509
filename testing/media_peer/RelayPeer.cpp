#include "testing/media_peer/RelayPeer.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace orvane::testing::media {

namespace {
std::span<const uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

constexpr uint32_t avp(uint32_t n) { return MediaProxy::avp(n); }
constexpr uint32_t kVideoDown = avp(30024);
// Resend requests a viewer sends for the streams it receives.
constexpr uint32_t kAudioNak = avp(30063), kAudioFastNak = avp(30064), kAudioSimpNak = avp(30092);
constexpr uint32_t kVideoNak = avp(30029), kVideoMergedNak = avp(30037), kVideoSimpNak = avp(30233);
constexpr uint32_t kVideoAck = avp(30225), kVideoSimpAck = avp(30236);
// A viewer's pull of a stream's start, and the fast-access message each
// pulled packet goes back in.
constexpr uint32_t kVideoPull = avp(30026), kVideoFastAccess = avp(30118);

// The full video packet: stream id, application, uid, then these.
constexpr size_t kSeqAt = 16, kFrameTypeAt = 20, kFrameIdAt = 21, kFlagsAt = 25, kFrameNumAt = 27, kStampAt = 29,
                 kDataAt = 33;
constexpr uint16_t kResendFlag = 0x2000;

uint32_t get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + size_t(i)]);
    return v;
}
void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = static_cast<char>(v >> (8 * i));
}
uint16_t get16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}
uint64_t get64(const std::string& b, size_t at) { return uint64_t(get32(b, at + 4)) << 32 | get32(b, at); }
// Where the status byte of a full video body lies; 0 when the body is too
// short to hold it and the status word after it.
size_t statusAt(const std::string& body) {
    if (body.size() < kDataAt + 4) return 0;
    const size_t at = kDataAt + 4 + size_t(get32(body, kDataAt));
    return at + 5 <= body.size() ? at : 0;
}
// The low two bits of the frame type byte name this packet's frame: 0 is a
// key frame.
bool isKeyPacket(const std::string& body) {
    return body.size() > kFrameTypeAt && (static_cast<uint8_t>(body[kFrameTypeAt]) & 0x03u) == 0;
}
}  // namespace

RelayPeer::RelayPeer(MediaProxy& proxy) : m_proxy(proxy) {
    m_hook = m_proxy.addPacketHook(
        [this](const Frame& f, bool udp, int connId, const DatagramPeer* peer) { onPacket(f, udp, connId, peer); });
}

RelayPeer::~RelayPeer() { m_proxy.removePacketHook(m_hook); }

uint32_t RelayPeer::downlinkUri(uint32_t upUri) {
    switch (upUri) {
        case MediaProxy::avp(30058):
            return MediaProxy::avp(30059);  // full form
        case MediaProxy::avp(30202):
            return MediaProxy::avp(30203);  // compact form
        case MediaProxy::avp(30025):
            return kVideoDown;  // video, full form
        default:
            return 0;
    }
}

void RelayPeer::onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer) {
    Session s;
    s.udp = udp;
    s.connId = connId;
    if (peer != nullptr) s.peer = *peer;
    if (f.uri != MediaProxy::avp(30001) && f.uri != MediaProxy::avp(30116)) {
        onRequest(f, s);
        return;
    }
    mediaSox::Unpack up(f.body.data(), f.body.size());
    for (int i = 0; i < 4; ++i) up.pop_uint8();
    up.pop_uint16();
    uint32_t uid = up.pop_uint32();
    if (up.hasError()) return;
    std::lock_guard<std::mutex> g(m_mu);
    (udp ? m_udpSessions : m_tcpSessions)[uid] = s;
}

void RelayPeer::subscribe(uint32_t viewerUid, uint32_t publisherUid) {
    std::lock_guard<std::mutex> g(m_mu);
    m_viewers[publisherUid].insert(viewerUid);
}

void RelayPeer::unsubscribe(uint32_t viewerUid, uint32_t publisherUid) {
    std::lock_guard<std::mutex> g(m_mu);
    m_viewers[publisherUid].erase(viewerUid);
}

void RelayPeer::setStream(uint64_t streamId, uint32_t publisherUid, bool video, uint32_t index) {
    std::lock_guard<std::mutex> g(m_mu);
    const Key key{publisherUid, video, video ? streamId : 0};
    if (streamId != 0) m_streams[streamId] = key;
    if (index != 0) m_indexes[index] = key;
}

bool RelayPeer::knows(uint32_t uid) const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_udpSessions.count(uid) != 0 || m_tcpSessions.count(uid) != 0;
}

int RelayPeer::tcpConnectionOf(uint32_t uid) const {
    std::lock_guard<std::mutex> g(m_mu);
    const auto it = m_tcpSessions.find(uid);
    return it == m_tcpSessions.end() ? -1 : it->second.connId;
}

void RelayPeer::markHeld(const Window& w, std::string& body) const {
    const size_t at = statusAt(body);
    if (at == 0) return;
    const uint32_t seq = get32(body, kSeqAt);
    const uint32_t stride = 2u * (get16(body, kFlagsAt) & 0xFFu);
    auto held = [&](uint32_t s) { return w.packets.count(s) != 0; };
    uint8_t status = 0;
    uint32_t ext = 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (held(seq - (i + 1) * stride)) status |= static_cast<uint8_t>(1u << i);
    for (uint32_t j = 0; j < 32; ++j)
        if (held(seq - (9 + j) * stride)) ext |= 1u << j;
    body[at] = static_cast<char>(status);
    put32(body, at + 1, ext);
}

void RelayPeer::send(const Session& s, const std::string& bytes) {
    if (s.udp)
        m_proxy.server().sendTo(s.peer.address, asBytes(bytes));
    else
        m_proxy.server().send(s.connId, asBytes(bytes));
}

bool RelayPeer::forward(uint32_t publisherUid, const std::string& packet, uint64_t streamId) {
    Frame f;
    if (!parse(packet, f)) return false;
    uint32_t down = downlinkUri(f.uri);
    if (down == 0) return false;
    const bool video = down == kVideoDown;
    if (video && f.body.size() >= kDataAt) streamId = get64(f.body, 0);
    if (f.body.size() < (video ? kDataAt : 4u)) return false;
    const uint32_t seq = get32(f.body, video ? kSeqAt : 0);
    std::string bytes;
    std::vector<Session> targets;
    bool started = false;
    {
        std::lock_guard<std::mutex> g(m_mu);
        const Key key{publisherUid, video, video ? streamId : 0};
        if (streamId != 0) m_streams[streamId] = key;
        Window& w = m_windows[key];
        w.packets[seq] = {down, f.body};
        if (video && !w.keySeen && isKeyPacket(f.body)) started = w.keySeen = true;
        while (w.packets.size() > kWindow) w.packets.erase(w.packets.begin());
        std::string body = f.body;
        if (video) markHeld(w, body);
        bytes = orvane::testing::media::packet(down, body, f.resCode);
        bool lost = false;
        for (unsigned n = m_loseVideo.load(); video && n != 0 && !lost;)
            lost = m_loseVideo.compare_exchange_weak(n, n - 1);
        auto it = m_viewers.find(publisherUid);
        if (!lost && it != m_viewers.end())
            for (uint32_t viewer : it->second) {
                // UDP when the viewer's UDP channel logged in, else its TCP one.
                auto u = m_udpSessions.find(viewer);
                if (u != m_udpSessions.end()) {
                    targets.push_back(u->second);
                    continue;
                }
                auto t = m_tcpSessions.find(viewer);
                if (t != m_tcpSessions.end()) targets.push_back(t->second);
            }
    }
    for (const Session& s : targets) {
        send(s, bytes);
        ++m_forwarded;
    }
    if (started) {
        std::lock_guard<std::mutex> g(m_startMu);
        if (m_onStreamStart) m_onStreamStart(streamId);
    }
    return true;
}

void RelayPeer::setOnStreamStart(std::function<void(uint64_t streamId)> f) {
    std::lock_guard<std::mutex> g(m_startMu);
    m_onStreamStart = std::move(f);
}

std::map<uint16_t, uint32_t> RelayPeer::fastAccessOf(uint64_t streamId) const {
    std::lock_guard<std::mutex> g(m_mu);
    auto k = m_streams.find(streamId);
    if (k == m_streams.end() || !std::get<1>(k->second)) return {};
    auto w = m_windows.find(k->second);
    if (w == m_windows.end() || w->second.packets.empty()) return {};
    const auto& packets = w->second.packets;
    // The newest key frame's packet, then the first of that frame's packets
    // held: those before it with its frame id.
    auto key = packets.rbegin();
    while (key != packets.rend() && !isKeyPacket(key->second.second)) ++key;
    if (key == packets.rend()) return {};
    const std::string& keyBody = key->second.second;
    const uint32_t frameId = get32(keyBody, kFrameIdAt);
    const uint32_t frameNum = get16(keyBody, kFrameNumAt);
    auto first = key;
    uint32_t held = 1;
    for (auto p = std::next(key); p != packets.rend() && get32(p->second.second, kFrameIdAt) == frameId; ++p, ++held)
        first = p;
    // The frame's first packets may be missing here too (lost on the
    // publisher's uplink): the range starts where they lie, after the
    // packet held before them, and the viewer asks again for what the relay
    // lacks.
    uint32_t begin = first->first;
    const auto before = std::next(first);
    for (uint32_t n = held; n < frameNum; ++n) {
        if (before != packets.rend() && begin - 2 == before->first) break;
        begin -= 2;
    }
    const uint32_t end = packets.rbegin()->first;
    const uint32_t firstStamp = get32(keyBody, kStampAt);
    const uint32_t lastStamp = get32(packets.rbegin()->second.second, kStampAt);
    return {{1005, 2},        {1006, lastStamp - firstStamp}, {1007, begin}, {1008, end}, {1009, firstStamp},
            {1010, lastStamp}};
}

void RelayPeer::onRequest(const Frame& f, const Session& from) {
    mediaSox::Unpack up(f.body.data(), f.body.size());
    std::string key;
    uint64_t streamId = 0;
    uint32_t uid = 0, appId = 0, stamp = 0, index = 0;
    switch (f.uri) {
        case kAudioNak:
        case kAudioFastNak: {
            // Each user entry names a stream id with its segments.
            up.pop_uint32();
            up.pop_uint32();
            up.pop_uint32();
            up.pop_uint32();
            const uint32_t users = up.pop_uint32();
            std::map<uint64_t, std::set<uint32_t>> asked;
            for (uint32_t u = 0; u < users && u < 64 && !up.hasError(); ++u) {
                const uint64_t id = up.pop_uint64();
                up.pop_uint32();
                up.pop_uint32();
                const uint32_t n = up.pop_uint32();
                for (uint32_t i = 0; i < n && i < 1024 && !up.hasError(); ++i) {
                    const uint32_t first = up.pop_uint32(), last = up.pop_uint32();
                    // A segment covers first, first + 2, ... last; a wrong one
                    // names at most a window's worth.
                    for (uint32_t s = first, guard = 0; guard < 512; s += 2, ++guard) {
                        asked[id].insert(s);
                        if (s == last) break;
                    }
                }
            }
            if (up.hasError()) return;
            for (const auto& [id, seqs] : asked) answer(id, 0, false, seqs, 0, from);
            return;
        }
        case kAudioSimpNak: {
            index = up.pop_uint32();
            if (index == 0) return;  // the long form: never sent by the client
            const uint32_t base = up.pop_uint32(), mask = up.pop_uint32();
            if (up.hasError()) return;
            std::set<uint32_t> seqs;
            for (uint32_t k = 0; k < 32; ++k)
                if (mask & (1u << k)) seqs.insert(base + 2 * k);
            answer(0, index, false, seqs, 0, from);
            return;
        }
        case kVideoNak: {
            std::map<uint32_t, uint32_t> seqs;
            up >> key >> streamId >> uid >> appId >> stamp >> seqs;
            if (up.hasError()) return;
            std::set<uint32_t> asked;
            for (const auto& [s, times] : seqs) asked.insert(s);
            answer(streamId, 0, true, asked, stamp, from);
            return;
        }
        case kVideoSimpNak: {
            uint16_t fl = 0;
            std::map<uint32_t, uint32_t> seqs;
            up >> fl;
            if (fl & 0x01) up >> index;
            if (fl & 0x02) up >> key;
            if (fl & 0x04) up >> streamId;
            if (fl & 0x08) up >> uid;
            if (fl & 0x10) up >> appId;
            if (fl & 0x20) up >> stamp;
            if (fl & 0x40) up >> seqs;
            if (up.hasError()) return;
            std::set<uint32_t> asked;
            for (const auto& [s, times] : seqs) asked.insert(s);
            answer(streamId, index, true, asked, stamp, from);
            return;
        }
        case kVideoMergedNak: {
            uint32_t speaker = 0, zero = 0;
            std::set<uint32_t> asked;
            up >> speaker >> uid >> stamp >> asked >> zero >> streamId >> key >> appId;
            if (up.hasError()) return;
            answer(streamId, 0, true, asked, stamp, from);
            return;
        }
        case kVideoPull: {
            std::set<uint32_t> asked;
            up >> uid >> appId >> asked >> key >> streamId;
            if (up.hasError()) return;
            answerPull(streamId, uid, asked, from);
            return;
        }
        case kVideoAck:
        case kVideoSimpAck: {
            // An acknowledgement may carry requests (with the stamp they go
            // out under).
            uint32_t seq = 0, sendTs = 0;
            uint8_t step = 0;
            uint64_t bits = 0;
            std::map<uint32_t, uint32_t> carried;
            if (f.uri == kVideoAck) {
                up >> key >> streamId >> uid >> appId >> seq >> sendTs >> step >> bits;
                if (!up.empty()) up >> stamp >> carried;
            } else {
                uint16_t fl = 0;
                up >> fl;
                if (fl & 0x001) up >> key;
                if (fl & 0x002) up >> streamId;
                if (fl & 0x004) up >> index;
                if (fl & 0x008) up >> uid;
                if (fl & 0x010) up >> appId;
                if (fl & 0x020) up >> seq;
                if (fl & 0x040) up >> sendTs;
                if (fl & 0x080) up >> step;
                if (fl & 0x100) up >> bits;
                if (fl & 0x200) up >> stamp;
                if (fl & 0x400) up >> carried;
            }
            if (up.hasError() || carried.empty()) return;
            std::set<uint32_t> asked;
            for (const auto& [s, times] : carried) asked.insert(s);
            answer(streamId, index, true, asked, stamp, from);
            return;
        }
        default:
            return;
    }
}

std::map<uint32_t, unsigned> RelayPeer::audioResends(uint32_t publisherUid) const {
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_audioResends.find(publisherUid);
    return it != m_audioResends.end() ? it->second : std::map<uint32_t, unsigned>{};
}

void RelayPeer::answer(uint64_t stream, uint32_t index, bool video, const std::set<uint32_t>& seqs, uint32_t stamp,
                       const Session& to) {
    std::vector<std::string> out;
    size_t missing = 0;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto key = m_streams.find(stream);
        Key k;
        if (stream != 0 && key != m_streams.end())
            k = key->second;
        else if (auto ix = m_indexes.find(index); index != 0 && ix != m_indexes.end())
            k = ix->second;
        else
            return;
        if (std::get<1>(k) != video) return;
        auto w = m_windows.find(k);
        if (w == m_windows.end()) return;
        for (uint32_t s : seqs) {
            auto p = w->second.packets.find(s);
            if (p == w->second.packets.end()) {
                ++missing;
                continue;
            }
            std::string body = p->second.second;
            if (!video) ++m_audioResends[std::get<0>(k)][s];
            if (video) {
                put16(body, kFlagsAt, static_cast<uint16_t>(get16(body, kFlagsAt) | kResendFlag));
                put32(body, kStampAt, stamp);
                markHeld(w->second, body);
            }
            out.push_back(packet(p->second.first, body));
        }
    }
    m_missing += missing;
    for (const std::string& bytes : out) {
        send(to, bytes);
        ++m_resent;
    }
}

void RelayPeer::answerPull(uint64_t stream, uint32_t viewer, const std::set<uint32_t>& seqs, const Session& to) {
    std::vector<std::string> out;
    size_t missing = 0;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto key = m_streams.find(stream);
        if (key == m_streams.end() || !std::get<1>(key->second)) return;
        auto w = m_windows.find(key->second);
        if (w == m_windows.end()) return;
        uint32_t& sendSeq = w->second.fastSendSeq[viewer];
        for (uint32_t s : seqs) {
            auto p = w->second.packets.find(s);
            if (p == w->second.packets.end()) {
                ++missing;
                continue;
            }
            // The fast-access message is the data packet with the send
            // sequence where the send stamp stood (the viewer acknowledges
            // by it, and takes no data acknowledgement from a pull); the
            // capture stamp stays, as it is no answer to a resend request.
            std::string body = p->second.second;
            const size_t at = statusAt(body);
            if (at == 0 || at + 11 > body.size()) continue;
            markHeld(w->second, body);
            sendSeq += 8;  // the acknowledgement's bitmap counts in steps of 8
            put32(body, at + 7, sendSeq);
            out.push_back(packet(kVideoFastAccess, body));
        }
    }
    m_missing += missing;
    for (const std::string& bytes : out) {
        send(to, bytes);
        ++m_pulled;
    }
}

}  // namespace orvane::testing::media

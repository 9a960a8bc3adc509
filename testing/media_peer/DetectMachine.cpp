#include "testing/media_peer/DetectMachine.h"

#include <string>

#include "testing/media_peer/MediaPeerWire.h"

namespace orvane::testing::media {

DetectMachine::DetectMachine() : m_server(LoopbackServer::Options{false, true, 0, "detect-machine"}) {
    m_server.onDatagram([this](const DatagramPeer& from, std::span<const uint8_t> b) {
        Frame f;
        if (!parse(std::string(b.begin(), b.end()), f) || f.uri != kPingUri) return;
        mediaSox::Unpack up(f.body.data(), f.body.size());
        DetectPingSeen seen;
        std::string payload;
        up >> seen.version >> seen.seq >> seen.timeStamp >> seen.port >> payload;
        if (!up.empty() && seen.version != 0) up >> seen.uid;
        if (up.hasError()) return;
        seen.payloadSize = static_cast<uint32_t>(payload.size());
        uint32_t maxSeq = 0, count = 0;
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_pings.push_back(seen);
            if (seen.seq > m_maxSeq) m_maxSeq = seen.seq;
            maxSeq = m_maxSeq;
            count = static_cast<uint32_t>(m_pings.size());
        }
        if (m_silent) return;
        Writer w;
        w << uint32_t{1} << maxSeq << count << seen.timeStamp << seen.port << payload << m_serverTime.load()
          << uint32_t{0};
        std::string bytes = packet(kPingResUri, w.bytes());
        from.reply(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    });
}

DetectMachine::~DetectMachine() { stop(); }
bool DetectMachine::start() { return m_server.start(); }
void DetectMachine::stop() { m_server.stop(); }

std::vector<DetectPingSeen> DetectMachine::pings() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_pings;
}

size_t DetectMachine::pingCount() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_pings.size();
}

}  // namespace orvane::testing::media

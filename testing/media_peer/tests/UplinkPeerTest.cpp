// The test proxy's uplink acknowledgements, from a sender on a real UDP
// socket on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/UplinkPeer.h"

using namespace orvane::testing::media;

namespace {

constexpr std::uint32_t kAudioUp = MediaProxy::avp(30058);
constexpr std::uint32_t kAudioSAck = MediaProxy::avp(30061);

// A sender of full-form audio packets to the proxy's UDP port, reading the
// acknowledgements that come back.
class AudioSender {
public:
    explicit AudioSender(std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~AudioSender() { ::close(m_fd); }
    AudioSender(const AudioSender&) = delete;
    AudioSender& operator=(const AudioSender&) = delete;

    void send(std::uint32_t seq) {
        Writer w;
        w << seq << seq * 10 << std::uint16_t{0};
        w << std::string("voice") << std::uint64_t{77} << std::uint8_t{0};
        const std::string bytes = packet(kAudioUp, w.bytes());
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
    }
    // The cumulative point of the acknowledgement of `seq` (each packet has
    // its own, echoing its sequence).
    std::optional<std::uint32_t> cumulativeAckedWith(std::uint32_t seq) {
        char buf[2048];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return std::nullopt;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            Frame f;
            if (n <= 0 || !parse(std::string(buf, std::size_t(n)), f) || f.uri != kAudioSAck) continue;
            mediaSox::Unpack up(f.body.data(), f.body.size());
            const std::uint32_t cumulative = up.pop_uint32();
            const std::uint32_t runs = up.pop_uint32();
            for (std::uint32_t i = 0; i < runs; ++i) {
                up.pop_uint32();
                up.pop_uint32();
            }
            if (!up.hasError() && up.pop_uint32() == seq) return cumulative;
        }
    }

private:
    int m_fd = -1;
    sockaddr_in m_to{};
};

}  // namespace

// One packet lost for good (sequence 6 never comes, as one sent while the
// proxy was away): while the sender may still repair it the point waits
// before it; once it lies farther behind the newest than a repair takes, it
// is given up and the point follows what arrived.
TEST(UplinkPeerAcks, APacketTheSenderNeverRepairsIsGivenUpOnceFarBehindTheNewest) {
    MediaProxy proxy;
    ASSERT_TRUE(proxy.start());
    UplinkPeer uplink(proxy);
    AudioSender sender(proxy.entry().udpPorts.at(0));
    const std::uint32_t last = 6 + UplinkPeer::kGiveUpSpan + 200;
    struct Case {
        std::uint32_t seq, cumulative;
    } cases[] = {
        {2, 2}, {4, 4}, {8, 4}, {6 + UplinkPeer::kGiveUpSpan / 2, 4}, {last, last},
    };
    std::uint32_t sent = 0;
    for (const auto& c : cases) {
        for (std::uint32_t seq = sent + 2; seq <= c.seq; seq += 2) {
            if (seq == 6) continue;
            sender.send(seq);
            if (seq != c.seq) {
                ASSERT_TRUE(sender.cumulativeAckedWith(seq)) << seq;
            }
        }
        sent = c.seq;
        EXPECT_EQ(sender.cumulativeAckedWith(c.seq), c.cumulative) << "the acknowledgement of " << c.seq;
    }
}

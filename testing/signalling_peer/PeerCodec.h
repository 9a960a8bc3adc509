#pragma once
// The signalling peer's own little-endian codec and packet framing. Written
// apart from the client's marshalling on purpose: the two implementations
// check each other when the client meets this peer.
//
// Packet: u32 length (header included), u32 URI, u16 result code, body.
// Integers little-endian; strings u16 length + bytes (or u32 length + bytes);
// maps u32 count, then key and value per entry in ascending key order.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

using Bytes = std::vector<std::uint8_t>;
using StringMap = std::map<std::string, std::string>;

constexpr std::size_t kPeerHeaderSize = 10;
constexpr std::uint16_t kPeerResultOk = 200;

class PeerWriter {
public:
    PeerWriter& u8(std::uint8_t v);
    PeerWriter& u16(std::uint16_t v);
    PeerWriter& u32(std::uint32_t v);
    PeerWriter& u64(std::uint64_t v);
    PeerWriter& raw(std::span<const std::uint8_t> bytes);
    PeerWriter& str16(std::string_view s);  // longer than 65535: error, written empty
    PeerWriter& str16(std::span<const std::uint8_t> bytes);
    PeerWriter& str32(std::string_view s);
    PeerWriter& str32(std::span<const std::uint8_t> bytes);
    PeerWriter& map(const StringMap& m);
    const Bytes& bytes() const { return out_; }
    Bytes take() { return std::move(out_); }
    bool ok() const { return ok_; }

private:
    Bytes out_;
    bool ok_ = true;
};

// Reads with a sticky error flag: once short, every later read yields zero or
// empty and the flag stays set.
class PeerReader {
public:
    explicit PeerReader(std::span<const std::uint8_t> bytes) : data_(bytes) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::string str16();
    std::string str32();
    Bytes bytes16();
    Bytes bytes32();
    StringMap map();
    std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
    bool ok() const { return ok_; }

private:
    bool need(std::size_t n);
    std::uint64_t uint(std::size_t width);
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

struct PeerPacket {
    std::uint32_t uri = 0;
    std::uint16_t result = 0;
    Bytes body;
};

// Header and body as one packet.
Bytes framePacket(std::uint32_t uri, std::span<const std::uint8_t> body, std::uint16_t result = kPeerResultOk);
// Length of the packet that starts at `p` (4 bytes available): a set top bit
// marks the compact form, whose length is bits 4..15 of the first word.
std::uint32_t decodePacketLength(const std::uint8_t* p);
// One whole packet (a datagram); nullopt when its length field does not match.
std::optional<PeerPacket> parsePacket(std::span<const std::uint8_t> bytes);

// Cuts a byte stream into packets.
class PacketCutter {
public:
    void append(std::span<const std::uint8_t> bytes);
    // The next whole packet; nullopt when more bytes are needed or the stream is
    // corrupt (a length of 4 or less, or a compact packet), see corrupt().
    std::optional<PeerPacket> next();
    bool corrupt() const { return corrupt_; }
    std::size_t buffered() const { return buf_.size(); }
    // Takes the bytes not yet cut (to hand them to another decoder).
    Bytes takeRest();

private:
    Bytes buf_;
    bool corrupt_ = false;
};

}  // namespace orvane::testing

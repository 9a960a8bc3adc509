#include "testing/signalling_peer/PeerCodec.h"

namespace orvane::testing {

PeerWriter& PeerWriter::u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
}
PeerWriter& PeerWriter::u16(std::uint16_t v) {
    for (int i = 0; i < 2; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
PeerWriter& PeerWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
PeerWriter& PeerWriter::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
PeerWriter& PeerWriter::raw(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}
PeerWriter& PeerWriter::str16(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > 0xFFFF) {
        ok_ = false;
        return u16(0);
    }
    u16(static_cast<std::uint16_t>(bytes.size()));
    return raw(bytes);
}
PeerWriter& PeerWriter::str16(std::string_view s) {
    return str16(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
PeerWriter& PeerWriter::str32(std::span<const std::uint8_t> bytes) {
    u32(static_cast<std::uint32_t>(bytes.size()));
    return raw(bytes);
}
PeerWriter& PeerWriter::str32(std::string_view s) {
    return str32(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
PeerWriter& PeerWriter::map(const StringMap& m) {
    u32(static_cast<std::uint32_t>(m.size()));
    for (auto& [k, v] : m) str16(k).str16(v);
    return *this;
}

bool PeerReader::need(std::size_t n) {
    if (!ok_ || data_.size() - pos_ < n) {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint64_t PeerReader::uint(std::size_t width) {
    if (!need(width)) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{data_[pos_ + i]} << (8 * i);
    pos_ += width;
    return v;
}

std::uint8_t PeerReader::u8() { return static_cast<std::uint8_t>(uint(1)); }
std::uint16_t PeerReader::u16() { return static_cast<std::uint16_t>(uint(2)); }
std::uint32_t PeerReader::u32() { return static_cast<std::uint32_t>(uint(4)); }
std::uint64_t PeerReader::u64() { return uint(8); }

Bytes PeerReader::bytes16() {
    std::size_t n = u16();
    if (!need(n)) return {};
    Bytes b(data_.begin() + static_cast<std::ptrdiff_t>(pos_), data_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return b;
}
Bytes PeerReader::bytes32() {
    std::size_t n = u32();
    if (!need(n)) return {};
    Bytes b(data_.begin() + static_cast<std::ptrdiff_t>(pos_), data_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return b;
}
std::string PeerReader::str16() {
    auto b = bytes16();
    return {b.begin(), b.end()};
}
std::string PeerReader::str32() {
    auto b = bytes32();
    return {b.begin(), b.end()};
}
StringMap PeerReader::map() {
    StringMap m;
    std::uint32_t n = u32();
    for (std::uint32_t i = 0; i < n && ok_; ++i) {
        auto k = str16();
        auto v = str16();
        if (ok_) m.emplace(std::move(k), std::move(v));
    }
    return m;
}

Bytes framePacket(std::uint32_t uri, std::span<const std::uint8_t> body, std::uint16_t result) {
    PeerWriter w;
    w.u32(static_cast<std::uint32_t>(body.size() + kPeerHeaderSize)).u32(uri).u16(result).raw(body);
    return w.take();
}

std::uint32_t decodePacketLength(const std::uint8_t* p) {
    std::uint32_t w =
        std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    if (w & 0x80000000u) return (w >> 4) & 0xFFF;
    return w;
}

std::optional<PeerPacket> parsePacket(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kPeerHeaderSize) return std::nullopt;
    if (bytes[3] & 0x80) return std::nullopt;  // compact packets are not signalling packets
    if (decodePacketLength(bytes.data()) != bytes.size()) return std::nullopt;
    PeerReader r(bytes);
    r.u32();
    PeerPacket p;
    p.uri = r.u32();
    p.result = r.u16();
    p.body.assign(bytes.begin() + kPeerHeaderSize, bytes.end());
    return p;
}

void PacketCutter::append(std::span<const std::uint8_t> bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }

std::optional<PeerPacket> PacketCutter::next() {
    if (corrupt_ || buf_.size() < 4) return std::nullopt;
    std::uint32_t len = decodePacketLength(buf_.data());
    if (len < kPeerHeaderSize || (buf_[3] & 0x80)) {
        corrupt_ = true;
        return std::nullopt;
    }
    if (buf_.size() < len) return std::nullopt;
    auto p = parsePacket(std::span<const std::uint8_t>(buf_.data(), len));
    buf_.erase(buf_.begin(), buf_.begin() + len);
    return p;
}

Bytes PacketCutter::takeRest() { return std::move(buf_); }

}  // namespace orvane::testing

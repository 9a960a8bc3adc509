#include "testing/media_peer/UplinkVideoFrames.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "testing/media_peer/MediaPeerWire.h"

namespace orvane::testing::media {

namespace {

constexpr std::uint32_t kVideoUp = MediaProxy::avp(30025);
constexpr std::uint32_t kVideoSimpUp = MediaProxy::avp(30229);
constexpr int kH264 = 7, kHevc = 12;

std::uint32_t be(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | std::uint8_t(s[at + std::size_t(i)]);
    return v;
}

bool readTagAt(const std::string& bytes, std::size_t at, UplinkVideoFrame& out) {
    if (bytes.size() < at + 20 || std::uint8_t(bytes[at]) != 9) return false;
    const std::uint32_t body = be(bytes, at + 1, 3);  // codec bytes and units
    if (body < 5 || bytes.size() - at != 11 + std::size_t(body) + 4) return false;
    const std::uint8_t kind = std::uint8_t(bytes[at + 11]);
    out.key = (kind & 0xF0) == 0x10;
    out.codecId = kind & 0x0F;
    out.units = bytes.substr(at + 16, body - 5);
    return true;
}

const char kStart[] = {0, 0, 0, 1};

bool startsWithStartCode(const std::string& s) {
    return (s.size() >= 4 && s.compare(0, 4, kStart, 4) == 0) || (s.size() >= 3 && s[0] == 0 && s[1] == 0 && s[2] == 1);
}

// The parameter sets of an H.264 decoder configuration record as Annex B.
bool annexBOfAvcConfiguration(const std::string& c, std::string& out) {
    if (c.size() < 8) return false;
    std::size_t at = 5;
    const int sps = std::uint8_t(c[at++]) & 0x1F;
    for (int i = 0; i < sps; ++i) {
        if (c.size() < at + 2) return false;
        const std::size_t n = be(c, at, 2);
        at += 2;
        if (c.size() < at + n) return false;
        out.append(kStart, 4).append(c, at, n);
        at += n;
    }
    if (c.size() < at + 1) return false;
    const int pps = std::uint8_t(c[at++]);
    for (int i = 0; i < pps; ++i) {
        if (c.size() < at + 2) return false;
        const std::size_t n = be(c, at, 2);
        at += 2;
        if (c.size() < at + n) return false;
        out.append(kStart, 4).append(c, at, n);
        at += n;
    }
    return true;
}

// Units with a 4-byte big-endian length in front of each, as Annex B.
bool annexBOfLengthPrefixed(const std::string& units, std::string& out) {
    std::size_t at = 0;
    while (at < units.size()) {
        if (units.size() < at + 4) return false;
        const std::size_t n = be(units, at, 4);
        at += 4;
        if (units.size() < at + n) return false;
        out.append(kStart, 4).append(units, at, n);
        at += n;
    }
    return true;
}

// H.264 units are length-prefixed (a length of 1, or of 256 to 511, would
// read as a start code: no guessing there); HEVC units already carry start
// codes.
bool annexBOfUnits(int codecId, const std::string& units, std::string& out) {
    if (codecId == kHevc && startsWithStartCode(units)) {
        out += units;
        return true;
    }
    return annexBOfLengthPrefixed(units, out);
}

bool annexBOfConfiguration(int codecId, const std::string& c, std::string& out) {
    if (codecId == kHevc && startsWithStartCode(c)) {
        out += c;
        return true;
    }
    return codecId == kH264 && annexBOfAvcConfiguration(c, out);
}

UplinkPicture pictureOf(const AVFrame& f) {
    UplinkPicture p;
    p.width = f.width;
    p.height = f.height;
    const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
    p.y.resize(std::size_t(f.width) * std::size_t(f.height));
    p.u.resize(std::size_t(cw) * std::size_t(ch));
    p.v.resize(p.u.size());
    for (int r = 0; r < f.height; ++r)
        std::copy_n(f.data[0] + std::ptrdiff_t(r) * f.linesize[0], f.width,
                    p.y.data() + std::size_t(r) * std::size_t(f.width));
    for (int r = 0; r < ch; ++r) {
        std::copy_n(f.data[1] + std::ptrdiff_t(r) * f.linesize[1], cw, p.u.data() + std::size_t(r) * std::size_t(cw));
        std::copy_n(f.data[2] + std::ptrdiff_t(r) * f.linesize[2], cw, p.v.data() + std::size_t(r) * std::size_t(cw));
    }
    return p;
}

}  // namespace

bool readVideoTag(const std::string& bytes, UplinkVideoFrame& out) {
    if (readTagAt(bytes, 0, out)) return true;
    if (bytes.size() < 4) return false;
    const std::uint32_t n = std::uint8_t(bytes[0]) | std::uint8_t(bytes[1]) << 8 | std::uint8_t(bytes[2]) << 16 |
                            std::uint32_t(std::uint8_t(bytes[3])) << 24;
    if (bytes.size() - 4 < std::size_t(n) || !readTagAt(bytes, 4 + std::size_t(n), out)) return false;
    out.configuration = bytes.substr(4, n);
    return true;
}

UplinkVideoFrames::UplinkVideoFrames(MediaProxy& proxy) : m_proxy(proxy) {
    m_hook = m_proxy.addPacketHook([this](const Frame& f, bool, int, const DatagramPeer*) { onPacket(f); });
}

UplinkVideoFrames::~UplinkVideoFrames() { m_proxy.removePacketHook(m_hook); }

void UplinkVideoFrames::onPacket(const Frame& f) {
    if (f.uri != kVideoUp && f.uri != kVideoSimpUp) return;
    mediaSox::Unpack up(f.body.data(), f.body.size());
    std::uint64_t stream = 0;
    std::uint32_t uid = 0, seq = 0, frameId = 0, frameNum = 0;
    std::string data;
    if (f.uri == kVideoUp) {
        stream = up.pop_uint64();
        up.pop_uint32();  // appid
        uid = up.pop_uint32();
        seq = up.pop_uint32();
        up.pop_uint8();  // frame type history
        frameId = up.pop_uint32();
        up.pop_uint16();  // flags
        frameNum = up.pop_uint16();
        up.pop_uint32();  // stamp
        data = up.pop_varstr32();
    } else {
        const std::uint32_t mask = up.pop_uint32();
        if (mask & 0x0001) stream = up.pop_uint32();
        if (mask & 0x0002) stream = up.pop_uint64();
        if (mask & 0x0004) up.pop_uint32();
        if (mask & 0x0008) uid = up.pop_uint32();
        if (mask & 0x0010) seq = up.pop_uint32();
        if (mask & 0x0020) up.pop_uint8();
        if (mask & 0x0040) frameId = up.pop_uint32();
        if (mask & 0x0080) up.pop_uint16();
        if (mask & 0x0100) frameNum = up.pop_uint16();
        if (mask & 0x0200) up.pop_uint32();
        if (mask & 0x0400) data = up.pop_varstr();
    }
    if (up.hasError() || frameNum == 0) return;
    std::lock_guard<std::mutex> g(m_mu);
    // A packet of a frame already made whole is a resend (its first send's
    // acknowledgement was late or lost): the frame is not published again.
    if (m_completed.count({stream, frameId})) return;
    auto& p = m_pending[{stream, frameId}];
    p.uid = uid;
    p.frameNum = frameNum;
    p.parts.emplace(seq, std::move(data));  // a resend changes nothing
    if (p.parts.size() < p.frameNum) return;
    std::string whole;
    for (const auto& [s, part] : p.parts) whole += part;
    UplinkVideoFrame frame;
    frame.stream = stream;
    frame.uid = p.uid;
    frame.frameId = frameId;
    m_pending.erase({stream, frameId});
    m_completed.insert({stream, frameId});
    if (!readVideoTag(whole, frame)) {
        ++m_unreadable;
        return;
    }
    m_frames.push_back(std::move(frame));
}

std::vector<UplinkVideoFrame> UplinkVideoFrames::frames() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_frames;
}

std::size_t UplinkVideoFrames::count() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_frames.size();
}

std::size_t UplinkVideoFrames::unreadable() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_unreadable;
}

UplinkPicture::Rgb UplinkPicture::meanColour(double left, double top, double right, double bottom) const {
    Rgb sum;
    if (width <= 0 || height <= 0) return sum;
    const int x0 = std::clamp(int(left * width), 0, width - 1), x1 = std::clamp(int(right * width), x0 + 1, width);
    const int y0 = std::clamp(int(top * height), 0, height - 1), y1 = std::clamp(int(bottom * height), y0 + 1, height);
    const int cw = (width + 1) / 2;
    double n = 0;
    for (int row = y0; row < y1; ++row)
        for (int col = x0; col < x1; ++col) {
            const double l = 1.164 * (y[std::size_t(row) * std::size_t(width) + std::size_t(col)] - 16.0);
            const std::size_t c = std::size_t(row / 2) * std::size_t(cw) + std::size_t(col / 2);
            const double cb = u[c] - 128.0, cr = v[c] - 128.0;
            sum.r += std::clamp(l + 1.596 * cr, 0.0, 255.0);
            sum.g += std::clamp(l - 0.392 * cb - 0.813 * cr, 0.0, 255.0);
            sum.b += std::clamp(l + 2.017 * cb, 0.0, 255.0);
            ++n;
        }
    sum.r /= n;
    sum.g /= n;
    sum.b /= n;
    return sum;
}

std::vector<UplinkPicture> decodeUplinkVideo(const std::vector<UplinkVideoFrame>& frames, std::string& error,
                                             std::size_t keepLast) {
    std::vector<UplinkPicture> out;
    int codecId = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].key && !frames[i].configuration.empty()) {
            codecId = frames[i].codecId;
            start = i;
            break;
        }
    // Only the last pictures wanted: decoding starts at the latest key frame
    // that still leaves that many frames, so a long stream is not decoded
    // from its beginning each time it is looked at.
    if (keepLast != SIZE_MAX && keepLast > 0 && frames.size() >= keepLast)
        for (std::size_t i = frames.size() - keepLast + 1; i-- > start;)
            if (frames[i].key && !frames[i].configuration.empty() && frames[i].codecId == codecId) {
                start = i;
                break;
            }
    if (codecId != kH264 && codecId != kHevc) {
        error = codecId == 0 ? "no key frame with its configuration"
                             : "codec " + std::to_string(codecId) + " is neither H.264 nor HEVC";
        return out;
    }
    const AVCodec* codec = avcodec_find_decoder(codecId == kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx || avcodec_open2(ctx, codec, nullptr) < 0) {
        error = codecId == kH264 ? "no H.264 decoder" : "no HEVC decoder";
        avcodec_free_context(&ctx);
        return out;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, picture) == 0) {
            if (picture->format != AV_PIX_FMT_YUV420P && picture->format != AV_PIX_FMT_YUVJ420P) {
                error = "decoded pictures are not 4:2:0 planar";
            } else if (keepLast > 0) {
                if (out.size() >= keepLast) out.erase(out.begin());
                out.push_back(pictureOf(*picture));
            }
            av_frame_unref(picture);
        }
    };
    bool started = false;
    for (std::size_t i = start; i < frames.size(); ++i) {
        const UplinkVideoFrame& f = frames[i];
        if (f.codecId != codecId) {
            error = "codec " + std::to_string(f.codecId) + " after codec " + std::to_string(codecId);
            continue;
        }
        started = started || (f.key && !f.configuration.empty());
        if (!started) continue;
        std::string annexB;
        if (!f.configuration.empty() && !annexBOfConfiguration(codecId, f.configuration, annexB)) {
            error = "unreadable decoder configuration";
            continue;
        }
        if (!annexBOfUnits(codecId, f.units, annexB)) {
            error = "unreadable NAL units";
            continue;
        }
        if (av_new_packet(packet, int(annexB.size())) < 0) break;
        std::copy(annexB.begin(), annexB.end(), packet->data);
        if (avcodec_send_packet(ctx, packet) < 0) error = "the decoder refused frame " + std::to_string(f.frameId);
        av_packet_unref(packet);
        drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return out;
}

}  // namespace orvane::testing::media

#include "testing/meeting_bot/tests/PeerMedia.h"


#include <algorithm>
#include <cmath>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "testing/media_peer/MediaPeerWire.h"
#include "testing/media_peer/UplinkVoice.h"

namespace orvane::testing::bot {

namespace {

constexpr std::uint32_t kVideoUp = media::MediaProxy::avp(30025);
constexpr std::uint32_t kVideoSimpUp = media::MediaProxy::avp(30229);

std::uint32_t be(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | std::uint8_t(s[at + std::size_t(i)]);
    return v;
}

bool readTagAt(const std::string& bytes, std::size_t at, PeerVideoFrame& out) {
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

// The parameter sets of a decoder configuration record as Annex B.
bool annexBOfConfiguration(const std::string& c, std::string& out) {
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

bool annexBOfUnits(const std::string& units, std::string& out) {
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

DecodedPicture pictureOf(const AVFrame& f) {
    DecodedPicture p;
    p.width = f.width;
    p.height = f.height;
    const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
    p.y.resize(std::size_t(f.width) * std::size_t(f.height));
    p.u.resize(std::size_t(cw) * std::size_t(ch));
    p.v.resize(p.u.size());
    for (int r = 0; r < f.height; ++r)
        std::copy_n(f.data[0] + std::ptrdiff_t(r) * f.linesize[0], f.width, p.y.data() + std::size_t(r) * std::size_t(f.width));
    for (int r = 0; r < ch; ++r) {
        std::copy_n(f.data[1] + std::ptrdiff_t(r) * f.linesize[1], cw, p.u.data() + std::size_t(r) * std::size_t(cw));
        std::copy_n(f.data[2] + std::ptrdiff_t(r) * f.linesize[2], cw, p.v.data() + std::size_t(r) * std::size_t(cw));
    }
    return p;
}

}  // namespace

bool readVideoTag(const std::string& bytes, PeerVideoFrame& out) {
    if (readTagAt(bytes, 0, out)) return true;
    if (bytes.size() < 4) return false;
    const std::uint32_t n = std::uint8_t(bytes[0]) | std::uint8_t(bytes[1]) << 8 | std::uint8_t(bytes[2]) << 16 |
                            std::uint32_t(std::uint8_t(bytes[3])) << 24;
    if (bytes.size() < 4 + std::size_t(n) || !readTagAt(bytes, 4 + std::size_t(n), out)) return false;
    out.configuration = bytes.substr(4, n);
    return true;
}

PeerVideoFrames::PeerVideoFrames(media::MediaProxy& proxy) : m_proxy(proxy) {
    m_hook = m_proxy.addPacketHook([this](const media::Frame& f, bool, int, const DatagramPeer*) { onPacket(f); });
}

PeerVideoFrames::~PeerVideoFrames() { m_proxy.removePacketHook(m_hook); }

void PeerVideoFrames::onPacket(const media::Frame& f) {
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
    auto& p = m_pending[{stream, frameId}];
    p.uid = uid;
    p.frameNum = frameNum;
    p.parts.emplace(seq, std::move(data));  // a resend changes nothing
    if (p.parts.size() < p.frameNum) return;
    std::string whole;
    for (const auto& [s, part] : p.parts) whole += part;
    PeerVideoFrame frame;
    frame.stream = stream;
    frame.uid = p.uid;
    frame.frameId = frameId;
    m_pending.erase({stream, frameId});
    if (!readVideoTag(whole, frame)) {
        ++m_unreadable;
        return;
    }
    m_frames.push_back(std::move(frame));
}

std::vector<PeerVideoFrame> PeerVideoFrames::frames() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_frames;
}

std::size_t PeerVideoFrames::count() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_frames.size();
}

std::size_t PeerVideoFrames::unreadable() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_unreadable;
}

Sampler DecodedPicture::sampler() const {
    const int cw = (width + 1) / 2;
    return planarSampler(width, height, y.data(), width, u.data(), cw, v.data(), cw);
}

std::vector<DecodedPicture> decodeH264(const std::vector<PeerVideoFrame>& frames, std::string& error) {
    std::vector<DecodedPicture> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx || avcodec_open2(ctx, codec, nullptr) < 0) {
        error = "no H.264 decoder";
        avcodec_free_context(&ctx);
        return out;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, picture) == 0) {
            if (picture->format == AV_PIX_FMT_YUV420P || picture->format == AV_PIX_FMT_YUVJ420P)
                out.push_back(pictureOf(*picture));
            else
                error = "decoded pictures are not 4:2:0 planar";
            av_frame_unref(picture);
        }
    };
    bool started = false;
    for (const auto& f : frames) {
        if (f.codecId != 7) {
            error = "codec " + std::to_string(f.codecId) + " is not H.264";
            continue;
        }
        started = started || (f.key && !f.configuration.empty());
        if (!started) continue;
        std::string annexB;
        if (!f.configuration.empty() && !annexBOfConfiguration(f.configuration, annexB)) {
            error = "unreadable decoder configuration";
            continue;
        }
        if (!annexBOfUnits(f.units, annexB)) {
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
    if (!started) error = "no key frame with its configuration";
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<float> decodeVoice(const std::vector<media::UplinkAudioSeen>& packets, std::uint32_t uid,
                               std::string& error) {
    return media::decodeUplinkVoice(packets, uid, error);
}

double loudestWindowRms(const std::vector<float>& mono, double rate) {
    const std::size_t window = std::size_t(rate / 100);
    double best = 0;
    for (std::size_t at = 0; at + window <= mono.size(); at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i) sum += double(mono[i]) * mono[i];
        best = std::max(best, std::sqrt(sum / double(window)));
    }
    return best;
}

}  // namespace orvane::testing::bot

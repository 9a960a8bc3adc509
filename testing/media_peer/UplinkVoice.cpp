#include "testing/media_peer/UplinkVoice.h"

#include <opus/opus.h>

#include <map>

#include "testing/media_peer/MediaPeerWire.h"

namespace orvane::testing::media {

std::vector<float> decodeUplinkVoice(const std::vector<UplinkAudioSeen>& packets, std::optional<std::uint32_t> uid,
                                     std::string& error) {
    std::map<std::uint32_t, const UplinkAudioSeen*> bySeq;
    for (const auto& p : packets)
        if ((!uid || p.uid == *uid) && !p.dropped && p.voiceOk && p.frameCount > 0) bySeq.emplace(p.seq, &p);
    std::vector<float> pcm;
    int status = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &status);
    if (!decoder) {
        error = "no Opus decoder";
        return pcm;
    }
    std::vector<float> block(5760);
    for (const auto& [seq, p] : bySeq) {
        // The record: session, packed count, codec, first frame number, then
        // the u16-length payload; in it each frame is an index byte and the
        // codec's frame, which for Opus is a two-byte little-endian header
        // (top six bits set, the length in the low ten) and the Opus packet.
        mediaSox::Unpack up(p->chat.data(), p->chat.size());
        up.pop_uint8();
        up.pop_uint8();
        up.pop_uint16();
        up.pop_uint32();
        const std::string payload = up.pop_varstr();
        if (up.hasError()) continue;
        std::size_t at = 0;
        for (std::uint32_t i = 0; i < p->frameCount && error.empty(); ++i) {
            if (payload.size() < at + 3) {
                error = "packet " + std::to_string(seq) + " ends inside frame " + std::to_string(i);
                break;
            }
            const unsigned word = std::uint8_t(payload[at + 1]) | unsigned(std::uint8_t(payload[at + 2])) << 8;
            const std::size_t length = word & 0x3FF;
            if ((word & 0xFC00) != 0xFC00 || payload.size() < at + 3 + length) {
                error = "packet " + std::to_string(seq) + " has no Opus frame (codec " + std::to_string(p->codec) + ")";
                break;
            }
            const int n = opus_decode_float(decoder, reinterpret_cast<const unsigned char*>(payload.data() + at + 3),
                                            opus_int32(length), block.data(), int(block.size()), 0);
            if (n < 0) {
                error = "Opus refused frame " + std::to_string(i) + " of packet " + std::to_string(seq);
                break;
            }
            pcm.insert(pcm.end(), block.begin(), block.begin() + n);
            at += 3 + length;
        }
    }
    opus_decoder_destroy(decoder);
    return pcm;
}

}  // namespace orvane::testing::media

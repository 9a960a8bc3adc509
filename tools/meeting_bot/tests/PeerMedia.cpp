#include "tools/meeting_bot/tests/PeerMedia.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "testing/media_peer/UplinkVoice.h"

namespace orvane::testing::bot {

Sampler DecodedPicture::sampler() const {
    const int cw = (width + 1) / 2;
    return planarSampler(width, height, y.data(), width, u.data(), cw, v.data(), cw);
}

std::vector<DecodedPicture> decodeH264(const std::vector<PeerVideoFrame>& frames, std::string& error) {
    for (const auto& f : frames)
        if (f.codecId != 7) error = "codec " + std::to_string(f.codecId) + " is not H.264";
    std::vector<DecodedPicture> out;
    for (auto& p : media::decodeUplinkVideo(frames, error)) out.push_back({std::move(p)});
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

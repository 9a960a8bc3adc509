#pragma once
// Whether a clip's stream decodes to exactly the encoder's reconstruction:
// the encoder writes an MD5 of every reconstructed picture into the stream
// ("hash=1") and libavcodec's HEVC decoder checks each decoded picture's
// planes against it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/video/encode/tests/HevcClipEncode.h"
#include "media/video/hevcext/tests/HevcStreamDecode.h"

namespace enctest {

struct ReconCheck {
    int samples = 0;         // coded pictures
    int decoded = 0;         // pictures the decoder gave back
    int planesMatching = 0;  // planes whose MD5 the decoder found as the encoder wrote it
    int planesDiffering = 0;
    // Every coded picture decoded, and each of its three planes is the
    // encoder's reconstruction.
    bool matches() const {
        return samples > 0 && decoded == samples && planesMatching == 3 * samples && !planesDiffering;
    }
};

inline ReconCheck hevcClipDecodesToItsReconstruction(int width, int height, int frames, const std::string& options) {
    ReconCheck check;
    const auto samples = encodeHevcClipSamples(width, height, frames, options + "hash=1:");
    check.samples = int(samples.size());
    if (samples.empty() || !samples.front()->extraData()) return check;
    // Annex B: the parameter sets, then every unit with a start code in the
    // place of its length.
    std::vector<std::uint8_t> stream(*samples.front()->extraData());
    for (const auto& s : samples) {
        const auto bytes = codedBytes(*s);
        for (std::size_t at = 0; at + 4 <= bytes.size();) {
            const std::size_t len = std::size_t(bytes[at]) << 24 | std::size_t(bytes[at + 1]) << 16 |
                                    std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
            if (at + 4 + len > bytes.size()) return check;
            stream.insert(stream.end(), {0, 0, 0, 1});
            stream.insert(stream.end(), bytes.begin() + long(at + 4), bytes.begin() + long(at + 4 + len));
            at += 4 + len;
        }
    }
    const auto hashes = orvane_hevcext_tests::decodeCheckingPictureHashes(stream);
    check.decoded = hashes.pictures;
    check.planesMatching = hashes.planesMatching;
    check.planesDiffering = hashes.planesDiffering;
    return check;
}

}  // namespace enctest

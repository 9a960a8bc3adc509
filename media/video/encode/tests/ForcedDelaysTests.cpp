// The extended encoder's streams with several frame threads, on x265's
// forcing variant: its threads are delayed at random where one hands work or
// figures over to another (a row telling the row below a CTU is done, a
// row's VBV checkpoint, a reconstructed row told to the pictures referencing
// it, rate control's start, update and end, the lookahead's decisions), so
// that a stream depending on which thread gets somewhere first comes out
// otherwise than the one coded without the delays, where the plain build
// shows such a difference once in many runs. The options that read the
// picture's shared skip model are left out of the streams held equal: with
// them the stream follows how far the other rows have come by design, and
// each forced run is held to decode to its reconstruction instead.
#include <gtest/gtest.h>

#include <string>

#include "media/video/encode/tests/HevcClipEncode.h"
#include "media/video/encode/tests/HevcReconCheck.h"

extern "C" long x265_zq_forced_delays(void);
extern "C" void x265_zq_forcing(int oneIn, int maxMicros);

namespace {

using enctest::encodeHevcClip;
using enctest::hevcClipDecodesToItsReconstruction;
using enctest::ReconCheck;
using enctest::withoutSharedSkipModel;

TEST(ExtendedEncodeUnderDelays, SameStreamAsWithoutThemWithSeveralFrameThreads) {
    constexpr int kForcedRuns = 6;
    const struct Case {
        int width, height, frames;
        const char* options;
    } cases[] = {
        {640, 368, 30, "frame-threads=4:"},
        {1280, 720, 12, "frame-threads=3:"},
        {640, 368, 30, "frame-threads=4:bitrate=150:vbv-maxrate=150:vbv-bufsize=150:strict-cbr=1:"},
    };
    const long delaysBefore = x265_zq_forced_delays();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.options);
        const std::string options = std::string(QDX265EncodeFilter::kDefaultParams) + c.options;
        const std::string withoutModel = withoutSharedSkipModel(options);
        x265_zq_forcing(0, 1);
        const auto plain = encodeHevcClip(c.width, c.height, c.frames, withoutModel);
        ASSERT_FALSE(plain.empty());
        x265_zq_forcing(16, 3000);
        for (int run = 0; run < kForcedRuns; ++run) {
            const auto forced = encodeHevcClip(c.width, c.height, c.frames, withoutModel);
            EXPECT_TRUE(forced == plain) << "run " << run << ": " << forced.size() << " bytes, without delays "
                                         << plain.size();
        }
        for (int run = 0; run < kForcedRuns; ++run) {
            const ReconCheck check = hevcClipDecodesToItsReconstruction(c.width, c.height, c.frames, options);
            EXPECT_TRUE(check.matches()) << "with the shared skip model, run " << run << ": " << check.samples
                                         << " pictures, " << check.decoded << " decoded, " << check.planesMatching
                                         << " planes as the encoder's, " << check.planesDiffering << " not";
        }
        x265_zq_forcing(0, 1);
    }
    EXPECT_GT(x265_zq_forced_delays(), delaysBefore) << "not the forcing variant";
}

}  // namespace

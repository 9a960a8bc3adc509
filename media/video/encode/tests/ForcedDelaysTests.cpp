// The extended encoder's streams with several frame threads, on x265's
// forcing variant: its threads are delayed at random where one hands work or
// figures over to another (a row telling the row below a CTU is done, a
// row's VBV checkpoint, a reconstructed row told to the pictures referencing
// it, rate control's start, update and end, the lookahead's decisions), so
// that a stream depending on which thread gets somewhere first comes out
// otherwise than the one coded without the delays, where the plain build
// shows such a difference once in many runs.
#include <gtest/gtest.h>

#include <string>

#include "media/video/encode/tests/HevcClipEncode.h"

extern "C" long x265_zq_forced_delays(void);
extern "C" void x265_zq_forcing(int oneIn, int maxMicros);

namespace {

using enctest::encodeHevcClip;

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
        x265_zq_forcing(0, 1);
        const auto plain = encodeHevcClip(c.width, c.height, c.frames, options);
        ASSERT_FALSE(plain.empty());
        x265_zq_forcing(16, 3000);
        for (int run = 0; run < kForcedRuns; ++run) {
            const auto forced = encodeHevcClip(c.width, c.height, c.frames, options);
            EXPECT_TRUE(forced == plain) << "run " << run << ": " << forced.size() << " bytes, without delays "
                                         << plain.size();
        }
    }
    EXPECT_GT(x265_zq_forced_delays(), delaysBefore) << "not the forcing variant";
}

}  // namespace

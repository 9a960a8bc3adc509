#include <gtest/gtest.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "media/audio/audio_engine/base/testing/EchoRooms.h"
#include "platform/coreaudio/VoiceProcessing.h"

namespace {

using orvane::audiotest::EchoRoom;

// The unit's processing as a client that leaves it on runs it: one 10 ms
// chunk of what the loudspeaker plays, then one of the microphone, the
// delay told being the devices' nominal latency (gain control off, so
// levels compare). The engine bypasses it and cancels a meeting's echo
// itself; these rooms show why.
std::vector<int16_t> RunVoiceProcessing(const EchoRoom& r) {
    const int frame = r.rate / 100;
    std::vector<int16_t> out(r.mic.size());
    const auto apm = coreaudio::createVoiceProcessing(false);
    const webrtc::StreamConfig cfg(r.rate, 1);
    std::vector<float> farChunk(static_cast<size_t>(frame)), nearChunk(static_cast<size_t>(frame));
    for (size_t f = 0; f + static_cast<size_t>(frame) <= r.far.size(); f += static_cast<size_t>(frame)) {
        for (size_t i = 0; i < static_cast<size_t>(frame); ++i) {
            farChunk[i] = r.far[f + i] / 32768.f;
            nearChunk[i] = r.mic[f + i] / 32768.f;
        }
        float* farPlanar[] = {farChunk.data()};
        float* nearPlanar[] = {nearChunk.data()};
        EXPECT_EQ(apm->ProcessReverseStream(farPlanar, cfg, cfg, farPlanar), 0);
        EXPECT_EQ(apm->set_stream_delay_ms(EchoRoom::kBulkMs), 0);
        EXPECT_EQ(apm->ProcessStream(nearPlanar, cfg, cfg, nearPlanar), 0);
        for (size_t i = 0; i < static_cast<size_t>(frame); ++i)
            out[f + i] = static_cast<int16_t>(std::lround(std::clamp(nearChunk[i] * 32768.f, -32768.f, 32767.f)));
    }
    return out;
}

// What the unit gives on each room, held so that a change to its settings
// cannot make any of it worse unnoticed (half a decibel and 0.01 below the
// measured figures).
struct RoomCase {
    int tailMs, extraMs;
    double erle3s, erle10s, correlation, levelDb;
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.tailMs << "/" << c.extraMs; }

class VoiceProcessingEchoRoomTest : public testing::TestWithParam<RoomCase> {};

TEST_P(VoiceProcessingEchoRoomTest, HoldsItsEchoLossAndTheNearEndInDoubleTalk) {
    const RoomCase& c = GetParam();
    const EchoRoom room = orvane::audiotest::makeEchoRoom(c.tailMs, c.extraMs);
    const std::vector<int16_t> out = RunVoiceProcessing(room);
    EXPECT_GE(orvane::audiotest::echoRoomErle(room, out, 2.0, 3.0), c.erle3s);
    EXPECT_GE(orvane::audiotest::echoRoomErle(room, out, 10.0, 12.0), c.erle10s);
    const auto kept = orvane::audiotest::echoRoomDoubleTalk(room, out);
    EXPECT_GE(kept.correlation, c.correlation);
    EXPECT_GE(kept.levelDb, c.levelDb);
}

// When the latency the devices report is right or 50 ms short, the echo is
// 40 dB down within 3 s, but the strong residual suppression leaves the near
// end 7-14 dB quieter in double talk. With 150 ms more than reported the
// delay search never finds the echo within 12 s (3-15 dB); what comes
// through in double talk there is partly echo, hence the louder "near end".
INSTANTIATE_TEST_SUITE_P(
    Rooms, VoiceProcessingEchoRoomTest,
    testing::Values(RoomCase{30, 0, 44.1, 65.8, 0.60, -7.5}, RoomCase{150, 0, 47.8, 71.5, 0.51, -9.6},
                    RoomCase{250, 0, 50.9, 73.7, 0.44, -11.6}, RoomCase{30, 50, 42.7, 65.9, 0.56, -8.6},
                    RoomCase{150, 50, 45.5, 71.4, 0.43, -12.0}, RoomCase{250, 50, 49.7, 73.7, 0.36, -14.6},
                    RoomCase{30, 150, 14.5, 4.4, 0.68, -3.1}, RoomCase{150, 150, 3.4, 4.8, 0.47, 2.2},
                    RoomCase{250, 150, 3.0, 4.8, 0.43, 3.1}),
    [](const testing::TestParamInfo<RoomCase>& i) {
        return "Tail" + std::to_string(i.param.tailMs) + "Late" + std::to_string(i.param.extraMs);
    });

}  // namespace

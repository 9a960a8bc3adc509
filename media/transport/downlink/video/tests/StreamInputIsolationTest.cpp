// The stream fuzz target plays every input on a downlink of its own, in one
// process: an input must play after any other exactly as it plays alone, or
// a saved input does not reproduce what the run saw. Played after each other
// input of the seed corpus, each seed must leave the same trace (the
// target's figures after every record, what the audio pulls handed out, the
// count and bytes of the messages sent) and the same log lines as alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/media_transport_downlink/StreamDownlink.h"
#include "fuzz/media_transport_downlink/InputIsolation.h"
#include "fuzz/media_transport_downlink/KeptPools.h"
#include "media/transport/downlink/KeptAudioSpeakers.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/thread/XThread.h"

namespace {

using inputisolation::firstDifference;
using inputisolation::Played;

// Lines name some objects by their address: those differ from run to run
// whatever the input, and are left out.
Played play(const std::vector<uint8_t>& input) {
    static const std::regex addresses("0x[0-9a-f]+|video decode [0-9a-f]+");
    return inputisolation::playLogged(input, addresses,
                                      [](const uint8_t* data, size_t size, std::vector<uint64_t>* trace) {
                                          streamfuzz::playInput(data, size, trace);
                                      });
}

std::vector<std::vector<uint8_t>> seeds() { return inputisolation::seedsIn(ORVANE_STREAM_SEEDS); }

// As the target runs, the stream's packet handler, the speaker's pull handle,
// the decode thread's wake-up pipe and the packet pools (full, their records
// given their room) are kept from one input for the next, which takes them
// back as made; alone, an input plays on ones made for it and dropped with
// it.
class StreamInputIsolationTest : public ::testing::Test {
protected:
    void SetUp() override {
        mediaTrans::XThread::setPassesByCallerForTesting(true);
        ASSERT_EQ(KeptVideoPacketHandlers::m_pInstance.load(), nullptr);
        ASSERT_EQ(KeptAudioSpeakers::m_pInstance.load(), nullptr);
        ASSERT_EQ(mediaTrans::KeptWakeupPipes::m_pInstance.load(), nullptr);
    }
    void TearDown() override {
        keep(false);
        mediaTrans::XThread::setPassesByCallerForTesting(false);
    }
    static void keep(bool on) {
        delete KeptVideoPacketHandlers::m_pInstance.exchange(on ? new KeptVideoPacketHandlers : nullptr);
        delete KeptAudioSpeakers::m_pInstance.exchange(on ? new KeptAudioSpeakers : nullptr);
        delete mediaTrans::KeptWakeupPipes::m_pInstance.exchange(on ? new mediaTrans::KeptWakeupPipes : nullptr);
        // The pools go after the handlers, which hand them back what they hold.
        keptpools::dropPools();
        if (!on) return;
        keptpools::keepPools();
        keptpools::giveVideoRoom();
    }
    static size_t kept() { return KeptVideoPacketHandlers::m_pInstance.load()->size(); }
    static size_t keptHandles() { return KeptAudioSpeakers::m_pInstance.load()->handles(); }
};

TEST_F(StreamInputIsolationTest, EverySeedPlaysAfterEveryOtherAsItPlaysAlone) {
    const auto inputs = seeds();
    ASSERT_GE(inputs.size(), 5u);
    keep(false);
    std::vector<Played> alone;
    for (const auto& in : inputs) alone.push_back(play(in));
    for (size_t a = 0; a < inputs.size(); ++a) {
        for (size_t b = 0; b < inputs.size(); ++b) {
            if (a == b) continue;
            keep(true);
            play(inputs[a]);
            ASSERT_EQ(kept(), 1u) << "seed " << a << " left its stream's handler";
            ASSERT_EQ(keptHandles(), 1u) << "seed " << a << " left its speaker's pull handle";
            const Played after = play(inputs[b]);
            ASSERT_FALSE(after.trace.empty());
            EXPECT_TRUE(after.trace == alone[b].trace)
                << "seed " << b << " after seed " << a << ", figures " << firstDifference(after.trace, alone[b].trace);
            EXPECT_TRUE(after.lines == alone[b].lines)
                << "seed " << b << " after seed " << a << ", log " << firstDifference(after.lines, alone[b].lines);
        }
    }
}

}  // namespace

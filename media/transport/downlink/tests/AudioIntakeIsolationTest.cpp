// The audio intake fuzz target plays every input on a downlink of its own, in
// one process: an input must play after any other exactly as it plays alone,
// or a saved input does not reproduce what the run saw. Played after each
// other input of the seed corpus, each seed must leave the same trace (the
// speakers' figures after every record, what the pulls handed out, the count
// and bytes of the messages sent) and the same log lines as alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/media_transport_downlink/AudioIntake.h"
#include "fuzz/media_transport_downlink/KeptPools.h"
#include "fuzz/media_transport_downlink/InputIsolation.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/downlink/KeptAudioSpeakers.h"

namespace {

using inputisolation::firstDifference;
using inputisolation::Played;

// Lines name some objects by their address: those differ from run to run
// whatever the input, and are left out.
Played play(const std::vector<uint8_t>& input) {
    static const std::regex addresses("0x[0-9a-f]+");
    return inputisolation::playLogged(input, addresses,
                                      [](const uint8_t* data, size_t size, std::vector<uint64_t>* trace) {
                                          intakefuzz::playInput(data, size, trace);
                                      });
}

std::vector<std::vector<uint8_t>> seeds() { return inputisolation::seedsIn(ORVANE_AUDIO_INTAKE_SEEDS); }

// As the target runs, the speakers' receivers and pull handles are kept from
// one input for the next, which takes them back as made; alone, an input
// plays on speakers made for it and dropped with it.
class AudioIntakeIsolationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KeptAudioSpeakers::m_pInstance.load(), nullptr); }
    void TearDown() override { keep(false); }
    static void keep(bool on) { delete KeptAudioSpeakers::m_pInstance.exchange(on ? new KeptAudioSpeakers : nullptr); }
    static KeptAudioSpeakers& kept() { return *KeptAudioSpeakers::m_pInstance.load(); }
};

TEST_F(AudioIntakeIsolationTest, EverySeedPlaysAfterEveryOtherAsItPlaysAlone) {
    // The pools outlive every input, as the target keeps them.
    keptpools::keepAudio();
    const auto inputs = seeds();
    ASSERT_GE(inputs.size(), 5u);
    std::vector<Played> alone;
    for (const auto& in : inputs) alone.push_back(play(in));
    for (size_t a = 0; a < inputs.size(); ++a) {
        for (size_t b = 0; b < inputs.size(); ++b) {
            if (a == b) continue;
            keep(true);
            play(inputs[a]);
            ASSERT_GE(kept().receivers(), 1u) << "seed " << a << " left no receiver";
            ASSERT_GE(kept().handles(), 1u) << "seed " << a << " left no pull handle";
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

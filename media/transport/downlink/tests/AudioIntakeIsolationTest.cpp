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
#include "media/transport/common/log/Logger.h"

namespace {

// Lines name some objects by their address (a jitter buffer's, a handle's):
// those differ from run to run whatever the input, and are left out.
struct LogCapture : ILoggerCallback {
    void mediaLog(unsigned int, const char* line) override {
        static const std::regex address("0x[0-9a-f]+");
        std::string text(line);
        std::string masked;
        std::regex_replace(std::back_inserter(masked), text.begin(), text.end(), address, std::string("@"),
                           std::regex_constants::format_default);
        lines.push_back(std::move(masked));
    }
    std::vector<std::string> lines;
};

struct Played {
    std::vector<uint64_t> trace;
    std::vector<std::string> lines;
};

Played play(const std::vector<uint8_t>& input) {
    LogCapture capture;
    ILoggerCallback* before = Logger::m_instance.loggerCallback();
    Logger::m_instance.setLoggerCallback(&capture);
    Played p;
    intakefuzz::playInput(input.data(), input.size(), &p.trace);
    Logger::m_instance.setLoggerCallback(before);
    p.lines = std::move(capture.lines);
    return p;
}

std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(ORVANE_AUDIO_INTAKE_SEEDS)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::vector<uint8_t>> out;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// Where two plays part: the first entry that differs, for the message.
template <class T>
std::string firstDifference(const std::vector<T>& got, const std::vector<T>& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    std::ostringstream out;
    out << "at " << i << " of " << got.size() << "/" << want.size();
    if (i < got.size()) out << ": got " << ::testing::PrintToString(got[i]);
    if (i < want.size()) out << ", alone " << ::testing::PrintToString(want[i]);
    return out.str();
}

TEST(AudioIntakeIsolationTest, EverySeedPlaysAfterEveryOtherAsItPlaysAlone) {
    // The pools outlive every input, as the target keeps them.
    keptpools::keepAudio();
    const auto inputs = seeds();
    ASSERT_GE(inputs.size(), 5u);
    std::vector<Played> alone;
    for (const auto& in : inputs) alone.push_back(play(in));
    for (size_t a = 0; a < inputs.size(); ++a) {
        for (size_t b = 0; b < inputs.size(); ++b) {
            if (a == b) continue;
            play(inputs[a]);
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

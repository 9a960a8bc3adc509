#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "media/audio/audio_engine/webrtc/system_wrappers/TraceImpl.h"
#include "testing/TempDir.h"

namespace {

using zqwebrtc::Trace;
using zqwebrtc::TraceImpl;

std::vector<std::string> readLines(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

struct Recorder : zqwebrtc::TraceCallback {
    std::mutex m;
    std::vector<std::pair<zqwebrtc::TraceLevel, std::string>> got;
    void Print(zqwebrtc::TraceLevel level, const char* message, int length) override {
        std::lock_guard<std::mutex> g(m);
        got.emplace_back(level, std::string(message, static_cast<size_t>(length)));
    }
};

class TraceImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        Trace::CreateTrace();
        trace = TraceImpl::GetTrace();
        ASSERT_NE(trace, nullptr);
    }
    void TearDown() override { Trace::ReturnTrace(); }
    orvane::testing::TempDir dir{"orvane-trace"};
    TraceImpl* trace = nullptr;
};

TEST_F(TraceImplTest, LinesCarryLevelTimeModuleIdThreadAndMessage) {
    const std::string name = (dir / "engine.txt").string();
    ASSERT_EQ(Trace::SetTraceFile(name.c_str()), 0);
    char got[zqwebrtc::FileWrapper::kMaxFileNameSize];
    ASSERT_EQ(Trace::TraceFile(got), 0);
    EXPECT_EQ(std::string(got), name);

    trace->AddImpl(zqwebrtc::kTraceError, zqwebrtc::kTraceAudioDevice, 1, "device lost");
    trace->AddImpl(zqwebrtc::kTraceWarning, zqwebrtc::kTraceUtility, -1, "no priority");
    trace->AddImpl(zqwebrtc::kTraceTerseInfo, zqwebrtc::kTraceUndefined, 0, "plain");
    trace->AddImpl(zqwebrtc::kTraceApiCall, zqwebrtc::kTraceVoice, 0x00030002, "api");
    trace->Flush();

    auto lines = readLines(name);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("Local Date: ", 0), 0u);
    const std::string time = R"(\([ \d]\d:[ \d]\d:[ \d]\d:[ \d]{2}\d \|[ \d]{4}\d\) )";
    const std::string thread = R"([ \d]{9}\d; )";
    struct Case {
        std::string prefix, moduleAndId, message;
    } cases[] = {
        {"ERROR     ; ", "AUDIO DEVICE:    0     1;", "device lost"},
        {"WARNING   ; ", "     UTILITY:         -1;", "no priority"},
        {"            ", std::string(25, ' '), "plain"},
        {"APICALL   ; ", "       VOICE:    3     2;", "api"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        std::regex re(std::regex_replace(c.prefix, std::regex(R"([|()])"), R"(\$&)") + time +
                      std::regex_replace(c.moduleAndId, std::regex(R"([|()])"), R"(\$&)") + thread + c.message);
        EXPECT_TRUE(std::regex_match(lines[i + 1], re)) << lines[i + 1];
    }
}

TEST_F(TraceImplTest, CallbackSeesEachMessageWithItsLevelAndLongMessagesAreCut) {
    Recorder rec;
    ASSERT_EQ(Trace::SetTraceCallback(&rec), 0);
    trace->AddImpl(zqwebrtc::kTraceCritical, zqwebrtc::kTraceFile, 7, "gone");
    const std::string longText(3000, 'x');
    trace->AddImpl(zqwebrtc::kTraceStream, zqwebrtc::kTraceFile, 7, longText.c_str());
    trace->Flush();
    Trace::SetTraceCallback(nullptr);
    std::lock_guard<std::mutex> g(rec.m);
    ASSERT_EQ(rec.got.size(), 2u);
    EXPECT_EQ(rec.got[0].first, zqwebrtc::kTraceCritical);
    EXPECT_EQ(rec.got[0].second.rfind("CRITICAL  ; ", 0), 0u);
    EXPECT_EQ(rec.got[0].second.back(), '\n');
    EXPECT_NE(rec.got[0].second.find("gone\n"), std::string::npos);
    EXPECT_EQ(rec.got[1].first, zqwebrtc::kTraceStream);
    EXPECT_LT(rec.got[1].second.size(), 1024u);
    EXPECT_EQ(rec.got[1].second.back(), '\n');
}

// A file holding more than 100,000 lines goes on in the next numbered file,
// or starts over from its top without a counter.
TEST_F(TraceImplTest, FullFileRollsOver) {
    for (bool counter : {true, false}) {
        SCOPED_TRACE(counter);
        const std::string name = (dir / (counter ? "roll.log" : "wrap.log")).string();
        ASSERT_EQ(Trace::SetTraceFile(name.c_str(), counter), 0);
        const int total = TraceImpl::kMaxLinesPerFile + 2;  // two lines beyond a full first file
        for (int i = 0; i < total; ++i) {
            trace->AddImpl(zqwebrtc::kTraceInfo, zqwebrtc::kTraceVoice, 1, ("m" + std::to_string(i)).c_str());
            if (i % 4000 == 0) trace->Flush();  // the writer keeps up: nothing is dropped
        }
        trace->Flush();
        if (counter) {
            auto first = readLines(dir / "roll_1.log");
            auto second = readLines(dir / "roll_2.log");
            ASSERT_EQ(first.size(), TraceImpl::kMaxLinesPerFile + 1);
            EXPECT_EQ(first[0].rfind("Local Date: ", 0), 0u);
            ASSERT_EQ(second.size(), 3u);
            EXPECT_EQ(second[0].rfind("Local Date: ", 0), 0u);
            EXPECT_TRUE(second[2].ends_with("m" + std::to_string(total - 1)));
            EXPECT_FALSE(std::filesystem::exists(name));
        } else {
            auto lines = readLines(name);
            // Rewound: the date line and the last two messages come first; older
            // text follows beyond them.
            ASSERT_GT(lines.size(), 3u);
            EXPECT_EQ(lines[0].rfind("Local Date: ", 0), 0u);
            EXPECT_TRUE(lines[2].ends_with("m" + std::to_string(total - 1)));
        }
    }
}

TEST(TraceSinkTest, CountedInstance) {
    EXPECT_EQ(TraceImpl::GetTrace(), nullptr);
    EXPECT_EQ(Trace::SetTraceFile("x"), -1);
    Trace::CreateTrace();
    Trace::CreateTrace();
    TraceImpl* t = TraceImpl::GetTrace();
    EXPECT_NE(t, nullptr);
    Trace::ReturnTrace();
    EXPECT_EQ(TraceImpl::GetTrace(), t);
    Trace::ReturnTrace();
    EXPECT_EQ(TraceImpl::GetTrace(), nullptr);
    Trace::ReturnTrace();  // one too many is harmless
}

}  // namespace

#pragma once
// For the tests that play a stateful fuzz target's seeds after each other:
// an input must play after any other exactly as it plays alone, or a saved
// input does not reproduce what the run saw. A play is its trace (the
// target's figures after every record) and its log lines, with the parts
// that name objects by their address masked out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "media/transport/common/log/Logger.h"

namespace inputisolation {

struct Played {
    std::vector<uint64_t> trace;
    std::vector<std::string> lines;
};

// Plays one input through `play(data, size, trace)` with the transport's log
// taken; what `addresses` matches in a line reads "@".
template <class Play>
Played playLogged(const std::vector<uint8_t>& input, const std::regex& addresses, Play&& play) {
    struct Capture : ILoggerCallback {
        explicit Capture(const std::regex& r) : masked(r) {}
        void mediaLog(unsigned int, const char* line) override {
            std::string text(line), out;
            std::regex_replace(std::back_inserter(out), text.begin(), text.end(), masked, std::string("@"),
                               std::regex_constants::format_default);
            lines.push_back(std::move(out));
        }
        const std::regex& masked;
        std::vector<std::string> lines;
    } capture(addresses);
    ILoggerCallback* before = Logger::m_instance.loggerCallback();
    Logger::m_instance.setLoggerCallback(&capture);
    Played p;
    play(input.data(), input.size(), &p.trace);
    Logger::m_instance.setLoggerCallback(before);
    p.lines = std::move(capture.lines);
    return p;
}

// The seed files of a corpus folder, in name order.
inline std::vector<std::vector<uint8_t>> seedsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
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

}  // namespace inputisolation

// Feeds arbitrary bytes, in two halves, to the HTTP test server's request
// parser and splits any multipart body it yields.
#include <cstddef>
#include <cstdint>

#include "testing/HttpTestServer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using orvane::testing::HttpRequestParser;
    HttpRequestParser parser;
    std::size_t half = size / 2;
    const char* p = reinterpret_cast<const char*>(data);
    auto state = parser.feed(p, half);
    for (int i = 0; i < 2; ++i) {
        if (i == 1) state = parser.feed(p + half, size - half);
        while (state == HttpRequestParser::State::Done) {
            auto req = parser.take();
            (void)req.multipart();
            state = parser.feed(nullptr, 0);
        }
        if (state == HttpRequestParser::State::Error) break;
    }
    return 0;
}

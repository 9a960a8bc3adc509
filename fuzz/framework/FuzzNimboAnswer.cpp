// Answers of the remote-configuration service: any bytes must give either
// 200 with pairs or -1000 with one of the fixed messages.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/nimbo/IOSAdapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IOSAdapter* adapter = new IOSAdapter;
    std::string response(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> configs;
    const int32_t code = adapter->parseModule(200, response, configs);
    if (code != 200 && code != nimbo::kParseFailure) std::abort();
    if (code != 200 && !configs.empty()) std::abort();
    return 0;
}

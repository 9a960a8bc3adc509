// Answers of the analytics configuration service: any bytes must give a
// configuration or nothing, and never crash the envelope's Base64, DES or
// JSON steps.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analytics/base/EcryptHelper.h"
#include "analytics/sdk/OSXStatvoSDK.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    auto config = statvo::OSXStatvoSDK::resolveData(body);
    if (config && config->is_discarded()) std::abort();
    // The Base64 decoder on its own: a result is never longer than 3/4 of the text.
    if (auto bytes = statvo::EcryptHelper::dataWithBase64EncodedString(body)) {
        if (bytes->size() > body.size() * 3 / 4 + 2) std::abort();
    }
    return 0;
}

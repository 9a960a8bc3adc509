// What the report collector answers (the response head) and the query texts
// the sender picks parameters from: any bytes must be judged or refused
// without reading past their end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analytics/delivery/SessionManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    bool ok = statvo::SessionManager::isSuccessHead(text);
    if (ok && text.compare(0, 5, "HTTP/") != 0) std::abort();
    try {
        std::string v = statvo::SessionManager::subStringByKey("appkey", text);
        if (v.size() > text.size()) std::abort();
    } catch (const statvo::StatvoException&) {}
    return 0;
}

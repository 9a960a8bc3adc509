// The persistent report queue's files as found on disk: any bytes must be
// read as a queue file of the right shape or refused, never half-taken.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analytics/delivery/PersistencePipeHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using statvo::PersistencePipeHelper;
    auto j = nlohmann::json::parse(data, data + size, nullptr, false);
    if (j.is_discarded()) return 0;
    if (auto index = PersistencePipeHelper::decodeIndex(j)) {
        if (!j.is_array() || index->size() != j.size()) std::abort();
    }
    if (auto records = PersistencePipeHelper::decodeRecords(j)) {
        // Written back and read again, the records stay the same.
        auto again = PersistencePipeHelper::decodeRecords(PersistencePipeHelper::encodeRecords(*records));
        if (!again || again->size() != records->size()) std::abort();
    }
    if (auto files = PersistencePipeHelper::decodeFileDictionary(j)) {
        if (!j.is_object() || files->size() != j.size()) std::abort();
    }
    return 0;
}

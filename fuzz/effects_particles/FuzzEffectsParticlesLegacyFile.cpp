// Legacy particle files: any text read as the system's JSON object, then a
// few frames simulated; the last 1128 bytes (when there are that many) also
// go through the parameter record both ways.
#include <cstdint>
#include <cstring>
#include <string>

#include "effects/filters/Archive.h"
#include "effects/particles/ParticleParams.h"
#include "effects/particles/ParticleSystemOld.h"

using namespace SaffraFilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    ParticleSystemOld system(nullptr);
    size_t textSize = size;
    _SF_ParticleFilterExtraData record;
    const bool withRecord = size >= sizeof record;
    if (withRecord) {
        textSize = size - sizeof record;
        std::memcpy(&record, data + textSize, sizeof record);
    }
    Archive::loadFromJsonData(system, std::string(reinterpret_cast<const char*>(data), textSize));
    if (withRecord) {
        _SF_ParticleFilterExtraData copy = record;
        SetParticleSystemParam(&system, &record);
        GetParticleSystemParam(&system, &copy);
    }
    for (int k = 0; k < 5; ++k) system.update(0.05f);
    Archive::saveToJsonData(system, false);
    return 0;
}

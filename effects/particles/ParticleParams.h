#pragma once
// One setting of a legacy particle system at a time, through the particle
// filters' ext-data record: Get fills the record with the value (and range)
// of the setting it names, Set applies it.

#include <cstddef>
#include <cstdint>

namespace SaffraFilter {

class ParticleSystemOld;

}  // namespace SaffraFilter

struct _SF_ParticleFilterExtraData {
    uint32_t paramId;
    uint32_t index;
    float values[20];
    uint8_t valueCount;
    char texture[1024];
    uint32_t triggers;
    float openMouthThreshold;
    int32_t colorEnable;
};
static_assert(sizeof(_SF_ParticleFilterExtraData) == 1128);
static_assert(offsetof(_SF_ParticleFilterExtraData, triggers) == 1116);

namespace SaffraFilter {

bool GetParticleSystemParam(ParticleSystemOld* system, _SF_ParticleFilterExtraData* record);
bool SetParticleSystemParam(ParticleSystemOld* system, _SF_ParticleFilterExtraData* record);

}  // namespace SaffraFilter

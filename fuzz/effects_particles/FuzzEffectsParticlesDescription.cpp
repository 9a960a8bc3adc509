// Binary particle-system descriptions. The first byte picks the form: even,
// the stream form; odd, the model-bundle form (presence byte first, then the
// newer or the 2.3 shape blocks). A description that reads is simulated for
// a few steps; nothing may read past the input.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "effects/foundation/BundleReader.h"
#include "effects/particles/ParticleSystemData.h"

using namespace SaffraFilter;

namespace {

void simulate(ParticleSystemData& data) {
    data.rendererEnabled = true;
    for (int k = 0; k < 4; ++k) data.Update(0.25f * float(k));
    if (data.particles.size() > ParticleSystemData::kParticleLimit) abort();
}

// The steps a model-tree node runs, without a node: no transform, and the
// generator made and freed here as the node would.
void simulate(ParticleSystemDataLegacy& data) {
    data.rendererEnabled = true;
    data.reseed(true);
    for (int k = 0; k < 4; ++k) {
        const float now = 0.25f * float(k);
        data.deltaTime = data.currentTime >= 0 && now >= data.currentTime ? now - data.currentTime : 0;
        data.currentTime = now;
        if (!(data.startTime >= 0)) data.Start();
        data.UpdateEmission();
        data.UpdateParticles();
    }
    if (data.particles.size() > ParticleSystemDataLegacy::kParticleLimit) abort();
    delete data.random;
    data.random = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    std::vector<uint8_t> body(data + 1, data + size);
    if ((data[0] & 1) == 0) {
        MemoryStream stream(body.data(), int32_t(body.size()));
        std::shared_ptr<ParticleSystemData> system = ParticleSystemData::ReadParticleSystemData(stream);
        if (stream.position() > stream.size()) abort();
        if (system) simulate(*system);
        return 0;
    }
    BundleReader reader;
    reader.init(reinterpret_cast<char*>(body.data()), body.size());
    ParticleSystemDataLegacy* legacy =
        (data[0] & 2) ? ReadParticleSystemData_2_3(reader) : ReadParticleSystemData(reader);
    if (reader.position() > body.size()) abort();
    if (legacy) simulate(*legacy);
    ReleaseParticleSystemData(legacy);
    return 0;
}

// GPU texture files: KTX and PVR (both versions) and the texture container.
// Every level a reader keeps must lie inside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/foundation/ImageFormatFactory.h"
#include "effects/foundation/ImageLoader.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/TextureContainer.h"

namespace {
void touchAll(const SaffraFilter::ImageLoadData* image) {
    if (image == nullptr) return;
    for (uint32_t f = 0; f < image->getFaceCount(); ++f)
        for (uint32_t l = 0; l < image->getMipmapCount(); ++l) {
            const uint8_t* bytes = image->getData(l, f);
            const uint32_t n = image->getSize(l, f);
            if (bytes && n) {
                const volatile uint8_t last = bytes[n - 1];
                (void)last;
            }
        }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SaffraFilter::g_logLevel = 0;
    std::vector<char> copy(data, data + size);
    auto* factory = SaffraFilter::ImageFormatFactory::getInst();
    std::unique_ptr<SaffraFilter::ImageLoadData> ktx(factory->LoadKtxImage(copy.data(), int(copy.size())));
    touchAll(ktx.get());
    std::unique_ptr<SaffraFilter::ImageLoadData> pvr(factory->LoadPvrImage(copy.data(), int(copy.size())));
    touchAll(pvr.get());

    int w = 0, h = 0, fmt = 0, first = 0;
    for (uint8_t* level : SaffraFilter::LoadKtxFromMemory(data, int64_t(size), w, h, fmt, first)) free(level);

    SaffraFilter::KtxLoader ktxLoader;
    SaffraFilter::PvrLoader pvrLoader;
    delete ktxLoader.load(reinterpret_cast<uint8_t*>(copy.data()), uint32_t(copy.size()));
    delete pvrLoader.load(reinterpret_cast<uint8_t*>(copy.data()), uint32_t(copy.size()));

    SaffraFilter::TextureContainer container;
    for (bool cube : {false, true}) {
        if (!SaffraFilter::ParseTextureContainer(data, size, cube, container)) continue;
        for (const auto& p : container.pictures) {
            if (p.bytes < data || p.bytes + p.size > data + size) abort();
            for (uint8_t* level : SaffraFilter::LoadKtxFromMemory(p.bytes, p.size, w, h, fmt, first)) free(level);
        }
    }
    return 0;
}

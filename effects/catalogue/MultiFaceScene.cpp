#include "effects/catalogue/MultiFaceScene.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/catalogue/SceneChain.h"
#include "effects/engine/FrameData.h"
#include "effects/filters/Archive.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {

constexpr uint32_t kMaxEntries = 5, kMaxFilters = 10;

std::vector<std::string> UuidsOf(const MultiFaceSceneEntry& e) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < std::min(e.filterCount, kMaxFilters); ++i)
        out.emplace_back(e.filterList[i], strnlen(e.filterList[i], 64));
    return out;
}

}  // namespace

class MultiFaceScenePrivate {
public:
    explicit MultiFaceScenePrivate(MultiFaceScene* o) : owner(o) { memset(&block, 0, sizeof block); }
    MultiFaceScene* owner;
    MultiFaceSceneExtData block;

    // Counts the host or a description gave, held to the block.
    uint32_t entries() const { return std::min(block.faceDataCount, kMaxEntries); }
};

MultiFaceScene::MultiFaceScene() : d_(new MultiFaceScenePrivate(this)) {}
MultiFaceScene::~MultiFaceScene() = default;

unsigned MultiFaceScene::requiredFrameData() const {
    const uint32_t t = triggers();
    unsigned bits = 1;
    if (t & 0x1e3u) bits |= 4;
    if (t & 0x7fe3e00u) bits |= 8;
    if (t & 0xc000u) bits |= 0x80;
    return bits;
}

void MultiFaceScene::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->block, data, sizeof d_->block);
    d_->block.faceDataCount = d_->entries();
    for (auto& e : d_->block.faceDataArr) e.filterCount = std::min(e.filterCount, kMaxFilters);
    setDuration(d_->block.duration);
    setTriggers(d_->block.triggers);
}

// The caller reads the block into one of its own type: it goes out whole.
void MultiFaceScene::extData(void* buffer, uint32_t) {
    if (buffer == nullptr) return;
    d_->block.duration = duration();
    d_->block.triggers = triggers();
    memcpy(buffer, &d_->block, sizeof d_->block);
}

std::string MultiFaceScene::writeObject() const {
    Archive a;
    a.parse(BaseScene::writeObject());
    const uint32_t n = d_->entries();
    a.writeUInt32("faceDataCount", n);
    a.beginWriteArray("faceDataArr");
    for (uint32_t i = 0; i < n; ++i) {
        const MultiFaceSceneEntry& e = d_->block.faceDataArr[i];
        a.beginWriteArrayItem();
        const uint32_t count = std::min(e.filterCount, kMaxFilters);
        a.writeUInt32("filterCount", count);
        char paths[kMaxFilters][1024] = {};
        for (uint32_t k = 0; k < count; ++k) strncpy(paths[k], e.filterList[k], 63);
        a.writePathArray("filterList", paths, count);
        a.endWriteArrayItem();
    }
    a.endWriteArray();
    return a.toString(false);
}

int MultiFaceScene::readObject(const std::string& json) {
    const int result = BaseScene::readObject(json);
    if (result != 0) return result;
    d_->block.duration = duration();
    d_->block.triggers = triggers();
    Archive a;
    if (a.parse(json) != 0) return result;
    const uint32_t n = std::min(a.readUInt32("faceDataCount", 0), kMaxEntries);
    const uint32_t present = a.beginReadArray("faceDataArr");
    d_->block.faceDataCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        MultiFaceSceneEntry& e = d_->block.faceDataArr[i];
        memset(&e, 0, sizeof e);
        // An entry the array lacks reads as its defaults: an empty list.
        if (i >= present) continue;
        a.beginReadArrayItem();
        e.filterCount = std::min(a.readUInt32("filterCount", 0), kMaxFilters);
        char paths[kMaxFilters][1024] = {};
        a.readPathArray("filterList", paths, e.filterCount);
        for (uint32_t k = 0; k < e.filterCount; ++k) strncpy(e.filterList[k], paths[k], 63);
        a.endReadArrayItem();
    }
    a.endReadArray();
    return result;
}

bool MultiFaceScene::hasFilter(uint32_t filterId, bool remove) {
    bool found = false;
    for (uint32_t i = 0; i < d_->entries(); ++i) {
        MultiFaceSceneEntry& e = d_->block.faceDataArr[i];
        uint32_t k = 0;
        while (k < std::min(e.filterCount, kMaxFilters)) {
            if (FilterIdOf(effect(), std::string(e.filterList[k], strnlen(e.filterList[k], 64))) != filterId) {
                ++k;
                continue;
            }
            if (!remove) return true;
            found = true;
            for (uint32_t m = k; m + 1 < e.filterCount; ++m) memcpy(e.filterList[m], e.filterList[m + 1], 64);
            memset(e.filterList[e.filterCount - 1], 0, 64);
            --e.filterCount;
        }
    }
    return found;
}

_SF_Result MultiFaceScene::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    Context* c = context();
    if (c == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    // Faces past the record's five are not there.
    const uint32_t faces = frameData != nullptr ? std::min(frameData->faceFrameDataArr.faceCount, SF_MAX_FACES) : 0;
    const uint32_t entries = d_->entries();
    if (faces == 0 || entries == 0) {
        c->copyTexture(in, out);
        return SF_Result_Success;
    }
    TexturePool* pool = c->texturePool();
    auto borrow = [&] {
        return pool->getUnoccupiedTexture(out->width, out->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    };
    Texture* spare = borrow();
    const _SF_Texture other = spare->toData();
    auto single = std::make_unique<_SF_FrameData>();
    _SF_Texture source = *in;
    for (uint32_t i = 0; i < faces; ++i) {
        const _SF_Texture target = (faces - 1 - i) % 2 == 0 ? *out : other;
        const std::vector<std::string> list = UuidsOf(d_->block.faceDataArr[i % entries]);
        if (list.empty()) {
            c->copyTexture(&source, &target);
        } else {
            memcpy(single.get(), frameData, sizeof *single);
            single->faceFrameDataArr.faceCount = 1;
            single->faceFrameDataArr.faceItemArr[0] = frameData->faceFrameDataArr.faceItemArr[i];
            Texture* work = borrow();
            RunFilterChain(c, effect(), list, source, target, work->toData(), debug, single.get());
            pool->releaseTextureOccupied(work);
        }
        source = target;
    }
    pool->releaseTextureOccupied(spare);
    return SF_Result_Success;
}

}  // namespace SaffraFilter

#include "effects/render2d/TextureSheet.h"

#include <cmath>
#include <cstring>

#include "effects/foundation/Data.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/ResourcePath.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

struct TextureSheet::Job {
    TextureSheet* owner = nullptr;  // cleared by a new load or the sheet's end
    std::vector<Texture*> slots;    // addresses stay fixed while loads run
    size_t pending = 0;
};

TextureSheet::TextureSheet() = default;

TextureSheet::~TextureSheet() {
    if (job_) job_->owner = nullptr;
    for (Texture* t : textures_)
        if (t) t->decRef();
}

void TextureSheet::clear() {
    for (Texture*& t : textures_) {
        if (t) t->decRef();
        t = nullptr;
    }
    loaded_ = false;
    loadedCount_ = 0;
}

bool TextureSheet::load(const char (*names)[1024], unsigned int count, const char* resDir, unsigned int interval,
                        bool async) {
    std::vector<std::string> list;
    list.reserve(count);
    for (unsigned i = 0; names && i < count; ++i) list.emplace_back(names[i], strnlen(names[i], 1023));
    return start(std::move(list), resDir, interval, async, false);
}

bool TextureSheet::load(std::vector<std::string> names, const char* resDir, unsigned int interval, bool async) {
    return start(std::move(names), resDir, interval, async, true);
}

std::string TextureSheet::pathOf(size_t index) const {
    // Frame names come from an effect's documents: with a folder they are
    // read from inside it only (a refused name is a missing frame).
    return resDir_.empty() ? names_[index] : ResolveResourcePath(resDir_, names_[index]);
}

bool TextureSheet::start(std::vector<std::string> names, const char* resDir, unsigned int interval, bool async,
                         bool loadedAtOnce) {
    for (Texture* t : textures_)
        if (t) t->decRef();
    if (job_) {
        job_->owner = nullptr;
        job_.reset();
        setCanDestory(true);
    }
    names_ = std::move(names);
    textures_.assign(names_.size(), nullptr);
    loaded_ = false;
    loadedCount_ = 0;
    resDir_ = resDir ? resDir : "";
    interval_ = interval;
    if (!async || !context_) {
        loaded_ = true;
        return true;
    }
    // No names, no background load: the array form, loaded only when its
    // last load has finished, stays unloaded.
    if (names_.empty()) {
        loaded_ = loadedAtOnce;
        return true;
    }
    setCanDestory(false);
    auto job = std::make_shared<Job>();
    job->owner = this;
    job->slots.assign(names_.size(), nullptr);
    job->pending = names_.size();
    job_ = job;
    for (size_t i = 0; i < names_.size(); ++i) {
        Texture** slot = &job->slots[i];
        auto finish = [job, i, slot](bool arrived) {
            Texture* t = *slot;
            *slot = nullptr;
            TextureSheet* sheet = job->owner;
            --job->pending;
            if (!sheet) {
                if (t) t->decRef();
                return;
            }
            if (arrived && t && !sheet->textures_[i])
                sheet->textures_[i] = t;
            else if (t)
                t->decRef();
            if (arrived) ++sheet->loadedCount_;
            if (job->pending == 0) {
                if (sheet->loadedCount_ == int(sheet->textures_.size())) sheet->loaded_ = true;
                sheet->setCanDestory(true);
            }
        };
        context_->loadTextureAsync(
            slot, pathOf(i).c_str(), GL_LINEAR, [finish](void*) { finish(true); }, [finish] { finish(false); });
    }
    if (loadedAtOnce) loaded_ = true;
    return true;
}

Texture* TextureSheet::frame(int index) {
    if (!loaded_) {
        _LogError("SaffraFilter", "TextureSheet is not loaded");
        return nullptr;
    }
    if (index < 0 || size_t(index) >= names_.size()) {
        _LogError("SaffraFilter", "TextureSheet current frame is invalid: %d", index);
        return nullptr;
    }
    Texture*& slot = textures_[size_t(index)];
    if (slot) return slot;
    if (context_)
        slot = context_->loadTextureFromFile(pathOf(size_t(index)).c_str(), GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE,
                                             false, false);
    if (!slot) _LogError("SaffraFilter", "TextureSheet::frame, Current frame texture is NULL!");
    return slot;
}

Texture* TextureSheet::frame(unsigned long long timeMs) {
    const float speed = context_ ? context_->config()->animation2DPlaySpeed : 1.0f;
    // Speed 0 gives an endless step (the first frame holds); a step below
    // one, a negative or not-a-number one counts as one millisecond.
    const float scaled = float(interval_ ? interval_ : 1u) / speed;
    uint32_t step = !(scaled > 0) ? 0u : scaled >= 4294967296.0f ? 0xffffffffu : uint32_t(scaled);
    if (step == 0) step = 1;
    if (names_.empty()) return frame(0);
    return frame(int((uint32_t(timeMs) / step) % names_.size()));
}

// ---- the context's side ----------------------------------------------------------------

TextureSheet* Context::createTextureSheet(unsigned* id) {
    auto* sheet = new TextureSheet;
    sheet->setContext(this);
    const unsigned sheetId = insertObject(sheet);
    if (id) *id = sheetId;
    _LogInfo("SaffraFilter", "createTextureSheet success, contextID = [%d], textureSheetID = [%d].", id_, sheetId);
    return sheet;
}

TextureSheet* Context::getTextureSheet(unsigned id) const { return dynamic_cast<TextureSheet*>(getBaseObject(id)); }

bool Context::destroyTextureSheet(TextureSheet* sheet) {
    const unsigned id = sheet ? sheet->id() : 0;
    // The slot must hold this very sheet: a pointer to a sheet of another
    // context, or one whose id was handed on, is not ours to delete.
    if (sheet == nullptr || getBaseObject(id) != sheet) {
        _LogError("SaffraFilter", "destroyTextureSheet, textureSheetID is invalid! textureSheetID = [%d]", id);
        return false;
    }
    if (sheet->canDestroy()) return doRealDestroyTextureSheet(id);
    return delayDestroyObject(sheet);
}

bool Context::destroyTextureSheet(unsigned id) {
    TextureSheet* sheet = getTextureSheet(id);
    if (sheet == nullptr) {
        _LogError("SaffraFilter", "destroyTextureSheet, textureSheetID is invalid! textureSheetID = [%d]", id);
        return false;
    }
    return destroyTextureSheet(sheet);
}

}  // namespace SaffraFilter

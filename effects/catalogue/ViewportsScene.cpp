#include "effects/catalogue/ViewportsScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/catalogue/SceneChain.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/Effect.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {

constexpr const char* kTag = "SaffraFilter";

// A list of uuids under countKey and listKey, at most kMaxViewportFilters;
// with an effect of version 5 or lower, the legacy "filters" indices into
// the effect's filters replace them.
void ReadFilterList(Archive& a, const BaseScene& scene, std::vector<std::string>& list, bool logMissingLegacy) {
    const uint32_t count = std::min(a.readUInt32("filters_count", 0), kMaxViewportFilters);
    list.assign(count, std::string());
    if (count == 0) return;
    char paths[kMaxViewportFilters][1024] = {};
    a.readPathArray("filter_list", paths, count);
    for (uint32_t i = 0; i < count; ++i) list[i].assign(paths[i], strnlen(paths[i], 63));
    Effect* effect = scene.effect();
    if (effect == nullptr || effect->version() > 5) return;
    if (!a.hasKey("filters")) {
        if (logMissingLegacy) _LogError(kTag, "Viewport doesn't include field \"filters\"");
        return;
    }
    // Places the array does not hold stay -1 and name nothing.
    int32_t indices[kMaxViewportFilters];
    std::fill(std::begin(indices), std::end(indices), -1);
    a.readInt32Array("filters", indices, count);
    const std::vector<uint32_t> filters = scene.effectFilterList();
    Context* c = scene.context();
    for (uint32_t i = 0; i < count; ++i) {
        // Indices past the effect's filters name nothing.
        if (indices[i] < 0 || static_cast<size_t>(indices[i]) >= filters.size() || c == nullptr) continue;
        if (BaseFilter* f = c->findFilter(filters[static_cast<size_t>(indices[i])])) list[i] = f->uuid();
    }
}

void WriteFilterList(Archive& a, const std::vector<std::string>& list) {
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(list.size(), kMaxViewportFilters));
    a.writeUInt32("filters_count", count);
    if (count == 0) return;
    char paths[kMaxViewportFilters][1024] = {};
    for (uint32_t i = 0; i < count; ++i) strncpy(paths[i], list[i].c_str(), 63);
    a.writePathArray("filter_list", paths, count);
}

void CopyUuids(const std::vector<std::string>& list, uint32_t* count, char (*out)[64]) {
    *count = static_cast<uint32_t>(std::min<size_t>(list.size(), kMaxViewportFilters));
    for (uint32_t i = 0; i < *count; ++i) {
        memset(out[i], 0, 64);
        strncpy(out[i], list[i].c_str(), 63);
    }
}

std::vector<std::string> UuidsOf(uint32_t count, const char (*list)[64]) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < std::min(count, kMaxViewportFilters); ++i) out.emplace_back(list[i], strnlen(list[i], 64));
    return out;
}

}  // namespace

// ------------------------------------------------------------- ViewPort

ViewPort::ViewPort(ViewportsScene* o) : owner(o) {}
ViewPort::~ViewPort() { releaseTextures(); }

void ViewPort::releaseTextures() {
    if (textureA != nullptr) textureA->decRef();
    if (textureB != nullptr) textureB->decRef();
    textureA = textureB = nullptr;
}

void ViewPort::writeObject(Archive& a) const {
    a.writeFloat("x", Finite(x));
    a.writeFloat("y", Finite(y));
    a.writeFloat("width", Finite(width));
    a.writeFloat("height", Finite(height));
    a.writeFloat("scale", Finite(scale));
    a.writeFloat("offsetX", Finite(offsetX));
    a.writeFloat("offsetY", Finite(offsetY));
    WriteFilterList(a, filterList);
}

void ViewPort::readObject(Archive& a) {
    x = a.readFloat("x", 0);
    y = a.readFloat("y", 0);
    width = a.readFloat("width", 1);
    height = a.readFloat("height", 1);
    scale = a.readFloat("scale", 1);
    offsetX = a.readFloat("offsetX", 0);
    offsetY = a.readFloat("offsetY", 0);
    ReadFilterList(a, *owner, filterList, true);
}

// ------------------------------------------------------------- ViewportsScene

class ViewportsScenePrivate {
public:
    explicit ViewportsScenePrivate(ViewportsScene* o) : owner(o) {}
    ViewportsScene* owner;
    std::vector<std::unique_ptr<ViewPort>> viewports;
    std::vector<std::string> filterList;

    uint32_t filterId(const std::string& uuid) const { return FilterIdOf(owner->effect(), uuid); }
    void chain(Context* c, const std::vector<std::string>& list, _SF_Texture source, _SF_Texture last,
               _SF_Texture other, _SF_Texture* debug, _SF_FrameData* frameData) {
        RunFilterChain(c, owner->effect(), list, source, last, other, debug, frameData);
    }
};

ViewportsScene::ViewportsScene() : d_(new ViewportsScenePrivate(this)) {}
ViewportsScene::~ViewportsScene() = default;

std::vector<std::unique_ptr<ViewPort>>& ViewportsScene::viewPortList() { return d_->viewports; }
const std::vector<std::string>& ViewportsScene::filterList() const { return d_->filterList; }

std::string ViewportsScene::writeObject() const {
    Archive a;
    a.parse(BaseScene::writeObject());
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(d_->viewports.size(), kMaxViewports));
    a.writeUInt32("viewport_count", count);
    a.beginWriteArray("viewport_list");
    for (uint32_t i = 0; i < count; ++i) {
        a.beginWriteArrayItem();
        d_->viewports[i]->writeObject(a);
        a.endWriteArrayItem();
    }
    a.endWriteArray();
    WriteFilterList(a, d_->filterList);
    return a.toString(false);
}

int ViewportsScene::readObject(const std::string& json) {
    const int result = BaseScene::readObject(json);
    if (result != 0) return result;
    Archive a;
    if (a.parse(json) != 0) return result;
    d_->viewports.clear();
    const uint32_t count = std::min(a.readUInt32("viewport_count", 0), kMaxViewports);
    if (count != 0) {
        const uint32_t present = a.beginReadArray("viewport_list");
        for (uint32_t i = 0; i < std::min(count, present); ++i) {
            a.beginReadArrayItem();
            auto v = std::make_unique<ViewPort>(this);
            v->readObject(a);
            d_->viewports.push_back(std::move(v));
            a.endReadArrayItem();
        }
        a.endReadArray();
    }
    ReadFilterList(a, *this, d_->filterList, false);
    return result;
}

bool ViewportsScene::hasFilter(uint32_t filterId, bool remove) {
    auto& list = d_->filterList;
    if (!remove) {
        return std::any_of(list.begin(), list.end(), [&](const std::string& u) { return d_->filterId(u) == filterId; });
    }
    const size_t before = list.size();
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const std::string& u) { return d_->filterId(u) == filterId; }),
        list.end());
    return list.size() != before;
}

unsigned ViewportsScene::requiredFrameData() const { return FrameDataOfTriggers(triggers()); }

void ViewportsScene::seekAnimation(uint64_t time) {
    Context* c = context();
    if (c == nullptr) return;
    for (const std::string& uuid : d_->filterList)
        if (BaseFilter* f = c->findFilter(d_->filterId(uuid))) f->seekAnimation(time);
}

_SF_Result ViewportsScene::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    Context* c = context();
    if (c == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    const int W = out->width, H = out->height;
    TexturePool* pool = c->texturePool();
    auto borrow = [&](int w, int h) {
        return pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    };
    Program* copy = c->sharedCopyPass();
    if (copy == nullptr) return SF_Result_Failed;
    auto drawCopy = [&](GLuint source, Render* quad) {
        copy->use();
        copy->setUniformTexture("uTexture0", 0, source, GL_TEXTURE_2D);
        if (quad != nullptr)
            quad->draw(copy, false);
        else
            c->sharedQuadRender()->draw(copy, false);
    };

    Texture* acc = borrow(W, H);
    acc->bindFBO(c->sharedFrameBufferID());
    glViewport(0, 0, W, H);
    glDisable(GL_BLEND);
    glClear(GL_COLOR_BUFFER_BIT);

    for (auto& vp : d_->viewports) {
        if (vp->texturesDirty) {
            vp->releaseTextures();
            vp->texturesDirty = false;
        }
        Texture* a = vp->textureA;
        Texture* b = vp->textureB;
        bool pooled = false;
        if (a == nullptr) {
            const float side = std::max(vp->width, vp->height);
            const int w = static_cast<int>(side * static_cast<float>(W)),
                      h = static_cast<int>(side * static_cast<float>(H));
            // Sides past the GL's texture size cannot be made (the viewport
            // would show black): such a viewport is drawn in the output's size.
            GLint largest = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
            if (std::fabs(side - 1.0f) > 0.001f && w > 0 && h > 0 && w <= largest && h <= largest) {
                for (Texture** t : {&vp->textureA, &vp->textureB}) {
                    *t = new Texture(c, GL_TEXTURE_2D);
                    (*t)->create(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
                }
                a = vp->textureA;
                b = vp->textureB;
            } else {
                a = borrow(W, H);
                b = borrow(W, H);
                pooled = true;
            }
        }
        if (vp->filterList.empty()) {
            a->bindFBO(c->sharedFrameBufferID());
            glViewport(0, 0, a->width(), a->height());
            drawCopy(in->textureID, nullptr);
        } else {
            d_->chain(c, vp->filterList, *in, a->toData(), b->toData(), debug, frameData);
        }
        acc->bindFBO(c->sharedFrameBufferID());
        // A rectangle of negative size is drawn as an empty one.
        glViewport(static_cast<int>(vp->x * static_cast<float>(W)), static_cast<int>(vp->y * static_cast<float>(H)),
                   std::max(0, static_cast<int>(vp->width * static_cast<float>(W))),
                   std::max(0, static_cast<int>(vp->height * static_cast<float>(H))));
        glDisable(GL_BLEND);
        if (vp->renderDirty) {
            vp->quad.reset();
            vp->renderDirty = false;
        }
        if (!vp->quad) {
            const float aspect = vp->height != 0 ? vp->width / vp->height : 1.0f;
            if (aspect > 1)
                vp->quad = std::make_unique<PlaneRender>(2 * vp->scale, 2 * aspect * vp->scale, vp->offsetX,
                                                         vp->offsetY, false);
            else
                vp->quad = std::make_unique<PlaneRender>(2 * vp->scale / aspect, 2 * vp->scale, vp->offsetX,
                                                         vp->offsetY, false);
        }
        drawCopy(a->textureID(), vp->quad.get());
        if (pooled) {
            pool->releaseTextureOccupied(a);
            pool->releaseTextureOccupied(b);
        }
    }

    if (d_->filterList.empty()) {
        glBindFramebuffer(GL_FRAMEBUFFER, c->sharedFrameBufferID());
        glBindTexture(out->target, out->textureID);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, out->target, out->textureID, 0);
        glViewport(0, 0, W, H);
        glDisable(GL_BLEND);
        drawCopy(acc->textureID(), nullptr);
    } else {
        Texture* t = borrow(W, H);
        d_->chain(c, d_->filterList, acc->toData(), *out, t->toData(), debug, frameData);
        pool->releaseTextureOccupied(t);
    }
    pool->releaseTextureOccupied(acc);
    return SF_Result_Success;
}

void ViewportsScene::setExtData(const void* data) {
    if (data == nullptr) return;
    const auto* r = static_cast<const ViewportsSceneExtData*>(data);
    d_->viewports.clear();
    d_->filterList.clear();
    setDuration(r->duration);
    setTriggers(r->triggers);
    setSpectrumRange(r->spectrumBegin, r->spectrumEnd);
    for (uint32_t i = 0; i < std::min(r->viewportCount, kMaxViewports); ++i) {
        const ViewportsSceneExtDataViewport& e = r->viewports[i];
        auto v = std::make_unique<ViewPort>(this);
        v->x = e.x, v->y = e.y, v->width = e.width, v->height = e.height;
        v->scale = e.scale, v->offsetX = e.offsetX, v->offsetY = e.offsetY;
        v->filterList = UuidsOf(e.filterCount, e.filterList);
        d_->viewports.push_back(std::move(v));
    }
    d_->filterList = UuidsOf(r->filterCount, r->filterList);
}

// The caller hands a record of its own type: the scene's values are written
// into it field by field, and what they do not cover stays as the caller
// left it.
void ViewportsScene::extData(void* buffer, uint32_t) {
    if (buffer == nullptr) return;
    auto* r = static_cast<ViewportsSceneExtData*>(buffer);
    r->duration = duration();
    r->triggers = triggers();
    specturemRange(&r->spectrumBegin, &r->spectrumEnd);
    r->viewportCount = static_cast<uint32_t>(std::min<size_t>(d_->viewports.size(), kMaxViewports));
    for (uint32_t i = 0; i < r->viewportCount; ++i) {
        const ViewPort& v = *d_->viewports[i];
        ViewportsSceneExtDataViewport& e = r->viewports[i];
        e.x = v.x, e.y = v.y, e.width = v.width, e.height = v.height;
        e.scale = v.scale, e.offsetX = v.offsetX, e.offsetY = v.offsetY;
        CopyUuids(v.filterList, &e.filterCount, e.filterList);
    }
    CopyUuids(d_->filterList, &r->filterCount, r->filterList);
}

// ------------------------------------------------------------- the animator

class ViewportsSceneParamAnimatorPrivate {
public:
    explicit ViewportsSceneParamAnimatorPrivate(ViewportsSceneParamAnimator* o) : owner(o) {
        data.duration = 4000;
        data.controlValueCount = 2;
        data.controlValueCurve[1] = 1;
    }
    ViewportsSceneParamAnimator* owner;
    ViewportsScene* scene = nullptr;
    ViewportsSceneParamAnimatorExtData data{};
    bool last = false;

    bool update() {
        if (data.duration == 0) return true;
        // The scene is looked up by its uuid every time: a scene the effect
        // has destroyed since is then simply not found.
        const std::string name(data.scene, strnlen(data.scene, sizeof data.scene));
        if (name.empty()) {
            _LogError(kTag, "ViewportsSceneParamAnimator::update, d._data.scene == \"\"");
            return false;
        }
        Effect* e = owner->effect();
        scene = e != nullptr ? dynamic_cast<ViewportsScene*>(e->getSceneFromUUID(name.c_str())) : nullptr;
        if (scene == nullptr) return false;
        auto& list = scene->viewPortList();
        if (data.viewport >= list.size()) return false;
        ViewPort& vp = *list[data.viewport];
        const uint64_t t = owner->effect()->timestamp();
        float whole = 0;
        const float f = std::modf(static_cast<float>(t) / static_cast<float>(data.duration), &whole);
        const float c0 = data.controlValueCurve[0], c1 = data.controlValueCurve[1];
        float v = f;
        switch (data.playMode) {
            case 0:
                v = c0 + (c1 - c0) * f;
                break;
            case 1: {
                const bool odd = std::fmod(whole, 2.0f) != 0.0f;
                v = c0 + (c1 - c0) * (odd ? f : 1.0f - f);
                break;
            }
            case 2:
                if (whole > 0.1f) return true;
                v = c0 + (c1 - c0) * f;
                break;
            default:
                break;
        }
        const std::string param(data.paramName, strnlen(data.paramName, sizeof data.paramName));
        bool textures = false;
        if (param == "x")
            vp.x = 2 * v - 1;
        else if (param == "y")
            vp.y = 2 * v - 1;
        else if (param == "width")
            vp.width = v, textures = true;
        else if (param == "height")
            vp.height = v, textures = true;
        else if (param == "offsetX")
            vp.offsetX = v;
        else if (param == "offsetY")
            vp.offsetY = v;
        else if (param == "scale")
            vp.scale = 3.99f * v + 0.01f;
        else
            return true;
        (textures ? vp.texturesDirty : vp.renderDirty) = true;
        return true;
    }
};

ViewportsSceneParamAnimator::ViewportsSceneParamAnimator() : d_(new ViewportsSceneParamAnimatorPrivate(this)) {}
ViewportsSceneParamAnimator::~ViewportsSceneParamAnimator() = default;

bool ViewportsSceneParamAnimator::lastUpdate() const { return d_->last; }

void ViewportsSceneParamAnimator::update(_SF_FrameData*) { d_->last = d_->update(); }

std::string ViewportsSceneParamAnimator::writeObject() const {
    Archive a;
    a.parse(BaseAnimator::writeObject());
    const auto& r = d_->data;
    a.writeString("scene", std::string(r.scene, strnlen(r.scene, sizeof r.scene)));
    a.writeUInt32("viewport", r.viewport);
    a.writeUInt64("duration", r.duration);
    a.writeInt32("playMode", r.playMode);
    a.writeString("paramName", std::string(r.paramName, strnlen(r.paramName, sizeof r.paramName)));
    const uint32_t n = std::min(r.controlValueCount, kMaxControlValues);
    a.writeUInt32("controlValueCount", n);
    float curve[kMaxControlValues];
    for (uint32_t i = 0; i < n; ++i) curve[i] = Finite(r.controlValueCurve[i]);
    a.writeFloatArray("controlValueCurve", curve, n);
    return a.toString(false);
}

int ViewportsSceneParamAnimator::readObject(const std::string& json) {
    const int result = BaseAnimator::readObject(json);
    if (result != 0) return result;
    Archive a;
    if (a.parse(json) != 0) return result;
    auto& r = d_->data;
    auto text = [&](const char* key, char(&field)[64]) {
        const std::string s = a.readString(key, "");
        memset(field, 0, sizeof field);
        memcpy(field, s.data(), std::min<size_t>(s.size(), sizeof field - 1));
    };
    text("scene", r.scene);
    r.viewport = a.readUInt32("viewport", 0);
    r.duration = a.readUInt64("duration", 0);
    r.playMode = a.readInt32("playMode", 0);
    text("paramName", r.paramName);
    r.controlValueCount = std::min(a.readUInt32("controlValueCount", 2), kMaxControlValues);
    a.readFloatArray("controlValueCurve", r.controlValueCurve, r.controlValueCount);
    d_->scene = nullptr;
    return result;
}

bool ViewportsSceneParamAnimator::hasFilter(uint32_t filterId, bool remove) {
    Effect* e = effect();
    const std::string name(d_->data.scene, strnlen(d_->data.scene, sizeof d_->data.scene));
    auto* scene = e != nullptr ? dynamic_cast<ViewportsScene*>(e->getSceneFromUUID(name.c_str())) : nullptr;
    return scene != nullptr && scene->hasFilter(filterId, remove);
}

void ViewportsSceneParamAnimator::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->data, data, sizeof d_->data);
    d_->data.scene[sizeof d_->data.scene - 1] = '\0';
    d_->data.paramName[sizeof d_->data.paramName - 1] = '\0';
    d_->data.controlValueCount = std::min(d_->data.controlValueCount, kMaxControlValues);
    d_->scene = nullptr;
}

void ViewportsSceneParamAnimator::extData(void* buffer, uint32_t size) {
    if (buffer != nullptr) memcpy(buffer, &d_->data, std::min<size_t>(size, sizeof d_->data));
}

}  // namespace SaffraFilter

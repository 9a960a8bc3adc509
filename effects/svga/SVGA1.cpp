#include "effects/svga/SVGA1.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/StringUtils.h"
#include "effects/foundation/WorkerPool.h"
#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render2d/Render2dPasses.h"

namespace SaffraFilter {

namespace {

using Value = rapidjson::Value;

const Value* member(const Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

int readInt(const Value& object, const char* key) {
    const Value* v = member(object, key);
    if (!v || !v->IsNumber()) return 0;
    if (v->IsInt()) return v->GetInt();
    const double d = v->GetDouble();
    return std::isfinite(d) ? int(std::clamp(d, double(INT_MIN), double(INT_MAX))) : 0;
}

float readFloat(const Value& object, const char* key) {
    const Value* v = member(object, key);
    return v && v->IsNumber() ? float(v->GetDouble()) : 0.0f;
}

std::string readString(const Value& object, const char* key) {
    const Value* v = member(object, key);
    return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string();
}

std::string slashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

}  // namespace

// ---- document ----------------------------------------------------------------------------

SVGAVideoEntity::~SVGAVideoEntity() {
    for (auto& [key, image] : images)
        if (image.texture) image.texture->decRef();
}

std::unique_ptr<SVGAVideoEntity> SVGAVideoEntity::parse(const std::string& text, const std::string& documentPath,
                                                        const std::string& resDir) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (doc.HasParseError()) return nullptr;
    auto e = std::make_unique<SVGAVideoEntity>();
    if (const Value* movie = member(doc, "movie")) {
        e->fps = readInt(*movie, "fps");
        e->frames = readInt(*movie, "frames");
        if (const Value* box = member(*movie, "viewBox")) {
            e->viewBoxWidth = readInt(*box, "width");
            e->viewBoxHeight = readInt(*box, "height");
            // Maps view-box (x, y) to (2x/w − 1, 2y/h − 1). An empty box maps
            // it onto nothing (the scale is infinite), so its sprites land
            // nowhere.
            Matrix4f o = Matrix4f::IDENTITY;
            o.m[0] = 2.0f / float(e->viewBoxWidth);
            o.m[5] = -2.0f / float(e->viewBoxHeight);
            o.m[12] = -1;
            o.m[13] = 1;
            e->viewMatrix = Matrix4f::REFLECTMAT * o;
        }
    }
    if (const Value* images = member(doc, "images"); images && images->IsObject()) {
        std::string parent;
        if (!GetParentPath(documentPath, parent)) parent.clear();
        parent = slashes(parent);
        const std::string dir = slashes(resDir);
        // Images sit beside the document: named relative to the resource folder
        // when the document is inside it, else by the document's own folder
        // (kept whole, so an absolute folder stays absolute).
        std::string relative;
        if (!dir.empty() && parent.rfind(dir, 0) == 0) {
            relative = parent.substr(dir.size());
            const size_t lead = relative.find_first_not_of('/');
            relative = lead == std::string::npos ? std::string() : relative.substr(lead);
        }
        for (auto it = images->MemberBegin(); it != images->MemberEnd(); ++it) {
            const std::string key(it->name.GetString(), it->name.GetStringLength());
            const std::string name =
                it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength()) : std::string();
            auto& entry = e->images[key];
            if (dir.empty()) {
                // The document's folder is the one the names are read from:
                // the name goes under it once, not after the folder again.
                entry.path = SVGA::ResolveTextureResPath(parent, name.c_str());
                continue;
            }
            std::string joined = name;
            if (!relative.empty()) PathJoin(joined, relative, name);
            entry.path = SVGA::ResolveTextureResPath(resDir, joined.c_str());
        }
    }
    if (const Value* sprites = member(doc, "sprites"); sprites && sprites->IsArray()) {
        for (const Value& s : sprites->GetArray()) {
            Sprite sprite;
            sprite.imageKey = readString(s, "imageKey");
            if (const Value* frames = member(s, "frames"); frames && frames->IsArray()) {
                sprite.frames.reserve(frames->Size());
                for (const Value& f : frames->GetArray()) {
                    Frame frame;
                    frame.alpha = readFloat(f, "alpha");
                    if (const Value* t = member(f, "transform")) {
                        Matrix4f& m = frame.transform;
                        m.m[0] = readFloat(*t, "a");
                        m.m[1] = readFloat(*t, "b");
                        m.m[4] = readFloat(*t, "c");
                        m.m[5] = readFloat(*t, "d");
                        m.m[12] = readFloat(*t, "tx");
                        m.m[13] = readFloat(*t, "ty");
                    }
                    if (const Value* l = member(f, "layout")) {
                        const float w = float(unsigned(std::max(0, readInt(*l, "width"))));
                        const float h = float(unsigned(std::max(0, readInt(*l, "height"))));
                        frame.positions[0] = Vec3f(0, h, 0);
                        frame.positions[1] = Vec3f(w, h, 0);
                        frame.positions[2] = Vec3f(0, 0, 0);
                        frame.positions[3] = Vec3f(w, 0, 0);
                        frame.texCoords[0] = Vec2f(0, 0);
                        frame.texCoords[1] = Vec2f(1, 0);
                        frame.texCoords[2] = Vec2f(0, 1);
                        frame.texCoords[3] = Vec2f(1, 1);
                    }
                    sprite.frames.push_back(frame);
                }
            }
            e->sprites.push_back(std::move(sprite));
        }
    }
    return e;
}

// ---- player --------------------------------------------------------------------------------

struct SVGA1::AsyncLoad {
    SVGA1* owner = nullptr;  // cleared when the player goes or loads again
    std::unique_ptr<SVGAVideoEntity> result;
    std::vector<Texture*> slots;
};

SVGA1::SVGA1() { ProvideRender2dPasses(); }

SVGA1::~SVGA1() {
    if (job_) job_->owner = nullptr;
    entity_.reset();
    plane_.reset();
}

void SVGA1::initRenderer() {
    if (!context()) return;
    texPass_ = context()->shaderPass("svga_tex_pass");
    blendPass_ = context()->shaderPass("svga_blend_pass");
}

void SVGA1::setFixedTextureMaxSize(int size) {
    if (size > 0) maxSize_ = size;
}

bool SVGA1::parseNow() {
    const Data data = GetDataFromFile(path_);
    const std::string text =
        data.isNull() ? std::string() : std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
    entity_ = SVGAVideoEntity::parse(text, path_, resDir());
    if (!entity_) {
        _LogError("SaffraFilter", "SVGA1::load failed, json parse failed.");
        return false;
    }
    return true;
}

bool SVGA1::load(const char* path, bool async) {
    // Loads still running for the previous document are detached: their
    // results are dropped and they no longer hold the player.
    if (job_) job_->owner = nullptr;
    job_.reset();
    setCanDestory(true);
    entity_.reset();
    loaded_ = false;
    loadedTextures_ = textureCount_ = 0;
    path_ = path ? path : "";
    if (!async || !context()) {
        loaded_ = parseNow();
        return loaded_;
    }
    setCanDestory(false);
    auto job = std::make_shared<AsyncLoad>();
    job->owner = this;
    job_ = job;
    const std::string file = path_, dir = resDir();
    context()->workerPool()->enqueue(
        WorkerPool::TaskType0,
        [job](void*) {
            if (job->owner) job->owner->afterSVGALoaded(job);
        },
        nullptr,
        [job, file, dir] {
            const Data data = GetDataFromFile(file);
            const std::string text = data.isNull()
                                         ? std::string()
                                         : std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
            job->result = SVGAVideoEntity::parse(text, file, dir);
        },
        [job] {
            if (job->owner) job->owner->setCanDestory(true);
        });
    return true;
}

void SVGA1::afterSVGALoaded(const std::shared_ptr<AsyncLoad>& job) {
    if (!job->result) {
        _LogError("SaffraFilter", "SVGA1::load failed, json parse failed.");
        setCanDestory(true);
        return;
    }
    entity_ = std::move(job->result);
    textureCount_ = int(entity_->images.size());
    // A document without pictures has nothing left to wait for.
    if (textureCount_ == 0) {
        loaded_ = true;
        setCanDestory(true);
        return;
    }
    job->slots.assign(entity_->images.size(), nullptr);
    size_t i = 0;
    for (auto& [key, image] : entity_->images) {
        Texture** slot = &job->slots[i];
        const std::string imageKey = key;
        context()->loadTextureAsync(
            slot, image.path.c_str(), GL_LINEAR,
            [job, slot, imageKey](void*) {
                Texture* texture = *slot;
                *slot = nullptr;
                SVGA1* owner = job->owner;
                if (!owner || !owner->entity_) {
                    if (texture) texture->decRef();
                    return;
                }
                auto& entry = owner->entity_->images[imageKey];
                if (entry.texture) entry.texture->decRef();
                entry.texture = texture;
                owner->afterTextureLoaded();
            },
            [job] {
                if (job->owner) job->owner->setCanDestory(true);
            });
        ++i;
    }
}

void SVGA1::afterTextureLoaded() {
    if (++loadedTextures_ >= textureCount_) {
        loaded_ = true;
        setCanDestory(true);
    }
}

void SVGA1::canvasSize(int& cw, int& ch) const {
    cw = entity_ ? entity_->viewBoxWidth : 0;
    ch = entity_ ? entity_->viewBoxHeight : 0;
    if (cw <= 0 || ch <= 0) {
        cw = std::max(cw, 0);
        ch = std::max(ch, 0);
        return;
    }
    const float M = float(maxSize_);
    if (M < float(cw) || M < float(ch)) {
        const float s = std::min(M / float(cw), M / float(ch));
        cw = int(float(cw) * s);
        ch = int(s * float(ch));
    }
}

_SF_Result SVGA1::apply(_SF_Texture* t, const _SF_Rect& r, int frame) {
    if (!loaded_ || !entity_) {
        _LogError("SaffraFilter", "svga is not loaded");
        return SF_Result_Failed;
    }
    if (frame < 0 || frame >= entity_->frames) {
        _LogError("SaffraFilter", "svga current frame is invalid: %d", frame);
        return SF_Result_Failed;
    }
    Context* ctx = context();
    if (!ctx || !t || !texPass_) return SF_Result_Failed;
    int cw, ch;
    canvasSize(cw, ch);
    const int M = maxSize_;
    const double W = t->width, H = t->height;
    const int vx = int(r.x * W), vy = int(r.y * H), vw = int(W * r.width), vh = int(H * r.height);
    Texture* scratch = nullptr;
    if (isRenderToOutputDirect()) {
        ctx->bindFBO(t);
        glViewport(vx, vy, vw, vh);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        scratch = ctx->getTexture(uint32_t(M), uint32_t(M));
        if (!scratch) return SF_Result_Failed;
        const _SF_Texture record = scratch->toData();
        ctx->bindFBO(&record);
        glViewport(0, 0, cw, ch);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (!plane_) {
        const Vec3f pos[4] = {{0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}};
        const Vec2f uv[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        plane_ = std::make_unique<PlaneRender>(pos, uv);
    }
    for (auto& sprite : entity_->sprites) {
        if (!sprite.visible || size_t(frame) >= sprite.frames.size()) continue;
        auto& image = entity_->images[sprite.imageKey];
        if (!image.texture && !image.path.empty())
            image.texture =
                ctx->loadTextureFromFile(image.path.c_str(), GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE, false, false);
        if (!image.texture) continue;
        const SVGAVideoEntity::Frame& f = sprite.frames[size_t(frame)];
        if (!(f.alpha > 0)) continue;
        texPass_->use();
        texPass_->setUniform1f("uAlpha", f.alpha);
        texPass_->setUniformTexture("uTexture", 0, image.texture->textureID(), GL_TEXTURE_2D);
        Matrix4f size = Matrix4f::IDENTITY;
        size.m[0] = f.positions[1].x;
        size.m[5] = f.positions[1].y;
        const Matrix4f mvp = (entity_->viewMatrix * f.transform) * size;
        texPass_->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
        plane_->draw(texPass_, false);
    }
    if (scratch) {
        const GLuint target = t->target ? t->target : GL_TEXTURE_2D;
        glBindTexture(target, t->textureID);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, t->textureID, 0);
        glViewport(vx, vy, vw, vh);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_BLEND);
        if (blendPass_) {
            blendPass_->use();
            blendPass_->setUniformTexture("uTexture", 0, scratch->textureID(), scratch->target());
            blendPass_->setUniform4f("uUVScaleOffset", float(cw) / float(M), float(ch) / float(M), 0, 0);
            ctx->sharedQuadRender()->draw(blendPass_, false);
        }
        ctx->releaseTexture(scratch);
    }
    return SF_Result_Success;
}

bool SVGA1::setImageForSprite(const char* key, const char* path) {
    if (!entity_ || !key || entity_->images.find(key) == entity_->images.end()) {
        _LogError("SaffraFilter", "SVGA1::setImageForSprite, imagekey[%s] is not exists!", key ? key : "");
        return false;
    }
    auto& entry = entity_->images[key];
    if (entry.texture) entry.texture->decRef();
    entry.texture = nullptr;
    entry.path = path ? path : "";
    return true;
}

SVGAVideoEntity::Sprite* SVGA1::findSprite(const char* key, const char*) {
    if (!entity_ || !key || entity_->images.find(key) == entity_->images.end()) {
        _LogError("SaffraFilter", "SVGA1::getSpriteTransform, imagekey[%s] is not exists!", key ? key : "");
        return nullptr;
    }
    for (auto& sprite : entity_->sprites)
        if (sprite.imageKey == key) return &sprite;
    return nullptr;
}

_SF_Result SVGA1::getSpriteTransform(const char* key, int frame, float* out) {
    SVGAVideoEntity::Sprite* sprite = findSprite(key, "getSpriteTransform");
    if (!sprite) return SF_Result_Failed;
    if (frame < 0 || size_t(frame) >= sprite->frames.size()) {
        _LogError("SaffraFilter", "SVGA1::getSpriteTransform, frame[%d] is out of range!", frame);
        return SF_Result_Failed;
    }
    const SVGAVideoEntity::Frame& f = sprite->frames[size_t(frame)];
    Matrix4f size = Matrix4f::IDENTITY;
    size.m[0] = f.positions[1].x;
    size.m[5] = f.positions[1].y;
    const Matrix4f m = f.transform * size;
    if (out) memcpy(out, m.m, sizeof(m.m));
    return SF_Result_Success;
}

float SVGA1::getSpriteAlpha(const char* key, int frame) {
    SVGAVideoEntity::Sprite* sprite = findSprite(key, "getSpriteAlpha");
    if (!sprite) return 1.0f;
    if (frame < 0 || size_t(frame) >= sprite->frames.size()) {
        _LogError("SaffraFilter", "SVGA1::getSpriteTransform, frame[%d] is out of range!", frame);
        return 1.0f;
    }
    return sprite->frames[size_t(frame)].alpha;
}

_SF_Result SVGA1::setSpriteVisible(const char* key, bool visible) {
    SVGAVideoEntity::Sprite* sprite = findSprite(key, "setSpriteVisible");
    if (!sprite) return SF_Result_Failed;
    sprite->visible = visible;
    return SF_Result_Success;
}

}  // namespace SaffraFilter

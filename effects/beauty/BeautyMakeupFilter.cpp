#include "effects/beauty/BeautyMakeupFilter.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/beauty/LandmarkOverlay.h"
#include "effects/beauty/PassDraw.h"
#include "effects/engine/JsonText.h"
#include "effects/render/Context.h"
#include "effects/foundation/MathTypes.h"
#include "effects/render/Program.h"
#include "effects/render/RenderBuffer.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

const uint8_t BeautyMakeupFilter::kSelection[68] = {
    0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 33, 34,  35,  36,  37, 38,
    39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,  58,  59,  60, 61,
    62, 63, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103};

const float BeautyMakeupFilter0::kOutline[14][3] = {
    {-65.3756f, -91.9597f, 36.571f},  {-41.1832f, -126.1055f, 28.9844f}, {-0.4382f, -134.6711f, 22.465f},
    {40.3067f, -126.4131f, 27.9124f}, {64.4991f, -92.5748f, 34.4271f},   {-46.5079f, 45.253f, 48.693f},
    {-51.8056f, 74.5213f, 56.9471f},  {-48.806f, 106.1999f, 60.4879f},   {-29.7459f, 130.1192f, 65.8068f},
    {-0.6503f, 135.243f, 70.0576f},   {36.0311f, 126.956f, 65.9823f},    {47.4294f, 109.1329f, 60.574f},
    {52.5033f, 74.3265f, 56.4176f},   {46.9443f, 45.8302f, 48.118f}};

// The face mesh: positions updated every face, mask coordinates and
// triangles from the look.
class BeautyMakeupFilter::Mesh {
public:
    Mesh() {
        glGenBuffers(1, &positions_);
        glGenBuffers(1, &coords_);
        glGenBuffers(1, &indices_);
    }
    ~Mesh() {
        glDeleteBuffers(1, &positions_);
        glDeleteBuffers(1, &coords_);
        glDeleteBuffers(1, &indices_);
    }
    void setLook(const float* coords, uint32_t vertices, const uint16_t* indices, uint32_t count) {
        vertices_ = vertices, count_ = count;
        glBindBuffer(GL_ARRAY_BUFFER, coords_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices * 2 * sizeof(float)), coords, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(count * sizeof(uint16_t)), indices, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    void setPositions(const float* positions) {
        glBindBuffer(GL_ARRAY_BUFFER, positions_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_ * 2 * sizeof(float)), positions, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    void draw(Program* program) {
        if (program == nullptr || count_ == 0) return;
        glBindBuffer(GL_ARRAY_BUFFER, positions_);
        program->setVertexAttribPointer("aPosition", 2, GL_FLOAT, false, 8, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, coords_);
        program->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 8, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
        glDrawElements(GL_TRIANGLES, GLsizei(count_), GL_UNSIGNED_SHORT, nullptr);
        program->disableVertexAttrib("aPosition");
        program->disableVertexAttrib("aTextureCoord");
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

private:
    GLuint positions_ = 0, coords_ = 0, indices_ = 0;
    uint32_t vertices_ = 0, count_ = 0;
};

BeautyMakeupFilter::BeautyMakeupFilter() : BeautyMakeupFilter(false) {}

BeautyMakeupFilter::BeautyMakeupFilter(bool outline) : outline_(outline) {
    intensity_ = insertParamf("Intensity", 0, 1, 1, 1);
}

BeautyMakeupFilter::~BeautyMakeupFilter() = default;

void BeautyMakeupFilter::sanitize() {
    look_.lutPath[sizeof look_.lutPath - 1] = '\0';
    look_.maskPath[sizeof look_.maskPath - 1] = '\0';
    look_.textureCoordsCount = std::min<uint32_t>(look_.textureCoordsCount, coordRoom()) & ~1u;
    const uint32_t vertices = look_.textureCoordsCount / 2;
    const uint32_t count = std::min<uint32_t>(look_.indicesCount, 600) / 3 * 3;
    uint32_t kept = 0;
    for (uint32_t t = 0; t < count; t += 3) {
        const uint16_t* tri = &look_.indices[t];
        if (tri[0] >= vertices || tri[1] >= vertices || tri[2] >= vertices) continue;
        std::copy_n(tri, 3, &look_.indices[kept]);
        kept += 3;
    }
    look_.indicesCount = kept;
}

namespace {
// Field by field between the two record layouts; the coordinates copied
// are as many as the smaller record holds.
template <class To, class From>
void CopyLook(To& to, const From& from) {
    memcpy(to.lutPath, from.lutPath, sizeof to.lutPath);
    memcpy(to.maskPath, from.maskPath, sizeof to.maskPath);
    memcpy(to.textureCoords, from.textureCoords, std::min(sizeof to.textureCoords, sizeof from.textureCoords));
    to.textureCoordsCount = from.textureCoordsCount;
    memcpy(to.indices, from.indices, sizeof to.indices);
    to.indicesCount = from.indicesCount;
}
}  // namespace

void BeautyMakeupFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    // The record is the caller's: read it through a copy of its own layout.
    auto in = [&](auto& r) {
        memcpy(&r, data, sizeof r);
        look_ = Look{};
        CopyLook(look_, r);
    };
    if (outline_) {
        BeautyMakeupFilter0ExtData r;
        in(r);
    } else {
        BeautyMakeupFilterExtData r;
        in(r);
    }
    sanitize();
    reload_ = true;
    makeDirty();
}

void BeautyMakeupFilter::extData(void* buffer, unsigned size) {
    if (buffer == nullptr) return;
    auto out = [&](auto& r) {
        CopyLook(r, look_);
        memcpy(buffer, &r, std::min<size_t>(size, sizeof r));
    };
    if (outline_) {
        BeautyMakeupFilter0ExtData r;
        out(r);
    } else {
        BeautyMakeupFilterExtData r;
        out(r);
    }
}

std::string BeautyMakeupFilter::writeObject(bool pretty) const {
    rapidjson::Document doc;
    const std::string base = BaseFilter::writeObject(false);
    doc.Parse(base.data(), base.size());
    if (!doc.IsObject()) return base;
    auto& a = doc.GetAllocator();
    rapidjson::Value ext(rapidjson::kObjectType);
    ext.AddMember("lutPath", rapidjson::Value(look_.lutPath, a), a);
    ext.AddMember("maskPath", rapidjson::Value(look_.maskPath, a), a);
    ext.AddMember("textureCoordsCount", look_.textureCoordsCount, a);
    rapidjson::Value coords(rapidjson::kArrayType);
    for (uint32_t i = 0; i < look_.textureCoordsCount; ++i) coords.PushBack(look_.textureCoords[i], a);
    ext.AddMember("textureCoords", coords, a);
    ext.AddMember("indicesCount", look_.indicesCount, a);
    rapidjson::Value indices(rapidjson::kArrayType);
    for (uint32_t i = 0; i < look_.indicesCount; ++i) indices.PushBack(look_.indices[i], a);
    ext.AddMember("indices", indices, a);
    doc.AddMember("ext_data", ext, a);
    return JsonText(doc, pretty);
}

int BeautyMakeupFilter::readObject(const std::string& json) {
    const int r = BaseFilter::readObject(json);
    if (r != 0) return r;
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(json.data(), json.size());
    auto ext = doc.FindMember("ext_data");
    if (ext == doc.MemberEnd() || !ext->value.IsObject()) return 0;
    const rapidjson::Value& e = ext->value;
    auto text = [&](const char* key, char* out, size_t size) {
        auto it = e.FindMember(key);
        const char* s = it != e.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
        snprintf(out, size, "%s", s);
    };
    auto count = [&](const char* key) {
        auto it = e.FindMember(key);
        return it != e.MemberEnd() && it->value.IsUint() ? it->value.GetUint() : 0u;
    };
    // Arrays fill no more than the record holds, nor more than they carry.
    auto array = [&](const char* key, uint32_t wanted, uint32_t room, auto store) {
        auto it = e.FindMember(key);
        if (it == e.MemberEnd() || !it->value.IsArray()) return 0u;
        const uint32_t n = std::min({wanted, room, static_cast<uint32_t>(it->value.Size())});
        for (uint32_t i = 0; i < n; ++i) store(i, it->value[i]);
        return n;
    };
    text("lutPath", look_.lutPath, sizeof look_.lutPath);
    text("maskPath", look_.maskPath, sizeof look_.maskPath);
    look_.textureCoordsCount =
        array("textureCoords", count("textureCoordsCount"), coordRoom(),
              [&](uint32_t i, auto& v) { look_.textureCoords[i] = v.IsNumber() ? v.GetFloat() : 0.0f; });
    look_.indicesCount = array("indices", count("indicesCount"), 600, [&](uint32_t i, auto& v) {
        look_.indices[i] = v.IsUint() && v.GetUint() <= 0xFFFF ? static_cast<uint16_t>(v.GetUint()) : 0xFFFF;
    });
    sanitize();
    reload_ = true;
    makeDirty();
    return 0;
}

void BeautyMakeupFilter::initRenderer() { lut_ = context()->shaderPass("mask_lookupTable64_pass"); }

void BeautyMakeupFilter::releaseTextures() {
    if (lutTexture_) context()->destroyTexture(lutTexture_);
    if (maskTexture_) context()->destroyTexture(maskTexture_);
    lutTexture_ = maskTexture_ = nullptr;
}

void BeautyMakeupFilter::onApplyParams() {
    if (!reload_) return;
    releaseTextures();
    auto load = [&](const char* path) -> Texture* {
        if (path[0] == '\0') return nullptr;
        return context()->loadTextureFromFile(getResFullPath(path).c_str(), GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE,
                                              false, false);
    };
    lutTexture_ = load(look_.lutPath);
    maskTexture_ = load(look_.maskPath);
    if (!mesh_) mesh_ = std::make_unique<Mesh>();
    mesh_->setLook(look_.textureCoords, look_.textureCoordsCount / 2, look_.indices, look_.indicesCount);
    reload_ = false;
}

void BeautyMakeupFilter::tearDown() {
    releaseTextures();
    mesh_.reset();
    if (depth_) context()->destroyRenderBuffer(depth_);
    depth_ = nullptr;
    BaseFaceFilter::tearDown();
}

void BeautyMakeupFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                         Texture* debug) {
    Context* ctx = context();
    if (!beginFace(out)) return;
    const int w = out->width(), h = out->height();
    if (lutTexture_ == nullptr || maskTexture_ == nullptr || lut_ == nullptr || !mesh_) {
        copyThrough(in, out, debug);
        return;
    }
    const uint32_t n = std::min(face.facePointsCount, SF_MAX_FACE_POINTS);
    if (n == SF_MAX_FACE_POINTS && !outline_) {
        for (int i = 0; i < 68; ++i) {
            positions_[2 * i] = 2 * face.facePoints[2 * kSelection[i]] - 1;
            positions_[2 * i + 1] = 2 * face.facePoints[2 * kSelection[i] + 1] - 1;
        }
    } else {
        for (uint32_t i = 0; i < 2 * n; ++i) positions_[i] = 2 * face.facePoints[i] - 1;
    }
    if (outline_) projectOutline(face.headPose);
    mesh_->setPositions(positions_);

    TexturePool* pool = ctx->texturePool();
    Texture* mask = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    drawMask(mask);
    DrawPass(ctx, lut_, out, [&](Program& p) {
        if (!outline_) glClear(GL_COLOR_BUFFER_BIT);
        p.setUniformTexture("uTextureIn", 0, in->textureID(), GL_TEXTURE_2D);
        p.setUniformTexture("uTextureMask", 1, mask->textureID(), GL_TEXTURE_2D);
        p.setUniformTexture("uTextureLookupTable", 2, lutTexture_->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uIntensity", paramf(intensity_)->val);
    });
    if (isDebug() && debug) {
        // The mesh's own vertices; the outline variant adds its outline to a
        // full face.
        const int shown = outline_ && n == SF_MAX_FACE_POINTS ? 120 : static_cast<int>(n);
        LandmarkOverlay(ctx, 120).drawPositions(positions_, shown, in, debug, 5.0f);
    }
    pool->releaseTextureOccupied(mask);
}

void BeautyMakeupFilter::projectOutline(const _SF_HeadPose& pose) {
    Matrix4f mv, p;
    mv.set(pose.modelViewMat);
    p.set(pose.projectionMat);
    const Matrix4f mvp = (Matrix4f::REFLECTMAT * p) * mv;
    // The band under the jaw only follows a head that faces the camera;
    // otherwise it stays where it was last placed.
    const int points = std::fabs(mv.m[3] - mv.m[2]) < 0.1f ? 14 : 5;
    for (int k = 0; k < points; ++k) {
        const Vec4f q = mvp * Vec4f(BeautyMakeupFilter0::kOutline[k][0], BeautyMakeupFilter0::kOutline[k][1],
                                    BeautyMakeupFilter0::kOutline[k][2], 1.0f);
        if (q.w == 0.0f) continue;  // no place to put it
        positions_[2 * (106 + k)] = q.x / q.w;
        positions_[2 * (106 + k) + 1] = q.y / q.w;
    }
}

void BeautyMakeupFilter::UpdateTexture(int width, int height) {
    if (depth_ == nullptr)
        depth_ = context()->createDepthRenderBuffer(uint32_t(width), uint32_t(height));
    else if (depth_->width() != width || depth_->height() != height)
        depth_->set(uint32_t(width), uint32_t(height), depth_->internalFormat());
}

void BeautyMakeupFilter::drawMask(Texture* mask) {
    Context* ctx = context();
    mask->bindFBO(ctx->sharedFrameBufferID());
    const int w = mask->width(), h = mask->height();
    if (outline_) {
        UpdateTexture(w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_->glID());
        // Every fragment of the mesh has the same depth: against the cleared
        // 1 only the first triangle over a pixel passes.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_NOTEQUAL);
        glDepthMask(GL_TRUE);
        glClearDepthf(1.0f);
        glDisable(GL_CULL_FACE);
    }
    glClearColor(0, 0, 0, 0);
    glClear(outline_ ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    Program* copy = ctx->sharedCopyPass();
    if (copy) {
        copy->use();
        copy->setUniformTexture("uTexture0", 0, maskTexture_->textureID(), GL_TEXTURE_2D);
        mesh_->draw(copy);
    }
    if (outline_) {
        glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
}

}  // namespace SaffraFilter

#include "effects/engine/BaseFaceFilter.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "effects/engine/JsonText.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

void BaseFaceFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* ctx = context();
    const _SF_FaceFrameDataArr* faces = frameData ? &frameData->faceFrameDataArr : nullptr;
    // Counts come from the caller's record: never past its five faces.
    const uint32_t n = faces ? std::min(faces->faceCount, SF_MAX_FACES) : 0;
    if (n == 0) {
        copyThrough(in, out, debug);
        return;
    }
    if (faces->faceUse > 0) {
        const uint32_t use = std::min(static_cast<uint32_t>(faces->faceUse), SF_MAX_FACES) - 1;
        applySingleFace(0, faces->faceItemArr[use], in, out, debug);
        return;
    }
    if (exclusive_) {
        applySingleFace(0, faces->faceItemArr[0], in, out, debug);
        return;
    }
    TexturePool* pool = ctx->texturePool();
    Texture* temp =
        pool->getUnoccupiedTexture(out->width(), out->height(), GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    Texture* source = in;
    bool toOutput = n % 2 == 1;
    for (uint32_t i = 0; i < n; ++i) {
        Texture* target = toOutput ? out : temp;
        applySingleFace(i, faces->faceItemArr[i], source, target, debug);
        source = target;
        toOutput = !toOutput;
    }
    applyMultiFace(*faces, in, out, debug);
    pool->releaseTextureOccupied(temp);
}

void BaseFaceFilter::copyThrough(Texture* in, Texture* out, Texture* debug) {
    context()->copyTexture(in, out);
    if (isDebug() && debug) context()->copyTexture(in, debug);
}

bool BaseFaceFilter::beginFace(Texture* out) {
    if (out->width() <= 0 || out->height() <= 0) return false;
    glViewport(0, 0, out->width(), out->height());
    context()->prepareFullScreenDraw();
    return true;
}

namespace {

// A right-handed rotation about one axis, from the quaternion of its half angle.
Matrix4f rotationX(float a) { return Matrix4f(Quaternion::EulerRadians(a, 0, 0)); }
Matrix4f rotationY(float a) { return Matrix4f(Quaternion::EulerRadians(0, a, 0)); }
Matrix4f rotationZ(float a) { return Matrix4f(Quaternion::EulerRadians(0, 0, a)); }

}  // namespace

void BaseFaceFilter::applyTransformFlag(Matrix4f& pose) const {
    if ((transformFlag_ & (8u | 16u | 32u)) == 0) return;
    Vec3f t, r, s;
    pose.decompose(t, r, s);
    const float pi = 3.1415927f;
    Matrix4f result;
    result.setIdentity();
    result.m[5] = -1;
    result.m[10] = -1;
    if ((transformFlag_ & 8u) == 0) result = result * rotationX(-r.x);
    if ((transformFlag_ & 16u) == 0) result = result * rotationY(pi - r.y);
    if ((transformFlag_ & 32u) == 0) result = result * rotationZ(r.z + pi);
    result.m[12] = pose.m[12];
    result.m[13] = pose.m[13];
    result.m[14] = pose.m[14];
    pose = result;
}

std::string BaseFaceFilter::writeObject(bool pretty) const {
    rapidjson::Document doc;
    const std::string base = BaseFilter::writeObject(false);
    doc.Parse(base.data(), base.size());
    if (!doc.IsObject()) return base;
    auto& a = doc.GetAllocator();
    doc.AddMember("exclusive", exclusive_, a);
    doc.AddMember("transform_flag", transformFlag_, a);
    return JsonText(doc, pretty);
}

int BaseFaceFilter::readObject(const std::string& json) {
    rapidjson::Document doc;
    if (ParseDescription(doc, json.data(), json.size()) != 0 || !doc.IsObject()) return SF_Result_JsonParseFailed;
    return readFaceObject(doc);
}

int BaseFaceFilter::readFaceObject(const rapidjson::Value& doc) {
    const int r = readBaseObject(doc);
    if (r != 0) return r;
    auto value = [&doc](const char* key) -> const rapidjson::Value* {
        auto it = doc.FindMember(key);
        return it == doc.MemberEnd() ? nullptr : &it->value;
    };
    exclusive_ = JsonBool(value("exclusive"), false);
    transformFlag_ = JsonInteger<uint32_t>(value("transform_flag"), 0);
    return 0;
}

}  // namespace SaffraFilter

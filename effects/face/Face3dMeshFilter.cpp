#include "effects/face/Face3dMeshFilter.h"

#include <cmath>
#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/face/StickerSupport.h"
#include "effects/filters/FilterSupport.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/Log.h"
#include "effects/model/Camera.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/RendererTreeNode.h"

namespace SaffraFilter {

Quaternion HeadRotation(float a, float b, float c) {
    const Quaternion qx(std::sin(a / 2), 0, 0, std::cos(a / 2));
    const Quaternion qy(0, std::sin(b / 2), 0, std::cos(b / 2));
    const Quaternion qz(0, 0, std::sin(c / 2), std::cos(c / 2));
    return qy * qx * qz;
}

class Face3dMeshFilterPrivate {
public:
    explicit Face3dMeshFilterPrivate(Face3dMeshFilter* f) : owner(f) {}
    ~Face3dMeshFilterPrivate() { ReleaseTexture(texture); }

    void loadModel(const std::string& path) {
        _LogDebug("SaffraFilter", "Face3dMeshFilterPrivate: load model:%s", path.c_str());
        ReleaseTexture(texture);
        model = std::make_unique<RendererTreeNode>(owner->context());
        model->loadModel(path);
        playAnimation();
    }
    void dropModel() {
        ReleaseTexture(texture);
        model.reset();
    }
    // The clip the record names, or the first when the index is outside the
    // model's list.
    void playAnimation() {
        if (!model) return;
        const std::vector<std::string> clips = model->getAnimationClipNames();
        if (clips.empty()) return;
        const int32_t i = ext.animationClipIndex;
        model->playAnimation(i >= 0 && size_t(i) < clips.size() ? clips[size_t(i)] : clips.front(),
                             ext.animationPlayMode);
    }
    // Loads the named texture for the model's material once; false while it
    // cannot be loaded (every face tries again).
    bool confirmTexture() {
        if (texture != nullptr || ext.texturePath[0] == '\0') return true;
        const std::string path = owner->getResFullPath(FieldText(ext.texturePath).c_str());
        texture = owner->context()->loadTextureFromFile(path.c_str(), GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE, false,
                                                        false);
        if (texture == nullptr) {
            _LogError("SaffraFilter", "Texture load failed:%s", path.c_str());
            return false;
        }
        if (MaterialLegacy* m = model->getMaterial()) m->setTexture("uTexture", texture);
        return true;
    }

    Face3dMeshFilter* owner;
    Face3dMeshExtData ext{};
    std::unique_ptr<RendererTreeNode> model;
    bool reload = true;
    Texture* texture = nullptr;
    Vec3f offset{0, 0, 0};
    Quaternion rotation{0, 0, 0, 1};
    float scale = 0;
    int params[7] = {};
};

Face3dMeshFilter::Face3dMeshFilter() : d_(new Face3dMeshFilterPrivate(this)) {
    d_->params[0] = insertParamf("TranslateX", -500, 500, 0, 0);
    d_->params[1] = insertParamf("TranslateY", -500, 500, 0, 0);
    d_->params[2] = insertParamf("TranslateZ", -500, 500, 0, 0);
    d_->params[3] = insertParamf("RotateX", -3.1415927f, 3.1415927f, 0, 0);
    d_->params[4] = insertParamf("RotateY", -3.1415927f, 3.1415927f, 0, 0);
    d_->params[5] = insertParamf("RotateZ", -3.1415927f, 3.1415927f, 0, 0);
    d_->params[6] = insertParamf("Scale", 0.01f, 5, 1, 1);
}
Face3dMeshFilter::~Face3dMeshFilter() = default;
SF_DEFINE_FILTER_FACTORY(Face3dMeshFilter)

RendererTreeNode* Face3dMeshFilter::model() const { return d_->model.get(); }

void Face3dMeshFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    makeDirty();
    d_->reload = true;
}

void Face3dMeshFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

void Face3dMeshFilter::initRenderer() {}

void Face3dMeshFilter::restartAnimation() {
    if (!d_->model) return;
    d_->playAnimation();
    d_->model->restartParticleSystems();
}

void Face3dMeshFilter::tearDown() {
    d_->dropModel();
    BaseFaceFilter::tearDown();
}

void Face3dMeshFilter::onApplyParams() {
    auto v = [this](int i) { return paramf(d_->params[i])->val; };
    d_->offset = Vec3f(v(0), v(1), v(2));
    d_->scale = v(6);
    d_->rotation = HeadRotation(v(3), v(4), v(5));
    if (!d_->reload) return;
    d_->reload = false;
    if (d_->ext.meshPath[0] != '\0')
        d_->loadModel(getResFullPath(FieldText(d_->ext.meshPath).c_str()));
    else
        d_->dropModel();
}

void Face3dMeshFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                       Texture* debug) {
    Context* c = context();
    c->copyTexture(in, out);
    auto clearDepthOf = [c](Texture* target) {
        target->bindFBO(c->sharedFrameBufferID());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  c->sharedDepthRenderbuffer(target->width(), target->height()));
        glViewport(0, 0, target->width(), target->height());
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
    };
    auto detachDepth = [] { glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0); };
    if (d_->model && d_->confirmTexture()) {
        clearDepthOf(out);
        Camera* camera = c->engine3d()->camera();
        Matrix4f P;
        P.set(face.headPose.projectionMat);
        const Matrix4f projection = P * Matrix4f::REFLECTMAT;
        camera->setViewMatrix(Matrix4f::IDENTITY.m);
        camera->setProjectionMatrix(projection.m);

        RendererTreeNode& model = *d_->model;
        model.setPosition(d_->offset);
        model.setRotation(d_->rotation);
        model.setScale(d_->scale);
        Matrix4f pose;
        pose.set(face.headPose.modelViewMat);
        applyTransformFlag(pose);
        model.setWorldMatrixExt(pose);
        const float t = float(filterTimestamp()) / 1000.0f;
        if (MaterialLegacy* m = model.getMaterial()) m->setVector("_Time", Vec4f(t / 20, t, 2 * t, 3 * t));
        model.setFrameTimes(t, deltaTime());
        model.update(0);
        model.render(c);
        detachDepth();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    // The debug image shows the frame only; its depth is cleared like the
    // output's.
    if (isDebug() && debug != nullptr) {
        c->copyTexture(in, debug);
        clearDepthOf(debug);
        detachDepth();
    }
}

std::string Face3dMeshFilter::writeObject(bool pretty) const {
    return WriteFaceWithExtData(*this, pretty, [this](Archive& a) {
        const Face3dMeshExtData& e = d_->ext;
        a.writeString("meshPath", FieldText(e.meshPath));
        a.writeString("texturePath", FieldText(e.texturePath));
        a.writeInt32("triggers", e.triggers);
        a.writeFloat("openMouthThreshold", Finite(e.openMouthThreshold));
        a.writeInt32("animationClipIndex", e.animationClipIndex);
        a.writeInt32("animationPlayMode", e.animationPlayMode);
    });
}

int Face3dMeshFilter::readObject(const std::string& json) {
    ReadFaceWithExtData(*this, json, [this](Archive& a) {
        Face3dMeshExtData& e = d_->ext;
        CopyText(e.meshPath, a.readString("meshPath", ""));
        CopyText(e.texturePath, a.readString("texturePath", ""));
        e.triggers = a.readInt32("triggers", -1);
        e.openMouthThreshold = a.readFloat("openMouthThreshold", 0.35f);
        e.animationClipIndex = a.readInt32("animationClipIndex", 0);
        e.animationPlayMode = a.readInt32("animationPlayMode", 0);
        // The model described is the one shown from the next frame on.
        d_->reload = true;
        makeDirty();
    });
    return 0;
}

}  // namespace SaffraFilter

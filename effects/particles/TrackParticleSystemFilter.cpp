#include "effects/particles/TrackParticleSystemFilter.h"

#include <algorithm>
#include <cstring>

#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/filters/Archive.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/Log.h"
#include "effects/model/Camera.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/RendererTreeNode.h"

namespace SaffraFilter {

struct TrackParticleSystemFilter::Private {
    std::unique_ptr<RendererTreeNode> model;
    bool reloadModel = true;
    TrackParticleSystemFilterExtData ext{};
    Vec3f translation{0, 0, 0};
    Quaternion rotation = Quaternion::identity();
    float scale = 1;
    Color color{1, 1, 1, 1};
    uint64_t lastTrackTimestamp = 0;
};

TrackParticleSystemFilter::TrackParticleSystemFilter() : d_(std::make_unique<Private>()) {
    insertParamf("translate_x", -500, 500, 0, 0);
    insertParamf("translate_y", -500, 500, 0, 0);
    insertParamf("translate_z", -500, 500, 0, 0);
    insertParamf("rotate_x", -180, 180, 0, 0);
    insertParamf("rotate_y", -180, 180, 0, 0);
    insertParamf("rotate_z", -180, 180, 0, 0);
    insertParamf("scale", 0, 10, 1, 1);
    insertParamf("color_r", 0, 1, 1, 1);
    insertParamf("color_g", 0, 1, 1, 1);
    insertParamf("color_b", 0, 1, 1, 1);
    insertParamf("color_a", 0, 1, 1, 1);
}

TrackParticleSystemFilter::~TrackParticleSystemFilter() = default;
BaseFilter* TrackParticleSystemFilter::createTrackParticleSystemFilter() { return new TrackParticleSystemFilter; }
void TrackParticleSystemFilter::destroyTrackParticleSystemFilter(BaseFilter* f) {
    if (auto* self = dynamic_cast<TrackParticleSystemFilter*>(f)) {
        self->tearDown();
        delete self;
    }
}
RendererTreeNode* TrackParticleSystemFilter::model() const { return d_->model.get(); }
uint64_t TrackParticleSystemFilter::lastTrackTimestamp() const { return d_->lastTrackTimestamp; }

namespace {

float valueOf(BaseFilter& f, const char* name) {
    const _SF_Paramf* p = f.paramf(name);
    return p ? p->val : 0.0f;
}

}  // namespace

void TrackParticleSystemFilter::onApplyParams() {
    d_->translation =
        Vec3f(valueOf(*this, "translate_x"), valueOf(*this, "translate_y"), valueOf(*this, "translate_z"));
    d_->rotation =
        Quaternion::EulerDegree(valueOf(*this, "rotate_x"), valueOf(*this, "rotate_y"), valueOf(*this, "rotate_z"));
    d_->scale = valueOf(*this, "scale");
    d_->color = Color(valueOf(*this, "color_r"), valueOf(*this, "color_g"), valueOf(*this, "color_b"),
                      valueOf(*this, "color_a"));
    if (d_->reloadModel) {
        d_->reloadModel = false;
        d_->ext.modelPath[sizeof d_->ext.modelPath - 1] = '\0';
        if (d_->ext.modelPath[0] != '\0') {
            const std::string path = getResFullPath(d_->ext.modelPath);
            d_->model = std::make_unique<RendererTreeNode>(context());
            d_->model->loadModel(path);
        } else {
            d_->model.reset();
        }
    }
    if (d_->model && d_->model->getMaterial())
        d_->model->getMaterial()->setColor("uColor", d_->ext.colorEnable ? d_->color : Color(1, 1, 1, 1));
}

void TrackParticleSystemFilter::setExtData(const void* data) {
    if (!data) return;
    std::memcpy(&d_->ext, data, sizeof d_->ext);
    d_->ext.modelPath[sizeof d_->ext.modelPath - 1] = '\0';
    makeDirty();
    d_->reloadModel = true;
}

// The caller reads the block into one of its own type.
void TrackParticleSystemFilter::extData(void* buffer, unsigned) { std::memcpy(buffer, &d_->ext, sizeof d_->ext); }

void TrackParticleSystemFilter::restartAnimation() {
    if (d_->model) d_->model->restartParticleSystems();
    d_->lastTrackTimestamp = 0;
}

std::string TrackParticleSystemFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeString("modelPath", d_->ext.modelPath);
        a.writeBool("colorEnable", d_->ext.colorEnable != 0);
    });
}

int TrackParticleSystemFilter::readObject(const std::string& json) {
    return ReadWithExtData(
        *this, json,
        [this](Archive& a) {
            CopyText(d_->ext.modelPath, sizeof d_->ext.modelPath, a.readString("modelPath", ""));
            d_->ext.colorEnable = a.readBool("colorEnable", false) ? 1 : 0;
        },
        nullptr);
}

void TrackParticleSystemFilter::trackStep(uint64_t ts, uint64_t length, bool restarted) {
    RendererTreeNode& model = *d_->model;
    float x = 0, y = 0;
    bool within = false;
    if (ownerEffect() && ownerEffect()->getTrackPosition(ts, &x, &y, &within)) {
        if (within)
            model.playParticleSystems();
        else if (restarted)
            model.stopParticleSystems();
        const Vec3f q = context()->engine3d()->camera()->projToWorld(Vec2f(x, y), 0);
        model.setWorldMatrixExt(Matrix4f::TransMat(q.x, q.y, q.z));
    }
    model.setFrameTimes(float(ts) / 1000.0f, float(length) / 1000.0f);
    model.update(0);
}

void TrackParticleSystemFilter::applyRGBA(_SF_FrameData* fd, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* ctx = context();
    ctx->copyTexture(in, out);
    if (!d_->model) {
        _LogError("SaffraFilter", "TrackParticleSystemFilter: renderer is null");
        return;
    }
    RendererTreeNode& model = *d_->model;
    const int W = int(out->width()), H = int(out->height());
    Camera* camera = ctx->engine3d()->camera();
    camera->setLookAt(0, 0, 30, 0, 0, 0, 0, 1, 0);
    camera->viewMat();
    const float a = float(W) / float(H);
    Matrix4f P;
    P.setZero();
    P.m[0] = 0.6f / (2 * a * 0.12426408f);
    P.m[5] = 2.4142134f;
    P.m[10] = -1.0100502f;
    P.m[11] = -1;
    P.m[14] = -0.6030151f;
    camera->setProjectionMatrix((P * Matrix4f::REFLECTMAT).m);

    model.setPosition(d_->translation);
    model.setRotation(d_->rotation);
    model.setScale(d_->scale);
    Matrix4f M;
    const bool trackOn = fd && fd->trackOn != 0;
    if (trackOn) {
        M.set(fd->cameraMat);
        const float columns = std::max({Vec3f(M.m[0], M.m[1], M.m[2]).length(), Vec3f(M.m[4], M.m[5], M.m[6]).length(),
                                        Vec3f(M.m[8], M.m[9], M.m[10]).length()});
        model.setScale(d_->scale * columns);
        model.playParticleSystems();
    } else {
        model.stopParticleSystems();
    }
    const uint64_t t = filterTimestamp() / 40 * 40;
    if (ownerEffect() && ownerEffect()->isTrackable()) {
        uint64_t start, elapsed;
        bool restarted = false;
        if (d_->lastTrackTimestamp == 0) {
            d_->lastTrackTimestamp = t;
            start = t;
            elapsed = 0;
        } else if (t < d_->lastTrackTimestamp) {
            restartAnimation();
            start = 0;
            elapsed = t;
            restarted = true;
        } else {
            start = d_->lastTrackTimestamp;
            elapsed = t - start;
        }
        for (uint64_t i = 0; i < elapsed / 40; ++i) trackStep(start + 40 * i, 40, restarted);
        trackStep(t, elapsed - 40 * (elapsed / 40), restarted);
        d_->lastTrackTimestamp = t;
    } else {
        if (trackOn) {
            const Vec3f p = camera->projToWorld(Vec2f(M.m[12], M.m[13]), 0);
            model.setWorldMatrixExt(Matrix4f::TransMat(p.x, p.y, p.z));
        }
        model.setFrameTimes(float(t) / 1000.0f, deltaTime());
        model.update(0);
    }
    const _SF_Texture record = out->toData();
    ctx->bindFBO(&record);
    glViewport(0, 0, W, H);
    model.render(ctx);
    if (isDebug()) ctx->copyTexture(in, debug);
}

}  // namespace SaffraFilter

#include "effects/particles/ParticleRender.h"

#include <cmath>
#include <vector>

#include "effects/model/Camera.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/ShaderPasses.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

namespace {

// The frame of the texture sheet from the particle's age, then the tint.
// A sheet of 0 tiles shows the whole texture.
#define PARTICLE_SHEET                                                \
    "uniform float uTextureTileX;\n"                                  \
    "uniform float uTextureTileY;\n"                                  \
    "uniform float uAnimFps;\n"                                       \
    "vec2 sheetCoord(vec2 uv, vec2 time) {\n"                         \
    "  float tx = max(uTextureTileX, 1.0);\n"                         \
    "  float ty = max(uTextureTileY, 1.0);\n"                         \
    "  float n = tx * ty;\n"                                          \
    "  float index = mod(floor((time.y - time.x) * uAnimFps), n);\n"  \
    "  if (index >= n) index = 0.0;\n"                                \
    "  float column = mod(index, tx);\n"                              \
    "  float row = mod(floor(index / tx), ty);\n"                     \
    "  return vec2(uv.x / tx + column / tx, uv.y / ty + row / ty);\n" \
    "}\n"

const char kParticleVertex[] =
    "attribute vec3 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "uniform mat4 uMVP;\n"
    "uniform vec4 uPaColor;\n"
    "uniform vec2 uPaTime;\n" PARTICLE_SHEET
    "varying vec2 vTextureCoord;\n"
    "varying vec4 vColor;\n"
    "void main() {\n"
    "  gl_Position = uMVP * vec4(aPosition, 1.0);\n"
    "  vTextureCoord = sheetCoord(aTextureCoord, uPaTime);\n"
    "  vColor = uPaColor / 255.0;\n"
    "}\n";

const char kParticleInstanceVertex[] =
    "attribute vec3 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "attribute vec4 aPaPositionScale;\n"
    "attribute vec4 aPaTime;\n"
    "attribute vec4 aPaColor;\n"
    "uniform mat4 uMVP;\n"
    "uniform mat4 uInvertMat;\n" PARTICLE_SHEET
    "varying vec2 vTextureCoord;\n"
    "varying vec4 vColor;\n"
    "void main() {\n"
    "  float s = aPaPositionScale.w;\n"
    "  mat4 place = mat4(s, 0.0, 0.0, 0.0, 0.0, s, 0.0, 0.0, 0.0, 0.0, s, 0.0,\n"
    "                    aPaPositionScale.x, aPaPositionScale.y, aPaPositionScale.z, 1.0);\n"
    "  gl_Position = uMVP * place * uInvertMat * vec4(aPosition, 1.0);\n"
    "  vTextureCoord = sheetCoord(aTextureCoord, aPaTime.xy);\n"
    "  vColor = aPaColor / 255.0;\n"
    "}\n";

const char kParticleFragment[] =
    "precision mediump float;\n"
    "uniform sampler2D uTexture;\n"
    "uniform vec4 uColor;\n"
    "varying vec2 vTextureCoord;\n"
    "varying vec4 vColor;\n"
    "void main() { gl_FragColor = texture2D(uTexture, vTextureCoord) * vColor * uColor; }\n";

// One placed instance of the shared quad or mesh: component j of the
// position is (aPosition, 1) dotted with row j of the particle matrix.
const char kParticleAddInstanceVertex[] =
    "attribute vec3 aPosition;\n"
    "attribute vec4 aColor;\n"
    "attribute vec2 aTextureCoord;\n"
    "attribute vec4 aMat0;\n"
    "attribute vec4 aMat1;\n"
    "attribute vec4 aMat2;\n"
    "attribute vec4 aInstColor;\n"
    "attribute vec4 aUVScaleOffset;\n"
    "uniform mat4 uMVP;\n"
    "varying vec4 vColor;\n"
    "varying vec2 vTextureCoord;\n"
    "void main() {\n"
    "  vec4 p = vec4(aPosition, 1.0);\n"
    "  gl_Position = uMVP * vec4(dot(p, aMat0), dot(p, aMat1), dot(p, aMat2), 1.0);\n"
    "  vColor = aColor * aInstColor;\n"
    "  vTextureCoord = aTextureCoord * aUVScaleOffset.xy + aUVScaleOffset.zw;\n"
    "}\n";

Matrix4f rotationOf(const Quaternion& q) { return Matrix4f(q); }

// The conjugate over the squared norm; a zero quaternion for a zero one.
Quaternion inverseOf(const Quaternion& q) {
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(n > 0)) return Quaternion(0, 0, 0, 0);
    return Quaternion(-q.x / n, -q.y / n, -q.z / n, q.w / n);
}

// The view's rotation undone: its upper 3 x 3 transposed, no translation.
Matrix4f viewRotationInverse(const Matrix4f& v) {
    Matrix4f r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r.m[4 * c + row] = v.m[4 * row + c];
    return r;
}

Matrix4f scaleMat(float s) { return Matrix4f::ScaleMat(s, s, s); }

}  // namespace

void ProvideParticlePasses() {
    ProvideShaderPassSource("particle_pass", kParticleVertex, kParticleFragment);
    ProvideShaderPassSource("particle_instance_pass", kParticleInstanceVertex, kParticleFragment);
    // The blend pass is the add pass's program (blending is the material's);
    // the instance pass shares its fragment stage.
    if (const ShaderPassSource* add = FindShaderPass("particle_add_pass"); add && add->vertex) {
        ProvideShaderPassSource("particle_blend_pass", add->vertex, add->fragment);
        ProvideShaderPassSource("particle_add_instance_pass", kParticleAddInstanceVertex, add->fragment);
    }
}

struct ParticleRender::Private {
    BlendMode blendMode = Add;
    Texture* texture = nullptr;
    std::string textureName;
    uint32_t tileX = 1, tileY = 1;
    Color color{1, 1, 1, 1};
    uint32_t framePerSecond = 1;
    std::unique_ptr<PlaneRender> planeRender;
    std::vector<float> positionScales, times, colors;
    GLuint bufferNames[3] = {0, 0, 0};
    float quadWidth = 10, quadHeight = 10;
    Vec3f quadCorners[4];
    Vec2f quadTexCoords[4] = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1), Vec2f(1, 1)};
    DrawMode lastMode = None;
    bool allowInstancing = true;

    void setCommonUniforms(Program* program) {
        program->setUniformTexture("uTexture", 0, texture->textureID(), GL_TEXTURE_2D);
        program->setUniform1f("uTextureTileX", float(tileX));
        program->setUniform1f("uTextureTileY", float(tileY));
        program->setUniform1f("uAnimFps", float(framePerSecond));
        program->setUniform4f("uColor", color.r, color.g, color.b, color.a);
    }
    void renderWithPlaneRender(ParticleSystemOld* system, Context* context, const Matrix4f& pvm, const Matrix4f& b);
    void renderInstanced(ParticleSystemOld* system, Context* context, const Matrix4f& pvm, const Matrix4f& b);
    // The two instanced modes differ only in their matrices.
    void renderWithInstance(ParticleSystemOld* s, Context* c, const Matrix4f& pvm, const Matrix4f& b) {
        renderInstanced(s, c, pvm, b);
    }
    void renderWithFace2Camera(ParticleSystemOld* s, Context* c, const Matrix4f& pvm, const Matrix4f& b) {
        renderInstanced(s, c, pvm, b);
    }
};

ParticleRender::ParticleRender() : d_(std::make_unique<Private>()) {
    const float w = d_->quadWidth / 2, h = d_->quadHeight / 2;
    d_->quadCorners[0] = Vec3f(-w, -h, 0);
    d_->quadCorners[1] = Vec3f(w, -h, 0);
    d_->quadCorners[2] = Vec3f(-w, h, 0);
    d_->quadCorners[3] = Vec3f(w, h, 0);
    d_->positionScales.reserve(512);
    d_->times.reserve(512);
    d_->colors.reserve(512);
}

ParticleRender::~ParticleRender() {
    d_->planeRender.reset();
    if (d_->texture) d_->texture->decRef();
    for (GLuint& b : d_->bufferNames)
        if (b) glDeleteBuffers(1, &b);
}

ParticleRender::BlendMode ParticleRender::blendMode() const { return d_->blendMode; }
void ParticleRender::setBlendMode(BlendMode mode) { d_->blendMode = mode; }
const std::string& ParticleRender::textureName() const { return d_->textureName; }

void ParticleRender::setTexture(const std::string& name, Context* context) {
    Texture* found = context ? context->engine3d()->resource()->getTexture(name) : nullptr;
    if (found && found != d_->texture) {
        if (d_->texture) d_->texture->decRef();
        found->incRef();
        d_->texture = found;
    }
    d_->textureName = name + ".png";
}

void ParticleRender::setTextureTile(uint32_t x, uint32_t y) { d_->tileX = x, d_->tileY = y; }
void ParticleRender::setFramePerSecond(uint32_t fps) { d_->framePerSecond = fps; }
uint32_t ParticleRender::tileX() const { return d_->tileX; }
uint32_t ParticleRender::tileY() const { return d_->tileY; }
uint32_t ParticleRender::framePerSecond() const { return d_->framePerSecond; }
Color ParticleRender::getColor() const { return d_->color; }
void ParticleRender::setColor(const Color& color) { d_->color = color; }
void ParticleRender::resetState() { d_->tileX = d_->tileY = d_->framePerSecond = 1; }
ParticleRender::DrawMode ParticleRender::lastDrawMode() const { return d_->lastMode; }
void ParticleRender::setAllowInstancing(bool on) { d_->allowInstancing = on; }

int ParticleRender::writeObject(Archive& a) {
    a.writeString("texture", d_->textureName);
    a.writeUInt32("blend_type", d_->blendMode);
    return 0;
}

int ParticleRender::readObject(Archive& a) {
    d_->textureName = a.readString("texture", "");
    d_->blendMode = BlendMode(a.readUInt32("blend_type", 0));
    return 0;
}

void ParticleRender::render(ParticleSystemOld* system, Context* context) {
    d_->lastMode = None;
    glEnable(GL_BLEND);
    if (d_->blendMode == Add)
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    else if (d_->blendMode == Normal)
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
    if (system && context && d_->texture) {
        Camera* camera = context->engine3d()->camera();
        const Matrix4f V = camera->viewMat(), P = camera->projMat();
        const bool world = system->isInWorldSpace();
        const Matrix4f local = system->getTransform();
        const Matrix4f reflect = Matrix4f::REFLECTMAT;
        const Matrix4f facing = rotationOf(inverseOf(system->getRotation())) * viewRotationInverse(V) * reflect;
        if (system->isFaceToCamera()) {
            Matrix4f vc = V;
            vc.m[12] = vc.m[13] = vc.m[14] = 0;
            d_->lastMode = FaceToCamera;
            d_->renderWithFace2Camera(system, context, P * V * (world ? Matrix4f() : local), vc.inverted() * reflect);
        } else if (d_->allowInstancing && context->glChecker()->isSupportDrawInstanced()) {
            d_->lastMode = Instanced;
            const Matrix4f M = world ? rotationOf(system->worldRotation()) : local;
            d_->renderWithInstance(system, context, P * V * M, world ? scaleMat(system->getScale()) * reflect : facing);
        } else {
            d_->lastMode = Plane;
            d_->renderWithPlaneRender(system, context, P * V * (world ? Matrix4f() : local),
                                      world ? scaleMat(system->getScale()) * reflect : facing);
        }
    }
    glDisable(GL_BLEND);
}

void ParticleRender::Private::renderWithPlaneRender(ParticleSystemOld* system, Context* context, const Matrix4f& pvm,
                                                    const Matrix4f& b) {
    for (ParticleBase* p : system->getParticlePool().liveList) {
        if (!p) break;
        Program* program = context->shaderPass("particle_pass");
        if (!program) return;
        program->use();
        setCommonUniforms(program);
        const Matrix4f mvp =
            pvm * Matrix4f::TransMat(p->position.x, p->position.y, p->position.z) * scaleMat(p->scale) * b;
        program->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
        program->setUniform4f("uPaColor", p->color.x, p->color.y, p->color.z, p->color.w);
        program->setUniform2f("uPaTime", p->timeToLive, p->totalTimeToLive);
        if (!planeRender) planeRender = std::make_unique<PlaneRender>(quadWidth, quadHeight, 0.0f, 0.0f, false);
        planeRender->draw(program, false);
    }
}

void ParticleRender::Private::renderInstanced(ParticleSystemOld* system, Context* context, const Matrix4f& pvm,
                                              const Matrix4f& b) {
    positionScales.clear();
    times.clear();
    colors.clear();
    for (ParticleBase* p : system->getParticlePool().liveList) {
        if (!p) break;
        positionScales.insert(positionScales.end(), {p->position.x, p->position.y, p->position.z, p->scale});
        times.insert(times.end(), {p->timeToLive, p->totalTimeToLive, 0, 0});
        colors.insert(colors.end(), {p->color.x, p->color.y, p->color.z, p->color.w});
    }
    if (positionScales.empty()) return;
    Program* program = context->shaderPass("particle_instance_pass");
    if (!program) return;
    program->use();
    setCommonUniforms(program);
    program->setUniformMatrix4fv("uMVP", 1, false, pvm.m);
    program->setUniformMatrix4fv("uInvertMat", 1, false, b.m);
    const std::vector<float>* arrays[3] = {&positionScales, &times, &colors};
    const char* names[3] = {"aPaPositionScale", "aPaTime", "aPaColor"};
    for (int k = 0; k < 3; ++k) {
        if (!bufferNames[k]) glGenBuffers(1, &bufferNames[k]);
        glBindBuffer(GL_ARRAY_BUFFER, bufferNames[k]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(arrays[k]->size() * sizeof(float)), arrays[k]->data(),
                     GL_DYNAMIC_DRAW);
        program->setVertexAttribPointer(names[k], 4, GL_FLOAT, false, 16, nullptr);
        program->setVertexAttribDivisor(names[k], 1);
    }
    if (!planeRender) planeRender = std::make_unique<PlaneRender>(quadCorners, quadTexCoords);
    planeRender->drawInstanced(program, int(positionScales.size() / 4));
    for (const char* name : names) {
        program->setVertexAttribDivisor(name, 0);
        program->disableVertexAttrib(name);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace SaffraFilter

#include "effects/rendertree/saffra3d/Renderer.h"

#include <vector>

#include "effects/render/RenderStatesRestorer.h"
#include "effects/rendertree/saffra3d/Camera.h"
#include "effects/rendertree/saffra3d/GLDevice.h"
#include "effects/rendertree/saffra3d/Geometry3D.h"
#include "effects/rendertree/saffra3d/Scene.h"
#include "effects/rendertree/saffra3d/SceneNode.h"

namespace Saffra3D {

namespace {

// The context compiles GLSL 1.20; the texts are written for it directly.
const char kTexturedVertex[] =
    "#version 120\n"
    "attribute vec3 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "uniform mat4 uViewProjMat;\n"
    "uniform mat4 uWorldMat;\n"
    "varying vec2 vTextureCoord;\n"
    "void main() {\n"
    "  vTextureCoord = aTextureCoord;\n"
    "  gl_Position = uViewProjMat * uWorldMat * vec4(aPosition, 1.0);\n"
    "}\n";
const char kTexturedFragment[] =
    "#version 120\n"
    "uniform sampler2D uTexture;\n"
    "varying vec2 vTextureCoord;\n"
    "void main() { gl_FragColor = texture2D(uTexture, vTextureCoord); }\n";
const char kPointVertex[] =
    "#version 120\n"
    "attribute vec3 aPosition;\n"
    "void main() {\n"
    "  gl_PointSize = 25.0;\n"
    "  gl_Position = vec4(aPosition, 1.0);\n"
    "}\n";
const char kPointFragment[] =
    "#version 120\n"
    "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";

// Built with the others though no pass draws with them yet: a scene's
// technique names them.
const char kPhongVertex[] =
    "#version 120\n"
    "attribute vec3 aPosition;\n"
    "attribute vec3 aNormal;\n"
    "uniform mat4 uWorldViewMatrix;\n"
    "uniform mat4 uProjectionMatrix;\n"
    "uniform mat3 uNormalMatrix;\n"
    "varying vec3 vNormal;\n"
    "varying vec3 vEyePosition;\n"
    "void main() {\n"
    "  vec4 eye = uWorldViewMatrix * vec4(aPosition, 1.0);\n"
    "  vEyePosition = eye.xyz;\n"
    "  vNormal = uNormalMatrix * aNormal;\n"
    "  gl_Position = uProjectionMatrix * eye;\n"
    "}\n";
const char kPhongFragment[] =
    "#version 120\n"
    "uniform vec3 uMaterialAmbient;\n"
    "uniform vec3 uMaterialSpecular;\n"
    "uniform vec3 uMaterialDiffuse;\n"
    "uniform vec3 uLightAmbient;\n"
    "uniform vec3 uLightSpecular;\n"
    "uniform vec3 uLightDiffuse;\n"
    "uniform vec3 uLightPosition;\n"
    "uniform float uShininessFactor;\n"
    "varying vec3 vNormal;\n"
    "varying vec3 vEyePosition;\n"
    "void main() {\n"
    "  vec3 n = normalize(vNormal);\n"
    "  vec3 l = normalize(uLightPosition - vEyePosition);\n"
    "  vec3 v = normalize(-vEyePosition);\n"
    "  vec3 r = reflect(-l, n);\n"
    "  vec3 c = uMaterialAmbient * uLightAmbient\n"
    "         + max(0.0, dot(n, l)) * uMaterialDiffuse * uLightDiffuse\n"
    "         + pow(max(0.0, dot(r, v)), uShininessFactor) * uMaterialSpecular * uLightSpecular;\n"
    "  gl_FragColor = vec4(c, 1.0);\n"
    "}\n";
const char kYellowVertex[] =
    "#version 120\n"
    "attribute vec3 aPosition;\n"
    "uniform mat4 uViewProjMat;\n"
    "uniform mat4 uWorldMat;\n"
    "void main() { gl_Position = uViewProjMat * uWorldMat * vec4(aPosition, 1.0); }\n";
const char kYellowFragment[] =
    "#version 120\n"
    "void main() { gl_FragColor = vec4(1.0, 1.0, 0.0, 1.0); }\n";
const char kParticleVertex[] =
    "#version 120\n"
    "attribute float vertexPart;\n"
    "attribute float particleID;\n"
    "uniform float uTime;\n"
    "uniform float uSecondsPerCycle;\n"
    "uniform mat4 uWorldViewProjMat;\n"
    "uniform float uParticleRadius;\n"
    "uniform vec4 uStartPos;\n"
    "uniform vec4 uEndPos;\n"
    "uniform vec4 uStartPosVariance;\n"
    "uniform vec4 uEndPosVariance;\n"
    "varying vec2 vCorner;\n"
    "varying float vBrightness;\n"
    "float noise(vec2 v) { return fract(sin(dot(v, vec2(12.9898, 78.233))) * 43758.5453) * 2.0 - 1.0; }\n"
    "vec3 jitter(float cycle, float seed) {\n"
    "  return vec3(noise(vec2(particleID + cycle, seed)), noise(vec2(particleID + cycle, seed + 1.0)),\n"
    "              noise(vec2(particleID + cycle, seed + 2.0)));\n"
    "}\n"
    "void main() {\n"
    "  float a = uTime - uSecondsPerCycle * particleID;\n"
    "  float p = mod(a, uSecondsPerCycle) / uSecondsPerCycle;\n"
    "  float cycle = floor(a / uSecondsPerCycle);\n"
    "  vBrightness = a < 0.0 ? 0.0 : min(1.0, min(p / 0.1, (1.0 - p) / 0.4));\n"
    "  vec4 start = uStartPos;\n"
    "  vec4 end = uEndPos;\n"
    "  start.xyz += jitter(cycle, 1.0) * uStartPosVariance.xyz;\n"
    "  end.xyz += jitter(cycle, 2.0) * uEndPosVariance.xyz;\n"
    "  vec4 clip = uWorldViewProjMat * (start * (1.0 - p) + end * p);\n"
    "  vec2 corner = vec2(vertexPart < 1.5 ? 0.0 : 1.0, mod(vertexPart, 2.0) < 0.5 ? 0.0 : 1.0);\n"
    "  vCorner = corner;\n"
    "  float radius = (uWorldViewProjMat * vec4(uParticleRadius, 0.0, 0.0, 0.0)).x / clip.w;\n"
    "  gl_Position = vec4(clip.xyz / clip.w + vec3((corner - 0.5) * 2.0 * radius, 0.0), 1.0);\n"
    "}\n";
const char kParticleFragment[] =
    "#version 120\n"
    "uniform vec4 uParticleColor;\n"
    "varying vec2 vCorner;\n"
    "varying float vBrightness;\n"
    "void main() {\n"
    "  float fade = max(0.0, 1.0 - 2.0 * distance(vCorner, vec2(0.5)));\n"
    "  gl_FragColor = vec4(uParticleColor.rgb, uParticleColor.a * fade * vBrightness);\n"
    "}\n";
const char kBlueVertex[] =
    "#version 120\n"
    "attribute vec3 aPosition;\n"
    "void main() { gl_Position = vec4(aPosition, 1.0); }\n";
const char kBlueFragment[] =
    "#version 120\n"
    "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";

// A box for outlines: its eight corners, x and y at +-1, z at 0 and -1, and
// the 36 indices of its twelve triangles.
const float kBoxCorners[24] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, -1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1};
const uint16_t kBoxIndices[36] = {0, 1, 2, 0, 2, 3, 5, 4, 7, 5, 7, 6, 4, 0, 3, 4, 3, 7,
                                  1, 5, 6, 1, 6, 2, 3, 2, 6, 3, 6, 7, 4, 5, 1, 4, 1, 0};

bool inUnit(float v) { return v >= -1.0f && v <= 1.0f; }

// Parts of the host's state the shared restorer does not keep but a pass
// changes.
struct ExtraStates {
    void save() {
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        glGetIntegerv(GL_CULL_FACE_MODE, &cullMode);
        alphaToCoverage = glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE);
        pointSize = glIsEnabled(GL_PROGRAM_POINT_SIZE);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
    }
    void restore() {
        glDepthMask(depthMask);
        glDepthFunc(GLenum(depthFunc));
        glCullFace(GLenum(cullMode));
        alphaToCoverage ? glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE) : glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        pointSize ? glEnable(GL_PROGRAM_POINT_SIZE) : glDisable(GL_PROGRAM_POINT_SIZE);
        glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
        glClearDepth(clearDepth);
    }
    GLboolean depthMask = GL_TRUE, alphaToCoverage = GL_FALSE, pointSize = GL_FALSE;
    GLint depthFunc = GL_LESS, cullMode = GL_BACK;
    GLfloat clearColor[4] = {};
    GLfloat clearDepth = 1.0f;
};

}  // namespace

struct Renderer::Private {
    Renderer* owner = nullptr;
    GLDevice* device = nullptr;
    uint32_t textured = 0, phong = 0, yellow = 0, particle = 0, blue = 0, point = 0;
    uint32_t boxIndices = 0, boxCorners = 0, pair = 0, pointBuffer = 0, quad = 0;

    void drawGeometry3D(Geometry3D* geometry, bool colors, bool normals, bool texcoords) {
        for (uint32_t k = 0; k < geometry->meshCount(); ++k) {
            const MeshRecord m = geometry->meshData(k);
            device->setVertexAttrib("aPosition", m.positions, 3, GL_FLOAT, 0, 12);
            if (colors && m.colors) device->setVertexAttrib("aColor", m.colors, 3, GL_FLOAT, 0, 12);
            if (normals && m.normals) device->setVertexAttrib("aNormal", m.normals, 3, GL_FLOAT, 0, 12);
            if (texcoords && m.texcoords) device->setVertexAttrib("aTextureCoord", m.texcoords, 2, GL_FLOAT, 0, 8);
            if (m.indices) {
                device->setIndexBuffer(m.indices);
                device->drawElements(GL_TRIANGLES, int(m.triangleCount * 3), 0);
            } else {
                device->drawArrays(GL_TRIANGLES, 0, int(m.vertexCount));
            }
        }
    }

    void pass(Scene* scene, uint32_t mode, AROperation* op);
};

Renderer::Renderer(GLDevice* device) : d_(std::make_unique<Private>()) {
    d_->owner = this;
    d_->device = device;
    if (!device) return;
    // The renderer is made on the first pass, before the pass saves the
    // host's state: making buffers binds and unbinds them.
    GLint hostArray = 0, hostElements = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &hostArray);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &hostElements);
    d_->textured = device->createShader(kTexturedVertex, kTexturedFragment);
    d_->phong = device->createShader(kPhongVertex, kPhongFragment);
    d_->yellow = device->createShader(kYellowVertex, kYellowFragment);
    d_->particle = device->createShader(kParticleVertex, kParticleFragment);
    d_->blue = device->createShader(kBlueVertex, kBlueFragment);
    d_->point = device->createShader(kPointVertex, kPointFragment);
    d_->boxIndices = device->createIndexBuffer(sizeof kBoxIndices, kBoxIndices);
    d_->boxCorners = device->createVertexBuffer(sizeof kBoxCorners, kBoxCorners);
    d_->pair = device->createVertexBuffer(24, nullptr);
    d_->pointBuffer = device->createVertexBuffer(12, nullptr);
    d_->quad = device->createVertexBuffer(48, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(hostArray));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(hostElements));
}

Renderer::~Renderer() {
    if (!d_->device) return;
    for (uint32_t program : {d_->textured, d_->phong, d_->yellow, d_->particle, d_->blue})
        d_->device->destroyShader(program);
    d_->device->destroyShader(d_->point);
    for (uint32_t buffer : {d_->boxIndices, d_->boxCorners, d_->pair, d_->pointBuffer, d_->quad})
        d_->device->destroyBuffer(buffer);
}

bool Renderer::isReady() const { return d_->textured != 0 && d_->point != 0; }

void Renderer::render(Scene* scene, uint32_t mode, AROperation* op) {
    if (!scene || !d_->device) return;
    // The host finds its GL state as it left it, attribute arrays included;
    // the device then no longer knows what GL holds.
    SaffraFilter::HostRenderStates host;
    ExtraStates extra;
    host.save();
    extra.save();
    d_->pass(scene, mode, op);
    extra.restore();
    host.restore();
    d_->device->invalidateAppliedStates();
}

void Renderer::Private::pass(Scene* scene, uint32_t mode, AROperation* op) {
    Camera* camera = scene->camera();
    if (mode & RENDER_RESET_STATES) device->resetAllRenderStates();
    device->setViewport(int(camera->vpX()), int(camera->vpY()), int(camera->vpWidth()), int(camera->vpHeight()));
    device->clear(((mode & RENDER_CLEAR_COLOR) ? uint32_t(CLEAR_COLOR) : 0u) |
                      ((mode & RENDER_CLEAR_DEPTH) ? uint32_t(CLEAR_DEPTH) : 0u),
                  nullptr, 1.0f);

    float touchX = -3, touchY = -3;
    if (op && op->touched) {
        if (inUnit(op->x) && inUnit(op->y)) {
            touchX = op->x;
            touchY = op->y;
        } else {
            op->touched = 0;
        }
    }

    const std::vector<SceneNode*> nodes = scene->getAllNodes().slots();
    const std::list<uint32_t> ids = scene->getAllNodesIds();
    for (uint32_t id : ids) {
        if (id == 0) break;
        SceneNode* base = id <= nodes.size() ? nodes[id - 1] : nullptr;
        if (!base || base->type() != 0) continue;
        auto* node = static_cast<MeshNode*>(base);
        Geometry3D* geometry = scene->findGeometry3d(node->geometryName);
        if (!geometry) continue;

        device->setColorWriteMask(node->colorWriteMask || (mode & RENDER_COLOR_WRITES));
        device->setCullMode(node->cullMode);
        device->setScissorTest(node->scissorTest);
        device->setMulisampling(node->multisampling);
        device->setAlphaToCoverage(node->alphaToCoverage);
        device->setBlendMode(node->blending, node->sourceFactor, node->destinationFactor);
        device->setDepthMask(node->depthWrites);
        device->setDepthTest(node->depthTest);
        device->setDepthFunc(node->depthFunc);

        const Matrix4f world = *node->getTransMatrix();
        const Matrix4f viewProj = *camera->projMat() * *camera->viewMat();
        if (!op || node->technique != 0) continue;

        device->bindShader(textured);
        device->setShaderConst("uWorldMat", SCT_MAT4, world.m, nullptr);
        device->setShaderConst("uViewProjMat", SCT_MAT4, viewProj.m, nullptr);

        const Matrix4f full = viewProj * world;
        const float centre[4] = {(geometry->boxMin.x + geometry->boxMax.x) / 2,
                                 (geometry->boxMin.y + geometry->boxMax.y) / 2,
                                 (geometry->boxMin.z + geometry->boxMax.z) / 2, 1};
        float clip[4];
        full.transform(centre, clip);
        const float nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
        const bool inView = clip[3] != 0 && inUnit(nx) && inUnit(ny) && inUnit(nz);
        if (inView) {
            op->nodeId = int32_t(node->id);
            op->x = nx;
            op->y = ny;
            if (op->touched) {
                const float lo[4] = {geometry->boxMin.x, geometry->boxMin.y, geometry->boxMin.z, 1};
                const float hi[4] = {geometry->boxMax.x, geometry->boxMax.y, geometry->boxMax.z, 1};
                float a[4], b[4];
                full.transform(lo, a);
                full.transform(hi, b);
                const float ax = a[0] / a[3], ay = a[1] / a[3], bx = b[0] / b[3], by = b[1] / b[3];
                if (touchX >= std::min(ax, bx) && touchX <= std::max(ax, bx) && touchY >= std::min(ay, by) &&
                    touchY <= std::max(ay, by)) {
                    op->hit = 1;
                    op->touched = 0;
                    return;
                }
            }
        }
        if (Texture* texture = scene->findTexture(node->textureName)) {
            const int unit = 0;
            device->setShaderConst("uTexture", SCT_TEXTURE, &unit, &texture->handle);
        }
        drawGeometry3D(geometry, false, false, true);

        if ((mode & RENDER_DEBUG_MARK) && inView) {
            device->resetAllRenderStates();
            device->bindShader(point);
            const float mark[3] = {nx, ny, 0};
            device->updateBufferData(pointBuffer, 0, 12, mark);
            device->setVertexAttrib("aPosition", pointBuffer, 3, GL_FLOAT, 0, 12);
            glEnable(GL_PROGRAM_POINT_SIZE);
            device->drawArrays(GL_POINTS, 0, 1);
        }
    }
    if (op) op->touched = 0;
}

}  // namespace Saffra3D

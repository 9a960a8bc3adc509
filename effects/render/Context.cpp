#include "effects/render/Context.h"

#include <algorithm>
#include <cstring>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/render/AsyncTextureLoader.h"
#include "effects/render/GlChecker.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/RenderBuffer.h"
#include "effects/render/ShaderPasses.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"
#include "effects/render/TextureResObjMgr.h"

namespace SaffraFilter {

void ContextPrivate::performFunctionInCallerThread(std::function<void()> function) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    pending.push_back(std::move(function));
}

Context::Context(unsigned id)
    : id_(id),
      shaderElements_(std::make_shared<ShaderElementBound>()),
      textureMgr_(std::make_unique<TextureResObjMgr>()),
      checker_(std::make_unique<GlChecker>()),
      pool_(std::make_unique<WorkerPool>(&d_)),
      loader_(std::make_unique<AsyncTextureLoader>(this, pool_.get())) {}

Context::~Context() {
    // The legacy node engine first: its nodes and resources use everything
    // below.
    engine3d_.reset();
    endS3dEngine();
    particleRenderer_.reset();
    // Objects go first, while the passes and the pool they use still exist.
    destroyAllObjects();
    cpuTimer_.reset();
    // Workers end next (loads not started are cancelled); completions they
    // handed over still run here, and only then does the loader go.
    pool_.reset();
    applyPerformFunctions();
    loader_.reset();
    texturePool_.reset();
    textureMgr_.reset();
    refY_.reset();
    refUV_.reset();
    refRGBA_.reset();
    refOut_.reset();
    refDebug_.reset();
    quad_.reset();
    passes_.clear();
    if (depthTexture_) depthTexture_->decRef();
    depthRenderbuffer_.reset();
    sharedFbo_.reset();
}

bool Context::config(_SF_ConfigKey key, void* value) const {
    if (value == nullptr) return false;
    switch (key) {
        case SF_ConfigKey_GlobalResDir:
            memcpy(value, config_.globalResDir, strlen(config_.globalResDir) + 1);
            return true;
        case SF_ConfigKey_RenderType:
            memcpy(value, &config_.renderType, 4);
            return true;
        case SF_ConfigKey_IsSaveJsonToPretty:
            memcpy(value, &config_.isSaveJsonToPretty, 4);
            return true;
        case SF_ConfigKey_IsMirror:
            memcpy(value, &config_.isMirror, 4);
            return true;
        case SF_ConfigKey_ScreenWidth:
            memcpy(value, &config_.screenWidth, 4);
            return true;
        case SF_ConfigKey_ScreenHeight:
            memcpy(value, &config_.screenHeight, 4);
            return true;
        case SF_ConfigKey_ScreenOrientation:
            memcpy(value, &config_.screenOrientation, 4);
            return true;
        case SF_ConfigKey_IsSaveEffectLatestVersion:
            memcpy(value, &config_.isSaveEffectLatestVersion, 4);
            return true;
        case SF_ConfigKey_Animation2DPlaySpeed:
            memcpy(value, &config_.animation2DPlaySpeed, 4);
            return true;
        case SF_ConfigKey_DeviceLevel:
            memcpy(value, &config_.deviceLevel, 4);
            return true;
        case SF_ConfigKey_IsAsyncLoadIO:
            memcpy(value, &config_.isAsyncLoadIO, 4);
            return true;
        case SF_ConfigKey_IsProfilerOn:
            memcpy(value, &config_.isProfilerOn, 4);
            return true;
    }
    _LogError("SaffraFilter", "Invalid Config Key.");
    return false;
}

bool Context::setConfig(_SF_ConfigKey key, const void* value) {
    if (value == nullptr) return false;
    switch (key) {
        case SF_ConfigKey_GlobalResDir: {
            const char* text = static_cast<const char*>(value);
            const size_t n = strnlen(text, sizeof config_.globalResDir - 1);
            memcpy(config_.globalResDir, text, n);
            config_.globalResDir[n] = '\0';
            return true;
        }
        case SF_ConfigKey_RenderType:
            memcpy(&config_.renderType, value, 4);
            return true;
        case SF_ConfigKey_IsSaveJsonToPretty:
            memcpy(&config_.isSaveJsonToPretty, value, 4);
            return true;
        case SF_ConfigKey_IsMirror:
            memcpy(&config_.isMirror, value, 4);
            return true;
        case SF_ConfigKey_ScreenWidth:
            memcpy(&config_.screenWidth, value, 4);
            return true;
        case SF_ConfigKey_ScreenHeight:
            memcpy(&config_.screenHeight, value, 4);
            return true;
        case SF_ConfigKey_ScreenOrientation:
            memcpy(&config_.screenOrientation, value, 4);
            return true;
        case SF_ConfigKey_IsSaveEffectLatestVersion:
            memcpy(&config_.isSaveEffectLatestVersion, value, 4);
            return true;
        case SF_ConfigKey_Animation2DPlaySpeed:
            memcpy(&config_.animation2DPlaySpeed, value, 4);
            return true;
        case SF_ConfigKey_DeviceLevel:
            memcpy(&config_.deviceLevel, value, 4);
            return true;
        case SF_ConfigKey_IsAsyncLoadIO:
            memcpy(&config_.isAsyncLoadIO, value, 4);
            return true;
        case SF_ConfigKey_IsProfilerOn:
            memcpy(&config_.isProfilerOn, value, 4);
            return true;
    }
    _LogError("SaffraFilter", "Invalid Config Key.");
    return false;
}

void Context::resetTimestamp() {
    baseTime_ = CurrentTime();
    timestamp_ = 0;
}

void Context::updateTimestamp() {
    const uint64_t now = CurrentTime();
    if (baseTime_ != 0 && timestamp_ <= 2000000000ull && now >= baseTime_)
        timestamp_ = now - baseTime_;
    else
        resetTimestamp();
}

void Context::setTimestamp(uint64_t t) {
    timestamp_ = t;
    baseTime_ = CurrentTime() - t;
}

double Context::currentTime() { return static_cast<double>(CurrentTime()) / 1000.0; }

CPUTimer* Context::cpuTimer() {
    if (!cpuTimer_) cpuTimer_ = std::make_unique<CPUTimer>();
    return cpuTimer_.get();
}

char* Context::copyToTempBuffer(const char* data, uint32_t length) {
    tempBuffer_.assign(length, 0);
    if (data != nullptr && length > 0) memcpy(tempBuffer_.data(), data, length);
    return tempBuffer_.data();
}

std::string Context::loadTextFromFile(const char* path) {
    if (path == nullptr) return std::string();
    Data data = GetDataFromFile(path);
    if (data.isNull()) return std::string();
    return std::string(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

Texture* Context::createTexture(uint32_t width, uint32_t height) {
    return createTextureWithParams(width, height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
}

Texture* Context::createTextureWithParams(uint32_t width, uint32_t height, int32_t format, int32_t filter, int32_t wrap,
                                          bool mipmap) {
    auto* t = new Texture(this, GL_TEXTURE_2D);
    t->create(static_cast<int>(width), static_cast<int>(height), format, filter, wrap, mipmap);
    return t;
}

Texture* Context::createDepthTextureWithParams(uint32_t width, uint32_t height, int32_t format, int32_t filter,
                                               int32_t wrap, bool mipmap) {
    return createTextureWithParams(width, height, format, filter, wrap, mipmap);
}

Texture* Context::createTexture2D(uint32_t width, uint32_t height, const void* pixels, int32_t format, int32_t filter,
                                  int32_t wrap, bool mipmap) {
    auto* t = new Texture(this, GL_TEXTURE_2D);
    t->create(static_cast<int>(width), static_cast<int>(height), format, pixels, filter, wrap, mipmap);
    return t;
}

SExTexCreateParam Context::loadParams(int32_t target, int32_t filter, int32_t wrap, bool mipmap, bool keepData) {
    SExTexCreateParam param;
    param.context = this;
    param.target = static_cast<uint32_t>(target);
    param.filter = filter;
    param.wrap = wrap;
    param.mipmap = mipmap;
    param.keepData = keepData;
    return param;
}

Texture* Context::loadTexture(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    return textureMgr_->createResObj(path, loadParams(GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE, false, false));
}

Texture* Context::loadTextureFromFile(const char* path, int32_t target, int32_t filter, int32_t wrap, bool mipmap,
                                      bool keepData) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    return textureMgr_->createResObj(path, loadParams(target, filter, wrap, mipmap, keepData));
}

Texture* Context::loadTextureFromFilesRGB(const char* path, int32_t target, int32_t filter, int32_t wrap, bool mipmap,
                                          bool keepData, bool) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    SExTexCreateParam param = loadParams(target, filter, wrap, mipmap, keepData);
    if (checker_->isSupportsRGBA()) {
        param.colorFormat = GL_SRGB8_ALPHA8;
        _LogError("SaffraFilter", "use srgb texture");
    }
    return textureMgr_->createResObj(path, param);
}

Texture* Context::createTextureRef(const _SF_Texture* record) {
    if (record == nullptr) return nullptr;
    auto* t = new Texture(this, GL_TEXTURE_2D);
    t->createFromRef(record->width, record->height, static_cast<int>(record->format), GL_TEXTURE_2D, record->textureID);
    return t;
}

void Context::updateTextureRef(Texture* texture, const _SF_Texture* record) {
    if (texture == nullptr || record == nullptr || !texture->isReference()) return;
    texture->updateRef(record->width, record->height, static_cast<int>(record->format), GL_TEXTURE_2D,
                       record->textureID);
}

void Context::destroyTexture(Texture* texture) {
    if (texture) texture->decRef();
}

Texture* Context::getTexture(uint32_t width, uint32_t height) { return getTextureFormat(width, height, GL_RGBA); }

Texture* Context::getTextureFormat(uint32_t width, uint32_t height, int32_t format) {
    return texturePool()->getUnoccupiedTexture(static_cast<int>(width), static_cast<int>(height), format, GL_LINEAR,
                                               GL_CLAMP_TO_EDGE, false);
}

void Context::releaseTexture(Texture* texture) { texturePool()->releaseTextureOccupied(texture); }

void Context::loadTextureAsync(Texture** destination, const char* path, int32_t filter,
                               std::function<void(void*)> onLoaded, std::function<void()> onCancel) {
    loader_->load(destination, path, filter, std::move(onLoaded), std::move(onCancel));
}

void Context::loadTextureBatchAsync(std::vector<TextureData>& data, std::function<void(void*)> onLoaded,
                                    std::function<void()> onCancel) {
    loader_->loadBatch(data, std::move(onLoaded), std::move(onCancel));
}

// The scenes of the legacy 3D engine give their buffers and textures back to
// the engine's device as they end, reaching it through s3dEngine(): the
// engine stays named while it ends (reset() would clear the name first, and
// the scenes would make a new engine and give their objects to its device).
void Context::endS3dEngine() {
    if (!s3dEngine_) return;
    s3dEngine_.get_deleter()(s3dEngine_.get());
    (void)s3dEngine_.release();
}

void Context::clearCachedResource() {
    if (texturePool_) texturePool_->clear();
    // The drawing objects every pass shares are made again on next use; the
    // depth texture keeps living for whoever still holds it.
    sharedFbo_.reset();
    quad_.reset();
    engine3d_.reset();
    endS3dEngine();
    depthRenderbuffer_.reset();
    if (depthTexture_) depthTexture_->decRef();
    depthTexture_ = nullptr;
    textureMgr_->clear();
    if (svgaMgr_ && svgaClear_) svgaClear_(svgaMgr_.get());
}

void Context::RemoveTexFromResMgr(Texture* texture) {
    if (textureMgr_) textureMgr_->releaseResObj(texture);
}

void Context::onFinishOutsideApply() { texturePool()->applyAutoClearUnoccupiedTextures(); }

Program* Context::shaderPass(const char* name) {
    if (name == nullptr) return nullptr;
    auto it = passes_.find(name);
    if (it != passes_.end()) return it->second.get();
    const ShaderPassSource* source = FindShaderPass(name);
    if (source == nullptr) {
        _LogError("SaffraFilter", "Invalid shader program key! [%s]", name);
        return nullptr;
    }
    _LogDebug("SaffraFilter", "Begin init shader! [%s]", name);
    auto program = std::make_unique<Program>(this);
    program->chargeNothingToTheContext();
    bool ok = false;
    if (source->vertex == nullptr || source->fragment == nullptr)
        _LogError("SaffraFilter", "shader pass [%s] is not available in this build", name);
    else
        ok = program->init(source->vertex, source->fragment, false);
    if (ok) {
        _LogDebug("SaffraFilter", "End init shader! [%s]", name);
        return passes_.emplace(source->name, std::move(program)).first->second.get();
    }
    if (strcmp(name, "default_error_pass") == 0) {
        _LogError("SaffraFilter", "default error shader program init error!");
        return nullptr;
    }
    _LogError("SaffraFilter", "shader program init error [%s], use default error shader program instead!", name);
    // Only the fallback is cached: a later request for the failing name tries it again.
    return shaderPass("default_error_pass");
}

int Context::getShaderPassCount() { return ShaderPassCount(); }
const char* Context::getShaderName(int index) { return ShaderPassName(index); }

Program* Context::sharedCopyPass() {
    if (copyPass_ == nullptr) copyPass_ = shaderPass("copy_pass");
    return copyPass_;
}

Program* Context::sharedCopyOESPass() {
    if (copyOesPass_ == nullptr) copyOesPass_ = shaderPass("copy_oes_pass");
    return copyOesPass_;
}
Program* Context::nv12ToRGBPass() {
    if (nv12Pass_ == nullptr) nv12Pass_ = shaderPass("nv12torgb_pass");
    return nv12Pass_;
}
Program* Context::swapRGBPass() {
    if (swapPass_ == nullptr) swapPass_ = shaderPass("swaprgb_pass");
    return swapPass_;
}

Program* Context::createCustomShaderPass(const char* vertexSource, const char* fragmentSource) {
    _LogDebug("SaffraFilter", "Context::createShaderPass, Begin init shader!");
    auto* program = new Program(this);
    if (!program->init(vertexSource ? vertexSource : "", fragmentSource ? fragmentSource : "", false)) {
        _LogError("SaffraFilter", "Context::createShaderPass, shader program init error!");
        delete program;
        return nullptr;
    }
    _LogDebug("SaffraFilter", "Context::createShaderPass, End init shader!");
    return program;
}

void Context::destroyCustomShaderPass(Program* program) {
    delete program;
    _LogDebug("SaffraFilter", "Context::destroyCustomShaderPass, destroy shader success!");
}

FrameBuffer* Context::sharedFrameBuffer() {
    if (!sharedFbo_) sharedFbo_ = std::make_unique<FrameBuffer>(this);
    return sharedFbo_.get();
}

GLuint Context::sharedFrameBufferID() { return sharedFrameBuffer()->glID(); }

Texture* Context::sharedDepthTexture(int width, int height) {
    if (depthTexture_ && depthTexture_->width() == width && depthTexture_->height() == height) return depthTexture_;
    if (depthTexture_) depthTexture_->decRef();
    depthTexture_ = new Texture(this, GL_TEXTURE_2D);
    depthTexture_->create(width, height, GL_DEPTH_COMPONENT, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    return depthTexture_;
}

GLuint Context::sharedDepthRenderbuffer(int width, int height) {
    if (!depthRenderbuffer_) depthRenderbuffer_ = std::make_unique<RenderBuffer>(this);
    if (depthRenderbuffer_->width() != width || depthRenderbuffer_->height() != height)
        depthRenderbuffer_->set(static_cast<unsigned>(width), static_cast<unsigned>(height),
                                checker_->isSupportOESDepth24() ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16);
    return depthRenderbuffer_->glID();
}

void Context::bindFBOWithSharedDepthTexture(const _SF_Texture* texture) {
    if (texture == nullptr) return;
    Texture* depth = sharedDepthTexture(texture->width, texture->height);
    bindFBO(texture);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depth->target(), depth->textureID(), 0);
}

void Context::bindFBOWithSharedDepthRenderBuffer(const _SF_Texture* texture) {
    if (texture == nullptr) return;
    const GLuint depth = sharedDepthRenderbuffer(texture->width, texture->height);
    bindFBO(texture);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
}

void Context::unbindFBOWithDepthBuffer() {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Context::clearColorBuffer() {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT);
}

void Context::clearDepthBuffer() {
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void Context::clearColorDepthBuffer() {
    glClearDepth(1.0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

namespace {
template <typename T>
T* registered(CachedPtrList<T*>& table, T* object) {
    object->setID(table.add(object));
    object->setUUID(CreateUuid().c_str());
    return object;
}
template <typename T>
void unregister(CachedPtrList<T*>& table, T* object) {
    table.remove(object->id());
    delete object;
}
}  // namespace

Buffer* Context::createVertexBuffer(uint32_t size, const void* data, uint32_t usage) {
    auto* b = new Buffer(this);
    b->create(size, data, GL_ARRAY_BUFFER, usage);
    return registered(buffers_, b);
}

Buffer* Context::createIndexBuffer(uint32_t size, const void* data, uint32_t usage) {
    auto* b = new Buffer(this);
    b->create(size, data, GL_ELEMENT_ARRAY_BUFFER, usage);
    return registered(buffers_, b);
}

void Context::destroyBuffer(Buffer* buffer) {
    if (buffer == nullptr) {
        _LogError("SaffraFilter", "Context::destroyBuffer, buf == NULL");
        return;
    }
    unregister(buffers_, buffer);
}

RenderBuffer* Context::createColorRenderBuffer(uint32_t width, uint32_t height) {
    auto* r = new RenderBuffer(this);
    r->set(width, height, GL_RGBA);
    return registered(renderBuffers_, r);
}

RenderBuffer* Context::createDepthRenderBuffer(uint32_t width, uint32_t height) {
    auto* r = new RenderBuffer(this);
    r->set(width, height, checker_->isSupportOESDepth24() ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16);
    return registered(renderBuffers_, r);
}

void Context::destroyRenderBuffer(RenderBuffer* buffer) {
    if (buffer) unregister(renderBuffers_, buffer);
}

FrameBuffer* Context::createFrameBuffer() { return registered(frameBuffers_, new FrameBuffer(this)); }

void Context::destroyFrameBuffer(FrameBuffer* buffer) {
    if (buffer) unregister(frameBuffers_, buffer);
}

namespace {
bool isBlendFactor(RS_BlendFunc f) { return f >= RS_BlendFunc_ZERO && f <= RS_BlendFunc_DEST_COLOR; }

GLenum blendFactor(RS_BlendFunc f) {
    switch (f) {
        case RS_BlendFunc_ZERO:
            return GL_ZERO;
        case RS_BlendFunc_ONE:
            return GL_ONE;
        case RS_BlendFunc_SRC_ALPHA:
            return GL_SRC_ALPHA;
        case RS_BlendFunc_INV_SRC_ALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case RS_BlendFunc_DEST_COLOR:
            return GL_DST_COLOR;
    }
    return GL_ONE;
}
}  // namespace

void Context::setBlend(bool on) {
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

bool Context::getBlend() const {
    GLint v = 0;
    glGetIntegerv(GL_BLEND, &v);
    return v == 1;
}

// A factor outside the table leaves the blend function as it was: taken as
// some other factor, it would blend in a way the script did not ask for.
void Context::setBlendMode(RS_BlendFunc source, RS_BlendFunc destination) {
    if (!isBlendFactor(source) || !isBlendFactor(destination)) return;
    glBlendFunc(blendFactor(source), blendFactor(destination));
}

void Context::getBlendMode(RS_BlendFunc*) { _LogError("SaffraFilter", "No implement now"); }

void Context::setBlendModeSeparate(RS_BlendFunc srcRGB, RS_BlendFunc dstRGB, RS_BlendFunc srcAlpha,
                                   RS_BlendFunc dstAlpha) {
    if (!isBlendFactor(srcRGB) || !isBlendFactor(dstRGB) || !isBlendFactor(srcAlpha) || !isBlendFactor(dstAlpha))
        return;
    glBlendFuncSeparate(blendFactor(srcRGB), blendFactor(dstRGB), blendFactor(srcAlpha), blendFactor(dstAlpha));
}

void Context::setCullFace(RS_CullMode mode) {
    if (mode == RS_CullMode_None) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    if (mode == RS_CullMode_Back)
        glCullFace(GL_BACK);
    else if (mode == RS_CullMode_Front)
        glCullFace(GL_FRONT);
}

void Context::setDepthTest(bool on) {
    if (on)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

void Context::setDepthFunc(RS_DepthFunc func) {
    static const GLenum kFuncs[] = {GL_LEQUAL, GL_LESS, GL_EQUAL, GL_GREATER, GL_GEQUAL, GL_ALWAYS};
    if (func >= 0 && func <= 5) glDepthFunc(kFuncs[func]);
}

int Context::getGLVersion() { return checker_->glVersion(); }
int Context::getGLSLVersion() { return checker_->glslVersion(); }
const char* Context::getRenderer() { return checker_->getRenderer(); }
bool Context::isSupportTextureHalfFloat() { return checker_->isSupportHalfTexture(); }
bool Context::isSupportColorBufferHalfFloat() { return checker_->isSupportRenderToRGBA16F(); }
bool Context::isSupportTextureHalfFloatLinear() { return checker_->isSupportTextureHalfFloatLinear(); }

QuadRender* Context::sharedQuadRender() {
    if (!quad_) quad_ = std::make_unique<QuadRender>();
    return quad_.get();
}

TexturePool* Context::texturePool() {
    if (!texturePool_) texturePool_ = std::make_unique<TexturePool>(this);
    return texturePool_.get();
}

void Context::bindFBO(const _SF_Texture* texture) {
    if (texture == nullptr) return;
    glBindTexture(texture->target, texture->textureID);
    glBindFramebuffer(GL_FRAMEBUFFER, sharedFrameBufferID());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture->target, texture->textureID, 0);
}

void Context::unbindFBO() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

void Context::prepareFullScreenDraw() {
    // A host may leave channels masked; passes write every channel. (The
    // scissor test is left alone: split-screen applications draw each side
    // through one.)
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

bool Context::drawPass(Program* pass, const _SF_Texture* out) {
    glViewport(0, 0, out->width, out->height);
    sharedQuadRender()->draw(pass, false);
    return true;
}

namespace {
_SF_Texture record(Texture* t) { return t->toData(); }
}  // namespace

bool Context::copyTexture(Texture* in, Texture* out) {
    if (in == nullptr || out == nullptr) return false;
    const _SF_Texture a = record(in), b = record(out);
    return copyTexture(&a, &b);
}

bool Context::copyTexture(const _SF_Texture* in, const _SF_Texture* out) {
    if (in == nullptr || out == nullptr) return false;
    if (in->textureID == out->textureID) return true;
    glDisable(GL_BLEND);
    Program* pass = sharedCopyPass();
    if (pass == nullptr) return false;
    bindFBO(out);
    pass->use();
    pass->setUniformTexture("uTexture0", 0, in->textureID, GL_TEXTURE_2D);
    return drawPass(pass, out);
}

bool Context::nv12ToRGB(Texture* y, Texture* uv, Texture* out) {
    if (y == nullptr || uv == nullptr || out == nullptr) return false;
    const _SF_Texture a = record(y), b = record(uv), c = record(out);
    return nv12ToRGB(&a, &b, &c);
}

bool Context::nv12ToRGB(const _SF_Texture* y, const _SF_Texture* uv, const _SF_Texture* out) {
    if (y == nullptr || uv == nullptr || out == nullptr) return false;
    glDisable(GL_BLEND);
    Program* pass = nv12ToRGBPass();
    if (pass == nullptr) return false;
    bindFBO(out);
    pass->use();
    pass->setUniformTexture("uTextureY", 0, y->textureID, GL_TEXTURE_2D);
    pass->setUniformTexture("uTextureUV", 1, uv->textureID, GL_TEXTURE_2D);
    return drawPass(pass, out);
}

// The texture-object forms draw through the objects' records, so both
// forms share one set of checks and passes.
bool Context::mirrorTexture(Texture* in, Texture* out, int horizontally, int vertically) {
    if (in == nullptr || out == nullptr) return false;
    const _SF_Texture a = record(in), b = record(out);
    return mirrorTexture(&a, &b, horizontally, vertically);
}

bool Context::swapRGB(Texture* in, Texture* out) {
    if (in == nullptr || out == nullptr) return false;
    const _SF_Texture a = record(in), b = record(out);
    return swapRGB(&a, &b);
}

bool Context::blendTexture(Texture* base, Texture* blend, Texture* out, _SF_BlendMode mode, float opacity) {
    if (base == nullptr || blend == nullptr || out == nullptr) return false;
    const _SF_Texture a = record(base), b = record(blend), c = record(out);
    return blendTexture(&a, &b, &c, mode, opacity);
}

bool Context::compositeTexture(Texture* in0, Texture* in1, Texture* out, float ratio, int isVertical) {
    if (in0 == nullptr || in1 == nullptr || out == nullptr) return false;
    const _SF_Texture a = record(in0), b = record(in1), c = record(out);
    return compositeTexture(&a, &b, &c, ratio, isVertical);
}

bool Context::mirrorTexture(const _SF_Texture* in, const _SF_Texture* out, int horizontally, int vertically) {
    if (in == nullptr || out == nullptr) return false;
    glDisable(GL_BLEND);
    Program* pass = shaderPass("mirror_pass");
    if (pass == nullptr) return false;
    bindFBO(out);
    pass->use();
    pass->setUniformTexture("uTexture0", 0, in->textureID, GL_TEXTURE_2D);
    pass->setUniform1i("uHorizontally", horizontally);
    pass->setUniform1i("uVertically", vertically);
    return drawPass(pass, out);
}

bool Context::swapRGB(const _SF_Texture* in, const _SF_Texture* out) {
    if (in == nullptr || out == nullptr) return false;
    glDisable(GL_BLEND);
    Program* pass = swapRGBPass();
    if (pass == nullptr) return false;
    bindFBO(out);
    pass->use();
    pass->setUniformTexture("uTexture0", 0, in->textureID, GL_TEXTURE_2D);
    return drawPass(pass, out);
}

bool Context::blendTexture(const _SF_Texture* base, const _SF_Texture* blend, const _SF_Texture* out,
                           _SF_BlendMode mode, float opacity) {
    static const char* const kBlendPasses[] = {
        "blend_normal_pass",    "blend_substract_pass",   "blend_multiply_pass",    "blend_overlay_pass",
        "blend_softlight_pass", "blend_hardlight_pass",   "blend_linearlight_pass", "blend_screen_pass",
        "blend_colorburn_pass", "blend_difference_pass",  "blend_colordodge_pass",  "blend_lineardodge_pass",
        "blend_hslcolor_pass",  "blend_hslhue_pass",      "blend_hslsaturate_pass", "blend_hslluminosity_pass",
        "blend_darken_pass",    "blend_darkencolor_pass", "blend_lighten_pass",     "blend_lightencolor_pass"};
    if (base == nullptr || blend == nullptr || out == nullptr) return false;
    // Blending goes off first, as for every texture operation; a mode
    // outside the table is refused after that, before anything is drawn.
    glDisable(GL_BLEND);
    if (static_cast<int>(mode) < 0 || static_cast<int>(mode) > 19) return false;
    Program* pass = shaderPass(kBlendPasses[mode]);
    if (pass == nullptr) return false;
    bindFBO(out);
    pass->use();
    pass->setUniformTexture("uTexture0", 0, base->textureID, GL_TEXTURE_2D);
    pass->setUniformTexture("uTexture1", 1, blend->textureID, GL_TEXTURE_2D);
    pass->setUniform1f("uOpacity", opacity);
    pass->setUniform1i("uIsMirror", 0);
    return drawPass(pass, out);
}

bool Context::compositeTexture(const _SF_Texture* in0, const _SF_Texture* in1, const _SF_Texture* out, float ratio,
                               int isVertical) {
    if (in0 == nullptr || in1 == nullptr || out == nullptr) return false;
    glDisable(GL_BLEND);
    Program* pass = shaderPass("composite_tex_pass");
    if (pass == nullptr) return false;
    bindFBO(out);
    pass->use();
    pass->setUniformTexture("uTexture0", 0, in0->textureID, GL_TEXTURE_2D);
    pass->setUniformTexture("uTexture1", 1, in1->textureID, GL_TEXTURE_2D);
    pass->setUniform1f("uRatio", ratio);
    pass->setUniform1i("uIsVertical", isVertical);
    return drawPass(pass, out);
}

namespace {
Texture* repoint(std::unique_ptr<Texture>& slot, Context* ctx, const _SF_Texture* t) {
    if (t == nullptr) return nullptr;
    if (!slot) slot = std::make_unique<Texture>(ctx, GL_TEXTURE_2D);
    slot->createFromRef(t->width, t->height, static_cast<int>(t->format), t->target, t->textureID);
    return slot.get();
}
}  // namespace

Texture* Context::refInTexY(const _SF_Texture* t) { return repoint(refY_, this, t); }
Texture* Context::refInTexUV(const _SF_Texture* t) { return repoint(refUV_, this, t); }
Texture* Context::refInTexRGBA(const _SF_Texture* t) { return repoint(refRGBA_, this, t); }
Texture* Context::refOutTex(const _SF_Texture* t) { return repoint(refOut_, this, t); }
Texture* Context::refDebugTex(const _SF_Texture* t) { return repoint(refDebug_, this, t); }

void Context::applyPerformFunctions() {
    {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(d_.pendingMutex);
            now.swap(d_.pending);
        }
        for (auto& f : now) f();
        // The completions go before the walk: what they held may be what a
        // waiting object waits for.
    }
    applyDelayDestroyObject();
}

}  // namespace SaffraFilter

// ---- object table and frame application ----

#include "effects/render/BaseObject.h"
#include "effects/render/RenderStatesRestorer.h"

namespace SaffraFilter {

unsigned Context::insertObject(BaseObject* object) {
    const unsigned id = objects_.add(object);
    object->setID(id);
    object->setUUID(CreateUuid().c_str());
    liveIds_.push_back(id);
    return id;
}

void Context::removeObject(unsigned id) {
    if (objects_.get(id) == nullptr) return;
    liveIds_.erase(std::remove(liveIds_.begin(), liveIds_.end(), id), liveIds_.end());
    objects_.remove(id);
}

void Context::retireObject(unsigned id) {
    liveIds_.erase(std::remove(liveIds_.begin(), liveIds_.end(), id), liveIds_.end());
}

void Context::freeObjectId(unsigned id) { objects_.remove(id); }

BaseObject* Context::getBaseObject(unsigned id) const { return objects_.get(id); }

BaseFrameHandler* Context::getFrameHandler(unsigned id) const {
    return dynamic_cast<BaseFrameHandler*>(getBaseObject(id));
}

std::vector<unsigned> Context::objectIds() const { return liveIds_; }

bool Context::delayDestroyObject(BaseObject* object) {
    if (object == nullptr) return false;
    if (std::find(delayed_.begin(), delayed_.end(), object) != delayed_.end()) {
        _LogError("SaffraFilter", "delayDestroyObject, id is already in the delayDestroyObjects queue. id = [%d]",
                  object->id());
        return false;
    }
    delayed_.push_back(object);
    return true;
}

void Context::applyDelayDestroyObject() {
    // By position: a destruction may queue further objects.
    for (size_t i = 0; i < delayed_.size();) {
        BaseObject* object = delayed_[i];
        if (!object->canDestroy()) {
            ++i;
            continue;
        }
        delayed_.erase(delayed_.begin() + static_cast<std::ptrdiff_t>(i));
        // Filters, effects and games take their own paths.
        if (object->destroyThroughContext(*this)) continue;
        const unsigned id = object->id();
        if (objects_.get(id) == object && std::find(svgaIds_.begin(), svgaIds_.end(), id) != svgaIds_.end()) {
            doRealDestroySVGA(id);
        } else if (isTextureSheetId(id) && objects_.get(id) == object) {
            doRealDestroyTextureSheet(id);
        } else {
            _LogError("SaffraFilter", "applyDelayDestroyObject, invalid Object type");
            if (objects_.get(id) == object) removeObject(id);
            delete object;
        }
    }
}

bool Context::isTextureSheetId(unsigned id) const {
    BaseObject* object = objects_.get(id);
    return object != nullptr && dynamic_cast<BaseFrameHandler*>(object) == nullptr &&
           std::find(svgaIds_.begin(), svgaIds_.end(), id) == svgaIds_.end() &&
           std::find(liveIds_.begin(), liveIds_.end(), id) != liveIds_.end();
}

void Context::forgetDelayed(BaseObject* object) {
    delayed_.erase(std::remove(delayed_.begin(), delayed_.end(), object), delayed_.end());
}

bool Context::doRealDestroyTextureSheet(unsigned id) {
    if (!isTextureSheetId(id)) {
        _LogError("SaffraFilter", "destroyTextureSheet failed, contextID = [%d], textureSheetID = [%d].", id_, id);
        return false;
    }
    BaseObject* sheet = objects_.get(id);
    forgetDelayed(sheet);
    delete sheet;
    removeObject(id);
    _LogInfo("SaffraFilter", "destroyTextureSheet success, contextID = [%d], textureSheetID = [%d].", id_, id);
    return true;
}

bool Context::doRealDestroySVGA(unsigned id) {
    const auto it = std::find(svgaIds_.begin(), svgaIds_.end(), id);
    BaseObject* svga = it != svgaIds_.end() ? objects_.get(id) : nullptr;
    if (svga == nullptr) {
        _LogError("SaffraFilter", "destroySVGA failed, contextID = [%d], svgaID = [%d].", id_, id);
        return false;
    }
    svgaIds_.erase(it);
    forgetDelayed(svga);
    // Its destructor takes it out of the animation cache.
    delete svga;
    removeObject(id);
    _LogInfo("SaffraFilter", "destroySVGA success, contextID = [%d], svgaID = [%d].", id_, id);
    return true;
}

int Context::sendMessage(unsigned handlerId, const char* message) {
    BaseFrameHandler* handler = getFrameHandler(handlerId);
    return handler ? handler->onReceiveMessage(message, nullptr, 0) : SF_Result_InvalidFrameHandler;
}

namespace {
// Marks a handler as being applied for the guard's lifetime.
class Applying {
public:
    Applying(std::vector<const BaseFrameHandler*>& list, const BaseFrameHandler* handler) : list_(list) {
        list_.push_back(handler);
    }
    ~Applying() { list_.pop_back(); }
    Applying(const Applying&) = delete;
    Applying& operator=(const Applying&) = delete;

private:
    std::vector<const BaseFrameHandler*>& list_;
};
}  // namespace

bool Context::isApplying(const BaseFrameHandler* handler) const {
    return handler != nullptr && std::find(applying_.begin(), applying_.end(), handler) != applying_.end();
}

void Context::destroyAllObjects() {
    // Objects still waiting for their loads go now: the context is ending.
    for (BaseObject* object : delayed_) removeObject(object->id()), object->destroyByOwner();
    delayed_.clear();
    // Effects first (each ends its own filters), then the filters left, then
    // the vector animations, each kind in creation order; an object a
    // destruction already took is skipped.
    auto order = [this](unsigned id, BaseObject* object) {
        if (std::find(svgaIds_.begin(), svgaIds_.end(), id) != svgaIds_.end()) return 2;
        return object->contextEndOrder();
    };
    for (int kind = 0; kind < 3; ++kind) {
        const std::vector<unsigned> ids = liveIds_;
        for (unsigned id : ids) {
            BaseObject* object = objects_.get(id);
            if (object == nullptr || std::find(liveIds_.begin(), liveIds_.end(), id) == liveIds_.end() ||
                order(id, object) != kind)
                continue;
            removeObject(id);
            object->destroyByOwner();
        }
    }
    // The rest (games, texture sheets) newest first, so that objects made
    // from others go before them.
    while (!liveIds_.empty()) {
        const unsigned id = liveIds_.back();
        BaseObject* object = objects_.get(id);
        removeObject(id);
        if (object) object->destroyByOwner();
    }
}

_SF_Result Context::applyFrame(unsigned handlerId, _SF_FrameData* frameData, _SF_Texture* in, unsigned inCount,
                               _SF_Texture* out, unsigned outCount) {
    updateTimestamp();
    BaseFrameHandler* handler = getFrameHandler(handlerId);
    if (handler == nullptr) {
        _LogError("SaffraFilter", "Context::applyFrame failed, contextID = [%d], handlerID = [%d].", id_, handlerId);
        return SF_Result_InvalidEffect;
    }
    _SF_Result r;
    {
        const Applying applying(applying_, handler);
        r = handler->applyFrame(in, inCount, out, outCount, frameData);
    }
    applyPerformFunctions();
    return r;
}

_SF_Result Context::applyFrame(unsigned handlerId, _SF_FrameData* frameData, std::vector<_SF_Texture> in,
                               std::vector<_SF_Texture> out) {
    return applyFrame(handlerId, frameData, in.data(), static_cast<unsigned>(in.size()), out.data(),
                      static_cast<unsigned>(out.size()));
}

_SF_Result Context::applyRGBA(unsigned handlerId, _SF_FrameData* frameData, _SF_Texture* in, _SF_Texture* out,
                              _SF_Texture* debugOut) {
    updateTimestamp();
    BaseFrameHandler* handler = getFrameHandler(handlerId);
    if (handler == nullptr) {
        _LogError("SaffraFilter", "Context::applyRGBA failed, contextID = [%d], handlerID = [%d].", id_, handlerId);
        return SF_Result_InvalidEffect;
    }
    _SF_Result r;
    {
        const Applying applying(applying_, handler);
        r = handler->applyRGBA(in, out, debugOut, frameData);
    }
    applyPerformFunctions();
    return r;
}

_SF_Result Context::applyYUV(unsigned handlerId, _SF_FrameData* frameData, _SF_Texture* y, _SF_Texture* uv,
                             _SF_Texture* out, _SF_Texture* debugOut) {
    updateTimestamp();
    BaseFrameHandler* handler = getFrameHandler(handlerId);
    if (handler == nullptr) {
        _LogError("SaffraFilter", "Context::applyYUV failed, contextID = [%d], handlerID = [%d].", id_, handlerId);
        return SF_Result_InvalidEffect;
    }
    _SF_Result r;
    {
        const Applying applying(applying_, handler);
        r = handler->applyYUV(y, uv, out, debugOut, frameData);
    }
    applyPerformFunctions();
    return r;
}

// Handlers one after the other: the steps write alternately into the
// caller's output and one pooled texture, so that the last one lands in the
// output; step k reads what step k - 1 wrote.
template <typename First>
_SF_Result Context::chain(const unsigned* ids, unsigned count, _SF_FrameData* frameData, _SF_Texture* out,
                          _SF_Texture* debugOut, First&& first, _SF_Result* results, unsigned resultCount) {
    Texture* scratch =
        texturePool()->getUnoccupiedTexture(out->width, out->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    _SF_Texture pair[2] = {*out, scratch->toData()};
    int target = (count % 2 == 1) ? 0 : 1;
    _SF_Result result = SF_Result_Success;
    for (unsigned k = 0; k < count; ++k) {
        const _SF_Result r = k == 0 ? first(ids[0], &pair[target])
                                    : applyRGBA(ids[k], frameData, &pair[1 - target], &pair[target], debugOut);
        if (r != SF_Result_Success && r != SF_Result_AnimationStoped) {
            result = r;
            break;
        }
        if (results != nullptr && k < resultCount) results[k] = r;
        target = 1 - target;
    }
    texturePool()->releaseTextureOccupied(scratch);
    return result;
}

_SF_Result Context::applyBatchRGBA(const unsigned* ids, unsigned count, _SF_FrameData* frameData, _SF_Texture* in,
                                   _SF_Texture* out, _SF_Texture* debugOut) {
    // The pooled texture takes the output's size: without an output there is
    // nothing to chain into. A missing input is the first handler's to judge.
    if (ids == nullptr || count == 0 || out == nullptr) return SF_Result_InvalidInput;
    return chain(
        ids, count, frameData, out, debugOut,
        [&](unsigned id, _SF_Texture* target) { return applyRGBA(id, frameData, in, target, debugOut); }, nullptr, 0);
}

_SF_Result Context::applyBatchYUV(const unsigned* ids, unsigned count, _SF_FrameData* frameData, _SF_Texture* y,
                                  _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debugOut) {
    if (ids == nullptr || count == 0 || out == nullptr) return SF_Result_InvalidInput;
    return chain(
        ids, count, frameData, out, debugOut,
        [&](unsigned id, _SF_Texture* target) { return applyYUV(id, frameData, y, uv, target, debugOut); }, nullptr, 0);
}

_SF_Result Context::applyFrameBatch(const unsigned* ids, unsigned count, _SF_FrameData* frameData, _SF_Texture* in,
                                    unsigned inCount, _SF_Texture* out, unsigned outCount, _SF_Result* results,
                                    unsigned resultCount) {
    if (resultCount == 0 || ids == nullptr || count == 0 || results == nullptr) return SF_Result_InvalidInput;
    // Only one (RGBA) or two (NV12) inputs describe a frame; anything else
    // is refused rather than skipping the first handler. An empty output list
    // has no first record to chain into.
    if (out == nullptr || outCount == 0 || (inCount != 1 && inCount != 2)) return SF_Result_InvalidInput;
    _SF_Texture* debug = outCount >= 2 ? &out[1] : nullptr;
    return chain(
        ids, count, frameData, &out[0], debug,
        [&](unsigned id, _SF_Texture* target) {
            // A missing input list reaches the first handler as missing planes.
            _SF_Texture* uv = in != nullptr ? in + 1 : nullptr;
            return inCount == 2 ? applyYUV(id, frameData, in, uv, target, debug)
                                : applyRGBA(id, frameData, in, target, debug);
        },
        results, resultCount);
}

_SF_Result Context::getRequiredFrameData(const unsigned* ids, unsigned count, unsigned* flags) const {
    if (flags == nullptr) return SF_Result_InvalidInput;
    *flags = 0;
    for (unsigned i = 0; ids != nullptr && i < count; ++i) {
        if (ids[i] == 0) continue;
        BaseFrameHandler* handler = getFrameHandler(ids[i]);
        if (handler == nullptr) {
            _LogError("SaffraFilter", "Context::getRequiredFrameData failed, contextID = [%d], handlerID = [%d].", id_,
                      ids[i]);
            return SF_Result_InvalidInput;
        }
        *flags |= handler->requiredFrameData();
    }
    return SF_Result_Success;
}

namespace {
// Stores one of the handler's counts into the caller's valid pointer; 3
// (logged under the operation's name) when there is no handler.
_SF_Result storeCount(const BaseFrameHandler* handler, unsigned* count, unsigned (BaseFrameHandler::*read)() const,
                      const char* operation, unsigned contextId, unsigned handlerId) {
    if (handler == nullptr) {
        _LogError("SaffraFilter", "Context::%s failed, contextID = [%d], handlerID = [%d].", operation, contextId,
                  handlerId);
        return SF_Result_InvalidInput;
    }
    *count = (handler->*read)();
    return SF_Result_Success;
}
}  // namespace

_SF_Result Context::isAllowSameInputOutput(unsigned handlerId, int* allowed) const {
    const BaseFrameHandler* handler = getFrameHandler(handlerId);
    if (handler == nullptr) return SF_Result_InvalidInput;
    *allowed = handler->isAllowSameInputOutput() ? 1 : 0;
    return SF_Result_Success;
}

_SF_Result Context::getRequiredInputCount(unsigned handlerId, unsigned* count) const {
    return storeCount(getFrameHandler(handlerId), count, &BaseFrameHandler::requiredInputCount, "getRequiredInputCount",
                      id_, handlerId);
}

_SF_Result Context::getRequiredOutputCount(unsigned handlerId, unsigned* count) const {
    return storeCount(getFrameHandler(handlerId), count, &BaseFrameHandler::requiredOutputCount,
                      "getRequiredOutputCount", id_, handlerId);
}

}  // namespace SaffraFilter

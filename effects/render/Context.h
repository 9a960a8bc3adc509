#pragma once
// An effects context: its configuration and clock, the catalogue passes
// compiled on first use, the shared framebuffer and quad, the texture pool,
// whole-texture operations (copy, NV12 to RGB, mirror, red/blue swap, blend,
// composite), the GL capability checker, the worker pool and the list of
// completions waiting to run on the rendering thread, and the table of the
// objects (filters and other frame handlers) living in it.
//
// Every operation needs the context's GL context current on the calling
// thread, except performFunctionInCallerThread. The context must be
// destroyed on that thread too, with its objects destroyed first
// (destroyAllObjects) while the passes and the pool still exist.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "effects/foundation/SFTypes.h"
#include "effects/foundation/WorkerPool.h"
#include "effects/render/CachedPtrList.h"
#include "platform/opengl/GL.h"

namespace Saffra3D {
class Engine;
}

namespace SaffraFilter {

class Program;
struct ShaderElementBound;
class GlChecker;
class Context;
class Texture;
class TexturePool;
class QuadRender;
class BaseObject;
class BaseFilter;
class BaseFrameHandler;
class Game;
class Effect;
struct _SF_EffectTrackData;
class Buffer;
class RenderBuffer;
class FrameBuffer;
class CPUTimer;
class TextureResObjMgr;
class AsyncTextureLoader;
class SVGA;
class SVGAResObjMgr;
class Engine;
class ParticleSystemRendererLegacy;
class TextureSheet;
struct TextureData;
struct SExTexCreateParam;

// Render-state values of the context's thin setters.
enum RS_BlendFunc : int {
    RS_BlendFunc_ZERO = 0,
    RS_BlendFunc_ONE = 1,
    RS_BlendFunc_SRC_ALPHA = 2,
    RS_BlendFunc_INV_SRC_ALPHA = 3,
    RS_BlendFunc_DEST_COLOR = 4,
};
enum RS_CullMode : int { RS_CullMode_Back = 0, RS_CullMode_Front = 1, RS_CullMode_None = 2 };
enum RS_DepthFunc : int {
    RS_DepthFunc_LESS_EQUAL = 0,
    RS_DepthFunc_LESS = 1,
    RS_DepthFunc_EQUAL = 2,
    RS_DepthFunc_GREATER = 3,
    RS_DepthFunc_GREATER_EQUAL = 4,
    RS_DepthFunc_ALWAYS = 5,
};
enum SF_Platform : int {
    SF_Platform_Unknown = 0,
    SF_Platform_Win32 = 1,
    SF_Platform_iOS = 2,
    SF_Platform_Android = 3,
    SF_Platform_Mac = 4,
};

// The configuration record: eleven 4-byte fields and one path, one field per
// configuration key in key order.
struct Config {
    int32_t renderType = 0;
    char globalResDir[1024] = {};
    int32_t isSaveJsonToPretty = 0;
    int32_t isMirror = 1;
    int32_t screenWidth = 720;
    int32_t screenHeight = 1280;
    int32_t screenOrientation = 0;
    int32_t isSaveEffectLatestVersion = 0;
    float animation2DPlaySpeed = 1.0f;
    int32_t deviceLevel = 0;
    int32_t isAsyncLoadIO = 0;
    int32_t isProfilerOn = 0;
};

class ContextPrivate : public WorkerPool::ICallBackCaller {
public:
    explicit ContextPrivate(Context* owner) : owner(owner) {}
    // Keeps the function for the next frame application; returns at once.
    void performFunctionInCallerThread(std::function<void()> function) override;

    Context* owner;
    std::mutex pendingMutex;
    std::vector<std::function<void()>> pending;
};

class Context {
public:
    explicit Context(unsigned id = 0);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    unsigned id() const { return id_; }
    void setContexID(unsigned id) { id_ = id; }

    // Configuration.
    const Config* config() const { return &config_; }
    bool config(_SF_ConfigKey key, void* value) const;
    bool setConfig(_SF_ConfigKey key, const void* value);
    const char* globalResDir() const { return config_.globalResDir; }
    void setGlobalResDir(const char* dir) { setConfig(SF_ConfigKey_GlobalResDir, dir ? dir : ""); }

    // The context clock in milliseconds against a wall-clock base; it is
    // brought forward at every frame application and restarts from 0 after
    // about 23 days. A new context has no base: its first frame is its 0.
    uint64_t timestamp() const { return timestamp_; }
    uint64_t baseTime() const { return baseTime_; }
    void resetTimestamp();
    void updateTimestamp();
    void setTimestamp(uint64_t t);
    static double currentTime();

    CPUTimer* cpuTimer();
    // Copies `length` bytes into the context's scratch buffer (valid until
    // the next call) and returns it.
    char* copyToTempBuffer(const char* data, uint32_t length);
    std::string loadTextFromFile(const char* path);
    // The handler's reply code, or 4 when the id names no frame handler.
    int sendMessage(unsigned handlerId, const char* message);
    // After every outside application: the pool may release unused targets.
    void onFinishOutsideApply();
    // Objects that may not be destroyed yet wait here until they may.
    bool delayDestroyObject(BaseObject* object);
    void applyDelayDestroyObject();

    // Catalogue passes. A name outside the catalogue gives null; a pass that
    // is not available or does not build gives the blue error pass.
    Program* shaderPass(const char* name);
    static int getShaderPassCount();
    static const char* getShaderName(int index);
    Program* sharedCopyPass();
    // The copy pass for external camera images; on desktop GL these are
    // plain 2D textures.
    Program* sharedCopyOESPass();
    Program* nv12ToRGBPass();
    Program* swapRGBPass();
    // Compiles caller text (not Base64); the caller owns the result.
    Program* createCustomShaderPass(const char* vertexSource, const char* fragmentSource);
    void destroyCustomShaderPass(Program* program);
    // The array elements the living programs built in this context declare,
    // all of them together (kMaxContextShaderArrayElements); a program
    // keeps it, as it may outlive the context.
    const std::shared_ptr<ShaderElementBound>& shaderElementBound() const { return shaderElements_; }

    // Shared GPU objects.
    FrameBuffer* sharedFrameBuffer();
    GLuint sharedFrameBufferID();
    // A depth texture / depth renderbuffer of exactly that size.
    Texture* sharedDepthTexture(int width, int height);
    GLuint sharedDepthRenderbuffer(int width, int height);
    void bindFBOWithSharedDepthTexture(const _SF_Texture* texture);
    void bindFBOWithSharedDepthRenderBuffer(const _SF_Texture* texture);
    void unbindFBOWithDepthBuffer();
    void setClearColor(float r, float g, float b, float a) { glClearColor(r, g, b, a); }
    void clearColorBuffer();
    void clearDepthBuffer();
    void clearColorDepthBuffer();

    // GPU buffers and render targets of the context; each kind has its own
    // id table.
    Buffer* createVertexBuffer(uint32_t size, const void* data, uint32_t usage);
    Buffer* createIndexBuffer(uint32_t size, const void* data, uint32_t usage);
    // The same from a script's typed array (FloatArray, Uint16Array): its
    // elements, 4 or 2 bytes each.
    template <class FloatArrayT>
    Buffer* createVertexBuffer(const FloatArrayT* array, uint32_t usage) {
        static_assert(sizeof(*array->data()) == 4, "32-bit float elements");
        return createVertexBuffer(array ? static_cast<uint32_t>(array->size() * 4) : 0u,
                                  array ? array->data() : nullptr, usage);
    }
    template <class Uint16ArrayT>
    Buffer* createIndexBuffer(const Uint16ArrayT* array, uint32_t usage) {
        static_assert(sizeof(*array->data()) == 2, "16-bit elements");
        return createIndexBuffer(array ? static_cast<uint32_t>(array->size() * 2) : 0u, array ? array->data() : nullptr,
                                 usage);
    }
    void destroyBuffer(Buffer* buffer);
    RenderBuffer* createColorRenderBuffer(uint32_t width, uint32_t height);
    RenderBuffer* createDepthRenderBuffer(uint32_t width, uint32_t height);
    void destroyRenderBuffer(RenderBuffer* buffer);
    FrameBuffer* createFrameBuffer();
    void destroyFrameBuffer(FrameBuffer* buffer);

    // Thin render-state setters and GL information.
    void setBlend(bool on);
    bool getBlend() const;
    void setBlendMode(RS_BlendFunc source, RS_BlendFunc destination);
    void getBlendMode(RS_BlendFunc* out);
    void setBlendModeSeparate(RS_BlendFunc srcRGB, RS_BlendFunc dstRGB, RS_BlendFunc srcAlpha, RS_BlendFunc dstAlpha);
    void setCullFace(RS_CullMode mode);
    void setDepthMask(bool on) { glDepthMask(on ? GL_TRUE : GL_FALSE); }
    void setDepthTest(bool on);
    void setDepthFunc(RS_DepthFunc func);
    void setViewport(int x, int y, int width, int height) { glViewport(x, y, width, height); }
    static void setLineWidth(float width) { glLineWidth(width); }
    void setPointSprite(bool) {}
    static GLenum getGLError() { return glGetError(); }
    static int getPlatform() { return SF_Platform_Mac; }
    int getGLVersion();
    int getGLSLVersion();
    const char* getRenderer();
    // Half-float textures: sampling, rendering into, linear filtering.
    bool isSupportTextureHalfFloat();
    bool isSupportColorBufferHalfFloat();
    bool isSupportTextureHalfFloatLinear();
    QuadRender* sharedQuadRender();
    TexturePool* texturePool();
    void bindFBO(const _SF_Texture* texture);
    void unbindFBO();

    // Whole-texture operations: one full-screen draw each; true when drawn.
    bool copyTexture(Texture* in, Texture* out);
    bool copyTexture(const _SF_Texture* in, const _SF_Texture* out);
    bool nv12ToRGB(Texture* y, Texture* uv, Texture* out);
    bool nv12ToRGB(const _SF_Texture* y, const _SF_Texture* uv, const _SF_Texture* out);
    bool mirrorTexture(Texture* in, Texture* out, int horizontally, int vertically);
    bool mirrorTexture(const _SF_Texture* in, const _SF_Texture* out, int horizontally, int vertically);
    bool swapRGB(Texture* in, Texture* out);
    bool swapRGB(const _SF_Texture* in, const _SF_Texture* out);
    bool blendTexture(Texture* base, Texture* blend, Texture* out, _SF_BlendMode mode, float opacity);
    bool blendTexture(const _SF_Texture* base, const _SF_Texture* blend, const _SF_Texture* out, _SF_BlendMode mode,
                      float opacity);
    // Blending off, every colour channel writable.
    void prepareFullScreenDraw();
    bool compositeTexture(Texture* in0, Texture* in1, Texture* out, float ratio, int isVertical);
    bool compositeTexture(const _SF_Texture* in0, const _SF_Texture* in1, const _SF_Texture* out, float ratio,
                          int isVertical);

    // Textures of the context. File loads are cached by path: every user of
    // one file shares one texture, and destroyTexture undoes one load.
    Texture* createTexture(uint32_t width, uint32_t height);
    Texture* createTextureWithParams(uint32_t width, uint32_t height, int32_t format, int32_t filter, int32_t wrap,
                                     bool mipmap);
    Texture* createDepthTextureWithParams(uint32_t width, uint32_t height, int32_t format, int32_t filter, int32_t wrap,
                                          bool mipmap);
    Texture* createTexture2D(uint32_t width, uint32_t height, const void* pixels, int32_t format, int32_t filter,
                             int32_t wrap, bool mipmap);
    Texture* loadTexture(const char* path);
    Texture* loadTextureFromFile(const char* path, int32_t target, int32_t filter, int32_t wrap, bool mipmap,
                                 bool keepData);
    Texture* loadTextureFromFilesRGB(const char* path, int32_t target, int32_t filter, int32_t wrap, bool mipmap,
                                     bool keepData, bool unused);
    Texture* createTextureRef(const _SF_Texture* record);
    void updateTextureRef(Texture* texture, const _SF_Texture* record);
    void destroyTexture(Texture* texture);
    Texture* getTexture(uint32_t width, uint32_t height);
    Texture* getTextureFormat(uint32_t width, uint32_t height, int32_t format);
    void releaseTexture(Texture* texture);
    // Writes the texture to an image file (JPEG by extension, else PNG);
    // true when written.
    bool saveTexture(_SF_Texture* texture, const char* path);
    // Replaces level 0 of the record's texture with the frame's pixels
    // (width x height, RGBA when the frame's format is 3, else RGB, rows
    // tightly packed). Leaves the texture bound. Defined with the frame
    // record by the engine.
    void frameDataToTexture(_SF_FrameData* frame, _SF_Texture* texture);
    // Decoded on the worker thread, uploaded at the next frame application.
    void loadTextureAsync(Texture** destination, const char* path, int32_t filter, std::function<void(void*)> onLoaded,
                          std::function<void()> onCancel);
    void loadTextureBatchAsync(std::vector<TextureData>& data, std::function<void(void*)> onLoaded,
                               std::function<void()> onCancel);
    AsyncTextureLoader* asyncTextureLoader() { return loader_.get(); }
    // Forgets cached files and pooled render targets.
    void clearCachedResource();
    // The legacy node engine of this context, made on first use; gone with
    // the context and with clearCachedResource (the next call makes a new one).
    Engine* engine3d();
    // The legacy 3D scene engine of this context (defined by the module that
    // owns it), made on first use; gone like the legacy node engine.
    Saffra3D::Engine* s3dEngine();
    // The batch renderer every legacy particle system of this context shares
    // (defined by the particle module), made on first use, gone with the
    // context.
    ParticleSystemRendererLegacy* sharedParticleSystemRenderer();
    void RemoveTexFromResMgr(Texture* texture);

    // The reference textures through which caller records are seen.
    Texture* refInTexY(const _SF_Texture* t);
    Texture* refInTexUV(const _SF_Texture* t);
    Texture* refInTexRGBA(const _SF_Texture* t);
    Texture* refOutTex(const _SF_Texture* t);
    Texture* refDebugTex(const _SF_Texture* t);

    // Render-state save lock of the automatic restorer.
    void lockRenderStatesSave() { renderStatesLocked_ = true; }
    void unlockRenderStatesSave() { renderStatesLocked_ = false; }
    bool isLockedRenderStatesSave() const { return renderStatesLocked_; }

    GlChecker* glChecker() { return checker_.get(); }
    WorkerPool* workerPool() { return pool_.get(); }
    WorkerPool::ICallBackCaller* callBackCaller() { return &d_; }
    // Runs, in order, every completion handed over since the last call.
    void applyPerformFunctions();

    // Object table (built with the engine core): one id space for every
    // object of the context; ids start at 1 and freed ids are reused.
    BaseFilter* createFilter(const char* type, unsigned* id);
    bool destroyFilter(unsigned id);
    // The filter under the id; null, logged, for any other id.
    BaseFilter* getFilter(unsigned id);
    const BaseFilter* getFilter(unsigned id) const;
    // The same without a word, for callers that only ask whether an id
    // (perhaps one freed meanwhile) still names a filter.
    BaseFilter* findFilter(unsigned id) const;
    // The id of a live filter of this context, 0 (logged) for any other.
    unsigned getFilterID(BaseFilter* filter) const;
    // Hands the parameter record to the filter; logged when there is no
    // such filter.
    void setFilterParam(unsigned filterId, const char* name, _SF_Param* param);
    // Games of the context, made through the engine's game registry.
    Game* createGame(const char* type, unsigned* id);
    // Games from the registry (defined by the engine): the id of a new game
    // or 0, logged; updateGameFromFile puts a game read from the file in the
    // game's place and is false (logged) when that cannot be done.
    unsigned createEmptyGame(const char* resDir);
    unsigned createGameFromFile(const char* path, const char* resDir);
    bool updateGameFromFile(unsigned id, const char* path, const char* resDir);
    bool destroyGame(unsigned id);
    // The game, or null logged as a failed lookup.
    Game* getGame(unsigned id) const;
    // The game, or null without a word (for lookups that report otherwise).
    Game* findGame(unsigned id) const;
    // The game's start, pause, resume or stop: 0, or 6 (logged) when the id
    // names no game of the context (effects are no games here).
    _SF_Result startGame(unsigned id);
    _SF_Result pauseGame(unsigned id);
    _SF_Result resumeGame(unsigned id);
    _SF_Result stopGame(unsigned id);
    // The effect's duration (0 without such an effect) and its animation
    // time: 3 for a null pointer, 6 (logged) without such an effect.
    uint64_t getEffectDuration(unsigned id);
    _SF_Result getEffectAnimationTimeStamp(unsigned id, uint64_t* timestamp);
    // Making, rereading and saving effects (defined by the engine): the id
    // of a new effect or 0; false when the id names no effect or the
    // description does not read or write.
    unsigned createEffectFromFile(const char* path, const char* resDir);
    unsigned createEffectFromData(const char* json, const char* resDir);
    unsigned createEffectFromPackage(const char* packagePath, const char* effectFile, const char* extra);
    unsigned createEffectFromPackageMemory(const char* data, unsigned length, const char* effectFile,
                                           const char* extra);
    unsigned createEmptyEffect(const char* resDir);
    bool updateEffectFromFile(unsigned id, const char* path, const char* resDir);
    bool updateEffectFromData(unsigned id, const char* json, const char* resDir);
    bool saveEffectToFile(unsigned id, const char* path);
    bool saveEffectToData(unsigned id, char* buffer, int size);
    // The effect's clock: 0, or 6 (logged) when the id names no effect;
    // track data: 3 for null records.
    _SF_Result restartEffectAnimation(unsigned id);
    _SF_Result pauseEffectAnimation(unsigned id);
    _SF_Result playEffectAnimation(unsigned id);
    _SF_Result seekEffectAnimation(unsigned id, uint64_t timestamp);
    _SF_Result setEffectTrackData(unsigned id, _SF_EffectTrackData* records, unsigned count);
    // A parameter of the effect's filter at a position; only logged failures.
    void setEffectFilterFloatParam(unsigned effectId, int filterIndex, const char* name, float value);
    void setEffectFilterIntParam(unsigned effectId, int filterIndex, const char* name, int value);
    void setEffectFilterBoolParam(unsigned effectId, int filterIndex, const char* name, int value);
    void setEffectFilterEnumParam(unsigned effectId, int filterIndex, const char* name, unsigned value);
    void setEffectFilterColorParam(unsigned effectId, int filterIndex, const char* name, float r, float g, float b,
                                   float a);
    void setEffectFilterResParam(unsigned effectId, int filterIndex, const char* name, unsigned resType,
                                 const char* resName);
    // Effects of the context (defined by the engine, which owns the type).
    // addEffect takes the effect into the table and gives it its id;
    // getEffect answers null, logged, for an id that names no effect;
    // destroyEffect first runs the queued completions.
    unsigned addEffect(Effect* effect);
    Effect* getEffect(unsigned id) const;
    bool destroyEffect(unsigned id);
    // The immediate destroy paths of each kind: no queued completion runs
    // first and nothing waits for loads still running. Each finds the id
    // among the live objects of its kind, destroys the object, frees the id
    // and logs; false (logged) when the id names no such object.
    bool doRealDestroyFilter(unsigned id);
    bool doRealDestroyEffect(unsigned id);
    bool doRealDestroyGame(unsigned id);
    // Texture sheets are the live objects that are neither frame handlers nor
    // vector animations.
    bool doRealDestroyTextureSheet(unsigned id);
    bool doRealDestroySVGA(unsigned id);
    // Takes an effect whose creation failed out of the table and deletes it,
    // without the destroy messages.
    void discardEffect(unsigned id);
    // Takes a game out of the table and frees it through its type's destroy
    // function, without the destroy messages and without running the queued
    // calls first; false when the id names no game of a registered type.
    bool discardGame(unsigned id);
    // Puts `game` into the slot of the live game `id`, keeping the id and
    // its place among the live objects, and hands back the game it held
    // (null, and nothing changed, when the id names no game). The old game
    // is the caller's to destroy.
    Game* replaceGame(unsigned id, Game* game);
    // Enters a game made from its type's record into the table; its id.
    unsigned addGame(Game* game);
    BaseObject* getBaseObject(unsigned id) const;
    BaseFrameHandler* getFrameHandler(unsigned id) const;
    std::vector<unsigned> objectIds() const;
    // Destroys every object still in the table (filters through their
    // type's destroy function).
    void destroyAllObjects();

    _SF_Result applyFrame(unsigned handlerId, _SF_FrameData* frameData, _SF_Texture* in, unsigned inCount,
                          _SF_Texture* out, unsigned outCount);
    // The same over whole vectors of records (the scripts' form).
    _SF_Result applyFrame(unsigned handlerId, _SF_FrameData* frameData, std::vector<_SF_Texture> in,
                          std::vector<_SF_Texture> out);
    _SF_Result applyRGBA(unsigned handlerId, _SF_FrameData* frameData, _SF_Texture* in, _SF_Texture* out,
                         _SF_Texture* debugOut);
    _SF_Result applyYUV(unsigned handlerId, _SF_FrameData* frameData, _SF_Texture* y, _SF_Texture* uv, _SF_Texture* out,
                        _SF_Texture* debugOut);
    _SF_Result applyBatchRGBA(const unsigned* ids, unsigned count, _SF_FrameData* frameData, _SF_Texture* in,
                              _SF_Texture* out, _SF_Texture* debugOut);
    _SF_Result applyBatchYUV(const unsigned* ids, unsigned count, _SF_FrameData* frameData, _SF_Texture* y,
                             _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debugOut);
    // Results of accepted steps go to `results`, never more than
    // `resultCount` of them.
    _SF_Result applyFrameBatch(const unsigned* ids, unsigned count, _SF_FrameData* frameData, _SF_Texture* in,
                               unsigned inCount, _SF_Texture* out, unsigned outCount, _SF_Result* results,
                               unsigned resultCount);
    _SF_Result getRequiredFrameData(const unsigned* ids, unsigned count, unsigned* flags) const;
    // True while an application of this context runs the handler (at any
    // depth: an effect whose filter's script applies another effect is still
    // being applied). Such a handler is not destroyed or replaced before the
    // outermost application of it has returned.
    bool isApplying(const BaseFrameHandler* handler) const;
    // The handler's input or output count: 0, or 3 (logged) when the id
    // names no frame handler (3 without a log for a null pointer).
    // 1 or 0 in `allowed` by the handler's answer; 3 when the id names no
    // frame handler.
    _SF_Result isAllowSameInputOutput(unsigned handlerId, int* allowed) const;
    _SF_Result getRequiredInputCount(unsigned handlerId, unsigned* count) const;
    _SF_Result getRequiredOutputCount(unsigned handlerId, unsigned* count) const;

    // Vector-animation players, cached per normalised file path (defined by
    // the vector-animation module, which must be linked to use them).
    SVGA* createSVGAFromFile(const char* path, const char* resDir, bool flag);
    void addSVGA(SVGA* svga);
    bool releaseSVGA(SVGA* svga);
    bool releaseSVGA(unsigned id);
    bool _destroySVGA(SVGA* svga);
    SVGA* getSVGA(unsigned id) const;
    void RemoveSVGAFromResMgr(SVGA* svga);
    // Texture sheets (defined by the 2D renderer module).
    TextureSheet* createTextureSheet(unsigned* id);
    // Destroys the sheet at once, or once its background loads are done;
    // false (logged) for a null sheet or one this context does not hold.
    bool destroyTextureSheet(TextureSheet* sheet);
    bool destroyTextureSheet(unsigned id);
    TextureSheet* getTextureSheet(unsigned id) const;

    // Objects made on this context for a caller that owns them (lightning
    // renderers, model-tree nodes): the context keeps no pointer to them.
    template <class T>
    T* createObject() {
        return new T(this);
    }
    template <class T>
    void destroyObject(T* object) {
        delete object;
    }
    // A shared resource (a texture): one reference dropped, the last
    // destroys it.
    template <class T>
    void releaseObject(T* object) {
        if (object != nullptr) object->decRef();
    }

private:
    bool drawPass(Program* pass, const _SF_Texture* out);
    SExTexCreateParam loadParams(int32_t target, int32_t filter, int32_t wrap, bool mipmap, bool keepData);
    template <typename First>
    _SF_Result chain(const unsigned* ids, unsigned count, _SF_FrameData* frameData, _SF_Texture* out,
                     _SF_Texture* debugOut, First&& first, _SF_Result* results, unsigned resultCount);
    unsigned insertObject(BaseObject* object);
    void removeObject(unsigned id);
    // The two halves of removeObject, for destroy paths: the id leaves the
    // live list before the object is destroyed, and is freed only after it,
    // so that ids the object frees as it goes come before its own on the
    // free stack and its own id is the next one handed out.
    void retireObject(unsigned id);
    void freeObjectId(unsigned id);
    bool isTextureSheetId(unsigned id) const;
    // Drops the object from the delayed-destruction queue.
    void forgetDelayed(BaseObject* object);

    unsigned id_;
    Config config_;
    uint64_t baseTime_ = 0;
    uint64_t timestamp_ = 0;
    std::unique_ptr<CPUTimer> cpuTimer_;
    std::vector<char> tempBuffer_;
    std::vector<BaseObject*> delayed_;
    // The handlers applications of this context are inside, outermost first.
    std::vector<const BaseFrameHandler*> applying_;
    ContextPrivate d_{this};
    std::shared_ptr<ShaderElementBound> shaderElements_;
    std::map<std::string, std::unique_ptr<Program>> passes_;
    Program* copyPass_ = nullptr;
    Program* copyOesPass_ = nullptr;
    Program* nv12Pass_ = nullptr;
    Program* swapPass_ = nullptr;
    std::unique_ptr<QuadRender> quad_;
    std::unique_ptr<TexturePool> texturePool_;
    std::unique_ptr<TextureResObjMgr> textureMgr_;
    std::unique_ptr<Texture> refY_, refUV_, refRGBA_, refOut_, refDebug_;
    bool renderStatesLocked_ = false;
    std::unique_ptr<GlChecker> checker_;
    std::unique_ptr<WorkerPool> pool_;
    std::unique_ptr<AsyncTextureLoader> loader_;
    CachedPtrList<BaseObject*> objects_;
    std::vector<unsigned> liveIds_;  // in creation order
    CachedPtrList<Buffer*> buffers_;
    CachedPtrList<RenderBuffer*> renderBuffers_;
    CachedPtrList<FrameBuffer*> frameBuffers_;
    std::unique_ptr<FrameBuffer> sharedFbo_;
    Texture* depthTexture_ = nullptr;
    std::unique_ptr<RenderBuffer> depthRenderbuffer_;
    // Owned through the module that defines the type.
    std::unique_ptr<SVGAResObjMgr, void (*)(SVGAResObjMgr*)> svgaMgr_{nullptr, nullptr};
    void (*svgaClear_)(SVGAResObjMgr*) = nullptr;
    std::unique_ptr<Engine, void (*)(Engine*)> engine3d_{nullptr, nullptr};
    void endS3dEngine();
    std::unique_ptr<Saffra3D::Engine, void (*)(Saffra3D::Engine*)> s3dEngine_{nullptr, nullptr};
    std::unique_ptr<ParticleSystemRendererLegacy, void (*)(ParticleSystemRendererLegacy*)> particleRenderer_{nullptr,
                                                                                                             nullptr};
    std::vector<unsigned> svgaIds_;
};

}  // namespace SaffraFilter

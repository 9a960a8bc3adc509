#include "effects/script/scripted/EngineRecords.h"

#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/foundation/SFTypes.h"
#include "effects/model/MeshData.h"
#include "effects/render/Context.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

// Scripts only ever borrow the context and its configuration.
template <>
struct ReleasePolicy<Config> {
    static void release(Config*) {}
};
// Scripts only ever borrow the context.
template <>
struct ReleasePolicy<Context> {
    static void release(Context*) {}
};

namespace {

// The frame record at a slot; a value that is no script object at all (nil,
// a number, a table) gives no record, an object of another class is refused.
_SF_FrameData* frameArg(lua_State* L, int index) {
    return index > 0 && TestRecord(L, index) != nullptr ? checkObject<_SF_FrameData>(L, index) : nullptr;
}

// Where parameter k (from 1) of a class function of `count` parameters
// lies: the function takes the last `count` values given, so a colon call
// on the class table, or any surplus value in front, leaves them where a
// plain call puts them; 0 for one not given.
int paramIndex(lua_State* L, int count, int k) {
    const int index = lua_gettop(L) - count + k;
    return index > 0 ? index : 0;
}

// SF_FrameData.CloneFrameData(source or nil): a new record the script owns,
// a copy of the source when one is given.
int cloneFrameData(lua_State* L) {
    const _SF_FrameData* source = frameArg(L, paramIndex(L, 1, 1));
    ObjectRecord* r = pushOwnedRecord<_SF_FrameData>(L);
    r->object = source != nullptr ? new _SF_FrameData(*source) : new _SF_FrameData();
    return 1;
}

// SF_FrameData.CopyFrameData(dest, source): the whole record, shallow. The
// engine's frame takes it too; its caller sets the frame's size and pixels
// back when the script returns.
int copyFrameData(lua_State* L) {
    _SF_FrameData* dest = frameArg(L, paramIndex(L, 2, 1));
    const _SF_FrameData* source = frameArg(L, paramIndex(L, 2, 2));
    if (dest == nullptr || source == nullptr || dest == source) return 0;
    *dest = *source;
    return 0;
}

// SF_FrameData.DestroyFrameData(record): frees a record the script owns at
// once (a value that is no object is ignored); the engine's frame data is
// not the script's to free and is refused. Every handle of the record and
// its nested records dies with it.
int destroyFrameData(lua_State* L) {
    const int index = paramIndex(L, 1, 1);
    auto* data = frameArg(L, index);
    if (data == nullptr) return 0;
    ObjectRecord* r = TestRecord(L, index);
    if (r->owns == 0 || r->typeHash != TypeHash<_SF_FrameData>())
        return luaL_error(L, "DestroyFrameData: the frame data was not made by the script");
    ForgetObjectRange(L, data, sizeof(_SF_FrameData));
    ForgetFramePixels(L, data);
    r->object = nullptr;
    r->owns = 0;
    delete data;
    return 0;
}

// The context's configuration as scripts read and write it: numbers read
// as they are stored (the enumerations as unsigned), a write stores the
// number truncated toward zero (a value that is no number stores 0), straight
// into the context's record. The resource directory is neither the script's
// to read as text nor to change: it reads as the address of its buffer.
template <auto Field, bool Enumeration = false>
int readConfig(lua_State* L, Config* config, const char*) {
    using V = std::remove_reference_t<decltype(config->*Field)>;
    if constexpr (std::is_array_v<V>) {
        lua_pushlightuserdata(L, static_cast<void*>(config->*Field));
    } else if constexpr (Enumeration) {
        lua_pushinteger(L, static_cast<lua_Integer>(static_cast<uint32_t>(config->*Field)));
    } else {
        Push<V>::push(L, config->*Field);
    }
    return 1;
}

template <auto Field>
void writeConfig(lua_State* L, Config* config, const char*) {
    using V = std::remove_reference_t<decltype(config->*Field)>;
    int isNumber = 0;
    const double n = lua_tonumberx(L, 3, &isNumber);
    if constexpr (std::is_floating_point_v<V>) {
        config->*Field = isNumber ? ToFloat(n) : 0.0f;
    } else {
        int isInteger = 0;
        const lua_Integer i = lua_tointegerx(L, 3, &isInteger);
        const int64_t whole = isInteger ? i : (isNumber ? ToInt64(n) : 0);
        config->*Field = static_cast<V>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
    }
}

// SF_FrameData.UpdateProjectMatrix(frame, matrix): each live face's
// projection P becomes R x M x R x P, R flipping the Y axis.
int updateProjectMatrix(lua_State* L) {
    _SF_FrameData* frame = frameArg(L, paramIndex(L, 2, 1));
    const int matrixIndex = paramIndex(L, 2, 2);
    const Matrix4f* m = matrixIndex > 0 && TestRecord(L, matrixIndex) ? checkObject<Matrix4f>(L, matrixIndex) : nullptr;
    if (frame == nullptr || m == nullptr) return 0;
    const Matrix4f& r = Matrix4f::REFLECTMAT;
    const Matrix4f left = r * *m * r;
    _SF_FaceFrameDataArr& faces = frame->faceFrameDataArr;
    const uint32_t n = faces.faceCount < SF_MAX_FACES ? faces.faceCount : SF_MAX_FACES;
    for (uint32_t i = 0; i < n; ++i) {
        float* p = faces.faceItemArr[i].headPose.projectionMat;
        Matrix4f projection;
        std::memcpy(projection.m, p, sizeof projection.m);
        const Matrix4f result = left * projection;
        std::memcpy(p, result.m, sizeof result.m);
    }
    return 0;
}

// frame.imageData: the pixels' address as a light pointer, nil for none.
int readImageData(lua_State* L, _SF_FrameData* frame, const char*) {
    if (frame->imageData == nullptr)
        lua_pushnil(L);
    else
        lua_pushlightuserdata(L, frame->imageData);
    return 1;
}

// The frame's size fields take any number; a frame's image is read only as
// far as its bytes are known to go.
template <int32_t _SF_FrameData::*Field>
int readFrameSize(lua_State* L, _SF_FrameData* frame, const char*) {
    lua_pushinteger(L, frame->*Field);
    return 1;
}
template <int32_t _SF_FrameData::*Field>
void writeFrameSize(lua_State* L, _SF_FrameData* frame, const char*) {
    frame->*Field = Arg<int32_t>::wrapped(L, 3);
}

// frame.imageData = ByteArray: the frame borrows the array's bytes (and
// keeps the array alive); any other value leaves it without pixels.
void writeImageData(lua_State* L, _SF_FrameData* frame, const char*) {
    ByteArray* a = TestTypedArray<ByteArray>(L, 3);
    if (a == nullptr) {
        frame->imageData = nullptr;
        ForgetFramePixels(L, frame);
        return;
    }
    frame->imageData = a->data();
    NoteFramePixels(L, frame, a->data(), static_cast<size_t>(a->size()), 3);
}

// context:loadTextFromFile(path): the text of a file of the script's own
// package; any other path is not read and gives the empty text of a file
// that cannot be read.
int loadTextFromFile(lua_State* L) {
    Context* context = checkObject<Context>(L, 1);
    CheckArgCount(L, 2, 1);
    // The path is the call's last value.
    const char* path = luaL_checkstring(L, lua_gettop(L));
    const std::string text = IsScriptPathAllowed(L, path) ? context->loadTextFromFile(path) : std::string();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// The context's members are registered by several binding files, after
// the classes they hand out; a collector files a member under the class
// registered last, so their texts go to it here, while the context is that
// class, in the order the members are published. The members registered
// plainly (getBlendMode, the four effect-clock and track members, loadTexture
// and getRequiredFrameData) have none.
struct ContextMemberDoc {
    const char* name;
    const char* description;
    const char* since;
    const char* returnType;
    const char* returnDescription;
    std::vector<const char*> params;  // type, name, type, name, ...
};

const ContextMemberDoc kContextMemberDocs[] = {
    {"config", "get context config", "3.2", "[Config](#config)", "context config", {}},
    {"copyTexture",
     "copy texture",
     "3.2",
     "bool",
     "success or not",
     {"[SF_Texture](#sf_texture)", "input texture", "[SF_Texture](#sf_texture)", "output texture"}},
    {"nv12ToRGB",
     "nv12 to rgb texture",
     "3.2",
     "bool",
     "success or not",
     {"[SF_Texture](#sf_texture)", "y input texture", "[SF_Texture](#sf_texture)", "uv input texture",
      "[SF_Texture](#sf_texture)", "rgb output texture"}},
    {"mirrorTexture",
     "mirror texture",
     "3.2",
     "bool",
     "success or not",
     {"[SF_Texture](#sf_texture)", "input texture", "[SF_Texture](#sf_texture)", "output texture", "int",
      "is mirror horizontally", "int", "is mirror vertically"}},
    {"swapRGB",
     "swap texture rgb",
     "3.2",
     "bool",
     "success or not",
     {"[SF_Texture](#sf_texture)", "input texture", "[SF_Texture](#sf_texture)", "output texture"}},
    {"blendTexture",
     "blend texture",
     "3.2",
     "bool",
     "success or not",
     {"[SF_Texture](#sf_texture)", "base texture", "[SF_Texture](#sf_texture)", "blend texture",
      "[SF_Texture](#sf_texture)", "output texture", "[SF_BlendMode](#sf_blendmode)", "blend mode", "float",
      "opacity"}},
    {"compositeTexture",
     "composite texture",
     "3.2",
     "bool",
     "success or not",
     {"[SF_Texture](#sf_texture)", "input texture 0", "[SF_Texture](#sf_texture)", "input texture 1",
      "[SF_Texture](#sf_texture)", "output texture", "float", "ratio", "int", "is vertical"}},
    {"getTexture", "", "3.6", "", "", {}},
    {"getTextureFormat", "", "3.6", "", "", {}},
    {"releaseTexture", "", "3.6", "", "", {}},
    {"frameDataToTexture", "", "3.6", "", "", {}},
    {"shaderPass", "", "3.6", "", "", {}},
    {"sharedCopyPass", "", "3.6", "", "", {}},
    {"nv12ToRGBPass", "", "3.6", "", "", {}},
    {"swapRGBPass", "", "3.6", "", "", {}},
    {"bindFBO", "", "3.6", "", "", {}},
    {"unbindFBO", "", "3.6", "", "", {}},
    {"bindFBOWithSharedDepthTexture", "", "3.6", "", "", {}},
    {"bindFBOWithSharedDepthRenderBuffer", "", "3.6", "", "", {}},
    {"unbindFBOWithDepthBuffer", "", "3.6", "", "", {}},
    {"setClearColor", "", "3.6", "", "", {}},
    {"clearColorBuffer", "", "3.6", "", "", {}},
    {"clearDepthBuffer", "", "3.6", "", "", {}},
    {"clearColorDepthBuffer", "", "3.6", "", "", {}},
    {"createCustomShaderPass", "", "3.6", "", "", {}},
    {"destroyCustomShaderPass", "", "3.6", "", "", {}},
    {"sharedQuadRender", "", "3.6", "", "", {}},
    {"setBlend", "", "3.6", "", "", {}},
    {"getBlend", "", "3.6", "", "", {}},
    {"setBlendMode", "", "3.6", "", "", {}},
    {"setBlendModeSeparate", "", "3.6", "", "", {}},
    {"setCullFace", "", "3.6", "", "", {}},
    {"setDepthMask", "", "3.6", "", "", {}},
    {"setDepthTest", "", "3.6", "", "", {}},
    {"setDepthFunc", "", "3.6", "", "", {}},
    {"setViewport", "", "3.6", "", "", {}},
    {"setLineWidth", "", "3.6", "", "", {}},
    {"setPointSprite", "", "3.6", "", "", {}},
    {"getGLError", "", "3.6", "", "", {}},
    {"getPlatform", "", "3.6", "", "", {}},
    {"getGLVersion", "", "3.6", "", "", {}},
    {"getRenderer", "", "3.6", "", "", {}},
    {"getGLSLVersion", "", "3.6", "", "", {}},
    {"isSupportTextureHalfFloat", "", "3.6", "", "", {}},
    {"isSupportColorBufferHalfFloat", "", "3.6", "", "", {}},
    {"isSupportTextureHalfFloatLinear", "", "3.6", "", "", {}},
    {"createEffectFromFile", "", "3.6", "", "", {}},
    {"createEffectFromData", "", "3.6", "", "", {}},
    {"createEffectFromPackage", "", "3.6", "", "", {}},
    {"createEmptyEffect", "", "3.6", "", "", {}},
    {"updateEffectFromFile", "", "3.6", "", "", {}},
    {"updateEffectFromData", "", "3.6", "", "", {}},
    {"saveEffectToFile", "", "3.6", "", "", {}},
    {"destroyEffect", "", "3.6", "", "", {}},
    {"restartEffectAnimation", "", "3.6", "", "", {}},
    {"pauseEffectAnimation", "", "3.6", "", "", {}},
    {"playEffectAnimation", "", "3.6", "", "", {}},
    {"setEffectFilterFloatParam", "", "3.6", "", "", {}},
    {"setEffectFilterIntParam", "", "3.6", "", "", {}},
    {"setEffectFilterBoolParam", "", "3.6", "", "", {}},
    {"setEffectFilterEnumParam", "", "3.6", "", "", {}},
    {"setEffectFilterColorParam", "", "3.6", "", "", {}},
    {"setEffectFilterResParam", "", "3.6", "", "", {}},
    {"applyFrame",
     "apply frame",
     "4.5",
     "[SF_Result](#sf_result)",
     "result",
     {"int", "effect id", "[SF_FrameData](#sf_framedata)", "frame data", "[SF_Texture](#sf_texture)[]",
      "input texture array", "[SF_Texture](#sf_texture)[]", "output texture array"}},
    {"applyYUV", "", "3.6", "", "", {}},
    {"applyRGBA", "", "3.6", "", "", {}},
    {"applyBatchYUV", "", "3.6", "", "", {}},
    {"applyBatchRGBA", "", "3.6", "", "", {}},
    {"engine3d", "", "3.6", "", "", {}},
    {"createTextureSheet",
     "create texture sheet which rendering image animation",
     "4.0",
     "[TextureSheet](#texturesheet)",
     "texture sheet",
     {}},
    {"destroyTextureSheet",
     "destroy texture sheet",
     "4.0",
     "void",
     "",
     {"[TextureSheet](#texturesheet)", "texture sheet"}},
    {"createSVGAFromFile",
     "create svga from file",
     "3.2",
     "[SVGA](#svga)",
     "svga object",
     {"string", "file path", "string", "res dir", "bool", "is load textures async"}},
    {"destroySVGA", "destroy svga", "3.2", "bool", "success or not", {"[SVGA](#svga)", "svga object"}},
    {"createTexture", "", "3.6", "", "", {}},
    {"createTextureWithParams", "", "3.6", "", "", {}},
    {"createDepthTextureWithParams", "", "3.6", "", "", {}},
    {"createTextureRef", "", "3.6", "", "", {}},
    {"updateTextureRef", "", "3.6", "", "", {}},
    {"saveTexture", "", "3.6", "", "", {}},
    {"loadTextureFromFile", "", "3.6", "", "", {}},
    {"loadTextureFromFilesRGB", "", "3.6", "", "", {}},
    {"destroyTexture", "destroy texture", "3.2", "void", "", {"[Texture](#texture)", "texture"}},
    {"createLightningRenderer",
     "create LightningRenderer",
     "3.2",
     "[LightningRenderer](#lightningrenderer)",
     "LightningRenderer",
     {}},
    {"destroyLightningRenderer",
     "destroy LightningRenderer",
     "3.2",
     "void",
     "",
     {"[LightningRenderer](#lightningrenderer)", "LightningRenderer"}},
    {"createRendererTreeNode",
     "create RendererTreeNode",
     "3.2",
     "[RendererTreeNode](#renderertreenode)",
     "RendererTreeNode",
     {}},
    {"destroyRendererTreeNode",
     "destroy RendererTreeNode",
     "3.2",
     "void",
     "",
     {"[RendererTreeNode](#renderertreenode)", "RendererTreeNode"}},
    {"createVertexBuffer",
     "create vertex buffer",
     "3.3",
     "[Buffer](#buffer)",
     "buffer",
     {"[FloatArray](#floatarray)", "data", "int", "buffer usage,`DYNAMIC_DRAW`,`STATIC_DRAW`,`STREAM_DRAW`"}},
    {"createIndexBuffer",
     "create index buffer",
     "3.3",
     "[Buffer](#buffer)",
     "buffer",
     {"[Uint16Array](#uint16array)", "data", "int", "buffer usage,`DYNAMIC_DRAW`,`STATIC_DRAW`,`STREAM_DRAW`"}},
    {"destroyBuffer", "", "3.6", "", "", {}},
    {"createColorRenderBuffer", "", "3.6", "", "", {}},
    {"createDepthRenderBuffer", "", "3.6", "", "", {}},
    {"destroyRenderBuffer", "", "3.6", "", "", {}},
    {"createFrameBuffer", "", "3.6", "", "", {}},
    {"destroyFrameBuffer", "", "3.6", "", "", {}},
    {"sharedFrameBuffer", "", "3.6", "", "", {}},
    {"sharedFrameBufferID", "", "3.6", "", "", {}},
    {"createGameFromFile", "", "3.6", "", "", {}},
    {"destroyGame", "", "3.6", "", "", {}},
    {"startGame", "", "3.6", "", "", {}},
    {"pauseGame", "", "3.6", "", "", {}},
    {"resumeGame", "", "3.6", "", "", {}},
    {"stopGame", "", "3.6", "", "", {}},
    {"sendMessage", "", "3.6", "", "", {}},
    {"loadTextFromFile", "", "3.6", "", "", {}},
    {"currentTime", "", "3.6", "", "", {}},
};

void documentContextMembers() {
    if (_docGen == nullptr) return;
    for (const ContextMemberDoc& d : kContextMemberDocs) {
        DocArgs args{std::string(d.description), std::string(d.since), std::string(d.returnType),
                     std::string(d.returnDescription), static_cast<long long>(d.params.size() / 2)};
        for (const char* p : d.params) args.emplace_back(std::string(p));
        DocMethod(d.name, args, false);
    }
}

}  // namespace

int luaWrapperPrivate::SF_FrameData_arCameraData(lua_State* L, _SF_FrameData* frame, const char*) {
    NewObj(L, &frame->arCameraData, "SF_ArCameraData", TypeHash<_SF_ArCameraData>());
    return 1;
}

namespace {

// The arrays of a mesh record the engine lent are views of its buffers,
// each dying with the record's handle (its user value), which goes when the
// call that lent them ends. A record that only holds the same addresses (a
// script's copy of the frame) outlives that call: it gets copies.
bool lentMesh(lua_State* L, const _SF_FaceMesh* mesh) {
    return TestRecord(L, 1) != nullptr && KnownSpan(L, mesh) >= sizeof(_SF_FaceMesh);
}
void tieToMesh(lua_State* L) {
    lua_pushvalue(L, 1);
    lua_setuservalue(L, -2);
}

}  // namespace

// The face mesh's arrays are the caller's: a script sees them (as views of
// the buffers themselves) only while their sizes are those the engine
// handed over, so a count a script raises never reads past them. No
// vertices, or no pixels, is an empty array, whoever made the record:
// nothing is read.
int luaWrapperPrivate::SF_FaceMesh_vertices(lua_State* L, _SF_FaceMesh* mesh, const char*) {
    const uint64_t count = uint64_t(mesh->verticesCount) * 3;
    if (count == 0) {
        lua_pushConstFloatArray(L, nullptr, 0, false);
        return 1;
    }
    if (mesh->vertices == nullptr || KnownSpan(L, mesh->vertices) < count * sizeof(float)) {
        lua_pushnil(L);
        return 1;
    }
    const bool lent = lentMesh(L, mesh);
    lua_pushConstFloatArray(L, mesh->vertices, static_cast<size_t>(count), !lent);
    if (lent) tieToMesh(L);
    return 1;
}

namespace {

int pushMeshTexture(lua_State* L, const _SF_FaceMesh& mesh, const unsigned char* data) {
    const int64_t bytes =
        mesh.textureWidth > 0 && mesh.textureHeight > 0 ? int64_t(mesh.textureWidth) * mesh.textureHeight * 4 : 0;
    if (bytes == 0) {
        lua_pushConstByteArray(L, nullptr, 0, false);
        return 1;
    }
    if (data == nullptr || KnownSpan(L, data) < static_cast<uint64_t>(bytes)) {
        lua_pushnil(L);
        return 1;
    }
    const bool lent = lentMesh(L, &mesh);
    lua_pushConstByteArray(L, data, static_cast<size_t>(bytes), !lent);
    if (lent) tieToMesh(L);
    return 1;
}

}  // namespace

// Both textures have the size the mesh gives.
int luaWrapperPrivate::SF_FaceMesh_textureData(lua_State* L, _SF_FaceMesh* mesh, const char*) {
    return pushMeshTexture(L, *mesh, mesh->textureData);
}

int luaWrapperPrivate::SF_FaceMesh_textureDataExt(lua_State* L, _SF_FaceMesh* mesh, const char*) {
    return pushMeshTexture(L, *mesh, mesh->textureDataExt);
}

void InstallEngineRecords() {
    static std::once_flag once;
    std::call_once(once, [] { SetStateCatalogue(&RegisterEngineRecords); });
}

void RegisterEngineRecords(lua_State* L) {
    // Registering a class again would give it a new class table without its
    // constructors: once a state.
    constexpr char kDone[] = "saffrafilter.engineRecords";
    const bool done = lua_getfield(L, LUA_REGISTRYINDEX, kDone) != LUA_TNIL;
    lua_pop(L, 1);
    if (done) return;
    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, kDone);
    reg_cclass<_SF_Texture>::reg(L, "SF_Texture", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .property("width", &_SF_Texture::width, "width", "3.2", "int")
        .property("height", &_SF_Texture::height, "height", "3.2", "int")
        .property("format", &_SF_Texture::format, "gl texture format", "3.2", "int")
        .property("textureID", &_SF_Texture::textureID, "gl texture id", "3.2", "int")
        .property("textureID_a", &_SF_Texture::textureID_a, "gl texture id", "3.7", "int")
        .property("target", &_SF_Texture::target, "gl texture target", "3.2", "int")
        .property("pixelComponentFormat", &_SF_Texture::pixelComponentFormat, "gl texture pixel component format",
                  "3.8", "int");
    reg_cclass<_SF_FrameData>::reg(L, "SF_FrameData", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .property("cameraMat", &_SF_FrameData::cameraMat, "camera matrix", "3.2", "float[]")
        .property_custom("width", &readFrameSize<&_SF_FrameData::width>, &writeFrameSize<&_SF_FrameData::width>)
        .property_custom("height", &readFrameSize<&_SF_FrameData::height>, &writeFrameSize<&_SF_FrameData::height>)
        .property_custom("widthStep", &readFrameSize<&_SF_FrameData::widthStep>,
                         &writeFrameSize<&_SF_FrameData::widthStep>)
        .property_custom("format", &readFrameSize<&_SF_FrameData::format>, &writeFrameSize<&_SF_FrameData::format>)
        .property_custom("imageData", &readImageData, &writeImageData)
        .property("timestamp", &_SF_FrameData::timestamp, "timestamp of this frame", "3.2", "float")
        .property("trackOn", &_SF_FrameData::trackOn, "has track camera matrix data in cameraMat,1 or 0", "3.2", "int")
        .property("curNode", &_SF_FrameData::curNode)
        .property("pickPoint", &_SF_FrameData::pickPoint, "pick point", "3.2", "float[]")
        .property("pickOn", &_SF_FrameData::pickOn, "is pick on, 1 or 0", "3.2", "int")
        .property("pickResult", &_SF_FrameData::pickResult)
        .property("faceFrameDataArr", &_SF_FrameData::faceFrameDataArr, "face data array", "3.2",
                  "[SF_FaceFrameDataArr](#sf_faceframedataarr)")
        .property("gestureDataArr", &_SF_FrameData::gestureDataArr, "hand gesture data array", "3.2",
                  "[SF_GestureFrameDataArr](#sf_gestureframedataarr)")
        .property("bodyFrameDataArr", &_SF_FrameData::bodyFrameDataArr, "body data array", "3.2",
                  "[SF_BodyFrameDataArr](#sf_bodyframedataarr)")
        .property("body3DFrameDataArr", &_SF_FrameData::body3DFrameDataArr, "body 3d data array", "4.3",
                  "[SF_Body3DFrameDataArr](#sf_body3dframedataarr)")
        .property("segmentFrameData", &_SF_FrameData::segmentFrameData, "segment data array", "3.2",
                  "[SF_SegmentFrameData](#sf_segmentframedata)")
        .property("audioFrameData", &_SF_FrameData::audioFrameData, "audio data array", "3.2",
                  "[SF_AudioFrameData](#sf_audioframedata)")
        .property_custom("arCameraData", &luaWrapperPrivate::SF_FrameData_arCameraData, nullptr, "ar camera data",
                         "3.3", "[SF_ArCameraData](#sf_arcameradata)");
    lua_getglobal(L, "SF_FrameData");
    for (const luaL_Reg& f :
         {luaL_Reg{"UpdateProjectMatrix", updateProjectMatrix}, luaL_Reg{"CloneFrameData", cloneFrameData},
          luaL_Reg{"CopyFrameData", copyFrameData}, luaL_Reg{"DestroyFrameData", destroyFrameData}}) {
        lua_pushcfunction(L, f.func);
        lua_setfield(L, -2, f.name);
    }
    lua_pop(L, 1);
    if (_docGen != nullptr) {
        constexpr char kFrame[] = "[SF_FrameData](#sf_framedata)";
        DocMethod("UpdateProjectMatrix",
                  CollectDocArgs("update projection matrix", "4.5", "void", "", 2, kFrame, "FrameData",
                                 "[Matrix4f](#matrix4f)", " left multiply matrix by projection matrix"),
                  true);
        DocMethod("CloneFrameData",
                  CollectDocArgs("clone source data,return a new one", "3.2", kFrame, "new clone data", 1, kFrame,
                                 "source data"),
                  true);
        DocMethod("CopyFrameData",
                  CollectDocArgs("copy data from source to dest", "3.2", "void", "", 2, kFrame, "dest data", kFrame,
                                 "source data"),
                  true);
        DocMethod("DestroyFrameData",
                  CollectDocArgs("destroy frame data", "3.2", "void", "", 1, kFrame, "data will be destroy"), true);
    }
    reg_cclass<_SF_FaceFrameDataArr>::reg(L, "SF_FaceFrameDataArr", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .property("faceItemArr", &_SF_FaceFrameDataArr::faceItemArr, "face item array", "3.2",
                  "[SF_FaceFrameData](#sf_faceframedata)[]")
        .property("faceCount", &_SF_FaceFrameDataArr::faceCount, "face count", "3.2", "int")
        .property("faceUse", &_SF_FaceFrameDataArr::faceUse, "which face should be used", "3.2", "int");
    reg_cclass<_SF_FaceFrameData>::reg(L, "SF_FaceFrameData", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .property("box", &_SF_FaceFrameData::box, "face box", "4.1", "float[]")
        .property("score", &_SF_FaceFrameData::score, "face score", "4.1.2", "float")
        .property("facePoints", &_SF_FaceFrameData::facePoints, "face points", "3.2", "float[]")
        .property("facePointsCount", &_SF_FaceFrameData::facePointsCount, "face point count", "3.2", "int")
        .property("openMouthIntensity", &_SF_FaceFrameData::openMouthIntensity, "open mouth intensity", "3.2", "float")
        .property("isMouthOpen", &_SF_FaceFrameData::isMouthOpen, "is mouth open", "3.2", "int")
        .property("isEyeBlink", &_SF_FaceFrameData::isEyeBlink, "is eye blink", "3.2", "int")
        .property("isHeadYaw", &_SF_FaceFrameData::isHeadYaw, "is head yaw", "3.2", "int")
        .property("isHeadPitch", &_SF_FaceFrameData::isHeadPitch, "is head pitch", "3.2", "int")
        .property("isBrowJump", &_SF_FaceFrameData::isBrowJump, "is brow jump", "3.2", "int")
        .property("headPose", &_SF_FaceFrameData::headPose, "head pos matrices", "3.2", "[SF_HeadPose](#sf_headpose)")
        .property("faceMesh", &_SF_FaceFrameData::faceMesh, "face mesh vertices", "3.9", "[SF_FaceMesh](#sf_facemesh)")
        .property("blendshapeWeightMap", &_SF_FaceFrameData::blendshapeWeightMap, "blendshape weight map", "3.9",
                  "float[]")
        .property("leftEyeRotation", &_SF_FaceFrameData::leftEyeRotation, "left eye local rotation in radians", "4.5",
                  "float[]")
        .property("rightEyeRotation", &_SF_FaceFrameData::rightEyeRotation, "right eye local rotation in radians",
                  "4.5", "float[]");
    reg_cclass<_SF_HeadPose>::reg(L, "SF_HeadPose", "", "", "3.6")
        .property("modelViewMat", &_SF_HeadPose::modelViewMat, "head model view matrix", "3.2", "float[]")
        .property("projectionMat", &_SF_HeadPose::projectionMat, "head model projection matrix", "3.2", "float[]");
    reg_cclass<_SF_FaceMesh>::reg(L, "SF_FaceMesh", "", "", "3.6")
        .property_custom("vertices", &luaWrapperPrivate::SF_FaceMesh_vertices, nullptr, "face mesh vertices", "3.9",
                         "float[]")
        .property("verticesCount", &_SF_FaceMesh::verticesCount, "vertices count", "4.5", "int")
        .property_custom("textureData", &luaWrapperPrivate::SF_FaceMesh_textureData, nullptr, "face mesh texture",
                         "4.0", "unsigned char[]")
        .property_custom("textureDataExt", &luaWrapperPrivate::SF_FaceMesh_textureDataExt, nullptr,
                         "face mesh ext texture", "4.0", "unsigned char[]")
        .property("modelViewMat", &_SF_FaceMesh::modelViewMat, "head model view matrix", "3.7", "float[]")
        .property("projectionMat", &_SF_FaceMesh::projectionMat, "head model projection matrix", "3.7", "float[]");
    reg_cclass<_SF_GestureFrameDataArr>::reg(L, "SF_GestureFrameDataArr", "", "", "3.6")
        .property("gestureCount", &_SF_GestureFrameDataArr::gestureCount, "gesture count", "3.2", "int")
        .property("gestureArr", &_SF_GestureFrameDataArr::gestureArr, "gesture array", "3.2",
                  "[SF_GestureFrameData](#sf_gestureframedata)[]");
    reg_cclass<_SF_GestureFrameData>::reg(L, "SF_GestureFrameData", "", "", "3.6")
        .property("type", &_SF_GestureFrameData::type, "gesture type", "3.2", "[SF_GestureType](#sf_gesturetype)")
        .property("x", &_SF_GestureFrameData::x, "center x of gesture rect", "3.2", "float")
        .property("y", &_SF_GestureFrameData::y, "center y of gesture rect", "3.2", "float")
        .property("width", &_SF_GestureFrameData::width, "width of gesture rect", "3.2", "float")
        .property("height", &_SF_GestureFrameData::height, "height of gesture rect", "3.2", "float");
    reg_cclass<_SF_BodyFrameData>::reg(L, "SF_BodyFrameData", "", "", "3.6")
        .property("bodyPoints", &_SF_BodyFrameData::bodyPoints, "body points", "3.2", "float[]")
        .property("bodyPointsScore", &_SF_BodyFrameData::bodyPointsScore, "body point scores", "3.2", "float[]")
        .property("bodyPointsCount", &_SF_BodyFrameData::bodyPointsCount, "body point count", "3.2", "int")
        .property("contourPoints", &_SF_BodyFrameData::contourPoints, "body contour points", "4.4", "float[]")
        .property("contourPointsScore", &_SF_BodyFrameData::contourPointsScore, "body contour point scores", "4.4",
                  "float[]")
        .property("contourPointsCount", &_SF_BodyFrameData::contourPointsCount, "body contour point count", "4.4",
                  "int");
    reg_cclass<_SF_BodyFrameDataArr>::reg(L, "SF_BodyFrameDataArr", "", "", "3.6")
        .property("bodyItemArr", &_SF_BodyFrameDataArr::bodyItemArr, "body item array", "3.2",
                  "[SF_BodyFrameData](#sf_bodyframedata)[]")
        .property("bodyCount", &_SF_BodyFrameDataArr::bodyCount, "body count", "3.2", "int");
    reg_cclass<_SF_Body3DFrameData>::reg(L, "SF_Body3DFrameData", "", "", "3.6")
        .property("body3DPoints", &_SF_Body3DFrameData::body3DPoints, "body 3d points", "4.3", "float[]")
        .property("body3DPointsOrientation", &_SF_Body3DFrameData::body3DPointsOrientation,
                  "body 3d points orientation", "4.3", "float[]")
        .property("body3DPointsScore", &_SF_Body3DFrameData::body3DPointsScore, "body 3d point scores", "4.3",
                  "float[]")
        .property("body3DPointsCount", &_SF_Body3DFrameData::body3DPointsCount, "body 3d point count", "4.3", "int");
    reg_cclass<_SF_Body3DFrameDataArr>::reg(L, "SF_Body3DFrameDataArr", "", "", "3.6")
        .property("body3DItemArr", &_SF_Body3DFrameDataArr::body3DItemArr, "body 3d item array", "4.3",
                  "[SF_Body3DFrameData](#sf_body3dframedata)[]")
        .property("bodyCount", &_SF_Body3DFrameDataArr::bodyCount, "body 3d count", "4.3", "int");
    reg_cclass<_SF_SegmentFrameData>::reg(L, "SF_SegmentFrameData", "", "", "3.6")
        .property("segmentTexture", &_SF_SegmentFrameData::segmentTexture, "segment texture", "3.2",
                  "[SF_Texture](#sf_texture)")
        .property("hairTexture", &_SF_SegmentFrameData::hairTexture, "segment texture", "4.4",
                  "[SF_Texture](#sf_texture)");
    reg_cclass<_SF_AudioFrameData>::reg(L, "SF_AudioFrameData", "", "", "3.6")
        .property("beat", &_SF_AudioFrameData::beat, "audio beat", "3.2", "float")
        .property("loudness", &_SF_AudioFrameData::loudness, "audio loudness", "3.2", "float")
        .property("microphoneVolume", &_SF_AudioFrameData::microphoneVolume, "microphone volume", "4.4", "float")
        .property("waveformData", &_SF_AudioFrameData::waveformData, "waveform data", "4.4", "byte[]")
        .property("frequencyData", &_SF_AudioFrameData::frequencyData, "frequency data", "3.6", "byte[]")
        .property("frequencyDataCount", &_SF_AudioFrameData::frequencyDataCount, "frequency data count", "3.6", "int");
    reg_cclass<BoundingBox>::reg(L, "BoundingBox", "", "", "3.6")
        .property("min", &BoundingBox::min, "min point", "3.2", "Vec3f")
        .property("max", &BoundingBox::max, "max point", "3.2", "Vec3f");
    reg_cclass<Config>::reg(L, "Config", "", "", "3.6")
        .property_custom("renderType", &readConfig<&Config::renderType, true>, &writeConfig<&Config::renderType>,
                         "render type", "3.2", "[SF_RendererType](#sf_renderertype)")
        .property_custom("globalResDir", &readConfig<&Config::globalResDir>, nullptr, "global res dir", "3.2", "string")
        .property_custom("isSaveJsonToPretty", &readConfig<&Config::isSaveJsonToPretty>,
                         &writeConfig<&Config::isSaveJsonToPretty>, "is save json to pretty", "3.2", "int")
        .property_custom("isMirror", &readConfig<&Config::isMirror>, &writeConfig<&Config::isMirror>, "is mirror",
                         "3.2", "int")
        .property_custom("screenWidth", &readConfig<&Config::screenWidth>, &writeConfig<&Config::screenWidth>,
                         "screen width", "3.2", "int")
        .property_custom("screenHeight", &readConfig<&Config::screenHeight>, &writeConfig<&Config::screenHeight>,
                         "screen height", "3.2", "int")
        .property_custom("screenOrientation", &readConfig<&Config::screenOrientation, true>,
                         &writeConfig<&Config::screenOrientation>, "screen orientation", "3.2",
                         "[SF_ScreenOrientation](#sf_screenorientation)")
        .property_custom("isSaveEffectLatestVersion", &readConfig<&Config::isSaveEffectLatestVersion>,
                         &writeConfig<&Config::isSaveEffectLatestVersion>, "is save effect latest version", "3.2",
                         "int")
        .property_custom("animation2DPlaySpeed", &readConfig<&Config::animation2DPlaySpeed>,
                         &writeConfig<&Config::animation2DPlaySpeed>, "animation 2d play speed", "3.2", "float")
        .property_custom("deviceLevel", &readConfig<&Config::deviceLevel, true>, &writeConfig<&Config::deviceLevel>,
                         "device level", "3.2", "[SF_DeviceLevel](#sf_devicelevel)")
        .property_custom("isAsyncLoadIO", &readConfig<&Config::isAsyncLoadIO>, &writeConfig<&Config::isAsyncLoadIO>,
                         "is async load io", "3.2", "int")
        .property_custom("isProfilerOn", &readConfig<&Config::isProfilerOn>, &writeConfig<&Config::isProfilerOn>,
                         "is profiler on", "3.2", "int");
    reg_cclass<Context>::reg(L, "Context", "", "", "3.6")
        .method("config", static_cast<const Config* (Context::*)() const>(&Context::config))
        .raw_method("loadTextFromFile", loadTextFromFile, 1)
        .method(
            "currentTime", +[](Context&) { return Context::currentTime(); })
        .method(
            "getPlatform", +[](Context&) { return Context::getPlatform(); });
    documentContextMembers();
    RegisterRenderBindings(L);
}

EngineFrameFields::EngineFrameFields(_SF_FrameData* frame) : frame_(frame) {
    if (frame_ == nullptr) return;
    imageData_ = frame_->imageData;
    width_ = frame_->width;
    height_ = frame_->height;
    widthStep_ = frame_->widthStep;
    format_ = frame_->format;
}

EngineFrameFields::~EngineFrameFields() {
    if (frame_ == nullptr) return;
    frame_->imageData = imageData_;
    frame_->width = width_;
    frame_->height = height_;
    frame_->widthStep = widthStep_;
    frame_->format = format_;
}

void PushEngineFrame(lua_State* L, _SF_FrameData* frame) {
    NoteEngineFrame(L, frame);
    if (frame != nullptr) {
        for (const _SF_FaceFrameData& face : frame->faceFrameDataArr.faceItemArr) {
            const _SF_FaceMesh& mesh = face.faceMesh;
            NoteSpan(L, &mesh, sizeof mesh);
            NoteSpan(L, mesh.vertices, uint64_t(mesh.verticesCount) * 3 * sizeof(float));
            const uint64_t texture = mesh.textureWidth > 0 && mesh.textureHeight > 0
                                         ? uint64_t(mesh.textureWidth) * uint64_t(mesh.textureHeight) * 4
                                         : 0;
            NoteSpan(L, mesh.textureData, texture);
            NoteSpan(L, mesh.textureDataExt, texture);
        }
    }
    objPush(L, frame);
}

void PushTextureList(lua_State* L, _SF_Texture* records, unsigned count) {
    lua_createtable(L, static_cast<int>(count), 0);
    for (unsigned i = 0; records != nullptr && i < count; ++i) {
        objPush(L, &records[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
}

void ForgetFrameRecords(lua_State* L, _SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                        _SF_Texture* debug, _SF_FrameData* frameData) {
    if (L == nullptr) return;
    for (unsigned i = 0; in != nullptr && i < inCount; ++i) ForgetObject(L, &in[i]);
    for (unsigned i = 0; out != nullptr && i < outCount; ++i) ForgetObject(L, &out[i]);
    ForgetObject(L, debug);
    // Handles of the records nested in the frame data go with it.
    ForgetObjectRange(L, frameData, sizeof(_SF_FrameData));
    ForgetFramePixels(L, frameData);
    if (frameData != nullptr) {
        for (const _SF_FaceFrameData& face : frameData->faceFrameDataArr.faceItemArr) {
            ForgetSpan(L, &face.faceMesh);
            ForgetSpan(L, face.faceMesh.vertices);
            ForgetSpan(L, face.faceMesh.textureData);
            ForgetSpan(L, face.faceMesh.textureDataExt);
        }
    }
}

}  // namespace LuaCpp
}  // namespace SaffraFilter

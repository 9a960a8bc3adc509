#include "effects/script/core/LuaConstants.h"

#include "effects/script/core/DocGen.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

struct Constant {
    const char* name;
    int value;
};

// In definition order, group by group.
const Constant kEnums[] = {
    {"SF_LineTextureMode_Stretch", 0},
    {"SF_LineTextureMode_Tile", 1},
    {"SF_LineTextureMode_DistributePerSegment", 2},
    {"SF_LineTextureMode_RepeatPerSegment", 3},
    {"SF_AnimationWrapMode_Loop", 0},
    {"SF_AnimationWrapMode_Once", 1},
    {"SF_AnimationWrapMode_Clamp", 2},
    // The left alignment is spelt so; scripts use that name.
    {"SF_TextAligment_Left", 0},
    {"SF_TextAlignment_Right", 1},
    {"SF_TextAlignment_Center", 2},
    {"SF_Result_Success", 0},
    {"SF_Result_Failed", 1},
    {"SF_ResType_Image", 1},
    {"SF_ResType_3DMesh", 2},
    {"SF_ResType_Particle", 4},
    {"SF_ResType_SVGA", 8},
    {"SF_ResType_TTF", 16},
    {"SF_ResType_LuaScript", 32},
    {"SF_ResType_Music", 64},
    {"SF_ResType_3DLUT", 128},
    {"SF_ResType_VS", 256},
    {"SF_ResType_PS", 512},
    {"SF_ResType_WebM", 1024},
    {"SF_ResType_Animation", 2048},
    {"SF_ResType_Video", 4096},
    {"SF_ResType_Effect", 8192},
    {"SF_RequiredFrameData_None", 0},
    {"SF_RequiredFrameData_FaceLandmarker", 1},
    {"SF_RequiredFrameData_HeadPoseEstimate", 2},
    {"SF_RequiredFrameData_Gesture", 8},
    {"SF_RequiredFrameData_Body", 16},
    {"SF_RequiredFrameData_BackgroundSegment", 32},
    {"SF_RequiredFrameData_ArCamera", 64},
    {"SF_RequiredFrameData_AudioBeat", 128},
    {"SF_RequiredFrameData_Avatar", 256},
    {"SF_RequiredFrameData_Body3D", 512},
    {"SF_RequiredFrameData_MicVolume", 1024},
    {"SF_RequiredFrameData_BodyContour", 2048},
    {"SF_RequiredFrameData_HairSegment", 4096},
    {"CUBE_MAP_POSITIVE_X", 34069},
    {"CUBE_MAP_NEGATIVE_X", 34070},
    {"CUBE_MAP_POSITIVE_Y", 34071},
    {"CUBE_MAP_NEGATIVE_Y", 34072},
    {"CUBE_MAP_POSITIVE_Z", 34073},
    {"CUBE_MAP_NEGATIVE_Z", 34074},
    {"COLOR_ATTACHMENT0", 36064},
    {"DEPTH_ATTACHMENT", 36096},
    {"STENCIL_ATTACHMENT", 36128},
    {"ARRAY_BUFFER", 34962},
    {"ELEMENT_ARRAY_BUFFER", 34963},
    {"RGBA", 6408},
    {"RGBA16F", 34842},
    {"ALPHA", 6406},
    {"DEPTH_COMPONENT", 6402},
    {"TEXTURE_2D", 3553},
    {"RENDERBUFFER", 36161},
    {"LINEAR", 9729},
    {"NEAREST", 9728},
    {"CLAMP_TO_EDGE", 33071},
    {"REPEAT", 10497},
    {"POINTS", 0},
    {"LINE_STRIP", 3},
    {"LINE_LOOP", 2},
    {"LINES", 1},
    {"TRIANGLE_STRIP", 5},
    {"TRIANGLE_FAN", 6},
    {"TRIANGLES", 4},
    {"STREAM_DRAW", 35040},
    {"STATIC_DRAW", 35044},
    {"DYNAMIC_DRAW", 35048},
    {"BYTE", 5120},
    {"UNSIGNED_BYTE", 5121},
    {"SHORT", 5122},
    {"UNSIGNED_SHORT", 5123},
    {"FIXED", 5132},
    {"FLOAT", 5126},
    {"RS_CullMode_Back", 0},
    {"RS_CullMode_Front", 1},
    {"RS_CullMode_None", 2},
    {"RS_BlendFunc_ZERO", 0},
    {"RS_BlendFunc_ONE", 1},
    {"RS_BlendFunc_SRC_ALPHA", 2},
    {"RS_BlendFunc_INV_SRC_ALPHA", 3},
    {"RS_BlendFunc_DEST_COLOR", 4},
    {"RS_DepthFunc_LESS_EQUAL", 0},
    {"RS_DepthFunc_LESS", 1},
    {"RS_DepthFunc_EQUAL", 2},
    {"RS_DepthFunc_GREATER", 3},
    {"RS_DepthFunc_GREATER_EQUAL", 4},
    {"RS_DepthFunc_ALWAYS", 5},
    {"SF_ScreenOrientation_Portrait", 0},
    {"SF_ScreenOrientation_Landscape", 1},
    {"SF_DeviceLevel_0", 0},
    {"SF_DeviceLevel_1", 1},
    {"SF_DeviceLevel_2", 2},
    {"SF_UISpriteAlignment_HCenter", 0},
    {"SF_UISpriteAlignment_VCenter", 1},
    {"SF_UISpriteAlignment_Left", 2},
    {"SF_UISpriteAlignment_Bottom", 4},
    {"SF_UISpriteAlignment_Right", 8},
    {"SF_UISpriteAlignment_Top", 16},
    {"SF_UISpriteBlendMode_None", 0},
    {"SF_UISpriteBlendMode_Normal", 1},
    {"SF_UISpriteBlendMode_Add", 2},
    {"SF_GestureType_Unknow", 0},
    {"SF_GestureType_V", 1},
    {"SF_GestureType_ThumbUp", 2},
    {"SF_GestureType_OneHandHeart", 3},
    {"SF_GestureType_Lift", 4},
    {"SF_GestureType_TwoHandHeart", 5},
    {"SF_GestureType_Size", 6},
    {"SF_GestureType_Palm", 21},
    {"SF_GestureType_ZuoYi", 22},
    {"SF_GestureType_PalmClose", 31},
    {"SF_GestureType_PalmOpen", 32},
    {"SF_GestureType_PalmTogether", 33},
    {"SF_GestureType_Retina_Unknow", 36},
    {"SF_GestureType_Retina_V", 37},
    {"SF_GestureType_Retina_ThumbUp", 38},
    {"SF_GestureType_Retina_OneHandHeart", 39},
    {"SF_GestureType_Retina_Spiderman", 40},
    {"SF_GestureType_Retina_Lift", 41},
    {"SF_GestureType_Retina_666", 42},
    {"SF_GestureType_Retina_TwoHandHeart", 43},
    {"SF_GestureType_Retina_ZuoYi", 44},
    {"SF_GestureType_Retina_PalmOpen", 45},
    {"SF_GestureType_Retina_PalmTogether", 46},
    {"SF_GestureType_Retina_OK", 47},
    {"SF_Platform_Unknown", 0},
    {"SF_Platform_Win32", 1},
    {"SF_Platform_iOS", 2},
    {"SF_Platform_Android", 3},
    {"SF_Platform_Mac", 4},
    {"GLES_VERSION_2_0", 0},
    {"GLES_VERSION_3_0", 1},
    {"GLES_VERSION_3_1", 2},
    {"GLES_VERSION_3_2", 3},
    {"GLSL_VERSION_1_0", 0},
    {"GLSL_VERSION_3_0", 1},
    {"GLSL_VERSION_3_1", 2},
    {"GLSL_VERSION_3_2", 3},
    {"SF_AnimationPlayState_Stopped", 0},
    {"SF_AnimationPlayState_Playing", 1},
    {"SF_AnimationPlayState_Paused", 2},
};

const Constant kGl[] = {{"GL_TEXTURE_2D", 3553},
                        {"GL_LINEAR", 9729},
                        {"GL_NEAREST", 9728},
                        {"GL_CLAMP_TO_EDGE", 33071},
                        {"GL_REPEAT", 10497}};

}  // namespace

template <>
void luaSetGlobal<int>(lua_State* L, const char* name, const int& value) {
    lua_getglobal(L, "_G");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "_G");
    }
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void luaSetGlobalEnum(lua_State* L, const char* name, int value, const char* description, const char* since) {
    luaSetGlobal<int>(L, name, value);
    DocEnumValue(since, name, description);
}

void RegisterEnumConstants(lua_State* L) {
    for (const Constant& c : kEnums) luaSetGlobalEnum(L, c.name, c.value);
    // Repeats of graphics constants under their OpenGL names, undocumented.
    for (const Constant& c : kGl) luaSetGlobal<int>(L, c.name, c.value);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter

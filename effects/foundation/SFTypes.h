#pragma once
// Records of the effects engine's flat interface that the foundation
// already needs. The engine core completes this set.

// Pixel formats of frame and texture records.
enum _SF_PixelFormat : int {
    SF_PIXEL_FORMAT_RGB = 2,
    SF_PIXEL_FORMAT_RGBA = 3,
    SF_PIXEL_FORMAT_BGR = 4,
    SF_PIXEL_FORMAT_BGRA = 5,
};

// The interface's rectangle: four doubles and one further 8-byte field.
struct _SF_Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double reserved = 0;
};

#include <cstdint>

// Result codes of every flat-interface operation.
enum _SF_Result : int32_t {
    SF_Result_Success = 0,
    SF_Result_Failed = 1,
    SF_Result_NotInitialized = 2,
    SF_Result_InvalidInput = 3,
    SF_Result_InvalidFrameHandler = 4,
    SF_Result_InvalidFilter = 5,
    SF_Result_InvalidEffect = 6,
    SF_Result_AnimationStoped = 7,
    SF_Result_FileNotFound = 8,
    SF_Result_VersionTooHigh = 9,
    SF_Result_FilterTypeMismatch = 10,
    SF_Result_JsonParseFailed = 12,
};

// One GL texture as caller and engine exchange it; the engine never owns it.
struct _SF_Texture {
    uint32_t textureID = 0;
    uint32_t textureID_a = 0;
    uint32_t target = 0;
    uint32_t format = 0;
    uint32_t pixelComponentFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Per-frame data (faces, gestures, audio ...). The interface only passes the
// caller's pointer on; the handlers that read it define its fields.
struct _SF_FrameData;

enum _SF_ParamType : int32_t {
    SF_ParamType_Float = 0,
    SF_ParamType_Int = 1,
    SF_ParamType_Bool = 2,
    SF_ParamType_Enum = 3,
    SF_ParamType_Color = 4,
    SF_ParamType_Res = 5,
    SF_ParamType_ResArr = 6,
    SF_ParamType_String = 7,
};

struct _SF_Param {
    char name[256];
    int32_t type;
    void* data;
};

struct _SF_Paramf {
    char name[64];
    float min, max, val, def;
    int32_t curve;
};

struct _SF_Parami {
    char name[64];
    int32_t min, max, val, def;
};

struct _SF_ParamBool {
    char name[64];
    int32_t val, def;
};

struct _SF_ParamEnum {
    char name[64];
    int32_t val;
    int32_t def;
    uint32_t count;
    char items[40][256];
};

struct _SF_ParamColor {
    char name[64];
    float val[4];
    float def[4];
    int32_t curve;
};

struct _SF_ParamRes {
    char name[64];
    uint32_t resType;
    char resName[256];
};

struct _SF_ParamResArr {
    char name[64];
    uint32_t resType;
    uint32_t resCount;
    char resNames[100][256];
};

struct _SF_ParamString {
    char name[64];
    char val[1024];
    char def[1024];
};

enum _SF_ConfigKey : int32_t {
    SF_ConfigKey_RenderType = 0,
    SF_ConfigKey_GlobalResDir = 1,
    SF_ConfigKey_IsSaveJsonToPretty = 2,
    SF_ConfigKey_IsMirror = 3,
    SF_ConfigKey_ScreenWidth = 4,
    SF_ConfigKey_ScreenHeight = 5,
    SF_ConfigKey_ScreenOrientation = 6,
    SF_ConfigKey_IsSaveEffectLatestVersion = 7,
    SF_ConfigKey_Animation2DPlaySpeed = 8,
    SF_ConfigKey_DeviceLevel = 9,
    SF_ConfigKey_IsAsyncLoadIO = 10,
    SF_ConfigKey_IsProfilerOn = 11,
};

enum _SF_DeviceLevel : int32_t { SF_DeviceLevel_0 = 0, SF_DeviceLevel_1 = 1, SF_DeviceLevel_2 = 2 };

enum _SF_BlendMode : int32_t {
    SF_BlendMode_Normal = 0,
    SF_BlendMode_Substract,
    SF_BlendMode_Multiply,
    SF_BlendMode_Overlay,
    SF_BlendMode_SoftLight,
    SF_BlendMode_HardLight,
    SF_BlendMode_LinearLight,
    SF_BlendMode_Screen,
    SF_BlendMode_ColorBurn,
    SF_BlendMode_Difference,
    SF_BlendMode_ColorDodge,
    SF_BlendMode_LinearDodge,
    SF_BlendMode_HSLColor,
    SF_BlendMode_HSLHue,
    SF_BlendMode_HSLSaturate,
    SF_BlendMode_HSLLuminosity,
    SF_BlendMode_Darken,
    SF_BlendMode_DarkenColor,
    SF_BlendMode_Lighten,
    SF_BlendMode_LightenColor,
};

enum _SF_RendererType : int32_t { SF_RendererType_OpenGL = 0 };
enum _SF_ScreenOrientation : int32_t { SF_ScreenOrientation_Portrait = 0, SF_ScreenOrientation_Landscape = 1 };

// Resource kinds of resource parameters (bit values).
enum _SF_ResType : uint32_t {
    SF_ResType_Image = 1,
    SF_ResType_3DMesh = 2,
    SF_ResType_Particle = 4,
    SF_ResType_SVGA = 8,
    SF_ResType_TTF = 16,
    SF_ResType_LuaScript = 32,
    SF_ResType_Music = 64,
    SF_ResType_3DLUT = 128,
    SF_ResType_VS = 256,
    SF_ResType_PS = 512,
    SF_ResType_WebM = 1024,
    SF_ResType_Animation = 2048,
    SF_ResType_Video = 4096,
    SF_ResType_Effect = 8192,
};

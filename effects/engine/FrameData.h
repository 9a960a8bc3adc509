#pragma once
// The per-frame data record handed through the flat interface: the frame's
// pixels, tracked faces with landmarks, action flags, mouth opening and head
// pose, gestures, bodies, the segmentation masks, audio levels, the camera
// matrix, the tap point and the matte. The interface passes the caller's
// pointer on; the handlers that need faces, gestures or audio read these
// fields.
//
// Callers outside the engine fill the same record byte for byte, and the
// engine copies it whole, so the layout is fixed: the assertions below pin
// every offset a caller relies on.

#include <cstddef>
#include <cstdint>

#include "effects/foundation/SFTypes.h"

constexpr uint32_t SF_MAX_FACES = 5;
constexpr uint32_t SF_MAX_FACE_POINTS = 106;
constexpr uint32_t SF_MAX_GESTURES = 10;

struct _SF_HeadPose {
    float modelViewMat[16];
    float projectionMat[16];
};

// The face's 3D mesh as the tracker gives it; the record points into the
// tracker's buffers and owns nothing.
struct _SF_FaceMesh {
    float* vertices;  // x, y, z per vertex
    uint32_t verticesCount;
    uint32_t reserved;
    unsigned char* textureData;
    unsigned char* textureDataExt;
    // Size in pixels of both textures, four bytes a pixel.
    int32_t textureWidth;
    int32_t textureHeight;
    float modelViewMat[16];
    float projectionMat[16];
};

struct _SF_FaceFrameData {
    // x, y of up to 106 landmarks in normalised texture coordinates.
    float facePoints[2 * SF_MAX_FACE_POINTS];
    float box[4];
    float score;
    // Valid landmarks: 106, or 68 for the 68-point layout.
    uint32_t facePointsCount;
    int32_t isMouthOpen;
    int32_t isEyeBlink;
    int32_t isHeadYaw;
    int32_t isHeadPitch;
    int32_t isBrowJump;
    // How far the mouth is open, 0 closed; the live value games and triggers
    // compare with their thresholds.
    float openMouthIntensity;
    _SF_HeadPose headPose;
    _SF_FaceMesh faceMesh;
    float blendshapeWeightMap[51];
    uint32_t reserved;
    // Local eye rotations in radians.
    float leftEyeRotation[3];
    float rightEyeRotation[3];
};

struct _SF_FaceFrameDataArr {
    _SF_FaceFrameData faceItemArr[SF_MAX_FACES];
    uint32_t faceCount;
    // 1-based number of the one face to process; 0 or less: every face.
    int32_t faceUse;
};

enum _SF_GestureType : int32_t {
    SF_GestureType_Unknow = 0,
    SF_GestureType_V = 1,
    SF_GestureType_ThumbUp = 2,
    SF_GestureType_OneHandHeart = 3,
    SF_GestureType_Lift = 4,
    SF_GestureType_TwoHandHeart = 5,
    SF_GestureType_Size = 6,
    SF_GestureType_Palm = 21,
    SF_GestureType_ZuoYi = 22,
    SF_GestureType_PalmClose = 31,
    SF_GestureType_PalmOpen = 32,
    SF_GestureType_PalmTogether = 33,
    SF_GestureType_Retina_Unknow = 36,
    SF_GestureType_Retina_V = 37,
    SF_GestureType_Retina_ThumbUp = 38,
    SF_GestureType_Retina_OneHandHeart = 39,
    SF_GestureType_Retina_Spiderman = 40,
    SF_GestureType_Retina_Lift = 41,
    SF_GestureType_Retina_666 = 42,
    SF_GestureType_Retina_TwoHandHeart = 43,
    SF_GestureType_Retina_ZuoYi = 44,
    SF_GestureType_Retina_PalmOpen = 45,
    SF_GestureType_Retina_PalmTogether = 46,
    SF_GestureType_Retina_OK = 47,
};

struct _SF_GestureFrameData {
    _SF_GestureType type;
    float x, y, width, height;
};

struct _SF_GestureFrameDataArr {
    uint32_t gestureCount;
    _SF_GestureFrameData gestureArr[SF_MAX_GESTURES];
};

struct _SF_BodyFrameData {
    float bodyPoints[64];
    float bodyPointsScore[32];
    uint32_t bodyPointsCount;
    float contourPoints[130];
    float contourPointsScore[65];
    uint32_t contourPointsCount;
    uint32_t reserved;
};

struct _SF_BodyFrameDataArr {
    _SF_BodyFrameData bodyItemArr[SF_MAX_FACES];
    uint32_t bodyCount;
};

struct _SF_Body3DFrameData {
    float body3DPoints[96];
    float body3DPointsOrientation[128];
    float body3DPointsScore[32];
    uint32_t body3DPointsCount;
    uint32_t reserved;
};

struct _SF_Body3DFrameDataArr {
    _SF_Body3DFrameData body3DItemArr[SF_MAX_FACES];
    uint32_t bodyCount;
};

// Person and hair masks of the frame; a mask is read from its red channel,
// textureID 0 when the frame brings none.
struct _SF_SegmentFrameData {
    _SF_Texture segmentTexture;
    _SF_Texture hairTexture;
};

struct _SF_AudioFrameData {
    float beat;
    float loudness;
    float reserved;
    float microphoneVolume;
    uint8_t waveformData[512];
    uint8_t frequencyData[512];
    uint32_t frequencyDataCount;
};

// The AR camera block; nothing in the engine looks inside it.
struct _SF_ArCameraData {
    unsigned char data[880];
};

struct _SF_FrameData {
    unsigned char* imageData;
    int32_t width;
    int32_t height;
    int32_t widthStep;
    int32_t format;
    uint32_t reserved;
    float timestamp;
    _SF_FaceFrameDataArr faceFrameDataArr;
    _SF_GestureFrameDataArr gestureDataArr;
    _SF_BodyFrameDataArr bodyFrameDataArr;
    _SF_Body3DFrameDataArr body3DFrameDataArr;
    _SF_SegmentFrameData segmentFrameData;
    _SF_AudioFrameData audioFrameData;
    _SF_ArCameraData arCameraData;
    // Column-major; elements 12 and 13 are the x and y translation.
    float cameraMat[16];
    int32_t trackOn;
    // Written by the AR scene: the node on screen.
    int32_t curNode;
    // The user's tap, valid while pickOn is 1; pickResult is written back, 1
    // when the tap caught a node.
    float pickPoint[2];
    int32_t pickOn;
    int32_t pickResult;
    // Matte of the person; textureID 0 when the frame brings none.
    _SF_Texture mattingTexture;
    // 0 mixes softly along the matte, any other value cuts hard.
    int32_t mattingBlendMode;
};

static_assert(sizeof(_SF_HeadPose) == 128);
static_assert(sizeof(_SF_FaceMesh) == 168);
static_assert(offsetof(_SF_FaceMesh, verticesCount) == 8);
static_assert(offsetof(_SF_FaceMesh, textureData) == 16);
static_assert(offsetof(_SF_FaceMesh, textureDataExt) == 24);
static_assert(offsetof(_SF_FaceMesh, textureWidth) == 32);
static_assert(offsetof(_SF_FaceMesh, modelViewMat) == 40);
static_assert(offsetof(_SF_FaceMesh, projectionMat) == 104);

static_assert(sizeof(_SF_FaceFrameData) == 1424);
static_assert(alignof(_SF_FaceFrameData) == 8);
static_assert(offsetof(_SF_FaceFrameData, facePoints) == 0);
static_assert(offsetof(_SF_FaceFrameData, box) == 848);
static_assert(offsetof(_SF_FaceFrameData, score) == 864);
static_assert(offsetof(_SF_FaceFrameData, facePointsCount) == 868);
static_assert(offsetof(_SF_FaceFrameData, isMouthOpen) == 872);
static_assert(offsetof(_SF_FaceFrameData, isEyeBlink) == 876);
static_assert(offsetof(_SF_FaceFrameData, isHeadYaw) == 880);
static_assert(offsetof(_SF_FaceFrameData, isHeadPitch) == 884);
static_assert(offsetof(_SF_FaceFrameData, isBrowJump) == 888);
static_assert(offsetof(_SF_FaceFrameData, openMouthIntensity) == 892);
static_assert(offsetof(_SF_FaceFrameData, headPose) == 896);
static_assert(offsetof(_SF_FaceFrameData, faceMesh) == 1024);
static_assert(offsetof(_SF_FaceFrameData, blendshapeWeightMap) == 1192);
static_assert(offsetof(_SF_FaceFrameData, leftEyeRotation) == 1400);
static_assert(offsetof(_SF_FaceFrameData, rightEyeRotation) == 1412);

static_assert(sizeof(_SF_FaceFrameDataArr) == 7128);
static_assert(offsetof(_SF_FaceFrameDataArr, faceCount) == 7120);
static_assert(offsetof(_SF_FaceFrameDataArr, faceUse) == 7124);
static_assert(sizeof(_SF_GestureFrameData) == 20);
static_assert(sizeof(_SF_GestureFrameDataArr) == 204);
static_assert(sizeof(_SF_BodyFrameData) == 1176);
static_assert(offsetof(_SF_BodyFrameData, contourPointsCount) == 1168);
static_assert(sizeof(_SF_BodyFrameDataArr) == 5884);
static_assert(sizeof(_SF_Body3DFrameData) == 1032);
static_assert(offsetof(_SF_Body3DFrameData, body3DPointsCount) == 1024);
static_assert(sizeof(_SF_Body3DFrameDataArr) == 5164);
static_assert(sizeof(_SF_Texture) == 28);
static_assert(sizeof(_SF_SegmentFrameData) == 56);
static_assert(offsetof(_SF_SegmentFrameData, hairTexture) == 28);
static_assert(sizeof(_SF_AudioFrameData) == 1044);
static_assert(offsetof(_SF_AudioFrameData, frequencyDataCount) == 1040);

static_assert(sizeof(_SF_FrameData) == 20512);
static_assert(offsetof(_SF_FrameData, width) == 8);
static_assert(offsetof(_SF_FrameData, format) == 20);
static_assert(offsetof(_SF_FrameData, timestamp) == 28);
static_assert(offsetof(_SF_FrameData, faceFrameDataArr) == 32);
static_assert(offsetof(_SF_FrameData, gestureDataArr) == 7160);
static_assert(offsetof(_SF_FrameData, bodyFrameDataArr) == 7364);
static_assert(offsetof(_SF_FrameData, body3DFrameDataArr) == 13248);
static_assert(offsetof(_SF_FrameData, segmentFrameData) == 18412);
static_assert(offsetof(_SF_FrameData, audioFrameData) == 18468);
static_assert(offsetof(_SF_FrameData, arCameraData) == 19512);
static_assert(offsetof(_SF_FrameData, cameraMat) == 20392);
static_assert(offsetof(_SF_FrameData, trackOn) == 20456);
static_assert(offsetof(_SF_FrameData, curNode) == 20460);
static_assert(offsetof(_SF_FrameData, pickPoint) == 20464);
static_assert(offsetof(_SF_FrameData, pickOn) == 20472);
static_assert(offsetof(_SF_FrameData, pickResult) == 20476);
static_assert(offsetof(_SF_FrameData, mattingTexture) == 20480);
static_assert(offsetof(_SF_FrameData, mattingBlendMode) == 20508);

// Action trigger bits of filters and scenes.
enum _SF_ActionTriggers : uint32_t {
    SF_ActionTrigger_MouthOpen = 1,
    SF_ActionTrigger_MouthClose = 2,
    SF_ActionTrigger_Timed = 16,
    SF_ActionTrigger_EyeBlink = 32,
    SF_ActionTrigger_HeadYaw = 64,
    SF_ActionTrigger_HeadPitch = 128,
    SF_ActionTrigger_BrowJump = 256,
    SF_ActionTrigger_AudioBeat = 16384,
    SF_ActionTrigger_AudioLoudness = 32768,
    SF_ActionTrigger_AudioSpectrum = 65536,
};

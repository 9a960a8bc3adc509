#pragma once
// Keys of the publish configuration that travels with every frame, and the
// session's defaults.

#include <nlohmann/json.hpp>

inline constexpr const char* kVLVideo_CameraPosition = "kVLVideo_CameraPosition";
inline constexpr const char* kVLVideo_CaptureOrientation = "kVLVideo_CaptureOrientation";
inline constexpr const char* kVLVideo_CaptureFrameRate = "kVLVideo_CaptureFrameRate";
inline constexpr const char* kVLVideo_EncodeFrameRate = "kVLVideo_EncodeFrameRate";
inline constexpr const char* kVLVideo_EncodeBitrate = "kVLVideo_EncodeBitrate";
inline constexpr const char* kVLVideo_EncodeWidth = "kVLVideo_EncodeWidth";
inline constexpr const char* kVLVideo_EncodeHeight = "kVLVideo_EncodeHeight";
inline constexpr const char* kVLVideo_BeautyType = "kVLVideo_BeautyType";
inline constexpr const char* kVLVideo_BeautyParams = "kVLVideo_BeautyParams";
inline constexpr const char* kVLVideo_CameraStabilizationMode = "kVLVideo_CameraStabilizationMode";
inline constexpr const char* kVLVideo_EncoderId = "kVLVideo_EncoderId";
inline constexpr const char* kVLVideo_EncodeParams = "kVLVideo_EncodeParams";
inline constexpr const char* kVLVideo_EncodeMinBitrate = "kVLVideo_EncodeMinBitrate";
inline constexpr const char* kVLVideo_EncodeMaxBitrate = "kVLVideo_EncodeMaxBitrate";
inline constexpr const char* kVLVideo_LiveMode = "kVLVideo_LiveMode";
inline constexpr const char* kVLVideo_MirrorFrontCameraForEncode = "kVLVideo_MirrorFrontCameraForEncode";
inline constexpr const char* kVLVideo_CapturePreset = "kVLVideo_CapturePreset";
inline constexpr const char* kVLVideo_MaxBFrames = "kVLVideo_MaxBFrames";
inline constexpr const char* kVLVideo_CalcFramePsnrInterVal = "kVLVideo_CalcFramePsnrInterVal";
inline constexpr const char* kVLVideo_CalcFramePsnr = "kVLVideo_CalcFramePsnr";

// The session's defaults, in the order the session writes them.
inline nlohmann::json ZQVideoDefaultConfigs() {
    nlohmann::json j = nlohmann::json::object();
    j[kVLVideo_CameraPosition] = 2;
    j[kVLVideo_CaptureOrientation] = 1;
    j[kVLVideo_CaptureFrameRate] = 24;
    j[kVLVideo_EncodeFrameRate] = 24;
    j[kVLVideo_EncodeBitrate] = 1000;
    j[kVLVideo_EncodeWidth] = 1280;
    j[kVLVideo_EncodeHeight] = 720;
    j[kVLVideo_BeautyType] = 1;
    j[kVLVideo_BeautyParams] = "";
    j[kVLVideo_CameraStabilizationMode] = 1;
    j[kVLVideo_EncoderId] = 0;
    j[kVLVideo_EncodeParams] = "";
    j[kVLVideo_EncodeMinBitrate] = 800;
    j[kVLVideo_EncodeMaxBitrate] = 1200;
    j[kVLVideo_LiveMode] = 0;
    j[kVLVideo_MirrorFrontCameraForEncode] = 0;
    return j;
}

#pragma once

#include <cstdint>
#include <set>
#include <string>

// What a publish sends: the video and audio records and one channel layout
// entry.
struct YPublishVideoConfig {
    uint32_t encodeFrameRate = 24;
    uint32_t encodeBitrate = 1000;     // kbit/s
    uint32_t encodeMaxBitrate = 1000;  // kbit/s
    uint32_t encodeMinBitrate = 0;     // kbit/s
    uint32_t encodeResolutionWidth = 960;
    uint32_t encodeResolutionHeight = 544;
    int32_t encodeType = 1;  // 1 H.264, 2 HEVC
    bool bHardwareEncoder = false;
    bool bMirrorFrontCamera = false;
    bool bPubToGroupAndName = false;
    uint32_t publishMode = 0xFFFFFFFFu;  // step of the remote ladder; all ones = not chosen
    uint32_t playType = 0;
    uint32_t screenOrientation = 1;  // 1 landscape, else portrait
    uint32_t transcodingKey = 0;
};

struct YPublishAudioConfig {
    int32_t mode = 0;  // 0: no audio is published
    bool bPubToGroupAndName = false;
    bool bUseAudioProfile = false;
    int32_t channelProfile = 0;
    int32_t audioProfile = 0;
    int32_t commutMode = 0;
    int32_t scenarioMode = 0;
};

struct YPublishLayoutConfig {
    std::string channelId;
    bool owner = false;
    bool uniq = false;
    uint32_t micNo = 0;
    uint32_t layoutx = 0, layouty = 0, layoutw = 0, layouth = 0;
    uint32_t globalw = 0, globalh = 0;
    uint32_t quality = 0;
    uint64_t version = 0;
    std::set<uint32_t> speakers;

    // Log form; the formatted part is cut at 149 characters and ends with
    // the number of speakers.
    std::string toString() const;
};

// Keys of the stream attribute map that describes one stream to the
// transport.
enum StreamAttrKey : uint32_t {
    kStreamAttrUid = 2,
    kStreamAttrMediaKind = 3,  // 1 video, 2 audio
    kStreamAttrBitrate = 4,    // kbit/s
    kStreamAttrCodec = 5,
    kStreamAttrFrameRate = 11,
    kStreamAttrWidth = 12,
    kStreamAttrHeight = 13,
    kStreamAttrLineSeq = 14,
};

enum StreamMediaKind : uint32_t {
    kStreamMediaVideo = 1,
    kStreamMediaAudio = 2,
};

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

// The identity of one remote stream.
struct YStreamInfo {
    uint32_t appId = 0;
    std::string streamName;
    uint32_t uid = 0;
    bool bVideo = false;
    void* toView = nullptr;  // renders the video; not owned
    uint32_t scaleMode = 0;
    uint32_t lineSeq = 0xFFFFFFFFu;  // all ones: no line of the publisher's chosen

    // Decimal application id, "_" and the name; the third argument is not
    // part of the key.
    static std::string packStreamKey(const std::string& name, uint32_t number, uint32_t third);
    std::string toString() const;

    // Sets of streams hold one stream per name (byte-wise): another speaker's,
    // application's, line's or media kind's stream of that name is the same
    // element, and the first one inserted stays. Audio and video streams are
    // told apart by their names ("a_..." and the video names).
    bool operator<(const YStreamInfo& o) const { return streamName < o.streamName; }
    bool operator==(const YStreamInfo& o) const {
        return std::tie(appId, streamName, uid, bVideo, lineSeq) ==
               std::tie(o.appId, o.streamName, o.uid, o.bVideo, o.lineSeq);
    }
};

// The upper 32 bits of a 64-bit stream id are the publisher's numeric uid.
inline uint32_t uidOfStreamId(uint64_t streamId) { return static_cast<uint32_t>(streamId >> 32); }

struct YGroupInfo {
    uint32_t appId = 0;
    std::string groupName;

    std::string toString() const;
    // Sets of groups hold one group per name, whatever its application.
    bool operator<(const YGroupInfo& o) const { return groupName < o.groupName; }
};

// One user of a transcoding task, ordered by uid text alone.
struct YTranscodingUser {
    std::string uid;
    std::string roomId;
    bool bStandard = false;
    int32_t layoutX = 0, layoutY = 0, layoutW = 0, layoutH = 0;
    int32_t zOrder = 0;
    bool bCrop = false;
    int32_t cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    float alpha = 0.0f;

    bool operator<(const YTranscodingUser& o) const { return uid < o.uid; }
};

// One transcoding task as the SDK interface hands it over.
struct YTranscodingParams {
    std::string cfg;
    std::set<std::string> urls;
    std::set<YTranscodingUser> users;
    std::map<std::string, std::string> extendInfo;

    // "{YTranscodingUser:cfg= …url = …roomId=…, chorus: extendinfo[key-> value].}":
    // the configuration, each url and each user cut at 149 characters.
    std::string toString() const;
};

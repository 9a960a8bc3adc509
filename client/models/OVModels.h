#pragma once
// Small model records of the application: the preset texts document, and
// the room, user-room and room-list records read from dictionaries by their
// key tables. Numbers in a dictionary are kept as their decimal text, as the
// request layer's mapper does; derived values are computed on each read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct OVInviteMeeting {
    double isShow = 0;
    std::optional<std::string> download, desc;
    static std::optional<OVInviteMeeting> modelObjectWithDictionary(const nlohmann::json& d);
    nlohmann::json dictionaryRepresentation() const;
};

struct OVInviteDownload {
    std::optional<std::string> actionIcon, wechatDesc, actionAlert, actionDesc;
    double isShow = 0;
    static std::optional<OVInviteDownload> modelObjectWithDictionary(const nlohmann::json& d);
    nlohmann::json dictionaryRepresentation() const;
};

// The preset document model lives in the application's model namespace: the
// request layer keeps a global `OVPresetDoc` of its own (the raw JSON it
// fetched), and a program includes both.
namespace ovmodel {
class OVPresetDoc {
public:
    std::optional<OVInviteMeeting> inviteMeeting;
    std::optional<std::string> wechatNum;
    std::optional<OVInviteDownload> inviteDownload;

    // The dictionary form ("inviteMeeting", "WechatNum", "inviteDownload").
    static OVPresetDoc modelObjectWithDictionary(const nlohmann::json& d);
    nlohmann::json dictionaryRepresentation() const;
    std::string description() const { return dictionaryRepresentation().dump(); }
    // The preset text of the meeting service: a JSON object keyed by property
    // name; anything else gives no document.
    static std::shared_ptr<OVPresetDoc> fromPresetJson(const std::string& text);
    // Archiving: the dictionary form.
    nlohmann::json encode() const { return dictionaryRepresentation(); }
    static OVPresetDoc decode(const nlohmann::json& archive) { return modelObjectWithDictionary(archive); }
    static const nlohmann::json* objectOrNilForKey(const std::string& key, const nlohmann::json& d);
};
}  // namespace ovmodel

struct SYUser {
    std::string uidString, nickName, photoUrl, roleString, indexString;
    static SYUser fromDictionary(const nlohmann::json& d);
    // The stored uid when it is a non-empty text, else "0".
    std::string uid() const { return uidString.empty() ? "0" : uidString; }
    std::int64_t role() const;
    std::int64_t index() const;
};

struct SYRoomInfo {
    std::string roomId, name, password;
    std::optional<SYUser> owner;
    std::optional<std::string> isLockSting, memberCountSting, roomTypeSting, audioRoomConfigSting, videoModeSting;
    static SYRoomInfo fromDictionary(const nlohmann::json& d);
    bool isLock() const;
    std::uint64_t memberCount() const;
    std::uint64_t roomType() const;
    std::int64_t audioRoomConfig() const;
    std::int64_t videoMode() const;
};

struct SYRoomList {
    std::vector<SYRoomInfo> rooms;
    std::string offsetString;
    // Rooms owned by the reserved uid "324234" are left out.
    static SYRoomList fromDictionary(const nlohmann::json& d);
    std::uint64_t offset() const;
};

struct OVRoom {
    std::string name, roomId, roomNumber;
    std::uint64_t count = 0;
    std::vector<OVRoom> rooms;
    std::shared_ptr<OVRoom> room;
    // No key table: a dictionary leaves the record empty.
    static OVRoom fromDictionary(const nlohmann::json&) { return {}; }
    nlohmann::json encode() const;
    static OVRoom decode(const nlohmann::json& archive);
};

// NSString-style readings of texts.
namespace ovmodel {
std::int64_t integerValue(const std::string& s);
bool boolValue(const std::string& s);
}  // namespace ovmodel

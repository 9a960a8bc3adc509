#include "client/models/OVModels.h"

#include <cctype>
#include <cstdlib>

#include "client/common/OVStringUtils.h"
#include "service_middleware/model/CSIBaseModel.h"

using ovmodel::OVPresetDoc;

namespace {
std::optional<std::string> textOrNil(const nlohmann::json& d, const char* key) {
    const nlohmann::json* v = OVPresetDoc::objectOrNilForKey(key, d);
    if (!v) return std::nullopt;
    if (v->is_string() || v->is_number()) return OVSafeString(*v);
    return std::nullopt;
}
double numberOr0(const nlohmann::json& d, const char* key) {
    const nlohmann::json* v = OVPresetDoc::objectOrNilForKey(key, d);
    if (!v) return 0;
    if (v->is_number()) return v->get<double>();
    // JSON's true and false arrive as the numbers 1 and 0.
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_string()) return std::atof(v->get<std::string>().c_str());
    return 0;
}
void putText(nlohmann::json& out, const char* key, const std::optional<std::string>& v) {
    if (v) out[key] = *v;
}
}  // namespace

namespace ovmodel {
std::int64_t integerValue(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }
bool boolValue(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}
}  // namespace ovmodel

namespace ovmodel {
const nlohmann::json* OVPresetDoc::objectOrNilForKey(const std::string& key, const nlohmann::json& d) {
    if (!d.is_object()) return nullptr;
    auto it = d.find(key);
    if (it == d.end() || it->is_null()) return nullptr;
    return &*it;
}
}  // namespace ovmodel

std::optional<OVInviteMeeting> OVInviteMeeting::modelObjectWithDictionary(const nlohmann::json& d) {
    if (!d.is_object()) return std::nullopt;
    OVInviteMeeting m;
    m.isShow = numberOr0(d, "isShow");
    m.download = textOrNil(d, "download");
    m.desc = textOrNil(d, "desc");
    return m;
}

nlohmann::json OVInviteMeeting::dictionaryRepresentation() const {
    nlohmann::json o = {{"isShow", isShow}};
    putText(o, "download", download);
    putText(o, "desc", desc);
    return o;
}

std::optional<OVInviteDownload> OVInviteDownload::modelObjectWithDictionary(const nlohmann::json& d) {
    if (!d.is_object()) return std::nullopt;
    OVInviteDownload m;
    m.actionIcon = textOrNil(d, "actionIcon");
    m.wechatDesc = textOrNil(d, "wechatDesc");
    m.actionAlert = textOrNil(d, "actionAlert");
    m.actionDesc = textOrNil(d, "actionDesc");
    m.isShow = numberOr0(d, "isShow");
    return m;
}

nlohmann::json OVInviteDownload::dictionaryRepresentation() const {
    nlohmann::json o = {{"isShow", isShow}};
    putText(o, "actionIcon", actionIcon);
    putText(o, "wechatDesc", wechatDesc);
    putText(o, "actionAlert", actionAlert);
    putText(o, "actionDesc", actionDesc);
    return o;
}

OVPresetDoc ovmodel::OVPresetDoc::modelObjectWithDictionary(const nlohmann::json& d) {
    OVPresetDoc doc;
    if (!d.is_object()) return doc;
    if (auto* v = objectOrNilForKey("inviteMeeting", d))
        doc.inviteMeeting = OVInviteMeeting::modelObjectWithDictionary(*v);
    doc.wechatNum = textOrNil(d, "WechatNum");
    if (auto* v = objectOrNilForKey("inviteDownload", d))
        doc.inviteDownload = OVInviteDownload::modelObjectWithDictionary(*v);
    return doc;
}

nlohmann::json ovmodel::OVPresetDoc::dictionaryRepresentation() const {
    nlohmann::json o = nlohmann::json::object();
    if (inviteMeeting) o["inviteMeeting"] = inviteMeeting->dictionaryRepresentation();
    putText(o, "WechatNum", wechatNum);
    if (inviteDownload) o["inviteDownload"] = inviteDownload->dictionaryRepresentation();
    return o;
}

// The preset text is mapped by property name, the nested records by the same
// rule. The room records' mapper is not involved: its texts of no value
// ("null", "(null)", …) are ordinary texts here, and the double `isShow`
// takes the number it is given.
std::shared_ptr<OVPresetDoc> ovmodel::OVPresetDoc::fromPresetJson(const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return nullptr;
    auto doc = std::make_shared<OVPresetDoc>();
    if (auto* v = objectOrNilForKey("inviteMeeting", j))
        doc->inviteMeeting = OVInviteMeeting::modelObjectWithDictionary(*v);
    doc->wechatNum = textOrNil(j, "wechatNum");
    if (auto* v = objectOrNilForKey("inviteDownload", j))
        doc->inviteDownload = OVInviteDownload::modelObjectWithDictionary(*v);
    return doc;
}

// The room records are read by the request layer's model mapper, under the
// class names the room list's type table names ("SYUser", "SYRoomInfo"); the
// records above are filled from the mapped models.
namespace {
std::optional<std::string> mappedText(const CSIValue& v) {
    const nlohmann::json* j = v.json();
    if (!j) return std::nullopt;
    return j->is_string() ? j->get<std::string>() : std::string();
}
std::string mappedTextOrEmpty(const CSIValue& v) { return mappedText(v).value_or(""); }

class SYUserModel : public CSIBaseModel {
public:
    CSIValue uid, nickName, photoUrl, roleString, indexString;
    std::optional<nlohmann::json> attributeMapDictionary() const override {
        return nlohmann::json{{"uid", "uid"},
                              {"nickName", "nickName"},
                              {"photoUrl", "photoUrl"},
                              {"roleString", "role"},
                              {"indexString", "index"}};
    }
    std::vector<CSIPropertyInfo> csi_properties() const override {
        return {csiProperty("uid", &SYUserModel::uid), csiProperty("nickName", &SYUserModel::nickName),
                csiProperty("photoUrl", &SYUserModel::photoUrl), csiProperty("roleString", &SYUserModel::roleString),
                csiProperty("indexString", &SYUserModel::indexString)};
    }
    SYUser record() const {
        SYUser u;
        u.uidString = mappedTextOrEmpty(uid);
        u.nickName = mappedTextOrEmpty(nickName);
        u.photoUrl = mappedTextOrEmpty(photoUrl);
        u.roleString = mappedTextOrEmpty(roleString);
        u.indexString = mappedTextOrEmpty(indexString);
        return u;
    }
};

class SYRoomInfoModel : public CSIBaseModel {
public:
    CSIValue roomId, name, owner, password, isLockSting, memberCountSting, roomTypeSting, audioRoomConfigSting,
        videoModeSting;
    std::optional<nlohmann::json> attributeMapDictionary() const override {
        return nlohmann::json{{"roomId", "roomId"},
                              {"name", "roomName"},
                              {"isLockSting", "isLock"},
                              {"memberCountSting", "count"},
                              {"roomTypeSting", "roomType"},
                              {"audioRoomConfigSting", "audioRoomConfig"},
                              {"videoModeSting", "videoMode"},
                              {"owner", "roomOwnerUserInfo"}};
    }
    std::optional<nlohmann::json> attributeTypesMapDictionary() const override {
        return nlohmann::json{{"owner", "SYUser"}};
    }
    std::vector<CSIPropertyInfo> csi_properties() const override {
        return {csiProperty("roomId", &SYRoomInfoModel::roomId),
                csiProperty("name", &SYRoomInfoModel::name),
                csiProperty("owner", &SYRoomInfoModel::owner),
                csiProperty("password", &SYRoomInfoModel::password),
                csiProperty("isLockSting", &SYRoomInfoModel::isLockSting),
                csiProperty("memberCountSting", &SYRoomInfoModel::memberCountSting),
                csiProperty("roomTypeSting", &SYRoomInfoModel::roomTypeSting),
                csiProperty("audioRoomConfigSting", &SYRoomInfoModel::audioRoomConfigSting),
                csiProperty("videoModeSting", &SYRoomInfoModel::videoModeSting)};
    }
    std::shared_ptr<SYUserModel> ownerModel() const { return std::dynamic_pointer_cast<SYUserModel>(owner.model()); }
    SYRoomInfo record() const {
        SYRoomInfo r;
        r.roomId = mappedTextOrEmpty(roomId);
        r.name = mappedTextOrEmpty(name);
        r.password = mappedTextOrEmpty(password);
        r.isLockSting = mappedText(isLockSting);
        r.memberCountSting = mappedText(memberCountSting);
        r.roomTypeSting = mappedText(roomTypeSting);
        r.audioRoomConfigSting = mappedText(audioRoomConfigSting);
        r.videoModeSting = mappedText(videoModeSting);
        if (auto u = ownerModel()) r.owner = u->record();
        return r;
    }
};

class SYRoomListModel : public CSIBaseModel {
public:
    CSIValue rooms, offsetString;
    std::optional<nlohmann::json> attributeMapDictionary() const override {
        return nlohmann::json{{"rooms", "roomInfos"}, {"offsetString", "offset"}};
    }
    std::optional<nlohmann::json> attributeTypesMapDictionary() const override {
        return nlohmann::json{{"rooms", "SYRoomInfo"}};
    }
    // Rooms owned by the reserved uid are left out of the list.
    std::optional<CSIValue> handleAttributeValue(const CSIValue& value, const std::string& name) override {
        if (name != "rooms") return std::nullopt;
        auto room = std::dynamic_pointer_cast<SYRoomInfoModel>(value.model());
        auto owner = room ? room->ownerModel() : nullptr;
        if (owner && owner->record().uid() == "324234") return CSIValue();
        return std::nullopt;
    }
    std::vector<CSIPropertyInfo> csi_properties() const override {
        return {csiProperty("rooms", &SYRoomListModel::rooms),
                csiProperty("offsetString", &SYRoomListModel::offsetString)};
    }
};

ORVANE_REGISTER_CLASS(SYUserModel, .name = "SYUser");
ORVANE_REGISTER_CLASS(SYRoomInfoModel, .name = "SYRoomInfo");
ORVANE_REGISTER_CLASS(SYRoomListModel, .name = "SYRoomList");
}  // namespace

SYUser SYUser::fromDictionary(const nlohmann::json& d) {
    return CSIBaseModel::csi_objectWithDictionary<SYUserModel>(d)->record();
}
std::int64_t SYUser::role() const { return ovmodel::integerValue(roleString); }
std::int64_t SYUser::index() const { return ovmodel::integerValue(indexString); }

SYRoomInfo SYRoomInfo::fromDictionary(const nlohmann::json& d) {
    return CSIBaseModel::csi_objectWithDictionary<SYRoomInfoModel>(d)->record();
}
bool SYRoomInfo::isLock() const { return ovmodel::boolValue(isLockSting.value_or("")); }
std::uint64_t SYRoomInfo::memberCount() const {
    return static_cast<std::uint64_t>(ovmodel::integerValue(memberCountSting.value_or("")));
}
std::uint64_t SYRoomInfo::roomType() const {
    return static_cast<std::uint64_t>(ovmodel::integerValue(roomTypeSting.value_or("")));
}
std::int64_t SYRoomInfo::audioRoomConfig() const {
    return audioRoomConfigSting && !audioRoomConfigSting->empty() ? ovmodel::integerValue(*audioRoomConfigSting) : -1;
}
std::int64_t SYRoomInfo::videoMode() const {
    return videoModeSting && !videoModeSting->empty() ? ovmodel::integerValue(*videoModeSting) : -1;
}

SYRoomList SYRoomList::fromDictionary(const nlohmann::json& d) {
    auto model = CSIBaseModel::csi_objectWithDictionary<SYRoomListModel>(d);
    SYRoomList l;
    l.offsetString = mappedTextOrEmpty(model->offsetString);
    if (const auto* rooms = model->rooms.array())
        for (const CSIValue& v : *rooms)
            if (auto room = std::dynamic_pointer_cast<SYRoomInfoModel>(v.model())) l.rooms.push_back(room->record());
    return l;
}
std::uint64_t SYRoomList::offset() const { return static_cast<std::uint64_t>(ovmodel::integerValue(offsetString)); }

nlohmann::json OVRoom::encode() const {
    nlohmann::json o = {{"name", name}, {"roomId", roomId}, {"count", count}, {"roomNumber", roomNumber}};
    o["rooms"] = nlohmann::json::array();
    for (auto& r : rooms) o["rooms"].push_back(r.encode());
    if (room) o["room"] = room->encode();
    return o;
}

OVRoom OVRoom::decode(const nlohmann::json& a) {
    OVRoom r;
    if (!a.is_object()) return r;
    // An archive is read back as it was written; a field of another kind
    // (a damaged or hand-edited archive) is left at its default instead of
    // ending the program with the library's type error.
    auto text = [&a](const char* key) {
        auto it = a.find(key);
        return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    r.name = text("name");
    r.roomId = text("roomId");
    r.roomNumber = text("roomNumber");
    if (auto it = a.find("count");
        it != a.end() && it->is_number_integer() && (it->is_number_unsigned() || it->get<std::int64_t>() >= 0))
        r.count = it->get<std::uint64_t>();
    if (a.contains("rooms") && a["rooms"].is_array())
        for (auto& x : a["rooms"]) r.rooms.push_back(decode(x));
    if (a.contains("room") && a["room"].is_object()) r.room = std::make_shared<OVRoom>(decode(a["room"]));
    return r;
}

#include "client/models/OVModels.h"

#include <cctype>
#include <cstdlib>

#include "client/common/OVStringUtils.h"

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
std::string mapped(const nlohmann::json& d, const char* key) { return textOrNil(d, key).value_or(""); }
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

SYUser SYUser::fromDictionary(const nlohmann::json& d) {
    SYUser u;
    u.uidString = mapped(d, "uid");
    u.nickName = mapped(d, "nickName");
    u.photoUrl = mapped(d, "photoUrl");
    u.roleString = mapped(d, "role");
    u.indexString = mapped(d, "index");
    return u;
}
std::int64_t SYUser::role() const { return ovmodel::integerValue(roleString); }
std::int64_t SYUser::index() const { return ovmodel::integerValue(indexString); }

SYRoomInfo SYRoomInfo::fromDictionary(const nlohmann::json& d) {
    SYRoomInfo r;
    r.roomId = mapped(d, "roomId");
    r.name = mapped(d, "roomName");
    r.isLockSting = textOrNil(d, "isLock");
    r.memberCountSting = textOrNil(d, "count");
    r.roomTypeSting = textOrNil(d, "roomType");
    r.audioRoomConfigSting = textOrNil(d, "audioRoomConfig");
    r.videoModeSting = textOrNil(d, "videoMode");
    if (auto* o = OVPresetDoc::objectOrNilForKey("roomOwnerUserInfo", d); o && o->is_object())
        r.owner = SYUser::fromDictionary(*o);
    return r;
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
    SYRoomList l;
    l.offsetString = mapped(d, "offset");
    if (auto* rooms = OVPresetDoc::objectOrNilForKey("roomInfos", d); rooms && rooms->is_array())
        for (auto& r : *rooms) {
            if (!r.is_object()) continue;
            SYRoomInfo info = SYRoomInfo::fromDictionary(r);
            if (info.owner && info.owner->uid() == "324234") continue;
            l.rooms.push_back(std::move(info));
        }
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

#include "messaging/core/PRLIdentifiable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <mutex>

#include "messaging/core/PRLLog.h"

namespace {
std::mutex gMeMu;
std::shared_ptr<PRLMe> gMe;

std::string hexAddress(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}
std::size_t mix(std::uint64_t id, const std::string& cls) {
    return std::hash<std::uint64_t>{}(id) ^ std::hash<std::string>{}(cls);
}
}  // namespace

bool PRLIsEqual(const PRLIdentifiablePtr& a, const PRLIdentifiablePtr& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return a->isEqual(*b);
}

PRLUserPtr PRLUser::userWithID(std::uint64_t id) {
    auto me = getMe();
    if (me && me->ID() == id) return me;
    if (!me && id == 0) return nullptr;
    return std::make_shared<PRLUser>(id);
}

std::shared_ptr<PRLMe> PRLUser::getMe() {
    std::lock_guard<std::mutex> g(gMeMu);
    return gMe;
}

void PRLUser::setMe(const PRLUserPtr& user) {
    PRLLogi("PRLMe", "setMe: {}", user ? user->description() : std::string("(null)"));
    std::lock_guard<std::mutex> g(gMeMu);
    gMe = user ? std::make_shared<PRLMe>(user->ID()) : nullptr;
}

bool PRLUser::isEqual(const PRLIdentifiable& other) const {
    if (this == &other) return true;
    auto u = dynamic_cast<const PRLUser*>(&other);
    return u && u->ID() == ID();
}

std::size_t PRLUser::hash() const {
    auto me = getMe();
    return mix(ID(), me && me->ID() == ID() ? std::string("PRLMe") : std::string("PRLUser"));
}

std::string PRLUser::description() const { return "User<" + hexAddress(this) + ">{ID: " + std::to_string(ID()) + "}"; }
std::string PRLMe::description() const { return "Me{ID: " + std::to_string(ID()) + "}"; }

bool PRLGroup::isEqual(const PRLIdentifiable& other) const {
    auto g = dynamic_cast<const PRLGroup*>(&other);
    return g && g->ID() == ID();
}
std::size_t PRLGroup::hash() const { return mix(ID(), "PRLGroup"); }
std::string PRLGroup::description() const { return "Group{ID: " + std::to_string(ID()) + "}"; }

bool PRLAppSession::isEqual(const PRLIdentifiable& other) const {
    if (this == &other) return true;
    auto s = dynamic_cast<const PRLAppSession*>(&other);
    return s && s->type_ == type_ && s->ID() == ID();
}
std::size_t PRLAppSession::hash() const { return std::hash<std::string>{}(type_.value_or("")) ^ ID(); }
std::string PRLAppSession::description() const {
    return "AppSession{type: '" + type_.value_or("(null)") + "', ID: " + std::to_string(ID()) + "}";
}

bool PRLChatRoom::isEqual(const PRLIdentifiable& other) const {
    if (this == &other) return true;
    auto r = dynamic_cast<const PRLChatRoom*>(&other);
    return r && r->ID() == ID();
}
std::size_t PRLChatRoom::hash() const { return mix(ID(), "PRLChatRoom"); }
std::string PRLChatRoom::description() const { return "ChatRoom{ID: " + std::to_string(ID()) + "}"; }

namespace {
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}
}  // namespace

PRLIdentifiablePtr PRLIdentifiableHelper::makeIdentifiable(const std::string& target, std::uint64_t id) {
    if (target.empty()) return nullptr;
    auto parts = split(target, '/');
    std::string first = parts[0];
    std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) { return std::tolower(c); });
    if (first == "user") return std::make_shared<PRLUser>(id);
    if (first == "group") return std::make_shared<PRLGroup>(id);
    if (first == "app") {
        if (parts.size() < 2) {
            PRLLoge("PRLIdentifiableHelper", "[Format error]: format should be app/xxx");
            return nullptr;
        }
        return PRLAppSession::appSessionWithType(parts[1], id);
    }
    return nullptr;
}

std::optional<std::string> PRLIdentifiableHelper::makeTypeFromTarget(const PRLIdentifiablePtr& target) {
    if (dynamic_cast<const PRLUser*>(target.get())) return std::string("user");
    if (dynamic_cast<const PRLGroup*>(target.get())) return std::string("group");
    if (auto s = dynamic_cast<const PRLAppSession*>(target.get())) return "app/" + s->type().value_or("(null)");
    return std::nullopt;
}

PRLIdentifiablePtr PRLIDFactory::makeID(const std::string& cls, std::uint64_t id) {
    const std::string app = "PRLAppSession";
    if (cls.compare(0, app.size(), app) == 0 && cls.size() >= 14)
        return PRLAppSession::appSessionWithType(cls.substr(14), id);
    if (cls == "PRLUser") return std::make_shared<PRLUser>(id);
    if (cls == "PRLMe") return std::make_shared<PRLMe>(id);
    if (cls == "PRLGroup") return std::make_shared<PRLGroup>(id);
    if (cls == "PRLChatRoom") return std::make_shared<PRLChatRoom>(id);
    if (cls == app) return std::make_shared<PRLAppSession>(id);
    PRLLoge("PRLIDFactory", "Error clsString: {}", cls);
    return nullptr;
}

std::optional<std::vector<PRLUserPtr>> prl_arrayWithStdVector(const std::vector<std::uint64_t>& ids) {
    if (ids.empty()) return std::nullopt;
    std::vector<PRLUserPtr> out;
    for (auto id : ids) out.push_back(PRLUser::userWithID(id));
    return out;
}

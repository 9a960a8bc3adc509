#pragma once
// Report events. Each event builds its report's URL query text once, when it
// is queued: the part every report shares (full form with device facts, or
// the short form), the report key signing act and time, and the event's own
// parameters. Only the text is stored and sent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "analytics/base/StatvoAppInfo.h"

namespace statvo {

class StatvoStaticInfos {
public:
    static std::string stringByFormURLEncoding(std::string_view text);
    // 3 when the network is reachable, else 0.
    static int currentNetworkType();
    static int networkTypeFromState(int state);
};

// The text form of a value: a string itself, a number in decimal, a boolean 1 or 0.
std::string statvoTextForm(const nlohmann::json& value);
// A number as a machine reads it, with a point whatever the C locale says:
// printf's %.<digits>g, or %.<digits>f when `fixed`.
std::string statvoNumberText(double value, int digits, bool fixed = false);

class StatvoBaseEvent {
public:
    virtual ~StatvoBaseEvent() = default;

    virtual std::string getHttpRequest(const StatvoAppInfo& appInfo);
    bool canFullReport() const;
    static std::string gen_uuid();

    std::string act;
    std::string imei;
    std::string mac;
    std::string appkey;
    std::string ver;
    std::string sdkver;
    std::string key;
    std::string time;
    std::string sjp;
    std::string sjm;
    std::string sys;
    std::string mbos;
    std::string mbl;
    std::string from;
    std::string ntm;
    std::string net;
    std::string guid;
    std::string sessionid;
    std::optional<std::string> wkMode;
    std::string idfv;

protected:
    // The shared part (full or short form).
    std::string baseRequest(const StatvoAppInfo& appInfo);
};

class StatvoInstallEvent : public StatvoBaseEvent {
public:
    std::string getHttpRequest(const StatvoAppInfo& appInfo) override;
    std::string isNewInstall;
};

// Run, login and do reports carry the uid alone.
class StatvoUidEvent : public StatvoBaseEvent {
public:
    std::string getHttpRequest(const StatvoAppInfo& appInfo) override;
    std::uint64_t uid = 0;

protected:
    explicit StatvoUidEvent(const char* fixedAct) : fixedAct_(fixedAct) {}
    const char* fixedAct_;
};

class StatvoRunEvent : public StatvoUidEvent {
public:
    StatvoRunEvent() : StatvoUidEvent("mbsdkrun") {}
};
class StatvoLoginEvent : public StatvoUidEvent {
public:
    StatvoLoginEvent() : StatvoUidEvent("mbsdklogin") {}
};
class StatvoDoEvent : public StatvoUidEvent {
public:
    StatvoDoEvent() : StatvoUidEvent("mbsdkdo") {}
};

class StatvoAppaEvent : public StatvoBaseEvent {
public:
    std::string getHttpRequest(const StatvoAppInfo& appInfo) override;
    std::uint64_t uid = 0;
    std::string stime, ftime, ltime, dtime, parm;
};

class StatvoPageEvent : public StatvoBaseEvent {
public:
    std::string getHttpRequest(const StatvoAppInfo& appInfo) override;
    std::uint64_t uid = 0;
    std::string page, npage, stime, ltime, dtime, parm;
};

class StatvoEvenEvent : public StatvoBaseEvent {
public:
    std::string getHttpRequest(const StatvoAppInfo& appInfo) override;
    std::uint64_t uid = 0;
    std::string cid, ctype, cvalue, parm;
    std::optional<nlohmann::json> property;  // object of text to value
};

class StatvoErrorEvent : public StatvoBaseEvent {
public:
    std::string getHttpRequest(const StatvoAppInfo& appInfo) override;
    std::uint64_t uid = 0;
    std::string eid, emsg, parm;
};

class StatvoStasticContentEvent : public StatvoBaseEvent {
public:
    std::string getHttpRequest(const StatvoAppInfo& appInfo) override;
    nlohmann::json dict = nlohmann::json::object();
};

class StatvoAppListEvent : public StatvoBaseEvent {
public:
    std::string getHttpRequest(const StatvoAppInfo& appInfo) override;
    std::string uid;
    std::string appList;
};

class StatvoListEvent : public StatvoBaseEvent {
public:
    std::string getHttpRequest(const StatvoAppInfo& appInfo) override;
    std::string uid;
    std::string appList;
};

}  // namespace statvo

#include "analytics/base/StatvoBaseEvent.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "analytics/base/EcryptHelper.h"
#include "analytics/base/StatvoDeviceInfoHelper.h"
#include "analytics/base/StatvoNetworkInfo.h"
#include "analytics/base/StatvoSettings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonFile.h"

namespace statvo {

namespace {

std::string esc(std::string_view s) { return EcryptHelper::stringByFormURLEncoding(s); }

// Pairs of a map: the keys are the caller's names, written as they are;
// the values are escaped.
std::string pairsOf(const nlohmann::json& map) {
    std::string out;
    if (!map.is_object()) return out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        out += "&";
        out += it.key();
        out += "=";
        out += esc(statvoTextForm(it.value()));
    }
    return out;
}

}  // namespace

std::string statvoTextForm(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
            return std::to_string(static_cast<long long>(d));
        }
        return statvoNumberText(d, 15);
    }
    if (value.is_null()) return {};
    return value.dump();
}

std::string statvoNumberText(double value, int digits, bool fixed) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value,
                                   fixed ? std::chars_format::fixed : std::chars_format::general, digits);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string StatvoStaticInfos::stringByFormURLEncoding(std::string_view text) { return esc(text); }

int StatvoStaticInfos::networkTypeFromState(int state) {
    if (state == 1) return 3;
    if (state == 2) return 2;
    return 0;
}

int StatvoStaticInfos::currentNetworkType() {
    return networkTypeFromState(StatvoNetworkInfo::sharedObject()->networkState());
}

std::string StatvoBaseEvent::gen_uuid() { return platform::makeUuidString(); }

bool StatvoBaseEvent::canFullReport() const {
    return act == "mbsdkinstall" || act == "mbsdkrun" || act == "mbsdkcrash" || act == "mbsdkdo" ||
           act == "mbsdkdevice" || act == "mbsdkreport";
}

std::string StatvoBaseEvent::baseRequest(const StatvoAppInfo& appInfo) {
    std::int64_t seconds = platform::nowWallMs() / 1000;
    time = std::to_string(seconds);
    const StatvoSettings settings = StatvoSettings::shared();
    key = EcryptHelper::md5String(act + time + settings.signingText);

    if (wkMode) {
        std::string text = "act=" + esc(act) + "&time=" + esc(time) + "&appkey=" + esc(appInfo.appKey()) +
                           "&sessionid=" + appInfo.sessionid();
        return text + "&key=" + esc(key);
    }

    auto device = StatvoDeviceInfoHelper::sharedObject();
    sys = "3";
    std::string deviceMac = device->MAC().value_or("");
    imei = mac = appInfo.useOpenDeviceId() ? StatvoDeviceInfoHelper::openDeviceIdentifier() : deviceMac;
    ver = appInfo.appVersion();
    from = appInfo.from();
    appkey = appInfo.appKey();
    guid = gen_uuid();
    sessionid = appInfo.sessionid();
    net = std::to_string(StatvoStaticInfos::currentNetworkType());
    sdkver = "3.0.3";

    std::string text = "act=" + esc(act) + "&time=" + esc(time) + "&sys=" + esc(sys) + "&imei=" + esc(imei) +
                       "&mac=" + esc(mac) + "&ver=" + esc(ver) + "&from=" + esc(from) + "&appkey=" + esc(appkey) +
                       "&guid=" + esc(guid) + "&sessionid=" + esc(sessionid) + "&net=" + esc(net) +
                       "&sdkver=" + esc(sdkver);
    text += "&key=" + esc(key);

    if (canFullReport()) {
        sjp = "Apple";
        sjm = device->machine().value_or("");
        mbos = device->system();
        mbl = StatvoDeviceInfoHelper::currentLanguage().value_or("");
        const auto& mcc = device->mobileCountryCode();
        const auto& mnc = device->mobileNetworkCode();
        ntm = mcc && mnc ? *mcc + ":" + *mnc : std::string();
        idfv = deviceMac;
        text += "&sjp=" + esc(sjp) + "&sjm=" + esc(sjm) + "&mbos=" + esc(mbos) + "&mbl=" + esc(mbl) +
                "&ntm=" + esc(ntm) + "&idfv=" + esc(idfv);
    }

    if (auto delegate = appInfo.addtiondelegate()) {
        if (auto extra = delegate->getAddtionAct(act)) text += pairsOf(*extra);
    }
    return text;
}

std::string StatvoBaseEvent::getHttpRequest(const StatvoAppInfo& appInfo) { return baseRequest(appInfo); }

std::string StatvoInstallEvent::getHttpRequest(const StatvoAppInfo& appInfo) {
    act = "mbsdkinstall";
    return baseRequest(appInfo) + "&new=" + esc(isNewInstall);
}

std::string StatvoUidEvent::getHttpRequest(const StatvoAppInfo& appInfo) {
    act = fixedAct_;
    return baseRequest(appInfo) + "&uid=" + std::to_string(uid);
}

std::string StatvoAppaEvent::getHttpRequest(const StatvoAppInfo& appInfo) {
    act = "mbsdklaunch";
    std::string appa = stime + ":" + ftime + ":" + ltime + ":" + dtime + ":" + esc(parm);
    return baseRequest(appInfo) + "&uid=" + std::to_string(uid) + "&appa=" + esc(appa);
}

std::string StatvoPageEvent::getHttpRequest(const StatvoAppInfo& appInfo) {
    act = "mbsdkpage";
    std::string list = esc(page) + ":" + esc(npage) + ":" + stime + ":" + ltime + ":" + dtime + ":" + esc(parm);
    return baseRequest(appInfo) + "&uid=" + std::to_string(uid) + "&page=" + esc(list);
}

std::string StatvoEvenEvent::getHttpRequest(const StatvoAppInfo& appInfo) {
    act = "mbsdkevent";
    std::string props;
    if (property && property->is_object()) {
        bool first = true;
        for (auto it = property->begin(); it != property->end(); ++it) {
            if (!first) props += ",";
            first = false;
            props += esc(it.key()) + "=" + esc(statvoTextForm(it.value())) + "=" + (it.value().is_string() ? "1" : "0");
        }
    }
    std::string list = esc(cid) + ":" + esc(ctype) + ":" + esc(cvalue) + ":" + esc(parm) + ":" + esc(props);
    return baseRequest(appInfo) + "&uid=" + std::to_string(uid) + "&event=" + esc(list);
}

std::string StatvoErrorEvent::getHttpRequest(const StatvoAppInfo& appInfo) {
    act = "mbsdkerror";
    return baseRequest(appInfo) + "&uid=" + std::to_string(uid) + "&eid=" + esc(eid) + "&emsg=" + esc(emsg) +
           "&parm=" + esc(parm);
}

std::string StatvoStasticContentEvent::getHttpRequest(const StatvoAppInfo& appInfo) {
    return baseRequest(appInfo) + pairsOf(dict);
}

std::string StatvoAppListEvent::getHttpRequest(const StatvoAppInfo& appInfo) {
    std::string text = baseRequest(appInfo);
    std::string cipherKey = EcryptHelper::md5String(act + time + StatvoSettings::shared().listKeyText);
    Bytes plain(appList.begin(), appList.end());
    auto enciphered = EcryptHelper::DESEncrypt(plain, cipherKey.substr(0, 8));
    std::string b64 = enciphered ? EcryptHelper::base64EncodedStringFrom(*enciphered) : std::string();
    return text + "&uid=" + esc(uid) + "&applist=" + esc(b64);
}

std::string StatvoListEvent::getHttpRequest(const StatvoAppInfo& appInfo) {
    std::string text = baseRequest(appInfo);
    Bytes plain(appList.begin(), appList.end());
    return text + "&uid=" + esc(uid) + "&applist=" + esc(EcryptHelper::base64EncodedStringFrom(plain));
}

}  // namespace statvo

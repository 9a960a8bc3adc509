#include "login/sdk/ZQLoginLiteData.h"

ZQLoginLiteData& ZQLoginLiteData::shareInstance() {
    static ZQLoginLiteData instance;
    return instance;
}

ZQLoginLiteData::ZQLoginLiteData() : sdkVer_("2.3.0") {}

// Plain properties: the login SDK's initialisation writes them and the
// request objects read them, all on the main thread.
#define ZQ_DATA_PROPERTY(Getter, Setter, member)                   \
    std::string ZQLoginLiteData::Getter() const { return member; } \
    void ZQLoginLiteData::Setter(std::string v) { member = std::move(v); }

ZQ_DATA_PROPERTY(appId, setAppId, appId_)
ZQ_DATA_PROPERTY(sdkVer, setSdkVer, sdkVer_)
ZQ_DATA_PROPERTY(areaCode, setAreaCode, areaCode_)
ZQ_DATA_PROPERTY(deviceId, setDeviceId, deviceId_)
ZQ_DATA_PROPERTY(systemVer, setSystemVer, systemVer_)
ZQ_DATA_PROPERTY(sessionData, setSessionData, sessionData_)
ZQ_DATA_PROPERTY(clientSys, setClientSys, clientSys_)

#undef ZQ_DATA_PROPERTY

#pragma once
// Header data shared by the account request objects: filled once when the
// login SDK initialises, read when they build request headers. The session
// text is theirs alone (the facade keeps its own).

#include <string>

class ZQLoginLiteData {
public:
    static ZQLoginLiteData& shareInstance();

    ZQLoginLiteData();

    std::string appId() const;
    void setAppId(std::string v);
    std::string sdkVer() const;
    void setSdkVer(std::string v);
    std::string areaCode() const;
    void setAreaCode(std::string v);
    std::string deviceId() const;
    void setDeviceId(std::string v);
    std::string systemVer() const;
    void setSystemVer(std::string v);
    std::string sessionData() const;
    void setSessionData(std::string v);
    std::string clientSys() const;
    void setClientSys(std::string v);

private:
    std::string appId_;
    std::string sdkVer_;
    std::string areaCode_;
    std::string deviceId_;
    std::string systemVer_;
    std::string sessionData_;
    std::string clientSys_;
};

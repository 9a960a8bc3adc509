#include "client/account/OVLoginLiteSetup.h"

#include "shared/OVSettings.h"
#include "framework/logging/ATHLogger.h"
#include "login/sdk/ZQLoginLiteSDK.h"

std::shared_ptr<OVLoginLiteSetup> OVLoginLiteSetup::sharedInstance() {
    static auto s = std::make_shared<OVLoginLiteSetup>();
    return s;
}

void OVLoginLiteSetup::setup() {
    ZQLoginLiteSDK::sharedInstance()->initSDK(OVSettings::current().appId, OVAppVersion, std::string("zh-cn"),
                                              sharedInstance());
}

void OVLoginLiteSetup::onLoginLog(std::int32_t level, const std::string& msg) {
    ATHLogInfo("Login", "ZQLoginLiteLogHandler level: %d, msg: %s", level, msg.c_str());
}

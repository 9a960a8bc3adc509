#pragma once

#include <cstdint>
#include <string>

class ISmartDnsProxy;

// The account facts the transport engine hands to the user record at start.
// The cookie buffer comes from the frame utilities' allocator and is owned by
// UserInfo::initUserInfo from the call on.
struct AccountInitData {
    uint32_t uid = 0;
    uint32_t sid = 0;
    uint32_t subSid = 0;
    uint32_t cookieLen = 0;
    uint8_t* cookie = nullptr;
    uint32_t lbsWanIp = 0;
    uint32_t lbsWanIsp = 0;
    uint32_t loginModle = 0;
    uint32_t startTick = 0;
    uint32_t netState = 0;
    uint64_t imsi = 0;
    uint32_t sdkVersion = 0;
    uint32_t osMajorVersion = 0;
    uint32_t osMinorVersion = 0;
    std::string deviceVersion;
    std::string deviceModel;
    std::string deviceId;
    std::string osVersion;
    std::string appVersion;
    // The device information's flag, carried for the transport.
    uint8_t deviceFlag = 0;
    // The media engine's resolver (not owned, may be null).
    ISmartDnsProxy* smartDns = nullptr;
};

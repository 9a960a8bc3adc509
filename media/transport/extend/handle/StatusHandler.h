#pragma once

#include <cstdint>
#include <map>
#include <string>

// The transport's status handler as the protocol handlers call it.
class StatusHandler {
public:
    virtual ~StatusHandler() = default;
    // Recovery after another user was found to hold this client's uid
    // (reason 4: presence notice, 6: user broadcast data).
    virtual void onDuplicatedUid(unsigned int reason) = 0;
    virtual void onRecvUserMsgData(unsigned int uid, unsigned long long uid64,
                                   const std::map<uint16_t, uint32_t>& intDatas,
                                   const std::map<uint32_t, std::string>& strDatas) = 0;
    virtual void onTransStrUidResInLive(unsigned int uid) = 0;
    // mode 1 proxy, 2 CDN.
    virtual void switchInnerTransMode(unsigned int mode, bool restart, bool playFlag) = 0;
};

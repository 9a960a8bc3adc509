#include "client/meeting/OVMemberInfo.h"

#include <ctime>

#include "shared/OVLoggerSetup.h"
#include "service_middleware/component/OVServiceShell.h"

OVMemberInfo::OVMemberInfo() : enterTime(static_cast<std::int64_t>(std::time(nullptr))) {}

OVMemberInfo::~OVMemberInfo() {
    ATHLogInfo("Meeting", "OVMemberInfo dealloc uid = %s , name = %s , isHost = %s", uid.c_str(), name.c_str(),
               isHost ? "YES" : "NO");
}

bool OVMemberInfo::isMe() const { return uid == std::to_string(OVServiceShell::uid()); }

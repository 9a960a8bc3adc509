#pragma once

#include <cstdint>

#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"

// Small readers shared by the link modules: the transport tick and the
// identity the links send.
namespace linkSupport {
inline uint32_t nowMs() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}
inline uint32_t appId() { return AppIdInfo::instance() != nullptr ? AppIdInfo::instance()->getAppId() : 0; }
inline UserInfo* user() { return UserInfo::instance(); }
inline uint32_t myUid() { return user() != nullptr ? user()->getUid() : 0; }
}  // namespace linkSupport

#pragma once

#include <cstdint>
#include <string>

#include "media/transport/extend/handle/ModuleInstance.h"

class AudioDisableUserList : public ModuleInstance<AudioDisableUserList> {
public:
    virtual ~AudioDisableUserList() = default;
    virtual void recvSpkStringUid(uint32_t uid, const std::string& strUid) = 0;
};

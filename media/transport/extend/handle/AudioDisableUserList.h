#pragma once

#include <cstdint>
#include <string>

#include "media/transport/extend/handle/ModuleInstance.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class AudioDisableUserList : public ModuleInstance<AudioDisableUserList> {
public:
    virtual ~AudioDisableUserList() = default;
    virtual void recvSpkStringUid(uint32_t uid, const std::string& strUid) {}
};

#pragma GCC diagnostic pop

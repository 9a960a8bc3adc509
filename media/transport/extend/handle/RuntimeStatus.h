#pragma once

#include "media/transport/extend/handle/ModuleInstance.h"

class RuntimeStatus : public ModuleInstance<RuntimeStatus> {
public:
    virtual ~RuntimeStatus() = default;
    // The media transport runs in FLV (CDN pull) mode rather than merged links.
    virtual bool isFlvMode() = 0;
};

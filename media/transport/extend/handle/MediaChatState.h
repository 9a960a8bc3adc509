#pragma once

#include "media/transport/extend/handle/ModuleInstance.h"

class MediaChatState : public ModuleInstance<MediaChatState> {
public:
    virtual ~MediaChatState() = default;
    virtual bool isAudioUploading() = 0;
    virtual bool isVideoUploading() = 0;
};

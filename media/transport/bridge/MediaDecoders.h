#pragma once

// The decoders the media engine makes for the transport (a video decoder
// per played stream). The video decoder is the one interface the playout
// drives (decode, pending frames, soft or hard); a second class of the same
// name here would be a different type behind the same name, and handing the
// engine's decoder to playout would call through the wrong table.
#include "media/transport/bridge/IVideoDecoder.h"

class IAudioDecoder {
public:
    virtual ~IAudioDecoder() = default;
};

#pragma once

// The decoders the media engine makes for the transport (a video decoder
// per played stream). The transport only holds them and hands them back;
// the video play side adds what it calls.
class IVideoDecoder {
public:
    virtual ~IVideoDecoder() = default;
};

class IAudioDecoder {
public:
    virtual ~IAudioDecoder() = default;
};

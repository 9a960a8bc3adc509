#pragma once

#include <cstdint>

#include "media/transport/common/utils/AVframe.h"

// Room for the frames a decoder may give back from one decodeVideoFrames;
// count says how many of them are set.
struct AVframeList {
    static constexpr uint32_t kCapacity = 30;
    uint32_t count = 0;
    AVframe frames[kCapacity];
};

// The media engine's video decoder as the playout sees it. The playout
// hands it every frame taken for decoding (and frees the frame's data
// afterwards); when the renderer reports a picture shown or dropped, the
// stream's decode thread asks the decoder for the record of that pts.
class IVideoDecoder {
public:
    virtual ~IVideoDecoder() = default;
    // Opens the platform decoder for the codec (hardware or software is the
    // engine's choice); stopDecode forgets it, and the next frame re-creates it.
    virtual void createDecoder(uint32_t /*codecType*/, uint32_t /*micPos*/, uint32_t /*frameRate*/, bool /*flag*/) {}
    virtual void stopDecode() {}
    // Keeps a copy of the frame's record (not of its data) until its
    // picture is reported.
    virtual void addPendingFrame(AVframe& frame) = 0;
    // Moves the kept record of `pts` into out; out becomes a decoded frame
    // with that pts and the next output number whether or not one was kept.
    virtual bool getDecodedFrameByPts(uint32_t pts, AVframe& out) = 0;
    // The application switched between hardware and software decoding.
    virtual void onNotifyDecoderChanged(bool /*hardware*/) {}
    // Whether the platform decoder is ready.
    virtual bool isStreamOpened() const { return true; }
    // Decodes the frame's data; the caller keeps and frees the data. Decoded
    // frames may be given back in out. False when decoding failed.
    virtual bool decodeVideoFrames(AVframe& frame, AVframeList& out, bool flag) = 0;
    // Platform kinds of decoder; none of them is this platform's.
    virtual bool isAndroidHardDecoder1() { return false; }
    virtual bool isAndroidHardDecoder2() { return false; }
    virtual bool isSoftDecoder() { return false; }
    virtual bool isIosHardDecoder() { return false; }
    // Decoding and rendering happen in one step of the engine.
    virtual bool IsDecodeRenderTogether() { return true; }
    // The decoder's kind for the application.
    virtual uint32_t getDecodeType() { return 0; }
    virtual bool setOnlyDecoded(bool /*onlyDecoded*/) { return true; }
};

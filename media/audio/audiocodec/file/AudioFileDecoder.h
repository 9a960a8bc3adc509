#pragma once
// Audio file decoding: one interface through which every consumer pulls
// 16-bit interleaved PCM from a file or an HTTP(S) stream, and the factory
// that makes the decoder of a classified path.

#include <cstdint>

enum AudioDecoderType : int {
    kAudioDecoderUnknown = -1,
    kAudioDecoderWav = 0,
    kAudioDecoderMp3 = 1,
    kAudioDecoderAac = 2,
    kAudioDecoderM4a = 3,
    kAudioDecoderNone = 4,
    kAudioDecoderMp4 = 5,
    kAudioDecoderStream = 6,
};

class IAudioFileDecoder {
public:
    virtual ~IAudioFileDecoder() = default;
    // The only way a caller releases a decoder.
    virtual void Destroy() { delete this; }
    virtual bool Open(const char* path) = 0;
    // At most length bytes of PCM; a shorter block marks the end, 0 nothing more.
    virtual int GetPCMData(char* buffer, int length) = 0;
    // Moves to ms from the start; the position reached.
    virtual unsigned int Seek(unsigned int ms) = 0;
    virtual unsigned int GetTotalPlayLengthMS() = 0;
    virtual unsigned int GetSampleRate() = 0;
    virtual unsigned int GetChannelCount() = 0;
    // cycle is the total number of plays; -1 endless, 0 and 1 once.
    virtual void EnableLoopPlay(bool enable, int cycle) = 0;
    virtual void Flush() = 0;
    virtual unsigned int GetCurrentPositionMS() = 0;
    // True when the decoder will deliver that format from now on.
    virtual bool setOutputFormat(int sampleRate, int channels) = 0;
    virtual bool SelectAudioTrack(int index) = 0;
    virtual int GetAudioTrackCount() = 0;
};

// The decoder for a type, unopened; null for types without one.
IAudioFileDecoder* CreateAudioFileDecoder(AudioDecoderType type);
// Platform initialisation of the codec library; nothing on this platform.
void InitAudioCodecPlatform();

#include "media/audio/audiocodec/file/AudioFileDecoder.h"

#include "media/audio/audiocodec/file/AudioFileDecoderIOS.h"
#include "media/audio/audiocodec/file/AudioFileStreamDecoder.h"
#include "media/audio/audiocodec/file/M4aDecoderEx.h"

IAudioFileDecoder* CreateAudioFileDecoder(AudioDecoderType type) {
    switch (type) {
        case kAudioDecoderWav:
        case kAudioDecoderMp3:
        case kAudioDecoderAac:
        case kAudioDecoderMp4:
            return new CAudioFileDecoderIOS;
        case kAudioDecoderM4a:
            return new M4aDecoderEx;
        case kAudioDecoderStream:
            return new CAudioFileStreamDecoderIOS;
        default:
            return nullptr;
    }
}

void InitAudioCodecPlatform() {}

#include "platform/coreaudio/AudioConverter.h"

#include "platform/coreaudio/Resampling.h"

#include <algorithm>
#include <cstring>
#include <vector>

struct OpaqueAudioConverter {
    SwrContext* swr = nullptr;
    AudioStreamBasicDescription in{}, out{};
    std::vector<uint8_t> pending;  // converted frames not yet handed out
    ~OpaqueAudioConverter() {
        if (swr) swr_free(&swr);
    }
};

namespace {
bool usable(const AudioStreamBasicDescription& f) {
    if (f.mFormatID != kAudioFormatLinearPCM || f.mChannelsPerFrame < 1 || f.mChannelsPerFrame > 64) return false;
    if (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) return false;
    const bool isFloat = (f.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    if (isFloat ? f.mBitsPerChannel != 32 : f.mBitsPerChannel != 16) return false;
    return f.mSampleRate >= 1000 && f.mSampleRate <= 384000 &&
           f.mBytesPerFrame == f.mChannelsPerFrame * f.mBitsPerChannel / 8;
}
}  // namespace

OSStatus AudioConverterNew(const AudioStreamBasicDescription* in, const AudioStreamBasicDescription* out,
                           AudioConverterRef* result) {
    if (!in || !out || !result) return kAudioHardwareIllegalOperationError;
    if (!usable(*in) || !usable(*out)) return kAudioConverterErr_FormatNotSupported;
    auto* c = new OpaqueAudioConverter();
    c->in = *in;
    c->out = *out;
    c->swr = coreaudio::createResampler(static_cast<int>(in->mSampleRate), static_cast<int>(in->mChannelsPerFrame),
                                        (in->mFormatFlags & kAudioFormatFlagIsFloat) != 0,
                                        static_cast<int>(out->mSampleRate), static_cast<int>(out->mChannelsPerFrame),
                                        (out->mFormatFlags & kAudioFormatFlagIsFloat) != 0);
    if (!c->swr) {
        delete c;
        return kAudioConverterErr_FormatNotSupported;
    }
    *result = c;
    return noErr;
}

OSStatus AudioConverterDispose(AudioConverterRef converter) {
    delete converter;
    return noErr;
}

OSStatus AudioConverterFillComplexBuffer(AudioConverterRef c, AudioConverterComplexInputDataProc inputProc,
                                         void* userData, UInt32* ioPackets, AudioBufferList* outData,
                                         AudioStreamPacketDescription*) {
    if (!c || !inputProc || !ioPackets || !outData || outData->mNumberBuffers < 1)
        return kAudioHardwareIllegalOperationError;
    const UInt32 outBpf = c->out.mBytesPerFrame;
    const UInt32 wanted = std::min(*ioPackets, outData->mBuffers[0].mDataByteSize / outBpf);
    auto* dst = static_cast<uint8_t*>(outData->mBuffers[0].mData);
    OSStatus status = noErr;
    while (c->pending.size() < static_cast<size_t>(wanted) * outBpf) {
        // Ask for about as many input frames as the output still lacks.
        const UInt32 missing = wanted - static_cast<UInt32>(c->pending.size() / outBpf);
        UInt32 packets = static_cast<UInt32>(static_cast<double>(missing) * c->in.mSampleRate / c->out.mSampleRate) + 1;
        struct {
            UInt32 n;
            AudioBuffer b;
        } list{1, {c->in.mChannelsPerFrame, 0, nullptr}};
        status = inputProc(c, &packets, reinterpret_cast<AudioBufferList*>(&list), nullptr, userData);
        if (status != noErr || packets == 0 || !list.b.mData) break;
        const uint8_t* src = static_cast<const uint8_t*>(list.b.mData);
        const int inFrames = static_cast<int>(std::min(packets, list.b.mDataByteSize / c->in.mBytesPerFrame));
        const int maxOut = swr_get_out_samples(c->swr, inFrames);
        if (maxOut <= 0) continue;
        const size_t old = c->pending.size();
        c->pending.resize(old + static_cast<size_t>(maxOut) * outBpf);
        uint8_t* outPtr = c->pending.data() + old;
        const int got = swr_convert(c->swr, &outPtr, maxOut, &src, inFrames);
        c->pending.resize(old + static_cast<size_t>(std::max(got, 0)) * outBpf);
    }
    const UInt32 produced = std::min(wanted, static_cast<UInt32>(c->pending.size() / outBpf));
    if (produced > 0) std::memcpy(dst, c->pending.data(), static_cast<size_t>(produced) * outBpf);
    c->pending.erase(c->pending.begin(), c->pending.begin() + static_cast<std::ptrdiff_t>(produced) * outBpf);
    *ioPackets = produced;
    outData->mBuffers[0].mDataByteSize = produced * outBpf;
    return produced == 0 ? status : noErr;
}

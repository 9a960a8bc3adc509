#pragma once
// Converters between two linear-PCM stream formats (rate, channels, 16-bit
// integer or 32-bit float, interleaved). The caller's input procedure is
// asked for packets (frames) as the conversion needs them; output the
// caller did not take yet is kept for the next call.

#include "platform/coreaudio/CoreAudioTypes.h"

struct OpaqueAudioConverter;
using AudioConverterRef = OpaqueAudioConverter*;
struct AudioStreamPacketDescription;

// Answers how many packets it supplied in ioNumberDataPackets (0: no more
// for now) and points ioData's buffer at them; a non-zero status ends the
// conversion with that status.
using AudioConverterComplexInputDataProc = OSStatus (*)(AudioConverterRef converter, UInt32* ioNumberDataPackets,
                                                        AudioBufferList* ioData,
                                                        AudioStreamPacketDescription** outDataPacketDescription,
                                                        void* inUserData);

OSStatus AudioConverterNew(const AudioStreamBasicDescription* inSourceFormat,
                           const AudioStreamBasicDescription* inDestinationFormat, AudioConverterRef* outConverter);
OSStatus AudioConverterDispose(AudioConverterRef converter);
// Fills up to *ioOutputDataPacketSize frames into outOutputData; on return
// the count holds the frames produced.
OSStatus AudioConverterFillComplexBuffer(AudioConverterRef converter, AudioConverterComplexInputDataProc inputProc,
                                         void* inUserData, UInt32* ioOutputDataPacketSize,
                                         AudioBufferList* outOutputData,
                                         AudioStreamPacketDescription* outPacketDescription);

constexpr OSStatus kAudioConverterErr_FormatNotSupported = static_cast<OSStatus>(FourCC("fmt?"));

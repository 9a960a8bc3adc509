#pragma once
// The audio HAL calls: properties of the system object, devices and streams,
// property listeners, and I/O procedures that a device calls once per cycle
// with its input and the output buffer to fill. Devices are provided by the
// drivers of this layer: ALSA (on desktops ALSA's default device reaches
// PulseAudio or PipeWire) and the virtual device that tests and headless runs
// use. Listeners are called on the layer's notification thread; I/O
// procedures on the device's own I/O thread.

#include "platform/coreaudio/CoreAudioTypes.h"

bool AudioObjectHasProperty(AudioObjectID object, const AudioObjectPropertyAddress* address);
OSStatus AudioObjectIsPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                       bool* outIsSettable);
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                        UInt32 qualifierDataSize, const void* qualifierData, UInt32* outDataSize);
OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    UInt32 qualifierDataSize, const void* qualifierData, UInt32* ioDataSize,
                                    void* outData);
OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    UInt32 qualifierDataSize, const void* qualifierData, UInt32 dataSize,
                                    const void* data);
OSStatus AudioObjectAddPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                        AudioObjectPropertyListenerProc listener, void* clientData);
OSStatus AudioObjectRemovePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                           AudioObjectPropertyListenerProc listener, void* clientData);

OSStatus AudioDeviceCreateIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                                   AudioDeviceIOProcID* outProcID);
OSStatus AudioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID);
// A started procedure is called once per device cycle; stopping waits for a
// cycle in progress on another thread (a procedure may stop itself).
OSStatus AudioDeviceStart(AudioObjectID device, AudioDeviceIOProcID procID);
OSStatus AudioDeviceStop(AudioObjectID device, AudioDeviceIOProcID procID);
OSStatus AudioHardwareUnload();

uint64_t AudioGetCurrentHostTime();
uint64_t AudioConvertHostTimeToNanos(uint64_t hostTime);

#pragma once
// The audio engine core as the device layer sees it: the process-wide core
// with its profile, the flags the device manager consults (headset,
// interruption, karaoke pause, recording error), the capture and render
// managers whose emptiness decides which device directions run, the
// notification fan-out for headset changes, and the hooks into the
// processing chain (pre-processing reset, loudspeaker routing). The rest of
// the core (capture and render paths, encoders, mixing) builds on this.

#include <atomic>
#include <mutex>
#include <vector>

#include "media/audio/audio_engine/base/AudioTypes.h"

class CAudioDeviceMgr;

// Engine observers of platform events, called in registration order.
class AudioNotifyMgr {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnHeadsetPlug(bool in) = 0;
  };
  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);
  void OnHeadsetPlug(bool in);

 private:
  std::mutex lock_;
  std::vector<Observer*> observers_;
};

// A list of registered parties (capture consumers, or playout sources).
class AudioPartyList {
 public:
  void Register(const void* party);
  void Unregister(const void* party);
  bool IsEmpty();

 private:
  std::mutex lock_;
  std::vector<const void*> parties_;
};

class CAudioCaptureMgr : public AudioPartyList {};
class CAudioRenderMgr : public AudioPartyList {};

// What the core asks of the platform processing module when the devices
// change under it.
class PreProcessingControl {
 public:
  virtual ~PreProcessingControl() = default;
  virtual bool ResetPreProc(unsigned hangover) = 0;
  virtual bool NotifySpeekerRouting() = 0;
};

class CAudioCore {
 public:
  static CAudioCore* Instance();

  // Stores a new profile (logged) and hands it to the device manager.
  void SetAudioProfile(AudioEngineFeature_t feature);
  AudioEngineFeature_t GetAudioProfile() const { return profile_.load(); }
  AudioNotifyMgr* GetAudioNotifyMgr() { return &notifyMgr_; }
  uint8_t GetHeadSetMode();
  bool IsRecording();
  bool IsPlayout();
  int GetVirtualMicVolume() const { return static_cast<int>(micScale_.load() * 100); }
  int GetVirtualSpeakerVolume() const { return speakerVolume_.load(); }
  bool IsInterrupted() const { return interrupted_.load(); }
  bool IsKaraokePaused() const { return karaokePaused_.load(); }
  bool IsRecErrorOccured() const { return recError_.load(); }
  // Starts pre-processing and echo cancellation over, and tells it the
  // loudspeaker route changed: both reach the attached platform processing
  // module (and are counted).
  void ResetPreProc(int mode);
  void NotifySpeekerRouting();
  void SetPreProcessingControl(PreProcessingControl* control) { preProc_.store(control); }
  CAudioDeviceMgr* GetAudioDeviceMgr() const { return deviceMgr_.load(); }
  CAudioCaptureMgr* GetAudioCaptureMgr() { return &captureMgr_; }
  CAudioRenderMgr* GetAudioRenderMgr() { return &renderMgr_; }

  // Wiring and state set by the rest of the core (and by tests).
  void SetAudioDeviceMgr(CAudioDeviceMgr* mgr) { deviceMgr_.store(mgr); }
  void SetInterrupted(bool v) { interrupted_.store(v); }
  void SetKaraokePaused(bool v) { karaokePaused_.store(v); }
  void SetRecErrorOccured(bool v) { recError_.store(v); }
  void SetVirtualMicScale(float scale) { micScale_.store(scale); }
  void SetVirtualSpeakerVolume(int volume) { speakerVolume_.store(volume); }
  int ResetPreProcCount() const { return resetPreProcCount_.load(); }
  int SpeakerRoutingCount() const { return routingCount_.load(); }

 private:
  CAudioCore() = default;
  std::mutex lock_;
  std::atomic<AudioEngineFeature_t> profile_{kAudioEngineFeatureCommon};
  AudioNotifyMgr notifyMgr_;
  CAudioCaptureMgr captureMgr_;
  CAudioRenderMgr renderMgr_;
  std::atomic<CAudioDeviceMgr*> deviceMgr_{nullptr};
  std::atomic<float> micScale_{1.0f};
  std::atomic<int> speakerVolume_{100};
  std::atomic<bool> interrupted_{false}, karaokePaused_{false}, recError_{false};
  std::atomic<int> resetPreProcCount_{0}, routingCount_{0};
  std::atomic<PreProcessingControl*> preProc_{nullptr};
};

#include "media/audio/audio_engine/core/AudioCore.h"

#include <algorithm>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"

void AudioNotifyMgr::AddObserver(Observer* observer) {
  std::lock_guard<std::mutex> g(lock_);
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void AudioNotifyMgr::RemoveObserver(Observer* observer) {
  std::lock_guard<std::mutex> g(lock_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void AudioNotifyMgr::OnHeadsetPlug(bool in) {
  std::lock_guard<std::mutex> g(lock_);
  for (Observer* o : observers_) o->OnHeadsetPlug(in);
}

void AudioPartyList::Register(const void* party) {
  std::lock_guard<std::mutex> g(lock_);
  if (std::find(parties_.begin(), parties_.end(), party) == parties_.end()) parties_.push_back(party);
}

void AudioPartyList::Unregister(const void* party) {
  std::lock_guard<std::mutex> g(lock_);
  parties_.erase(std::remove(parties_.begin(), parties_.end(), party), parties_.end());
}

bool AudioPartyList::IsEmpty() {
  std::lock_guard<std::mutex> g(lock_);
  return parties_.empty();
}

CAudioCore* CAudioCore::Instance() {
  static CAudioCore* core = new CAudioCore();  // lives for the process
  return core;
}

void CAudioCore::SetAudioProfile(AudioEngineFeature_t feature) {
  CAudioDeviceMgr* mgr = nullptr;
  {
    std::lock_guard<std::mutex> g(lock_);
    AudioEngineFeature_t old = profile_.load();
    if (old == feature) return;
    OutputDebugInfo("CAudioCore(%u): set profile %s, %s.", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
                    FeatureString(old), FeatureString(feature));
    profile_.store(feature);
    mgr = deviceMgr_.load();
  }
  if (mgr) mgr->SetAudioProfile(feature);
}

uint8_t CAudioCore::GetHeadSetMode() {
  CAudioDeviceMgr* mgr = deviceMgr_.load();
  return mgr && mgr->GetHeadSetMode() ? 1 : 0;
}

bool CAudioCore::IsRecording() {
  CAudioDeviceMgr* mgr = deviceMgr_.load();
  return mgr && mgr->IsRecording();
}

bool CAudioCore::IsPlayout() {
  CAudioDeviceMgr* mgr = deviceMgr_.load();
  return mgr && mgr->IsPlaying();
}

void CAudioCore::ResetPreProc(int mode) {
  ++resetPreProcCount_;
  if (PreProcessingControl* c = preProc_.load()) c->ResetPreProc(static_cast<unsigned>(mode));
}

void CAudioCore::NotifySpeekerRouting() {
  ++routingCount_;
  if (PreProcessingControl* c = preProc_.load()) c->NotifySpeekerRouting();
}

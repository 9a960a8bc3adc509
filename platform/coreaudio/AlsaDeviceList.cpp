#include "platform/coreaudio/AlsaDeviceList.h"

#include "platform/coreaudio/AudioHardware.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>

namespace coreaudio {

namespace {

// Hinted PCMs that are not a sound device of their own for a call: layouts
// of more channels, digital outputs, resamplers and mixers that "default"
// and the card's own default already use, raw hardware a sound server holds.
bool leftOut(const std::string& name) {
  static const char* const kPrefixes[] = {"null",      "hw:",      "plughw:",   "front:",   "rear:",
                                          "center_lfe:", "side:",  "surround", "iec958:",  "spdif",
                                          "dmix:",     "dsnoop:",  "usbstream:", "upmix",   "vdownmix",
                                          "lavrate",   "samplerate", "speexrate", "jack",   "oss",
                                          "default"};
  for (const char* p : kPrefixes)
    if (name.rfind(p, 0) == 0) return true;
  return false;
}

AudioDeviceID systemDefault(bool input) {
  AudioObjectPropertyAddress a{input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice,
                               kAudioObjectPropertyScopeGlobal, 0};
  AudioDeviceID id = 0;
  UInt32 size = sizeof id;
  return AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &id) == noErr ? id : 0;
}

std::vector<AudioDeviceID> systemDevices() {
  AudioObjectPropertyAddress a{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
  UInt32 size = 0;
  if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &a, 0, nullptr, &size) != noErr) return {};
  std::vector<AudioDeviceID> ids(size / sizeof(AudioDeviceID));
  if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, ids.data()) != noErr) return {};
  ids.resize(size / sizeof(AudioDeviceID));
  return ids;
}

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

std::string firstLine(const char* text) {
  if (!text) return {};
  std::string s(text);
  return s.substr(0, s.find('\n'));
}

}  // namespace

AlsaDeviceList& AlsaDeviceList::shared() {
  static AlsaDeviceList* list = new AlsaDeviceList;  // lives as long as the process's devices
  return *list;
}

std::vector<AlsaDeviceList::Hint> AlsaDeviceList::hintedPcms() {
  std::vector<Hint> out;
  Hint fallback{"default", "", true, true};
  void** hints = nullptr;
  // Reads the configuration again when its files changed.
  snd_config_update();
  if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
    for (void** h = hints; *h; ++h) {
      char* name = snd_device_name_get_hint(*h, "NAME");
      char* desc = snd_device_name_get_hint(*h, "DESC");
      char* ioid = snd_device_name_get_hint(*h, "IOID");
      if (name) {
        Hint hint{name, firstLine(desc), !ioid || std::string(ioid) == "Input",
                  !ioid || std::string(ioid) == "Output"};
        if (hint.pcm == "default") {
          fallback.description = hint.description;
        } else if (!leftOut(hint.pcm) &&
                   std::none_of(out.begin(), out.end(), [&](const Hint& o) { return o.pcm == hint.pcm; })) {
          out.push_back(hint);
        }
      }
      std::free(name);
      std::free(desc);
      std::free(ioid);
    }
    snd_device_name_free_hint(hints);
  }
  out.insert(out.begin(), fallback);
  return out;
}

int AlsaDeviceList::open(const AlsaDeviceListOptions& options) {
  // PCMs that do not open are expected here (no card, a busy one); the
  // library's own messages about them would only fill the terminal.
  snd_lib_error_set_handler(quietAlsa);
  bool tookOver;
  int count;
  {
    std::lock_guard<std::mutex> g(lock_);
    options_ = options;
    tookOver = refreshLocked();
    count = static_cast<int>(entries_.size());
  }
  if (tookOver) tellStandIn();
  return count;
}

void AlsaDeviceList::refresh() {
  bool tookOver;
  {
    std::lock_guard<std::mutex> g(lock_);
    tookOver = refreshLocked();
  }
  if (tookOver) tellStandIn();
}

void AlsaDeviceList::setStandInHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> g(lock_);
  standInHandler_ = std::move(handler);
}

void AlsaDeviceList::tellStandIn() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> g(lock_);
    handler = standInHandler_;
  }
  if (handler) handler();
}

void AlsaDeviceList::openLocked(const Hint& hint) {
  AlsaDeviceConfig cfg;
  cfg.device.name = hint.description.empty() ? hint.pcm : hint.description;
  cfg.device.manufacturer = "ALSA";
  cfg.device.sampleRate = options_.sampleRate;
  cfg.device.bufferFrames = options_.bufferFrames;
  cfg.device.inputChannels = options_.channels;
  cfg.device.outputChannels = options_.channels;
  // Both sides where the PCM serves both; a side that does not open is
  // left out rather than the whole device.
  const bool sides[3][2] = {{hint.capture, hint.playback}, {false, hint.playback}, {hint.capture, false}};
  for (const auto& side : sides) {
    if (!side[0] && !side[1]) continue;
    cfg.capturePcm = side[0] ? hint.pcm : "";
    cfg.playbackPcm = side[1] ? hint.pcm : "";
    if (auto device = AlsaAudioDevice::create(cfg)) {
      entries_.push_back({hint.pcm, device});
      return;
    }
  }
}

bool AlsaDeviceList::refreshLocked() {
  // A changed configuration may have taken a PCM's meaning away while its
  // name stays (the default one, for instance): idle devices are opened
  // again to see.
  const bool reloaded = snd_config_update() > 0;
  const std::vector<Hint> hints = hintedPcms();
  bool changed = false, tookOver = false;
  // Gone, or failed beyond recovery: out of the HAL's list.
  for (auto it = entries_.begin(); it != entries_.end();) {
    const bool listed = std::any_of(hints.begin(), hints.end(), [&](const Hint& h) { return h.pcm == it->pcm; });
    if (!listed || it->device->failed() || (reloaded && !it->device->running() && !it->device->opens())) {
      removeDevice(it->device->id());
      it = entries_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  for (const Hint& h : hints) {
    if (std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.pcm == h.pcm; })) continue;
    const std::size_t before = entries_.size();
    openLocked(h);
    changed = changed || entries_.size() != before;
  }
  if (entries_.empty() && !standIn_ && otherDevices() == 0) {
    HalDeviceConfig cfg;
    cfg.name = kStandInName;
    cfg.sampleRate = options_.sampleRate;
    cfg.bufferFrames = options_.bufferFrames;
    cfg.inputChannels = options_.channels;
    cfg.outputChannels = options_.channels;
    standIn_ = VirtualAudioDevice::create(cfg);  // no source: it captures silence
    standIn_->setPlayedLimitSeconds(0.1);        // and keeps next to nothing of what it plays
    changed = tookOver = true;
  }
  if (!entries_.empty() && standIn_) {
    removeDevice(standIn_->id());
    standIn_.reset();
    changed = true;
  }
  if (changed) updateDefaultsLocked();
  return tookOver;
}

void AlsaDeviceList::updateDefaultsLocked() {
  for (bool input : {true, false}) {
    // A device of the system's that is not one of these keeps its place.
    const AudioDeviceID current = systemDefault(input);
    const bool ours = current == 0 || (standIn_ && current == standIn_->id()) ||
                      std::any_of(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.device->id() == current; });
    if (!ours) continue;
    AudioDeviceID chosen = standIn_ ? standIn_->id() : 0;
    for (const auto& e : entries_) {
      if ((input ? e.device->config().inputChannels : e.device->config().outputChannels) > 0) {
        chosen = e.device->id();
        break;
      }
    }
    if (chosen) setDefaultDevice(input, chosen);
  }
}

void AlsaDeviceList::startWatching(std::chrono::milliseconds interval) {
  std::lock_guard<std::mutex> g(lock_);
  if (watching_) return;
  watching_ = true;
  watcher_ = std::thread([this, interval] {
    std::unique_lock<std::mutex> l(lock_);
    while (watching_) {
      wake_.wait_for(l, interval, [this] { return !watching_; });
      if (watching_ && refreshLocked()) {
        l.unlock();
        tellStandIn();
        l.lock();
      }
    }
  });
}

void AlsaDeviceList::close() {
  {
    std::lock_guard<std::mutex> g(lock_);
    watching_ = false;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& e : entries_) removeDevice(e.device->id());
    entries_.clear();
    if (standIn_) removeDevice(standIn_->id());
    standIn_.reset();
  }
  // The listeners have heard of it when this returns.
  flushNotifications();
}

std::size_t AlsaDeviceList::otherDevices() const {
  std::size_t n = 0;
  for (AudioDeviceID id : systemDevices()) {
    const bool ours = (standIn_ && id == standIn_->id()) ||
                      std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.device->id() == id; });
    if (!ours) ++n;
  }
  return n;
}

std::vector<AlsaDeviceList::Entry> AlsaDeviceList::entries() {
  std::lock_guard<std::mutex> g(lock_);
  return entries_;
}

bool AlsaDeviceList::standingIn() {
  std::lock_guard<std::mutex> g(lock_);
  return standIn_ != nullptr;
}

std::shared_ptr<VirtualAudioDevice> AlsaDeviceList::standIn() {
  std::lock_guard<std::mutex> g(lock_);
  return standIn_;
}

}  // namespace coreaudio

#include "platform/coreaudio/AlsaAudioDevice.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <chrono>
#include <vector>

namespace coreaudio {

namespace {

struct Pcm {
  snd_pcm_t* handle = nullptr;
  snd_config_t* config = nullptr;
  ~Pcm() {
    if (handle) snd_pcm_close(handle);
    if (config) snd_config_delete(config);
  }
};

int openPcm(Pcm& pcm, const std::string& name, const std::string& configText, bool capture,
            const HalDeviceConfig& dev) {
  const snd_pcm_stream_t stream = capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  int err;
  if (!configText.empty()) {
    snd_input_t* in = nullptr;
    if ((err = snd_config_top(&pcm.config)) < 0) return err;
    if ((err = snd_input_buffer_open(&in, configText.data(), static_cast<ssize_t>(configText.size()))) < 0)
      return err;
    err = snd_config_load(pcm.config, in);
    snd_input_close(in);
    if (err < 0) return err;
    err = snd_pcm_open_lconf(&pcm.handle, name.c_str(), stream, 0, pcm.config);
  } else {
    err = snd_pcm_open(&pcm.handle, name.c_str(), stream, 0);
  }
  if (err < 0) return err;
  const UInt32 channels = capture ? dev.inputChannels : dev.outputChannels;
  return snd_pcm_set_params(pcm.handle, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels,
                            static_cast<unsigned>(dev.sampleRate), 1,
                            static_cast<unsigned>(dev.bufferFrames * 4 * 1000000.0 / dev.sampleRate));
}

}  // namespace

std::shared_ptr<AlsaAudioDevice> AlsaAudioDevice::create(const AlsaDeviceConfig& config,
                                                         std::string* error) {
  AlsaDeviceConfig c = config;
  if (c.capturePcm.empty()) c.device.inputChannels = 0;
  if (c.playbackPcm.empty()) c.device.outputChannels = 0;
  for (int capture = 0; capture < 2; ++capture) {
    const std::string& name = capture ? c.capturePcm : c.playbackPcm;
    if (name.empty()) continue;
    Pcm pcm;
    int err = openPcm(pcm, name, c.configText, capture != 0, c.device);
    if (err < 0) {
      if (error) *error = name + ": " + snd_strerror(err);
      return nullptr;
    }
  }
  std::shared_ptr<AlsaAudioDevice> d(new AlsaAudioDevice(c));
  addDevice(d);
  return d;
}

AlsaAudioDevice::AlsaAudioDevice(const AlsaDeviceConfig& config)
    : HalDevice(config.device), alsa_(config) {}

AlsaAudioDevice::~AlsaAudioDevice() { stopIO(); }

void AlsaAudioDevice::startIO() {
  if (running_.exchange(true)) return;
  thread_ = std::thread([this] { ioThread(); });
}

void AlsaAudioDevice::stopIO() {
  if (!running_.exchange(false)) return;
  if (thread_.joinable()) thread_.join();
}

void AlsaAudioDevice::ioThread() {
  pthread_setname_np(pthread_self(), "alsa-audio");
  markIOThread();
  const HalDeviceConfig& dev = alsa_.device;
  Pcm capture, playback;
  if (!alsa_.capturePcm.empty() && openPcm(capture, alsa_.capturePcm, alsa_.configText, true, dev) < 0) return;
  if (!alsa_.playbackPcm.empty() && openPcm(playback, alsa_.playbackPcm, alsa_.configText, false, dev) < 0)
    return;
  const snd_pcm_uframes_t frames = dev.bufferFrames;
  std::vector<float> in(frames * dev.inputChannels), out(frames * dev.outputChannels);
  if (capture.handle) snd_pcm_start(capture.handle);
  auto next = std::chrono::steady_clock::now();
  while (running_.load()) {
    if (capture.handle) {
      snd_pcm_sframes_t got = snd_pcm_readi(capture.handle, in.data(), frames);
      if (got < 0) {
        ++xruns_;
        snd_pcm_recover(capture.handle, static_cast<int>(got), 1);
        continue;
      }
      if (static_cast<snd_pcm_uframes_t>(got) < frames)
        std::fill(in.begin() + got * dev.inputChannels, in.end(), 0.0f);
    }
    if (running()) {
      runCycle(capture.handle ? in.data() : nullptr, static_cast<UInt32>(frames),
               playback.handle ? out.data() : nullptr, static_cast<UInt32>(frames));
    } else {
      std::fill(out.begin(), out.end(), 0.0f);
    }
    if (playback.handle) {
      snd_pcm_sframes_t put = snd_pcm_writei(playback.handle, out.data(), frames);
      if (put < 0) {
        ++xruns_;
        snd_pcm_recover(playback.handle, static_cast<int>(put), 1);
      }
    }
    if (alsa_.paced) {
      next += std::chrono::microseconds(static_cast<int64_t>(frames * 1e6 / dev.sampleRate));
      std::this_thread::sleep_until(next);
    }
  }
  if (playback.handle) snd_pcm_drain(playback.handle);
}

}  // namespace coreaudio

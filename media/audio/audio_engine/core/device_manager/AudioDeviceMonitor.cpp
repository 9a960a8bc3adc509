#include "media/audio/audio_engine/core/device_manager/AudioDeviceMonitor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audiocodec/processor/AudioProcessor.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/core/device_manager/DeviceStatistics.h"

using zqwebrtc::CriticalSectionScoped;

namespace {

int getInt(AudioProcessor* p, int kind) {
    int v = 0;
    p->GetParameter(kind, &v);
    return v;
}
}  // namespace

CAudioDeviceMonitor::CAudioDeviceMonitor(CAudioDeviceMgr* mgr)
    : lock_(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection()),
      event_(zqwebrtc::EventWrapper::Create()),
      mgr_(mgr) {}

CAudioDeviceMonitor::~CAudioDeviceMonitor() {
    CriticalSectionScoped g(lock_.get());
    encoders_.clear();
    decoders_.clear();
}

void CAudioDeviceMonitor::AddAudioEncoder(AudioProcessor*& encoder) {
    CriticalSectionScoped g(lock_.get());
    encoders_.push_back(encoder);
}

void CAudioDeviceMonitor::AddAudioDecoder(AudioProcessor*& decoder) {
    CriticalSectionScoped g(lock_.get());
    decoders_.push_back(decoder);
}

void CAudioDeviceMonitor::RemoveAudioEncoder(AudioProcessor*& encoder) {
    CriticalSectionScoped g(lock_.get());
    auto it = std::find(encoders_.begin(), encoders_.end(), encoder);
    if (it != encoders_.end()) encoders_.erase(it);
}

void CAudioDeviceMonitor::RemoveAudioDecoder(AudioProcessor*& decoder) {
    CriticalSectionScoped g(lock_.get());
    auto it = std::find(decoders_.begin(), decoders_.end(), decoder);
    if (it != decoders_.end()) decoders_.erase(it);
}

void CAudioDeviceMonitor::SetAudioProfile(AudioEngineFeature_t feature) { profile_.store(feature); }

std::string CAudioDeviceMonitor::SdkVerToIntString() {
    std::string out;
    for (const char* p = GetSdkVersion(); *p; ++p)
        if (*p >= '0' && *p <= '9') out += *p;
    return out;
}

std::string CAudioDeviceMonitor::IntToString(int value) { return std::to_string(value); }

char CAudioDeviceMonitor::toHex(unsigned char value) {
    return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

std::string CAudioDeviceMonitor::urlEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '|') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += toHex(c >> 4);
            out += toHex(c & 15);
        }
    }
    return out;
}

unsigned CAudioDeviceMonitor::CalcAudioVolume(unsigned energy) {
    float v = powf(static_cast<float>(energy), 0.333333f) * 0.0314f * 100.0f;
    return static_cast<unsigned>(v);
}

std::string CAudioDeviceMonitor::pack(const TextMap& map) {
    std::string out;
    for (const auto& [key, value] : map) out += "&" + urlEncode(key) + "=" + urlEncode(value);
    return out;
}

std::string CAudioDeviceMonitor::energyList(const std::list<uint32_t>& values, bool scaled) {
    std::string out;
    for (uint32_t v : values) out += std::to_string(static_cast<int>(scaled ? CalcAudioVolume(v) : v)) + "-";
    return out;
}

void CAudioDeviceMonitor::StatvoStatStringToBuf(const std::string& text, char*& out, int& length) {
    if (text.size() > text_.size()) {
        text_.clear();
        text_.shrink_to_fit();
        text_.resize(text.size());
    }
    std::fill(text_.begin(), text_.end(), 0);
    std::memcpy(text_.data(), text.data(), text.size());
    out = text_.data();
    length = static_cast<int>(text.size());
}

bool CAudioDeviceMonitor::GetAudioCaptureAndEncodeStatvoStatInfo(char*& text, int& length) {
    CriticalSectionScoped g(lock_.get());
    CAudioCore* core = CAudioCore::Instance();
    DeviceStatistics* stats = mgr_->GetDeviceStatis();
    TextMap m;
    m["dra1"] = SdkVerToIntString();
    m["dra2"] = IntToString(core->GetHeadSetMode());
    m["dra3"] = IntToString(mgr_->GetBluetoothConnectStatus() ? 1 : 0);
    m["dra4"] = IntToString(mgr_->isSystemLoudSpeakerOn() ? 1 : 0);
    m["dra5"] = IntToString(mgr_->CheckPhoneCallState() ? 1 : 0);
    m["dra6"] = IntToString(core->IsRecording() ? 1 : 0);
    uint32_t count = stats->GettotalRecordingCount();
    m["dra7"] = IntToString(count > recordCountAtReport_ ? static_cast<int>(count - recordCountAtReport_) : 0);
    recordCountAtReport_ = count;
    m["dra8"] = IntToString(static_cast<int>(CalcAudioVolume(stats->GetRecordingMaxDataEnergy())));
    if (!encoders_.empty()) {
        AudioProcessor* e = encoders_.front();
        m["dra9"] = IntToString(getInt(e, AudioProcessor::kCodecId));
        m["dra10"] = IntToString(getInt(e, AudioProcessor::kEncoderCalls));
        m["dra11"] = IntToString(getInt(e, AudioProcessor::kEncoderOutputs));
        std::string errors;
        e->GetParameter(AudioProcessor::kErrorText, &errors);
        m["dra18"] = errors;
        int zero = 0;
        e->SetParameter(AudioProcessor::kEncoderCalls, &zero);
        e->SetParameter(AudioProcessor::kEncoderOutputs, &zero);
        e->SetParameter(AudioProcessor::kErrorText, &zero);
    } else {
        m["dra9"] = "-1000";
        m["dra10"] = "0";
        m["dra11"] = "0";
        m["dra18"] = "";
    }
    m["dra19"] = IntToString(core->GetVirtualMicVolume());
    m["dra20"] = IntToString(static_cast<int>(CalcAudioVolume(stats->GetRecordingOutMaxDataEnergy())));
    m["dra21"] = IntToString(static_cast<int>(profile_.load()));
    m["dra22"] = IntToString(core->IsRecErrorOccured() ? 1 : 0);
    std::list<uint32_t> rec, recOut;
    stats->GetRecordEnergyList(rec);
    stats->GetRecordOutEnergyList(recOut);
    m["dra23"] = energyList(rec, true);
    m["dra24"] = energyList(recOut, true);
    StatvoStatStringToBuf(pack(m), text, length);
    return true;
}

bool CAudioDeviceMonitor::GetAudioRenderStatvoStatInfo(char*& text, int& length) {
    CriticalSectionScoped g(lock_.get());
    CAudioCore* core = CAudioCore::Instance();
    DeviceStatistics* stats = mgr_->GetDeviceStatis();
    TextMap m;
    m["dra1"] = SdkVerToIntString();
    m["dra12"] = IntToString(core->IsPlayout() ? 1 : 0);
    uint32_t count = stats->GettotalPlayoutCount();
    m["dra13"] = IntToString(count > playoutCountAtReport_ ? static_cast<int>(count - playoutCountAtReport_) : 0);
    playoutCountAtReport_ = count;
    m["dra14"] = IntToString(static_cast<int>(CalcAudioVolume(stats->GetPlayoutMaxDataEnergy())));
    m["dra19"] = IntToString(core->GetVirtualSpeakerVolume());
    m["dra21"] = IntToString(static_cast<int>(profile_.load()));
    std::list<uint32_t> play, volume;
    stats->GetPlayoutEnergyList(play);
    stats->GetDeviceVolumeRatioList(volume);
    m["dra22"] = energyList(play, true);
    m["dra23"] = energyList(volume, false);
    StatvoStatStringToBuf(pack(m), text, length);
    return true;
}

bool CAudioDeviceMonitor::GetAudioStreamDecodeStatvoStatInfo(unsigned int uid, char*& text, int& length) {
    CriticalSectionScoped g(lock_.get());
    TextMap m;
    AudioProcessor* d = nullptr;
    for (AudioProcessor* p : decoders_)
        if (static_cast<unsigned>(getInt(p, AudioProcessor::kCallerTag)) == uid) {
            d = p;
            break;
        }
    if (d) {
        m["dra15"] = IntToString(getInt(d, AudioProcessor::kCodecId));
        m["dra16"] = IntToString(getInt(d, AudioProcessor::kDecoderCalls));
        m["dra17"] = IntToString(getInt(d, AudioProcessor::kDecoderOutputs));
        std::string errors;
        d->GetParameter(AudioProcessor::kErrorText, &errors);
        m["dra18"] = errors;
        int zero = 0;
        d->SetParameter(AudioProcessor::kDecoderCalls, &zero);
        d->SetParameter(AudioProcessor::kDecoderOutputs, &zero);
        d->SetParameter(AudioProcessor::kErrorText, &zero);
    } else {
        m["dra15"] = "-1000";
        m["dra16"] = "0";
        m["dra17"] = "0";
        m["dra18"] = "";
    }
    StatvoStatStringToBuf(pack(m), text, length);
    return true;
}

bool CAudioDeviceMonitor::threadRun(void* obj) {
    auto* self = static_cast<CAudioDeviceMonitor*>(obj);
    while (!self->stop_.load()) self->event_->Wait(200);
    self->threadFinished_ = true;
    OutputDebugInfo("CAudioDeviceMonitor Thread finish.");
    return false;
}

void CAudioDeviceMonitor::CreateDeviceMonitorThread() {
    if (thread_) return;
    stop_ = false;
    threadFinished_ = false;
    thread_.reset(zqwebrtc::ThreadWrapper::CreateThread(threadRun, this, zqwebrtc::kHighestPriority, "ZQ_Aud_DevMon"));
    unsigned int id = 0;
    thread_->Start(id);
    OutputDebugInfo("Create a Thread name:ZQ_Aud_DevMon");
}

void CAudioDeviceMonitor::ReleaseDeviceMonitorThread() {
    if (!thread_) return;
    uint32_t t0 = GetExactTickCount();
    stop_ = true;
    event_->Set();
    int sleeps = 0;
    while (!threadFinished_.load()) {
        SleepMs(2);
        ++sleeps;
    }
    thread_->Stop();
    thread_.reset();
    OutputDebugInfo("ReleaseDeviceMonitorThread %d %d", sleeps, static_cast<int>(GetExactTickCount() - t0));
}

// ------------------------------------------------------------------ headset
AudioHeadsetMonitor::AudioHeadsetMonitor() : lock_(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection()) {}

void AudioHeadsetMonitor::AddHanleCallback(HeadsetChangeHanleCallback* cb) {
    if (!cb) return;
    CriticalSectionScoped g(lock_.get());
    if (std::find(callbacks_.begin(), callbacks_.end(), cb) == callbacks_.end()) callbacks_.push_back(cb);
}

void AudioHeadsetMonitor::RemoveHanleCallback(HeadsetChangeHanleCallback* cb) {
    if (!cb) return;
    CriticalSectionScoped g(lock_.get());
    auto it = std::find(callbacks_.begin(), callbacks_.end(), cb);
    if (it != callbacks_.end()) callbacks_.erase(it);
    OutputDebugInfo("AudioHeadsetMonitor(%u): callback list size is %d after remove callback(%u).", LogTag(this),
                    static_cast<int>(callbacks_.size()), LogTag(cb));
}

void AudioHeadsetMonitor::ChangeHeadsetStatus(bool in) {
    CriticalSectionScoped g(lock_.get());
    bool old = status_.load();
    if (old == in) return;
    OutputDebugInfo("AudioHeadsetMonitor(%u): change from %s to %s", LogTag(this), old ? "in" : "out",
                    in ? "in" : "out");
    status_ = in;
    for (auto* cb : callbacks_) cb->HeadsetChangeProcess(in);
}

void AudioHeadsetMonitor::InitMonitor() {
    status_ = false;
    OutputDebugInfo("AudioHeadsetMonitor(%u): init monitor, status is %s", LogTag(this), "out");
}

void AudioHeadsetMonitor::UninitMonitor() {
    status_ = false;
    OutputDebugInfo("AudioHeadsetMonitor(%u): uninit monitor.", LogTag(this));
}

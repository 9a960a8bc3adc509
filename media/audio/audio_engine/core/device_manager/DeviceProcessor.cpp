#include "media/audio/audio_engine/core/device_manager/DeviceProcessor.h"

#include "media/audio/audio_engine/base/Checks.h"
#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/core/device_manager/DeviceStatistics.h"

DeviceProcessor* DeviceProcessor::Create(PlatFormID platform, CAudioDeviceMgr* mgr) {
    if (platform == kPlatformDesktop) return new DeviceProcessorMac(mgr);
    return nullptr;
}

DeviceProcessor::DeviceProcessor(CAudioDeviceMgr* mgr) : m_pDeviceManager(mgr) { ZQ_CHECK(m_pDeviceManager); }

void DeviceProcessor::Init() {
    m_bRecording = false;
    m_bPlaying = false;
    ResetStatus();
}

void DeviceProcessor::ResetStatus() {
    m_bInputActive = false;
    m_bOutputActive = false;
    m_bFirstRec = true;
    m_bFirstPlay = true;
}

bool DeviceProcessor::noDevice() {
    if (m_pDeviceManager->GetAudioDevice()) return false;
    OutputDebugInfo("DeviceProcessor: device pointer is null.");
    return true;
}

bool DeviceProcessor::Process(AudioEngineFeature_t feature) {
    if (noDevice()) return false;
    m_feature = feature;
    return true;
}

namespace {
// Runs a device call with a held reference; false without a device.
template <typename Fn>
bool withDevice(CAudioDeviceMgr* mgr, Fn&& fn) {
    bool had = false;
    mgr->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* d) {
        had = true;
        fn(d);
    });
    if (!had) OutputDebugInfo("DeviceProcessor: device pointer is null.");
    return had;
}
}  // namespace

bool DeviceProcessor::SetMicrophoneMute(bool mute) {
    int r = -1;
    if (!withDevice(m_pDeviceManager, [&](auto* d) { r = d->SetMicrophoneMute(mute); })) return false;
    if (r != 0) OutputDebugInfo("DeviceProcessor(%u): SetMicrophoneMute %d fail.", LogTag(this), mute);
    return r == 0;
}

bool DeviceProcessor::SetStereoPlayout(bool stereo) {
    int r = -1;
    if (!withDevice(m_pDeviceManager, [&](auto* d) { r = d->SetStereoPlayout(stereo); })) return false;
    if (r != 0) OutputDebugInfo("DeviceProcessor(%u): SetStereoPlayout %d fail.", LogTag(this), stereo);
    return r == 0;
}

bool DeviceProcessor::SetPlayoutSampleRate(unsigned rate) {
    int r = -1;
    if (!withDevice(m_pDeviceManager, [&](auto* d) { r = d->SetPlayoutSampleRate(rate); })) return false;
    if (r != 0) OutputDebugInfo("DeviceProcessor(%u): SetPlayoutSampleRate %d fail.", LogTag(this), rate);
    return r == 0;
}

bool DeviceProcessor::SetPlayoutChannel(unsigned channels) {
    int r = -1;
    if (!withDevice(m_pDeviceManager, [&](auto* d) { r = d->SetPlayoutChannel(channels); })) return false;
    if (r != 0) OutputDebugInfo("DeviceProcessor(%u): SetPlayoutChannel %d fail.", LogTag(this), channels);
    return r == 0;
}

bool DeviceProcessor::SetRecordingSampleRate(unsigned rate) {
    int r = -1;
    if (!withDevice(m_pDeviceManager, [&](auto* d) { r = d->SetRecordingSampleRate(rate); })) return false;
    if (r != 0) OutputDebugInfo("DeviceProcessor(%u): SetRecordingSampleRate %d fail.", LogTag(this), rate);
    return r == 0;
}

bool DeviceProcessor::SetLoudspeakerStatus(bool on) {
    int r = -1;
    if (!withDevice(m_pDeviceManager, [&](auto* d) { r = d->SetLoudspeakerStatus(on); })) return false;
    if (r != 0) OutputDebugInfo("DeviceProcessor(%u): SetLoudspeakerStatus %d fail.", LogTag(this), on);
    return r == 0;
}

bool DeviceProcessor::SetPlayBackOn(bool on) {
    bool r = false;
    if (!withDevice(m_pDeviceManager, [&](auto* d) { r = d->SetPlayBackModeOn(on); })) return false;
    if (!r) OutputDebugInfo("DeviceProcessor(%u): SetPlayBackOn %d fail.", LogTag(this), on);
    return r;
}

bool DeviceProcessor::StartPlayout() {
    if (!withDevice(m_pDeviceManager, [&](auto* d) {
            if (d->InitPlayout() != 0) OutputDebugInfo("DeviceProcessor(%u): InitPlayout fail.", LogTag(this));
            if (d->StartPlayout() != 0) OutputDebugInfo("DeviceProcessor(%u): StartPlayout fail.", LogTag(this));
        }))
        return false;
    m_bPlaying = true;
    return true;
}

bool DeviceProcessor::StopPlayout() {
    if (!withDevice(m_pDeviceManager, [&](auto* d) {
            if (d->StopPlayout() != 0) OutputDebugInfo("DeviceProcessor(%u): StopPlayout fail.", LogTag(this));
        }))
        return false;
    m_bPlaying = false;
    m_bOutputActive = false;
    m_bFirstPlay = true;
    return true;
}

bool DeviceProcessor::StartRecording() {
    if (!withDevice(m_pDeviceManager, [&](auto* d) {
            if (d->InitRecording() != 0) OutputDebugInfo("DeviceProcessor(%u): InitRecording fail.", LogTag(this));
            if (d->StartRecording() != 0) OutputDebugInfo("DeviceProcessor(%u): StartRecording fail.", LogTag(this));
        }))
        return false;
    m_bRecording = true;
    return true;
}

bool DeviceProcessor::StopRecording() {
    if (!withDevice(m_pDeviceManager, [&](auto* d) {
            if (d->StopRecording() != 0) OutputDebugInfo("DeviceProcessor(%u): StopRecording fail.", LogTag(this));
        }))
        return false;
    m_bRecording = false;
    m_bInputActive = false;
    m_bFirstRec = true;
    return true;
}

bool DeviceProcessor::StopPlayoutRecording() {
    bool r = StopPlayout();
    if (r) r = StopRecording();
    return r;
}

bool DeviceProcessor::StartPlayoutRecording() {
    bool r = StartRecording();
    if (r) r = StartPlayout();
    return r;
}

void DeviceProcessor::EnableStereoPlayWhenHeadsetIn(bool enable) {
    if (m_bStereoPlayWhenHeadsetIn.exchange(enable) != enable)
        OutputDebugInfo("DeviceProcessor(%u): EnableStereoPlayWhenHeadsetIn %d.", LogTag(this), enable);
}

void DeviceProcessor::EnableStereoPlayWhenSoundPositionProcess(bool enable) {
    if (m_bStereoPlayWhenSoundPosition.exchange(enable) != enable)
        OutputDebugInfo("DeviceProcessor(%u): EnableStereoPlayWhenSoundPositionProcess %d.", LogTag(this), enable);
}

void DeviceProcessor::ResetDeviceChecker() {
    if (DeviceStatistics* s = m_pDeviceManager->GetDeviceStatis()) s->ResetDeviceChecker();
}

// ------------------------------------------------------------------ desktop
bool DeviceProcessorMac::Process(AudioEngineFeature_t feature) {
    if (feature != m_feature.load())
        OutputDebugInfo("DeviceProcessorMac(%u): feature change %d -> %d, re-create AudioDevice", LogTag(this),
                        static_cast<int>(m_feature.load()), static_cast<int>(feature));
    if (noDevice()) return false;
    m_feature = feature;
    switch (static_cast<uint32_t>(feature)) {
        case kAudioEngineFeatureCommon:
            DoCommonDeviceActiveLogic();
            break;
        case kAudioEngineFeatureSpeechMsg:
            DoSpeechMsgDeviceActiveLogic();
            break;
        case kAudioEngineFeatureLiveBroadcast:
            DoLiveBroadcastDeviceActiveLogic();
            break;
        case kAudioEngineFeatureHDVOIP:
            DoHDVOIPDeviceActiveLogic();
            break;
        case kAudioEngineFeatureKaraokeOffLine:
            DoKaraokeOffLineLogic();
            break;
        default:
            DoVOIPDeviceActiveLogic();
            break;
    }
    return true;
}

void DeviceProcessorMac::CheckIfNeedResetDevice() {
    const bool headset = CAudioCore::Instance()->GetHeadSetMode() != 0;
    if (headset == m_lastHeadsetMode.load()) return;
    CAudioCore::Instance()->ResetPreProc(0);
    CAudioCore::Instance()->NotifySpeekerRouting();
    m_lastHeadsetMode = headset;
    OutputDebugInfo("DeviceProcessorMac(%u): reset device because of headset change(%d)", LogTag(this), headset);
}

void DeviceProcessorMac::logStart(const char* format) {
    // The counts come from the device statistics (10 ms callbacks).
    if (DeviceStatistics* s = m_pDeviceManager->GetDeviceStatis()) {
        record_count = s->GettotalRecordingCount();
        playout_count = s->GettotalPlayoutCount();
    }
    OutputDebugInfo(format, LogTag(this), record_count.load(), playout_count.load());
}

void DeviceProcessorMac::restart(Restart what, int micMute, int stereo, const char* logFormat, bool stereoFirst) {
    StopPlayoutRecording();
    if (stereoFirst && stereo >= 0) SetStereoPlayout(stereo != 0);
    if (micMute >= 0) SetMicrophoneMute(micMute != 0);
    if (!stereoFirst && stereo >= 0) SetStereoPlayout(stereo != 0);
    switch (what) {
        case Restart::Both:
            StartPlayoutRecording();
            break;
        case Restart::PlayoutOnly:
            StartPlayout();
            break;
        case Restart::RecordOnly:
            StartRecording();
            break;
    }
    ResetDeviceChecker();
    if (logFormat) logStart(logFormat);
}

void DeviceProcessorMac::voipLogic(bool hd) {
    CheckIfNeedResetDevice();
    bool R = false, P = false;
    m_pDeviceManager->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* d) {
        R = d->Recording();
        P = d->Playing();
    });
    if (R && P) return;
    CAudioCore* core = CAudioCore::Instance();
    if (core->GetAudioCaptureMgr()->IsEmpty() && core->GetAudioRenderMgr()->IsEmpty()) return;
    const bool hs = core->GetHeadSetMode() != 0;
    const bool stereo = hd ? (hs && m_bStereoPlayWhenHeadsetIn.load()) : hs;
    restart(Restart::Both, 0, stereo ? 1 : 0,
            hd ? "DeviceProcessorMac(%u): DoHDVOIPDeviceActiveLogic start playout and record(record_count=%u(10ms), "
                 "playout_count=%u(10ms))"
               : "DeviceProcessorMac(%u): DoVOIPDeviceActiveLogic start playout and record(record_count=%u(10ms), "
                 "playout_count=%u(10ms))");
}

void DeviceProcessorMac::DoCommonDeviceActiveLogic() {
    CheckIfNeedResetDevice();
    bool R = false, P = false;
    m_pDeviceManager->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* d) {
        R = d->Recording();
        P = d->Playing();
    });
    CAudioCore* core = CAudioCore::Instance();
    const bool CE = core->GetAudioCaptureMgr()->IsEmpty();
    bool P2;
    if (R) {
        P2 = P && !CE;
    } else {
        P2 = P;
        if (!CE)
            restart(Restart::Both, 0, 0,
                    "DeviceProcessorMac(%u): DoCommonDeviceActiveLogic start playout and record(record_count=%u(10ms), "
                    "playout_count=%u(10ms))");
    }
    const bool RE = core->GetAudioRenderMgr()->IsEmpty();
    if (P2) {
        if (!R && RE) StopPlayout();
        return;
    }
    if (RE) return;
    restart(Restart::PlayoutOnly, 1, 1,
            "DeviceProcessorMac(%u): DoCommonDeviceActiveLogic start playout(record_count=%u(10ms), "
            "playout_count=%u(10ms))");
}

void DeviceProcessorMac::DoSpeechMsgDeviceActiveLogic() {
    CheckIfNeedResetDevice();
    bool R = false, P = false;
    m_pDeviceManager->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* d) {
        R = d->Recording();
        P = d->Playing();
    });
    const bool CE = CAudioCore::Instance()->GetAudioCaptureMgr()->IsEmpty();
    const char* playoutOnly =
        "DeviceProcessorMac(%u): DoSpeechMsgDeviceActiveLogic start playout(record_count=%u(10ms), "
        "playout_count=%u(10ms))";
    if (R) {
        if (P && !CE) return;
        restart(Restart::PlayoutOnly, 1, 1, playoutOnly, true);
        return;
    }
    if (!CE)
        restart(Restart::Both, 0, 0,
                "DeviceProcessorMac(%u): DoSpeechMsgDeviceActiveLogic start playout and record(record_count=%u(10ms), "
                "playout_count=%u(10ms))",
                true);
    if (P) return;
    restart(Restart::PlayoutOnly, 1, 1, playoutOnly, true);
}

void DeviceProcessorMac::DoLiveBroadcastDeviceActiveLogic() {
    CAudioCore* core = CAudioCore::Instance();
    bool CE = core->GetAudioCaptureMgr()->IsEmpty();
    bool RE = core->GetAudioRenderMgr()->IsEmpty();
    bool R = false, P = false;
    m_pDeviceManager->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* d) {
        R = d->Recording();
        P = d->Playing();
    });
    CheckIfNeedResetDevice();
    if (CE && R) {
        StopPlayoutRecording();
        R = P = false;
    }
    if (!R && !P && !RE) {
        restart(Restart::PlayoutOnly, 1, 1,
                "DeviceProcessorMac(%u): DoBroadcastDeviceActiveLogic start playout(record_count=%u(10ms), "
                "playout_count=%u(10ms))");
    }
    if (!R && !P && !CE) {
        restart(Restart::RecordOnly, 0, 1,
                "DeviceProcessorMac(%u): DoBroadcastDeviceActiveLogic start record(record_count=%u(10ms), "
                "playout_count=%u(10ms))");
    }
    if (R && P) return;
    CE = core->GetAudioCaptureMgr()->IsEmpty();
    RE = core->GetAudioRenderMgr()->IsEmpty();
    if (CE && !m_bRecording.load()) return;
    if (RE && !m_bPlaying.load() && !m_pDeviceManager->IsPlayBackEnabled()) return;
    StopPlayoutRecording();
    core->ResetPreProc(0);
    core->NotifySpeekerRouting();
    if (core->GetHeadSetMode()) {
        SetStereoPlayout(true);
        OutputDebugInfo("DeviceProcessorMac(%u): DoBroadcastDeviceActiveLogic: AEC off", LogTag(this));
    } else {
        SetStereoPlayout(false);
        OutputDebugInfo("DeviceProcessorMac(%u): DoBroadcastDeviceActiveLogic: AEC on", LogTag(this));
    }
    SetMicrophoneMute(false);
    StartPlayoutRecording();
    ResetDeviceChecker();
    logStart(
        "DeviceProcessorMac(%u): DoBroadcastDeviceActiveLogic start playout and record(record_count=%u(10ms), "
        "playout_count=%u(10ms))");
}

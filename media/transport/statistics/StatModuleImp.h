#pragma once

#include <cstdint>
#include <memory>

#include "media/transport/extend/handle/StatModule.h"

class RunningData;
class StatCallbackerImp;
class StatvoHttpStat;

// The statistics module: the one root of the transport's statistics, made
// by the transport engine first and released last. It owns the analytics
// report builder, the audio and video statistics roots, the application
// statistics callbacks and the running-data store, and creates the host
// state monitor. Its one-second tick samples the host state and ticks the
// video statistics; the audio root is ticked by the audio play side.
class StatModuleImp : public StatModule {
public:
    using AudioFactory = AudioStatics* (*)();
    using VideoFactory = VideoStatics* (*)();

    // Makes StatModule::create() build this module.
    static void install();
    // The installed module when it is this kind, else null.
    static StatModuleImp* get();
    // Other roots for the audio and video statistics (tests); the video
    // statistics plug theirs in here, the do-nothing root serves until then.
    static void setAudioFactory(AudioFactory f);
    static void setVideoFactory(VideoFactory f);

    StatModuleImp();
    ~StatModuleImp() override;

    StatvoHttpStat* statvo() { return m_statvo.get(); }
    AudioStatics* audio() override { return m_audio.get(); }
    VideoStatics* video() override { return m_video.get(); }
    StatCallbacker* callbacker() override;
    StatCallbackerImp* statCallbacker() { return m_callbacker.get(); }
    RunningData* runningCollect() override { return m_running.get(); }
    void onTimeout(uint32_t tick, uint32_t now) override;
    void notifyApLinkQualityStatic(const std::map<uint32_t, uint32_t>& stats) override;

private:
    std::unique_ptr<StatvoHttpStat> m_statvo;
    std::unique_ptr<AudioStatics> m_audio;
    std::unique_ptr<VideoStatics> m_video;
    std::unique_ptr<StatCallbackerImp> m_callbacker;
    std::unique_ptr<RunningData> m_running;
};

#pragma once

#include <atomic>
#include <cstdint>

#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/statistics/IFirstPlayStatics.h"

// The audio side of the first-play measurement: adds the first receive,
// the lateness of the first pulls and the first play, and sends the audio
// first-access report once per join (20 s after the start, or at once when
// the member leaves earlier).
class FirstAudioStaticsImp : public FirstPlayStaticsOf<FirstAudioStatics> {
public:
    static FirstAudioStatics* make();
    // Logs the creation and makes the singleton with `factory` when there is
    // none yet.
    static void create(FirstAudioStatics* (*factory)());
    // The singleton when it is this kind, else null.
    static FirstAudioStaticsImp* get();

    FirstAudioStaticsImp();

    void resetMediaStatics() override;
    void resetFirstMediaStatics() override;
    void checkMediaAccessStat(uint32_t now, bool leave) override;
    uint32_t getRecvFastInterv() override;
    void setLeaveChannelStamp(uint32_t now) override { IFirstPlayStatics::setLeaveChannelStamp(now); }
    void onLeaveMedia() override { IFirstPlayStatics::onLeaveMedia(); }
    void setMediaFastHighPlayMode(bool on) override { IFirstPlayStatics::setMediaFastHighPlayMode(on); }
    void startFirstMediaStatics(uint32_t start, bool isJoin, uint32_t reason) override {
        IFirstPlayStatics::startFirstMediaStatics(start, isJoin, reason);
    }

    void setProxyFetchResult(uint32_t retryType, bool noProxy) override {
        IFirstPlayStatics::setProxyFetchResult(retryType, noProxy);
    }
    void setFirstMediaPlayTime(uint32_t t) override { IFirstPlayStatics::setFirstMediaPlayTime(t); }
    void setFirstPullLateTime(uint32_t late) override;
    void setFirstMediaRecvTime(uint32_t t) override;
    void onSendFetchProxyRequest() override;
    uint32_t getFirstAudioPullLateTime() const { return m_firstPullLateTime.load(); }
    uint32_t getFirstMediaSpent() const { return m_firstMediaPlaySpent.load(); }
    uint32_t getFirstAudioRecvDelay() const { return m_firstAudioRecvDelay.load(); }
    uint32_t getFirstAudioPlayDelay();
    bool getIsFirstHasAudio() const { return m_firstMediaPlayStamp.load() != 0; }

    void assembleLinkStatics(std::map<uint32_t, uint32_t>& linkStatics, uint32_t now);
    // The user area the media link reports (0 without the link module).
    static uint32_t oriUserArea();
    void sendMediaAccessStatics(uint32_t elapsed, uint32_t now);
    void printFirstAudioStatics(uint32_t elapsed, protocol::media::PFirstAudioPlayStatics* rec);

private:
    std::atomic<uint32_t> m_firstPullLateTime{0};
    std::atomic<uint32_t> m_firstMediaRecvStamp{0};
    std::atomic<uint32_t> m_firstAudioRecvDelay{0};
    std::atomic<uint32_t> m_firstAudioPlayDelay{0};
    static std::atomic<uint32_t> s_reportSeq;
};

#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "media/transport/extend/handle/ModuleInstance.h"

// The speakers whose audio the application disabled: by uid, by string uid
// (which takes effect once a speaker's uid is known to map to it) or all.
// One per process: the audio play module creates it and releases it.
class AudioDisableUserList : public ModuleInstance<AudioDisableUserList> {
public:
    static void create() {
        if (instance() == nullptr) setInstance(new AudioDisableUserList());
    }
    static void release() {
        AudioDisableUserList* l = instance();
        setInstance(nullptr);
        delete l;
    }

    virtual ~AudioDisableUserList() = default;

    virtual void onAppMuteAudioByUid(uint32_t uid, bool mute);
    virtual void onAppMuteAudioByStringUid(const std::string& strUid, bool mute);
    virtual void recvSpkStringUid(uint32_t uid, const std::string& strUid);
    virtual void onAppMuteAllAudio(bool all);
    virtual bool isIgnoreSpeakerVoice(uint32_t uid);
    // Every 30th second, the disabled uids go to the log.
    virtual void onTimeOut(uint32_t count);
    void printMuteUid(uint32_t count);

private:
    std::recursive_mutex m_mutex;
    std::set<uint32_t> m_uids;
    std::set<std::string> m_strUids;
    // The numeric uids that a muted string uid brought in, so that unmuting
    // the string uid makes the speaker audible again.
    std::map<std::string, std::set<uint32_t>> m_uidsOfStrUid;
    bool m_allMuted = false;
};

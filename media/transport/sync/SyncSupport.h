#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "media/transport/config/AudioConfig.h"
#include "media/transport/config/VideoConfig.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/VideoDownlinkStats.h"
#include "media/transport/sync/IMediaSyncerModuleParent.h"

// What the syncers read of the rest of the transport: the two play modules
// (through their parent), the downlink statistics and the configuration.
namespace syncsupport {

struct ReleaseAudioHandler {
    void operator()(IAudioStreamHandler* h) const { h->release(); }
};
// A counted handler the audio play module handed out, given back when the
// holder goes: a speaker who leaves meanwhile stays whole for the step.
using AudioHandlerRef = std::unique_ptr<IAudioStreamHandler, ReleaseAudioHandler>;
// The video play module's view of a stream, given back when the last holder drops it.
using VideoHandlerRef = std::shared_ptr<IVideoStreamHandler>;

// The audio play module's speakers and handlers; nothing without the module.
void getAudioSpeakerList(IMediaSyncerModuleParent* parent, std::set<uint32_t>& out);
AudioHandlerRef getAudioStreamHandler(IMediaSyncerModuleParent* parent, uint32_t uid);
AudioHandlerRef getSyncAudioStreamHandler(IMediaSyncerModuleParent* parent, uint64_t streamId);
// The video play module's streams: sets out[streamId] for every stream, in
// stream-id order (entries of `out` already there stay as they are).
void getStreamHandlers(IMediaSyncerModuleParent* parent, std::map<uint64_t, VideoHandlerRef>& out);
VideoHandlerRef getStreamHandler(IMediaSyncerModuleParent* parent, uint64_t streamId);
uint32_t getVideoPacketNum(IMediaSyncerModuleParent* parent);

// A speaker's downlink audio statistics, held for one step; empty when he
// has none.
class AudioStatics {
public:
    explicit AudioStatics(uint32_t uid) {
        if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) m_stats = m->getDLStatics(uid);
    }
    ~AudioStatics() {
        if (m_stats != nullptr) m_stats->release();
    }
    AudioStatics(const AudioStatics&) = delete;
    AudioStatics& operator=(const AudioStatics&) = delete;
    explicit operator bool() const { return m_stats != nullptr; }
    AudioDLStatics* operator->() const { return m_stats; }

private:
    AudioDLStatics* m_stats = nullptr;
};
// The video downlink statistics of the process; null when there are none.
inline IVideoDownlinkStats* videoStatics() { return IVideoDownlinkStats::processStats(); }

// The configuration registry; null before it exists.
AudioProxyConfig* audioProxyConfig();
VideoConfig* videoConfig();
VideoProxyConfig* videoProxyConfig();
// The proxy's over-jitter threshold of the sync (its default without a configuration).
int32_t getAVSyncOverMinJitter();

bool isEnableLowLatency();
uint32_t getAppId();
// The downlink's retransmission time-out; 0 before the calculator exists.
uint32_t getDownlinkRTO();

}  // namespace syncsupport

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/transport/common/tools/RefCounter.h"

class AudioPacketHandler;
class AudioPullPlayer;
class AudioPullRecvHandle;
class AudioReceiver;
class IAudioPlayModuleParent;

// Speakers' receivers and pull handles that went, kept for the same speaker
// coming back (a subscription ended and made again, a downlink made again
// for the same meeting): one let go says what dropping it says, and the
// speaker takes it back as it was made, with the room its packet table of
// 16 KiB, frame map, jitter buffer, queue and monitor had grown to, where
// making one built them all anew and dropping one freed them. One a
// speaker, the latest kMaxKept of each. One per process, like the packet
// pools: while there is none, speakers are made and dropped.
class KeptAudioSpeakers {
public:
    static constexpr size_t kMaxKept = 8;
    static inline std::atomic<KeptAudioSpeakers*> m_pInstance{nullptr};

    KeptAudioSpeakers() = default;
    ~KeptAudioSpeakers();
    KeptAudioSpeakers(const KeptAudioSpeakers&) = delete;
    KeptAudioSpeakers& operator=(const KeptAudioSpeakers&) = delete;

    // A receiver made for these arguments: the speaker's kept one made as
    // new, else a new one. It goes back with dropReceiver, not delete.
    static AudioReceiver* makeReceiver(IAudioPlayModuleParent* parent, AudioPacketHandler* handler, uint32_t uid,
                                       uint32_t streamAppId, uint64_t streamId);
    static void dropReceiver(AudioReceiver* receiver);
    // The same for pull handles. A handle leaving its player goes through
    // dropHandle: kept when `handle` is its last holder, else it goes when
    // its last holder lets it go, as it always did.
    static comptr<AudioPullRecvHandle> makeHandle(AudioPullPlayer* player, uint32_t uid, bool hasVideo);
    static void dropHandle(comptr<AudioPullRecvHandle>&& handle);

    size_t receivers();
    size_t handles();

private:
    std::mutex m_lock;
    std::vector<AudioReceiver*> m_receivers;
    std::vector<comptr<AudioPullRecvHandle>> m_handles;
};

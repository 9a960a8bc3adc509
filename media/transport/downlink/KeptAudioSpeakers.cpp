#include "media/transport/downlink/KeptAudioSpeakers.h"

#include <algorithm>
#include <utility>

#include "media/transport/downlink/AudioPullRecvHandle.h"
#include "media/transport/downlink/AudioReceiver.h"

KeptAudioSpeakers::~KeptAudioSpeakers() {
    for (AudioReceiver* r : m_receivers) delete r;
}

AudioReceiver* KeptAudioSpeakers::makeReceiver(IAudioPlayModuleParent* parent, AudioPacketHandler* handler,
                                               uint32_t uid, uint32_t streamAppId, uint64_t streamId) {
    AudioReceiver* r = nullptr;
    if (KeptAudioSpeakers* kept = m_pInstance.load()) {
        std::lock_guard<std::mutex> g(kept->m_lock);
        auto it = std::find_if(kept->m_receivers.begin(), kept->m_receivers.end(),
                               [&](AudioReceiver* k) { return k->getUid() == uid; });
        if (it != kept->m_receivers.end()) {
            r = *it;
            kept->m_receivers.erase(it);
        }
    }
    if (r == nullptr) return new AudioReceiver(parent, handler, uid, streamAppId, streamId);
    r->restart(parent, handler, uid, streamAppId, streamId);
    return r;
}

// A retired one dropped from the store says nothing: it said what dropping
// it says when it was retired.
void KeptAudioSpeakers::dropReceiver(AudioReceiver* receiver) {
    if (receiver == nullptr) return;
    KeptAudioSpeakers* kept = m_pInstance.load();
    if (kept == nullptr) {
        delete receiver;
        return;
    }
    receiver->retire();
    std::vector<AudioReceiver*> out;
    {
        std::lock_guard<std::mutex> g(kept->m_lock);
        auto& list = kept->m_receivers;
        auto same =
            std::find_if(list.begin(), list.end(), [&](AudioReceiver* k) { return k->getUid() == receiver->getUid(); });
        if (same != list.end()) {
            out.push_back(*same);
            list.erase(same);
        }
        if (list.size() >= kMaxKept) {
            out.push_back(list.front());
            list.erase(list.begin());
        }
        list.push_back(receiver);
    }
    for (AudioReceiver* r : out) delete r;
}

comptr<AudioPullRecvHandle> KeptAudioSpeakers::makeHandle(AudioPullPlayer* player, uint32_t uid, bool hasVideo) {
    comptr<AudioPullRecvHandle> h;
    if (KeptAudioSpeakers* kept = m_pInstance.load()) {
        std::lock_guard<std::mutex> g(kept->m_lock);
        auto it = std::find_if(kept->m_handles.begin(), kept->m_handles.end(),
                               [&](const comptr<AudioPullRecvHandle>& k) { return k->getAudioSpeaker() == uid; });
        if (it != kept->m_handles.end()) {
            h = std::move(*it);
            kept->m_handles.erase(it);
        }
    }
    if (!h) return comptr<AudioPullRecvHandle>(new AudioPullRecvHandle(player, uid, hasVideo));
    h->restart(player, uid, hasVideo);
    return h;
}

void KeptAudioSpeakers::dropHandle(comptr<AudioPullRecvHandle>&& handle) {
    comptr<AudioPullRecvHandle> h = std::move(handle);
    KeptAudioSpeakers* kept = m_pInstance.load();
    // Another holder (a pull under way) lets it go later, as it would.
    if (!h || kept == nullptr || h->refCount() != 1) return;
    h->retire();
    std::vector<comptr<AudioPullRecvHandle>> out;
    {
        std::lock_guard<std::mutex> g(kept->m_lock);
        auto& list = kept->m_handles;
        auto same = std::find_if(list.begin(), list.end(), [&](const comptr<AudioPullRecvHandle>& k) {
            return k->getAudioSpeaker() == h->getAudioSpeaker();
        });
        if (same != list.end()) {
            out.push_back(std::move(*same));
            list.erase(same);
        }
        if (list.size() >= kMaxKept) {
            out.push_back(std::move(list.front()));
            list.erase(list.begin());
        }
        list.push_back(std::move(h));
    }
}

size_t KeptAudioSpeakers::receivers() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_receivers.size();
}

size_t KeptAudioSpeakers::handles() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_handles.size();
}

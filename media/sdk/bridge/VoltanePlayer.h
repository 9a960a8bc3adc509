#pragma once
// Subscribes remote streams and groups at the media engine and controls
// their playback. Keeps no state: what is subscribed is the engine's
// bookkeeping, what to subscribe the facade's choice. Runs on the caller's
// thread.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/engine/records/YStreamInfo.h"
#include "media/sdk/bridge/VoltaneNotification.h"

class VoltanePlayer {
public:
    using Streams = std::vector<std::shared_ptr<VoltaneStream>>;
    using Groups = std::vector<std::shared_ptr<VoltaneGroup>>;

    static void streamConvert(const VoltaneStream* stream, YStreamInfo& record);
    static void groupConvert(const VoltaneGroup* group, YGroupInfo& record);
    // The engine records of the streams as one set, as the engine is handed
    // them: one record per stream name, the first one given staying (another
    // app's, speaker's or line's stream of that name is the same element).
    static std::set<YStreamInfo> streamRecords(const Streams& streams);

    int32_t startPlayStreams(const Streams& streams, const Groups& groups);
    int32_t stopPlayStreams(const Streams& streams, const Groups& groups);
    bool enableHardwareDecoder(bool enable);
    bool updatePlarIvoduView(void* view, int32_t scaleMode, const VoltaneStream& stream);
    bool enableMute(bool enable, const VoltaneStream& stream);
    bool enableMute(bool enable, const std::string& uid);
    bool enableAllMute(bool enable);
    bool setPlayVolume(uint32_t volume, const VoltaneStream& stream);
    bool setRemoteUidVoicePosition(int32_t azimuth, int32_t gain, const VoltaneStream& stream);
    bool setSpeakerVolume(uint32_t volume);
    void enableLoudSpeaker(bool enable);
    void enableAnimation(bool enable, double duration);
    bool getLoudSpeakerEnabled();
    int32_t setPlayVolumeInterval(uint32_t interval, uint32_t moreThanThd, uint32_t lessThanThd, uint32_t smooth);
    static bool isSupportH265();
};

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/engine/nimbo/LiveVideoConfigInfo.h"
#include "media/engine/nimbo/YAudioConfig.h"
#include "media/engine/records/YPublishConfig.h"

class ILiveEngineConfigTarget;

// The media engine's side of the remote configuration: one process-wide
// manager that queries module "sdk", keeps what the answers carry and
// answers lookups from the rest of the engine.
class INimboServiceManager {
public:
    static INimboServiceManager* create();
    static INimboServiceManager* instance();
    static void destory();

    virtual void startNimboService() = 0;
    virtual void stopNimboService() = 0;
    virtual void queryNimboConfigs() = 0;
    virtual bool getAudioEncodeConfigByType(int32_t type, YAudioCodecConfig& out) = 0;
    virtual bool getAudioPreproConfigByType(int32_t type, YAudioPreProcConfig& out) = 0;
    virtual bool getAudioEffectConfigByType(int32_t type, YAudioEffectConfig& out) = 0;
    virtual bool getSupportPublishVideoModeWithPlayType(uint32_t playType, std::map<int32_t, std::string>& modes) = 0;
    virtual uint32_t getDefaultPublishVideoMode(uint32_t playType) = 0;
    virtual bool getRemotePublishvideoConfig(YPublishVideoConfig& config) = 0;
    virtual int32_t getH265SupportMode() = 0;
    virtual int32_t getH264SupportMode() = 0;
    virtual int32_t getAppCpuSupportMode() = 0;
    virtual bool getLiveVideoConfigInfo(int32_t playType, LiveVideoConfigInfo& out) = 0;
    virtual bool getLiveResolutionConfigInfo(int32_t playType, int32_t mode, LiveResolutionConfigInfo& out) = 0;
    virtual bool getLiveModifyConfigInfoArray(int32_t playType, int32_t mode, std::set<LiveModifyConfigInfo>& out) = 0;
    virtual int32_t getVideoDecodeTranscoding(int32_t key) = 0;
    virtual int32_t getVideoEncodeTranscoding(int32_t playType, int32_t mode) = 0;
    virtual std::string getTranscodingConfigWithMode(int32_t id) = 0;
    virtual void setH264SupportMode(int32_t mode) = 0;
    virtual void setAppCpuSupportMode(int32_t mode) = 0;
    virtual ~INimboServiceManager() = default;

    // The engine the answers' transport and engine settings go to (may be
    // null: they are then dropped). Set by the engine after `create`.
    virtual void setEngineTarget(ILiveEngineConfigTarget* target) = 0;
};

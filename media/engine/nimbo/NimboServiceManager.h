#pragma once

#include "framework/nimbo/Nimbo.h"
#include "media/engine/base/MediaMutex.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/engine/nimbo/NimboConfigHandler.h"

class NimboServiceManager : public INimboServiceManager, public nimbo::Completion {
public:
    static INimboServiceManager* create();
    static INimboServiceManager* instance();
    static void destory();

    void startNimboService() override;
    void stopNimboService() override;
    void queryNimboConfigs() override;
    bool getAudioEncodeConfigByType(int32_t type, YAudioCodecConfig& out) override;
    bool getAudioPreproConfigByType(int32_t type, YAudioPreProcConfig& out) override;
    bool getAudioEffectConfigByType(int32_t type, YAudioEffectConfig& out) override;
    bool getSupportPublishVideoModeWithPlayType(uint32_t playType, std::map<int32_t, std::string>& modes) override;
    uint32_t getDefaultPublishVideoMode(uint32_t playType) override;
    bool getRemotePublishvideoConfig(YPublishVideoConfig& config) override;
    int32_t getH265SupportMode() override;
    int32_t getH264SupportMode() override;
    int32_t getAppCpuSupportMode() override;
    bool getLiveVideoConfigInfo(int32_t playType, LiveVideoConfigInfo& out) override;
    bool getLiveResolutionConfigInfo(int32_t playType, int32_t mode, LiveResolutionConfigInfo& out) override;
    bool getLiveModifyConfigInfoArray(int32_t playType, int32_t mode, std::set<LiveModifyConfigInfo>& out) override;
    int32_t getVideoDecodeTranscoding(int32_t key) override;
    int32_t getVideoEncodeTranscoding(int32_t playType, int32_t mode) override;
    std::string getTranscodingConfigWithMode(int32_t id) override;
    void setH264SupportMode(int32_t mode) override;
    void setAppCpuSupportMode(int32_t mode) override;
    void setEngineTarget(ILiveEngineConfigTarget* target) override;

    void onNimboQuery(const char* traceId, int32_t code, const char* message, const nimbo::kv_item* items,
                      int32_t count) override;

    // Whether answers are used (between start and stop).
    bool isStarted();

private:
    NimboServiceManager();
    ~NimboServiceManager() override;
    void onNimboConfigDataReady(int32_t& h264Mode, int32_t& h265Mode);

    static NimboServiceManager* m_pInstance;
    static MediaMutex& m_lock;

    NimboConfigHandler* configHandler;
    bool started = false;
    ILiveEngineConfigTarget* engineTarget = nullptr;
};

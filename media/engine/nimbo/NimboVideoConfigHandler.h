#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/engine/nimbo/LiveVideoConfigInfo.h"
#include "media/engine/records/YPublishConfig.h"

// The video side of the remote configuration: resolution ladders per play
// type (0 single publisher, 1 co-hosting, 5 screen recording), the play
// transcoding map, the server transcoding presets and the codec support
// modes. Starts from built-in ladders and presets; used only under the
// remote-configuration manager's lock.
class NimboVideoConfigHandler {
public:
    NimboVideoConfigHandler();
    virtual ~NimboVideoConfigHandler() = default;

    void onSingleConfig(const std::string& name, const std::string& content);
    void onInteractConfig(const std::string& name, const std::string& content);
    void onScreenRecordConfig(const std::string& name, const std::string& content);
    void onPlayTranscodingConfig(const std::string& name, const std::string& content);
    void onTranscodingStringConfig(const std::string& name, const std::string& content);
    void onH265DecodeConfig(const std::string& name, const std::string& content);

    bool getLiveVideoConfigInfo(int32_t playType, LiveVideoConfigInfo& out);
    bool getLiveResolutionConfigInfo(int32_t playType, int32_t mode, LiveResolutionConfigInfo& out);
    bool getLiveModifyConfigInfoArray(int32_t playType, int32_t mode, std::set<LiveModifyConfigInfo>& out);
    bool getSupportPublishVideoModeWithPlayType(uint32_t playType, std::map<int32_t, std::string>& modes);
    uint32_t getDefaultPublishVideoMode(uint32_t playType);
    bool getRemotePublishvideoConfig(YPublishVideoConfig& config);
    int32_t getVideoDecodeTranscoding(int32_t key);
    int32_t getVideoEncodeTranscoding(int32_t playType, int32_t mode);
    std::string getTranscodingConfigWithMode(int32_t id);

    int32_t getH265SupportMode() const { return h265SupportMode; }
    int32_t getH264SupportMode() const { return h264SupportMode; }
    int32_t getAppCpuSupportMode() const { return appCpuSupportMode; }
    void setH264SupportMode(int32_t mode) { h264SupportMode = mode; }
    void setAppCpuSupportMode(int32_t mode) { appCpuSupportMode = mode; }

private:
    void onModeConfig(uint32_t playType, const std::string& name, const std::string& content);
    // Parses a mode document into `record`; false (record left as given)
    // when the text is not a JSON object. Conversion errors throw.
    static bool parseVideoConfig(const std::string& name, const std::string& content, LiveVideoConfigInfo& record);
    const LiveResolutionConfigInfo* findMode(uint32_t playType, int32_t mode) const;
    void loadBuiltInDocuments();

    int32_t h265SupportMode = 0;
    int32_t h264SupportMode = 0;
    int32_t appCpuSupportMode = 0;
    std::map<uint32_t, uint32_t> playTranscodingMap;
    std::map<uint32_t, LiveVideoConfigInfo> videoConfigs;
    std::map<uint32_t, std::string> transcodingDescs;
};

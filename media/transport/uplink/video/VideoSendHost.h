#pragma once

#include <cstdint>

class IPublishModuleParent;
class PublishStreamInfo;
class VideoUploadStatics;
class VideoPublishStatusStatics;
class PublisherLossNotifier;
class BandWidthManager;
class VideoIFrameWaiter;
class VideoSender;
class FECStatistics;
class VCMLossProtectionLogic;

// What the video sender, the bandwidth estimation and the statistics reach
// of the video publish module that owns them. The module implements it; a sender test can stand in a
// small host of its own. Statistics and estimators not present answer null
// and their calls are skipped.
class VideoSendHost {
public:
    virtual ~VideoSendHost() = default;
    virtual PublishStreamInfo* getPublishStreamInfo() = 0;
    // The uplink root (send-flow monitor); may be null in a part used alone.
    virtual IPublishModuleParent* parent() = 0;
    virtual uint32_t getBitRate() = 0;
    virtual uint32_t getFrameRate() = 0;
    virtual bool isSvcStream() { return false; }
    virtual VideoUploadStatics* getUploadStatics() { return nullptr; }
    virtual VideoPublishStatusStatics* getPublishStatusStatics() { return nullptr; }
    virtual PublisherLossNotifier* getPublisherLossNotifier() { return nullptr; }
    virtual BandWidthManager* getBandWidthManager() { return nullptr; }
    virtual VideoIFrameWaiter* getIFrameWaiter() { return nullptr; }
    virtual FECStatistics* getFecStatistics() { return nullptr; }
    virtual VCMLossProtectionLogic* getVCMLossProtectionLogic() { return nullptr; }
    // What the bandwidth estimation reads and decides.
    virtual bool isPublishingVideo() { return true; }
    virtual bool isExpectFirstIFrame() { return false; }
    virtual uint8_t getPublishAuthResult() { return 255; }
    virtual uint64_t getStreamId() { return 0; }
    virtual VideoSender* getVideoSender() { return nullptr; }
    // Hands a new bit rate to the encoder.
    virtual void switchCodeRate(uint32_t bitRate) { (void)bitRate; }
    // Sends the publisher broadcast to the viewers.
    virtual void sendBroadcastMsg(uint32_t now) { (void)now; }
};

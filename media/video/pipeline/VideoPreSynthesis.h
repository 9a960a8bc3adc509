#pragma once
// Pre-synthesis of encoded inputs: H.264 video the application has already
// encoded is assembled into coded samples, decoded on a queue of its own and
// paced into the GL preview on the GL queue, each picture stamped with its
// channel's id. A queue in front of the decoder waits for five frames before
// decoding and holds back while more than ten pictures wait to be shown; the
// queue behind it releases pictures at the spacing of their presentation
// times, sooner or later with the backlog.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "media/video/pipeline/AsyncMediaFilter.h"
#include "media/video/pipeline/ZQMediaFilter.h"
#include "platform/dispatch/DispatchQueue.h"

class H264SampleAssembleFilter;
class VT264DecodeFilter;

class VideoPreSynthesisChannel {
public:
    // Null without a queue for the pace stage. Only type 1 (encoded H.264)
    // has a way in for data.
    using ParamsProvider = std::function<nlohmann::json()>;
    static std::shared_ptr<VideoPreSynthesisChannel> initWithType(std::int64_t type, std::int32_t channelId,
                                                                  std::weak_ptr<ZQMediaFilter> downstream,
                                                                  std::shared_ptr<platform::DispatchQueue> asyncQueue,
                                                                  ParamsProvider params = nullptr);
    ~VideoPreSynthesisChannel();

    void pushEncodedVideo(const std::uint8_t* data, std::int32_t length, std::int64_t frameType, std::int64_t pts,
                          std::int64_t dts);
    void resyncVideoStream();

    std::int32_t channelId() const { return state_->channelId; }
    const std::shared_ptr<AsyncMediaTimerFilter>& preDecodeFilter() const { return preDecodeFilter_; }
    const std::shared_ptr<AsyncMediaTimerFilter>& paceControlFilter() const { return paceControlFilter_; }
    const std::shared_ptr<VT264DecodeFilter>& decodeFilter() const { return decodeFilter_; }

    // What the two queues' policies share (ticks in milliseconds).
    struct State {
        std::int32_t channelId = 0;
        bool hasDecodeStage = false;
        std::atomic<std::int64_t> lastPostToDecodeTc{0}, lastPostToSynthesisTc{0}, lastPostToSynthesisPts{0};
        std::atomic<std::int64_t> lastFrameReceivedTc{0};
        std::atomic<std::size_t> decodeQueued{0}, paceQueued{0};
        // Settings given to each paced picture (none when unset).
        ParamsProvider params;
    };
    // The policies, exposed for the pacing tests.
    static AsyncMediaTimerFilter::EnquePolicy decodeEnque(std::shared_ptr<State> state);
    static AsyncMediaTimerFilter::DequePolicy decodeDeque(std::shared_ptr<State> state);
    static AsyncMediaTimerFilter::EnquePolicy paceEnque(std::shared_ptr<State> state);
    static AsyncMediaTimerFilter::DequePolicy paceDeque(std::shared_ptr<State> state);

private:
    VideoPreSynthesisChannel() = default;

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_ptr<VT264DecodeFilter> decodeFilter_;
    std::shared_ptr<H264SampleAssembleFilter> assembleFilter_;
    std::shared_ptr<AsyncMediaTimerFilter> preDecodeFilter_, paceControlFilter_;
};

class VideoPreSynthesisManager {
public:
    // An array of {"channelType", "channelId"}; null makes the channel
    // wait for new parameter sets. The first type-1 entry makes the channel.
    void setChannelConfigs(const nlohmann::json& configs);
    void pushEncodedVideo(std::int32_t channelId, const std::uint8_t* data, std::int32_t length, std::int64_t frameType,
                          std::int64_t pts, std::int64_t dts);

    void setDownstream(std::weak_ptr<ZQMediaFilter> d) { downstream_ = std::move(d); }
    void setAsyncQueue(std::weak_ptr<platform::DispatchQueue> q) { asyncQueue_ = std::move(q); }
    void setFilterParamsProvider(VideoPreSynthesisChannel::ParamsProvider p) { params_ = std::move(p); }
    const nlohmann::json& channelConfigs() const { return channelConfigs_; }
    const std::shared_ptr<VideoPreSynthesisChannel>& channel() const { return channel_; }

private:
    std::weak_ptr<ZQMediaFilter> downstream_;
    nlohmann::json channelConfigs_;
    std::weak_ptr<platform::DispatchQueue> asyncQueue_;
    std::shared_ptr<VideoPreSynthesisChannel> channel_;
    VideoPreSynthesisChannel::ParamsProvider params_;
};

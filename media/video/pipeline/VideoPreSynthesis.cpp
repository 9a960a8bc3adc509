#include "media/video/pipeline/VideoPreSynthesis.h"

#include <algorithm>
#include <limits>

#include "media/video/decode/H264SampleAssembleFilter.h"
#include "media/video/decode/VTDecodeFilter.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

namespace {
std::int64_t tick() { return std::int64_t(TimerUtils::getTickCount()); }
}  // namespace

AsyncMediaTimerFilter::EnquePolicy VideoPreSynthesisChannel::decodeEnque(std::shared_ptr<State> state) {
    return [state](const ZQMediaSample::Ref& s, AsyncMediaTimerFilter::Queue& queue) {
        const std::int64_t now = tick();
        const std::int64_t last = state->lastFrameReceivedTc.load();
        if (last != 0 && now - last > 1000)
            ZQV_INFO("SynthesisChannel too long interval btw 2 frames received %lld",
                     static_cast<long long>(now - last));
        state->lastFrameReceivedTc = now;
        queue.push_back(s);
        state->decodeQueued = queue.size();
        return true;
    };
}

AsyncMediaTimerFilter::DequePolicy VideoPreSynthesisChannel::decodeDeque(std::shared_ptr<State> state) {
    return [state](AsyncMediaTimerFilter::Queue& queue, std::int64_t* due) -> ZQMediaSample::Ref {
        *due = -1;
        const bool first = state->lastPostToDecodeTc.load() == 0;
        if (queue.empty() || state->paceQueued.load() > 10 || (first && queue.size() < 5)) return nullptr;
        const std::int64_t now = tick();
        std::int64_t when = now;
        if (!first) when = now + 5 > std::int64_t(std::numeric_limits<std::uint32_t>::max()) ? now : now + 5;
        state->lastPostToDecodeTc = when;
        *due = when;
        auto s = queue.front();
        queue.pop_front();
        state->decodeQueued = queue.size();
        return s;
    };
}

AsyncMediaTimerFilter::EnquePolicy VideoPreSynthesisChannel::paceEnque(std::shared_ptr<State> state) {
    return [state](const ZQMediaSample::Ref& s, AsyncMediaTimerFilter::Queue& queue) {
        s->setChannelId(state->channelId);
        if (state->params) s->setFilterParams(std::make_shared<nlohmann::json>(state->params()));
        queue.push_back(s);
        std::stable_sort(queue.begin(), queue.end(), [](const auto& a, const auto& b) { return a->pts() < b->pts(); });
        state->paceQueued = queue.size();
        return true;
    };
}

AsyncMediaTimerFilter::DequePolicy VideoPreSynthesisChannel::paceDeque(std::shared_ptr<State> state) {
    return [state](AsyncMediaTimerFilter::Queue& queue, std::int64_t* due) -> ZQMediaSample::Ref {
        *due = -1;
        if (queue.size() < 4) return nullptr;
        auto s = queue.front();
        queue.pop_front();
        state->paceQueued = queue.size();
        // Sooner with a backlog, later when few pictures are left.
        std::int64_t adjust = 0;
        if (state->hasDecodeStage) {
            const std::int64_t n = std::int64_t(queue.size() + state->decodeQueued.load());
            adjust = n < 10 ? 20 - 2 * n : n < 16 ? 0 : 60 - 4 * n;
        }
        const std::int64_t now = tick();
        const std::int64_t last = state->lastPostToSynthesisTc.load();
        std::int64_t when = now;
        if (last > 0 && now - last <= 500) {
            const std::int64_t d = std::int64_t(s->pts()) - state->lastPostToSynthesisPts.load();
            const std::int64_t step = (d >= 0 && d <= 2) ? 5 : (d >= 3 && d <= 150) ? d : 20;
            const std::int64_t delay = std::max<std::int64_t>(step + adjust, 1);
            when = std::max(now, last + delay);
        }
        state->lastPostToSynthesisTc = when;
        state->lastPostToSynthesisPts = std::int64_t(s->pts());
        *due = when;
        return s;
    };
}

std::shared_ptr<VideoPreSynthesisChannel> VideoPreSynthesisChannel::initWithType(
    std::int64_t type, std::int32_t channelId, std::weak_ptr<ZQMediaFilter> downstream,
    std::shared_ptr<platform::DispatchQueue> asyncQueue, ParamsProvider params) {
    if (!asyncQueue) return nullptr;
    std::shared_ptr<VideoPreSynthesisChannel> c(new VideoPreSynthesisChannel());
    c->state_->channelId = channelId;
    c->state_->params = std::move(params);
    c->paceControlFilter_ =
        AsyncMediaTimerFilter::initWithQueue(asyncQueue, paceEnque(c->state_), paceDeque(c->state_));
    if (type == 1) {
        c->state_->hasDecodeStage = true;
        c->assembleFilter_ = std::make_shared<H264SampleAssembleFilter>();
        c->preDecodeFilter_ = AsyncMediaTimerFilter::initWithQueue(
            platform::DispatchQueue::createSerial("com.orvane.videolib.decode4synthesis"), decodeEnque(c->state_),
            decodeDeque(c->state_));
        c->decodeFilter_ = std::make_shared<VT264DecodeFilter>();
        if (!c->assembleFilter_ || !c->preDecodeFilter_ || !c->decodeFilter_) return nullptr;
        c->assembleFilter_->setDownstream(c->preDecodeFilter_);
        c->preDecodeFilter_->setDownstream(c->decodeFilter_);
        c->decodeFilter_->setDownstream(c->paceControlFilter_);
    }
    if (!c->paceControlFilter_) return nullptr;
    c->paceControlFilter_->setDownstream(downstream.lock());
    return c;
}

VideoPreSynthesisChannel::~VideoPreSynthesisChannel() {
    if (preDecodeFilter_) preDecodeFilter_->waitAsyncQueueFinish();
    if (paceControlFilter_) paceControlFilter_->waitAsyncQueueFinish();
}

void VideoPreSynthesisChannel::pushEncodedVideo(const std::uint8_t* data, std::int32_t length, std::int64_t frameType,
                                                std::int64_t pts, std::int64_t dts) {
    if (assembleFilter_) assembleFilter_->oneEncodedFrameData(data, length, frameType, pts, dts);
}

void VideoPreSynthesisChannel::resyncVideoStream() {
    if (assembleFilter_) assembleFilter_->resync();
}

void VideoPreSynthesisManager::setChannelConfigs(const nlohmann::json& configs) {
    if (configs.is_null()) {
        if (channel_) channel_->resyncVideoStream();
        channelConfigs_ = nullptr;
        return;
    }
    if (channelConfigs_.is_null() && channel_) channel_->resyncVideoStream();
    channelConfigs_ = configs;
    if (!configs.is_array()) return;
    for (const auto& c : configs) {
        if (!c.is_object()) continue;
        // The application's entries are read leniently: a type or id that is
        // no number counts as 0 instead of throwing out of the session.
        const std::int64_t type = ZQSafe::integerForKey(c, "channelType", 0);
        const std::int32_t id = std::int32_t(ZQSafe::integerForKey(c, "channelId", 0));
        ZQV_INFO("synthesis channelType=%d,channelId=%d!", int(type), int(id));
        // A creation that failed (no queue yet) leaves no channel: a later
        // entry of the type may make it.
        if (type == 1 && !channel_)
            channel_ = VideoPreSynthesisChannel::initWithType(1, id, downstream_, asyncQueue_.lock(), params_);
    }
}

void VideoPreSynthesisManager::pushEncodedVideo(std::int32_t, const std::uint8_t* data, std::int32_t length,
                                                std::int64_t frameType, std::int64_t pts, std::int64_t dts) {
    if (channel_) channel_->pushEncodedVideo(data, length, frameType, pts, dts);
}

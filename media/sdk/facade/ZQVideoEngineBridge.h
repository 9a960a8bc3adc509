#pragma once
// The video engine implementation as the video library sees it: encode,
// log, render, beauty and pre-processing delegate in one shared object the
// library can hold weakly. Each call reaches the implementation only while
// it lives; its destructor makes the bridge forget it and waits for the
// calls already under way.

#include <atomic>
#include <thread>

#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/gl/CameraPreviewFilter.h"
#include "media/video/gl/VideoPreProcessFilter.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

struct ZQVideoEngineImp::Bridge : ZQVideoLiveEncodeDelegate,
                                  ZQVideolibLogerDelegate,
                                  ZQVideolibViewRenderDelegate,
                                  ZQVideoLiveBeautyDelegate,
                                  ZQVideoPreprocessor,
                                  ZQVideolibDecodeCallback {
    explicit Bridge(ZQVideoEngineImp* owner) : m_owner(owner) {}

    template <typename F>
    void withOwner(F&& f) {
        m_inFlight.fetch_add(1);
        if (ZQVideoEngineImp* o = m_owner.load()) f(*o);
        m_inFlight.fetch_sub(1);
    }
    void forgetOwner() {
        m_owner.store(nullptr);
        while (m_inFlight.load() != 0) std::this_thread::yield();
    }

    void onEncodedFrame(const std::vector<std::uint8_t>& data, std::int64_t type, std::int64_t pts, std::int64_t dts,
                        std::int32_t svcSid, std::int32_t svcTid) override {
        withOwner([&](ZQVideoEngineImp& o) { o.onEncodedFrame(data, type, pts, dts, svcSid, svcTid); });
    }
    void zqvideoLibLog(std::int32_t level, const std::string& msg, const std::string& mod) override {
        withOwner([&](ZQVideoEngineImp& o) { o.zqvideoLibLog(level, msg, mod); });
    }
    void videoViewDidRender(std::uint64_t streamId, std::uint64_t pts, std::uint64_t userGroupId,
                            std::uint64_t renderStamp, std::uint64_t decodedStamp, bool discarded) override {
        withOwner([&](ZQVideoEngineImp& o) {
            o.videoViewDidRender(streamId, pts, userGroupId, renderStamp, decodedStamp, discarded);
        });
    }
    void onAfterBeautyPixelBuffer(const platform::CVPixelBufferRef& pixelBuffer, std::int64_t pts) override {
        withOwner([&](ZQVideoEngineImp& o) { o.onAfterBeautyPixelBuffer(pixelBuffer, pts); });
    }
    void receivePixelBufferFromDecoder(const platform::CVPixelBufferRef& pixelBuffer,
                                       const std::shared_ptr<ZQVideolibView>& renderView, uint64_t pts) override {
        withOwner([&](ZQVideoEngineImp& o) { o.receivePixelBufferFromDecoder(pixelBuffer, renderView, pts); });
    }
    long needVideoPreprocessDataCallbackType() override {
        long type = 0;
        withOwner([&](ZQVideoEngineImp& o) { type = o.needVideoPreprocessDataCallbackType(); });
        return type;
    }
    platform::CVPixelBufferRef process(const std::shared_ptr<platform::GLContext>& context,
                                       const platform::CVPixelBufferRef& pixelBuffer) override {
        platform::CVPixelBufferRef out;
        withOwner([&](ZQVideoEngineImp& o) { out = o.process(context, pixelBuffer); });
        return out;
    }
    bool process(const std::shared_ptr<platform::GLContext>& context, const platform::CVPixelBufferRef& pixelBuffer,
                 GLuint sourceTexture, GLuint destinationTexture, int textureFormat, int textureTarget, int width,
                 int height) override {
        bool done = false;
        withOwner([&](ZQVideoEngineImp& o) {
            done = o.process(context, pixelBuffer, sourceTexture, destinationTexture, textureFormat, textureTarget,
                             width, height);
        });
        return done;
    }

private:
    std::atomic<ZQVideoEngineImp*> m_owner;
    std::atomic<int> m_inFlight{0};
};

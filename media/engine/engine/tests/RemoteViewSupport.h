#pragma once
// The remote view's side of the engine's video tests: a view's render
// reports passed to the media engine as the video engine does, and the
// drawn picture compared with its source.

#include <libyuv.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "media/engine/engine/LiveEngine.h"
#include "media/video/decode/ZQVideolibView.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"

namespace enginetest {

namespace ts = platform::testsupport;

// Stands in for the video engine's remote view: every picture the view
// reports goes to the media engine as a render notice.
struct ViewToEngine : ZQVideolibViewRenderDelegate {
    LiveEngine* engine = nullptr;
    // The notice as the engine passes it on to the transport (nothing: none).
    std::function<void(const VideoRenderNotify&)> passedOn;
    std::mutex mutex;
    std::vector<uint64_t> shownPts;
    void videoViewDidRender(uint64_t sid, uint64_t pts, uint64_t, uint64_t render, uint64_t, bool discarded) override {
        if (discarded) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            shownPts.push_back(pts);
        }
        std::vector<VideoRenderNotify> n(1);
        n[0].streamId = sid;
        n[0].pts = static_cast<uint32_t>(pts);
        n[0].renderStamp = static_cast<uint32_t>(render);
        engine->onVideoRenderedFrames(n);
        if (passedOn) passedOn(n[0]);
    }
    std::vector<uint64_t> shown() {
        std::lock_guard<std::mutex> lock(mutex);
        return shownPts;
    }
};

inline double rgbPsnr(const ts::I420Picture& src, const std::vector<uint8_t>& rgba) {
    const int w = src.width, h = src.height;
    std::vector<uint8_t> ref(size_t(w) * h * 4);
    libyuv::I420ToABGR(src.y.data(), w, src.u.data(), w / 2, src.v.data(), w / 2, ref.data(), w * 4, w, h);
    if (rgba.size() != ref.size()) return 0;
    double se = 0;
    for (size_t i = 0; i < ref.size(); i += 4)
        for (int c = 0; c < 3; ++c) se += std::pow(double(ref[i + c]) - double(rgba[i + c]), 2);
    const double mse = se / double(ref.size() / 4 * 3);
    return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace enginetest

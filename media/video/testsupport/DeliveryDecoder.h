#pragma once
// Decodes what an encode delegate received the way the receiving side gets
// it: H.264 parameter sets (10007, 10008) or the HEVC set block (20032)
// first, then frames (H.264 length-prefixed, HEVC in start-code form).

#include <cstdint>
#include <mutex>
#include <vector>

#include "media/video/encode/EncodeCallbackFilter.h"
#include "platform/coremedia/CoreMedia.h"

namespace videotest {

struct Delivery {
    std::vector<std::uint8_t> data;
    std::int64_t type = 0, pts = 0, dts = 0;
};

// An encode delegate that keeps every delivery.
struct DeliveryRecorder : ZQVideoLiveEncodeDelegate {
    std::mutex mutex;
    std::vector<Delivery> deliveries;
    void onEncodedFrame(const std::vector<std::uint8_t>& data, std::int64_t type, std::int64_t pts, std::int64_t dts,
                        std::int32_t, std::int32_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        deliveries.push_back({data, type, pts, dts});
    }
    // Deliveries that are pictures, not parameter sets.
    std::size_t frames() {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t n = 0;
        for (const auto& d : deliveries) n += d.type != 10007 && d.type != 10008 && d.type != 20032;
        return n;
    }
    std::vector<Delivery> take() {
        std::lock_guard<std::mutex> lock(mutex);
        auto out = std::move(deliveries);
        deliveries.clear();
        return out;
    }
};

struct DecodedImage {
    std::int64_t pts = 0;
    platform::CVPixelBufferRef image;
};

// Software decoding; stops at the first delivery it cannot use.
std::vector<DecodedImage> decodeDeliveries(const std::vector<Delivery>& deliveries, bool hevc);

}  // namespace videotest

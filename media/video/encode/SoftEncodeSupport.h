#pragma once
// Pieces the software encode filters share: reading the rate settings of a
// frame, splitting a parameter string into its preset and option items,
// reading a raw picture into I420 planes, and handing an encoded sample on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <atomic>
#include <mutex>

#include "media/video/encode/ZQVideoEncoder.h"
#include "media/video/pipeline/ZQMediaFilter.h"
#include "platform/dispatch/DispatchQueue.h"

// The copies of the first four pictures encoded after keeping was turned on,
// for the encode-quality meter (which compares them with its own decoding).
class EncodedYuvStash {
public:
    // Off frees the copies and starts counting again.
    void setSave(bool save);
    // Keeps the picture as I420 when keeping is on and fewer than four were
    // taken; `fill` writes it into the three planes (strides w, w/2, w/2).
    void offer(std::uint64_t pts, int width, int height,
               const std::function<void(std::uint8_t*, std::uint8_t*, std::uint8_t*)>& fill);
    const std::uint8_t* get(std::uint64_t pts);
    void remove(std::uint64_t pts);
    std::pair<double, double> size();

private:
    struct Slot {
        std::uint64_t pts = 0, index = 0;
        std::vector<std::uint8_t> yuv;
    };
    std::mutex mutex_;
    Slot slots_[4];
    std::uint32_t index_ = 0, width_ = 0, height_ = 0;
    bool save_ = false;
};

namespace SoftEncodeSupport {

struct FrameRates {
    int frameRate = 0;  // 0 becomes 15
    int bitrate = 0;    // kbit/s; 0 becomes width * height / 768
};
FrameRates readRates(const ZQMediaSample& sample, int width, int height);

// A parameter string split at its preset item: `hasPreset` when the string
// names "preset=" anywhere; then the preset is the text after the first '='
// of the first item and the options follow the first ':'.
struct ParamSplit {
    bool hasPreset = false;
    std::string preset;
    std::string options;
};
ParamSplit splitParams(const std::string& params);

// Walks ':'-separated "key=value" items; a key alone is given the value "1"
// (or an empty value when `keyAloneAsOne` is false). An item from which no
// key can be read is skipped. Returns the pairs seen.
std::vector<std::pair<std::string, std::string>> parseOptionItems(const std::string& options,
                                                                  bool keyAloneAsOne = true);

// The picture of a sample: its sample buffer's image buffer.
platform::CVPixelBufferRef pixelBufferOf(const ZQMediaSample& sample);

// Converts '420v', '420f' or 'BGRA' into I420 planes of strides w, w/2, w/2.
// False (after logging "unsupported pixel format type!") for other formats.
bool retrieveDataFromPixelBuffer(platform::CVPixelBuffer& buffer, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v);

// Wraps a malloc'd block without copying; the block buffer frees it with
// free() when it goes (and at once when wrapping fails, returning null).
platform::CMBlockBufferRef createBlockBuffer(std::uint8_t* data, std::size_t length);

// Hands the sample to the downstream on the queue (holding the downstream and
// the sender weakly), or at once without a queue.
void deliver(const ZQMediaSample::Ref& sample, const std::shared_ptr<ZQMediaFilter>& downstream,
             const std::shared_ptr<platform::DispatchQueue>& queue, ZQMediaFilter* sender,
             std::weak_ptr<void> senderAlive);

}  // namespace SoftEncodeSupport

// What the software encode filters share: the parameter string with its
// default, the enable and encoding flags that defer a destruction requested
// during an encode to its end, the key-frame flag and the delivery queue.
class SoftEncodeFilterBase : public ZQVideoEncoder {
public:
    explicit SoftEncodeFilterBase(const char* defaultParams) : defaultParams_(defaultParams) {}

    // Stores the string (an empty one stands for the default).
    void transParam(const std::string& param);
    // The stored string, the default being stored first when none is.
    std::string configParam();
    void setConfigParam(std::string param);

    // Closes the encoder; callers hold the encoder lock.
    virtual void destroyEncoder() = 0;

    void enableEncode(bool enable) override;
    void requestKeyFrame() override { requestKeyFrame_ = true; }
    void destroyEncoderForChange() override;
    void setEncodeCallbackQueue(std::shared_ptr<platform::DispatchQueue> queue) override;

protected:
    // False (nothing to do) while encoding is off; else marks an encode.
    bool beginEncode();
    // Ends the encode, closing the encoder when encoding went off meanwhile.
    void endEncode();
    void destroyEncoderLocked();
    // Takes a changed parameter string from the sample's settings; true when
    // the encoder was closed for it.
    bool takeParamChange(const ZQMediaSample& sample, const char* codecName);
    // Hands an encoded sample on (on the delivery queue when there is one).
    void deliverEncoded(const ZQMediaSample::Ref& sample);
    // Called when encoding is switched off (for the filter's own log line);
    // `encoding` says an encode is running, which then closes the encoder.
    virtual void onDisable(bool /*encoding*/) {}
    // For destructors: switches off and closes the encoder unless encoding.
    void shutDown();
    // Whether encoding is on (also from an output thread while the encoder
    // lock is held by a closing session that flushes its frames).
    bool isEnabled() const { return enableEncode_; }

    std::atomic<bool> requestKeyFrame_{false};
    std::mutex encLock_;

private:
    const char* defaultParams_;
    bool encoding_ = false;
    std::atomic<bool> enableEncode_{false};
    std::string configParam_;
    std::mutex paramLock_;
    std::shared_ptr<platform::DispatchQueue> encodeCallbackQueue_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

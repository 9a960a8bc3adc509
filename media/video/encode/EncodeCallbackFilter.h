#pragma once
// The last stage of the publish chain: turns each encoded sample into the
// byte form the media engine sends and hands it to the encode delegate with
// its frame-type code and times. H.264 frames go out length-prefixed without
// their leading SEI, each IDR preceded by its SPS (10007) and PPS (10008);
// HEVC frames go out in start-code form, each key frame preceded by the
// stream's parameter sets (20032). It also logs GOP statistics and measures
// the time from capture to the end of encoding.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/video/pipeline/ZQMediaFilter.h"
#include "platform/coremedia/CoreMedia.h"

class PsnrProcessFilter;

// Implemented by the media SDK layer; called synchronously on the
// encode-callback queue, the bytes are only valid during the call.
class ZQVideoLiveEncodeDelegate {
public:
    virtual ~ZQVideoLiveEncodeDelegate() = default;
    virtual void onEncodedFrame(const std::vector<std::uint8_t>& data, std::int64_t type, std::int64_t pts,
                                std::int64_t dts, std::int32_t svcSid, std::int32_t svcTid) = 0;
};

class EncodeCallbackFilter : public ZQMediaFilter {
public:
    explicit EncodeCallbackFilter(std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate);
    // Replaces the delegate; frames already being delivered may still reach the old one.
    void setDelegate(std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate);

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    bool processH264MediaSample(const ZQMediaSample::Ref& sample);
    bool processH265MediaSample(const ZQMediaSample::Ref& sample);
    void CalcTimeFromCapture2FinishEncode(const ZQMediaSample& sample);
    // Mean capture-to-encode time (ms) since the last call; 0 when none.
    std::uint64_t getTimeFromCapture2FinishEncode();

    // One step of the encode-quality runs: a run opens on a key frame once
    // the pause has passed, measures the following frames and closes after
    // more than three frames or more than two measurements.
    void CalcFramePsnr(const ZQMediaSample::Ref& sample);
    const std::shared_ptr<PsnrProcessFilter>& psnrProcessFilter() const { return psnrProcessFilter_; }
    bool psnrRunInProgress() const { return psnrProcess_; }

    // A debugging dump of encoded data: every unit of a buffer of 4-byte
    // length-prefixed units goes to the process-wide dump file in start-code
    // form, flushed after each unit. Nothing is written while no dump file is
    // open; the pipeline itself never dumps.
    static void writeData(const platform::CMBlockBufferRef& buffer);
    // Opens (truncating) or closes the process-wide dump file.
    static bool openDumpFile(const std::string& path);
    static void closeDumpFile();
    // The user's document directory, where a dump is meant to go.
    static std::string getPathForWrite();

    bool bEnablePsnr() const { return bEnablePsnr_; }
    void setBEnablePsnr(bool v) { bEnablePsnr_ = v; }
    std::uint32_t calcFramePsnrInterVal() const { return calcFramePsnrInterVal_; }
    void setCalcFramePsnrInterVal(std::uint32_t v) { calcFramePsnrInterVal_ = v; }

private:
    void deliver(const std::uint8_t* data, std::size_t size, std::int64_t type, const ZQMediaSample& sample);

    std::mutex delegateMutex_;
    std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate_;
    std::string staticString_;
    std::uint32_t pframeCount_ = 0, bframeCount_ = 0;
    std::atomic<std::uint64_t> captureToEncodeSum_{0}, captureToEncodeCount_{0};
    bool bEnablePsnr_ = false;
    std::uint32_t calcFramePsnrInterVal_ = 0;
    bool psnrProcess_ = false;
    std::uint32_t psnrProcessNum_ = 0, psnrProcessSucessNum_ = 0;
    std::uint32_t lastTime_ = 0;
    std::shared_ptr<PsnrProcessFilter> psnrProcessFilter_;
};

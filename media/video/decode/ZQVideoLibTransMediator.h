#pragma once
// The meeting point of the receive side and the report hub of the video
// library. Per stream id it keeps the decoder (a decoder selector filter) and
// the remote view, binds them when both exist, whichever came first, routes
// every coded frame to its stream's view, and answers which decoder a stream
// uses. Every encoder, decoder and view sends statistics items, analytics
// text and error reports here; they reach callbacks an embedding engine may
// register, and error reports are always logged.
//
// Locks: the mediator's lock guards its maps and is never held while a frame
// decodes. Binding holds it while the view takes its decoder lock, so the
// order is mediator lock, then the view's locks.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/video/decode/ZQStreamMgrDelegate.h"

class DecoderWrapperFilter;

using ZQStatisticReportCallback = void (*)(void* context, int flag, std::uint64_t streamId, std::int32_t key,
                                           std::int32_t value, std::int32_t defaultValue, const char* name);
using ZQStatvoReportCallback = void (*)(void* context, const char* key, std::uint32_t keyLength, const char* value,
                                        std::uint32_t valueLength);
using ZQErrorStatisticReportCallback = void (*)(void* context, const std::string& event, const std::string& content);

// Notification names of the receive side.
inline constexpr const char* kVLDecoderVideoResolutionChangeNotification =
    "kVLDecoderVideoResolutionChangeNotification";
inline constexpr const char* kDecodeStatisticNotification = "decodeStatistic";
inline constexpr const char* kUseRefactorDecoderChangeNotification = "KUseRefactorDecoderChange";

class ZQVideoLibTransMediator {
public:
    static ZQVideoLibTransMediator& shareInstance();

    // ---- decoders and views ----
    std::int32_t processVideoFrame(const ZQData& data, const ZQVideoFrameDescription& desc);
    std::int32_t createVideoDecoder(std::int32_t decoderType, std::uint64_t streamId, std::uint64_t userGroupId);
    std::uint32_t getDecoderType(std::uint64_t streamId);
    void addStreamToVideoView(const std::shared_ptr<ZQStreamMgrDelegate>& view, std::uint64_t streamId);
    void removeStreamIdFromVideoView(std::uint64_t streamId);
    void bindDecoderToVideoView(const std::shared_ptr<ZQStreamMgrDelegate>& view,
                                const std::shared_ptr<DecoderWrapperFilter>& decoder, std::uint64_t streamId);
    void useNewDecoderStateChange(bool use);
    bool useNewDecoder() const { return userRefactorDecoder_; }

    // ---- reports ----
    void registerStatisticReportCallback(ZQStatisticReportCallback statistic, ZQStatvoReportCallback statvo,
                                         void* context);
    void registerErrorStatisticReportCallback(ZQErrorStatisticReportCallback callback, void* context);
    void reportStatisticItem(bool flag, std::uint64_t streamId, std::int32_t key, std::int32_t value,
                             std::int32_t defaultValue, const char* name);
    void reportStatvoStasticItem(const std::string& key, const std::string& value);
    void reportErrorStatisticItem(bool item, std::uint32_t errorType, std::int32_t codecKind, std::int32_t errorValue,
                                  std::uint64_t streamId, const std::string& errorInfo);
    void willResignActiveToBackground();
    void becomeActiveFromBackground();
    static bool isInBackground() { return background_.load(); }

    // Test support: forgets every stream, callback and the report throttle.
    void resetForTesting();
    std::size_t waitingDecoderCount();
    std::size_t boundDecoderCount();
    std::shared_ptr<DecoderWrapperFilter> decoderForStream(std::uint64_t streamId);

private:
    ZQVideoLibTransMediator();

    std::map<std::uint64_t, std::shared_ptr<ZQStreamMgrDelegate>> streamIDForVideoLibView_;
    std::map<std::uint64_t, std::shared_ptr<DecoderWrapperFilter>> waitingDecoders_;
    std::map<std::uint64_t, std::uint32_t> deletedDecoders_;
    std::mutex lockObj_;
    std::atomic<bool> userRefactorDecoder_{false};
    std::map<std::uint64_t, std::shared_ptr<DecoderWrapperFilter>> streamIdForDecodersDic_;

    std::mutex reportMutex_;
    ZQStatisticReportCallback statisticReportCallback_ = nullptr;
    ZQStatvoReportCallback statvoReportCallback_ = nullptr;
    ZQErrorStatisticReportCallback errorReportStatvoCallback_ = nullptr;
    void* statisticReportContext_ = nullptr;
    void* errorStatisticReportContext_ = nullptr;
    // Tick of the last error report passed on; 0 at start, so a report is
    // passed on only once the tick is past 2999.
    std::uint64_t lastErrorReportTick_ = 0;

    static std::atomic<bool> background_;
};

// Error reports with the stream's bound decoder type as the coder kind.
class StatisticReport {
public:
    static void reportErrorStatisticItem(bool item, std::uint32_t errorType, std::int32_t codecKind,
                                         std::int32_t errorValue, std::uint64_t streamId, const std::string& errorInfo);
};

// Static entry points for the media engine core, called on each remote
// stream's decode thread.
class ZQVideoLibLiveMediator {
public:
    virtual ~ZQVideoLibLiveMediator() = default;
    // Codec 2000 H.264, 2002 HEVC; -1 for any other.
    static std::int32_t create(std::int32_t codecType, std::uint64_t streamId, std::uint64_t userGroupId,
                               bool hardwareDecode);
    // 6 for a stream decoded by a hardware-type decoder or with no view, 5 for software.
    static std::int32_t getDecoderType(std::uint64_t streamId);
    // 0 when the stream's decoder accepted the frame, -1 otherwise. Frame
    // types: 0 I, 1 P, 2 B, 3 SEI, 4 IDR.
    static std::int32_t decode(const std::uint8_t* data, std::uint32_t length, std::int32_t frameType,
                               std::uint64_t pts, std::uint64_t dts, std::uint64_t streamId);
    static void useNewDecoderStateChange(bool use);
    static void registerStatisticReportCallback(ZQStatisticReportCallback statistic, ZQStatvoReportCallback statvo,
                                                void* context);
    static void registerErrorStatisticReportCallback(ZQErrorStatisticReportCallback callback, void* context);
};

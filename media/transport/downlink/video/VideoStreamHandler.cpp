#include "media/transport/downlink/video/VideoStreamHandler.h"

VideoStreamHandler::VideoStreamHandler(comptr<VideoPlayHandler> play, std::shared_ptr<VideoPacketHandler> packets)
    : m_play(std::move(play)),
      m_packets(std::move(packets)),
      m_jitter(&m_play->getVideoStreamHolder()->getJitterBuffer()) {}

VideoStreamHandler::~VideoStreamHandler() {
    m_packets.reset();
    m_play = comptr<VideoPlayHandler>();
}

uint32_t VideoStreamHandler::assambleStreamErrorType(std::map<uint32_t, uint32_t>& stats,
                                                     std::map<uint32_t, uint32_t>& stats2) {
    StreamErrorChecker& checker = m_play->getStreamErrorChecker();
    checker.checkHasVideo(stats2[320]);
    uint32_t played = stats[300], lost = stats[301], discarded = stats[347];
    uint32_t total = played + lost + discarded;
    if (total != 0) {
        checker.checkFrameLossRate(static_cast<uint32_t>(uint64_t{lost} * 10000 / total));
        checker.checkFrameDiscardRate(static_cast<uint32_t>(uint64_t{discarded} * 10000 / total));
    } else {
        checker.checkFrameLossRate(0);
        checker.checkFrameDiscardRate(0);
    }
    checker.checkAvSync(static_cast<int32_t>(stats[310]));
    checker.checkNoRenderTime(stats[524]);
    checker.checkResendCnt(stats2[302]);
    checker.checkBadQualityCnt(stats[523]);
    uint32_t type = checker.getErrorType();
    checker.printErrorType();
    checker.reset();
    return type;
}

#include "media/transport/playout/StreamErrorChecker.h"

#include <cstdio>
#include <string>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/jitter/SerialOrder.h"

namespace {
constexpr const char* kTag = "[videoError]";
using ull = unsigned long long;
}  // namespace

bool StreamErrorChecker::raise(uint32_t bit) { return (m_errorType.fetch_or(bit) & bit) == 0; }

void StreamErrorChecker::checkHasVideo(uint32_t v) {
    if (v != 0 && raise(kNoVideo))
        Logger::m_instance.logger(2, "%s %u streamId %llu noVideo %u", kTag, m_appId, static_cast<ull>(m_streamId), v);
}

void StreamErrorChecker::checkFrameLossRate(uint32_t r) {
    if (r >= 2000 && raise(kFrameLossRateBig))
        Logger::m_instance.logger(2, "%s %u streamId %llu frameLossRate big %u", kTag, m_appId,
                                  static_cast<ull>(m_streamId), r);
}

void StreamErrorChecker::checkFrameDiscardRate(uint32_t r) {
    if (r >= 2000 && raise(kFrameDiscardRateBig))
        Logger::m_instance.logger(2, "%s %u streamId %llu frameDiscardRate big %u", kTag, m_appId,
                                  static_cast<ull>(m_streamId), r);
}

void StreamErrorChecker::checkNoRenderTime(uint32_t ms) {
    if (ms >= 2000 && raise(kNoRenderLong))
        Logger::m_instance.logger(2, "%s %u streamId %llu noRender long %u", kTag, m_appId,
                                  static_cast<ull>(m_streamId), ms);
}

void StreamErrorChecker::checkAvSync(int32_t ms) {
    if ((ms < -500 || ms > 500) && raise(kAvNotSync))
        Logger::m_instance.logger(2, "%s %u streamId %llu avNotSync %d", kTag, m_appId, static_cast<ull>(m_streamId),
                                  ms);
}

void StreamErrorChecker::checkBadQualityCnt(uint32_t count) {
    if (count != 0 && raise(kBadQualityBig))
        Logger::m_instance.logger(2, "%s %u streamId %llu badQuality big %u", kTag, m_appId,
                                  static_cast<ull>(m_streamId), count);
}

void StreamErrorChecker::checkResendCnt(uint32_t count) {
    if (count >= 1500 && raise(kResendCntBig))
        Logger::m_instance.logger(2, "%s %u streamId %llu resendCnt big %u", kTag, m_appId,
                                  static_cast<ull>(m_streamId), count);
}

void StreamErrorChecker::checkFrameToPendingStamp(uint32_t frameId, uint32_t recvStamp, uint32_t pendingStamp,
                                                  uint32_t playStamp) {
    if (!serial::isAfter(pendingStamp, playStamp) || pendingStamp - playStamp < 200) return;
    if (raise(kFrameToPendingListLate))
        Logger::m_instance.logger(2,
                                  "%s %u streamId %llu frameToPendingListLate frameId %u recvStamp %u pendingStamp %u "
                                  "playStamp %u recvPendingDelta %u delta %u",
                                  kTag, m_appId, static_cast<ull>(m_streamId), frameId, recvStamp, pendingStamp,
                                  playStamp, pendingStamp - recvStamp, pendingStamp - playStamp);
}

void StreamErrorChecker::printErrorType(char* out, size_t size) {
    uint32_t e = m_errorType.load();
    if (out != nullptr && size != 0) out[0] = '\0';
    if (e == 0) return;
    static constexpr struct {
        uint32_t bit;
        const char* name;
    } kOrder[] = {{kNoVideo, "noVideo"},
                  {kFrameLossRateBig, "frameLossRateBig"},
                  {kFrameDiscardRateBig, "frameDiscardRateBig"},
                  {kNoRenderLong, "noRenderLong"},
                  {kBadQualityBig, "badQualityBig"},
                  {kResendCntBig, "resendCntBig"},
                  {kAvNotSync, "avNotSync"},
                  {kFrameToPendingListLate, "frameToPendingListLate"}};
    PooledStrStream text;
    for (const auto& o : kOrder)
        if ((e & o.bit) != 0) *text << o.name << ", ";
    Logger::m_instance.logger(2, "%s %u speaker %u streamId %llu error type %u, info(%s)", kTag, m_appId,
                              static_cast<uint32_t>(m_streamId >> 32), static_cast<ull>(m_streamId), e, text->str());
    if (out != nullptr && size != 0) std::snprintf(out, size, "%s", text->str());
}

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/transport/common/tools/CycleCounter.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"

// Received audio bytes and time, split by how many speakers (1 to 5 or
// more) were sending at once; a speaker counts as sending for 500 ms after
// its last packet. Fed and read on the "transport" thread.
class AudioFlowStaticsImp : public AudioFlowStatics {
public:
    struct FlowBucket {
        uint32_t recvBytes = 0;
        uint32_t recvDuration = 0;
        uint32_t lastRecvTime = 0;
    };

    void onRecv(uint32_t flowKey, uint32_t bytes, uint32_t now) override;
    void delayDelete(uint32_t now);
    void updateFlowInfo(uint32_t bucket, uint32_t flowKey, uint32_t bytes, uint32_t now);
    // Keys 450..454: bytes while 1..5+ flows were active; 455..459: the ms.
    void getStaticsInfo(std::map<uint32_t, uint32_t>& out);
    uint32_t rgetTotalRecvFlow();
    void resetAudioFlowStatics();

private:
    std::array<FlowBucket, 6> m_flowBuckets{};
    std::map<uint32_t, uint32_t> m_activeFlows;
    uint32_t m_totalRecvBytes = 0;
};

// The client's own audio upload: encoded and sent byte totals and the
// per-second sent, resent and FEC bit rates and sent frames of the last 20
// seconds. Fed from the upload path and the link module on any thread; the
// one-second close and the readers run on the "transport" thread.
class AudioUpFlowStatics {
public:
    virtual ~AudioUpFlowStatics() = default;

    void onEncode(uint32_t bytes) { m_encodeFlow.fetch_add(bytes, std::memory_order_relaxed); }
    void onSend(uint32_t bytes) {
        m_sentFlow.fetch_add(bytes, std::memory_order_relaxed);
        m_sendFlow.add(bytes);
    }
    void onResend(uint32_t bytes) { m_resendFlow.add(bytes); }
    void onFec(uint32_t bytes) { m_fecFlow.add(bytes); }
    void onSendFrame(uint32_t frames) { m_sendFrameCnt.add(frames); }
    uint32_t getSentFlow() const { return m_sentFlow.load(std::memory_order_relaxed); }
    uint32_t getEncodeFlow() const { return m_encodeFlow.load(std::memory_order_relaxed); }
    void getStr20sSendFlow(std::string& s) const { m_sendFlow.cvt2StdStr(s); }
    void getStr20sResendFlow(std::string& s) const { m_resendFlow.cvt2StdStr(s); }
    void getStr20sFecFlow(std::string& s) const { m_fecFlow.cvt2StdStr(s); }
    void getStr20sSendFrameCnt(std::string& s) const { m_sendFrameCnt.cvt2StdStr(s); }
    // Closes one cycle of the four histories, the byte ones in kbit.
    void onTimeOut();
    void reset();

private:
    CycleCounter m_sendFlow{20};
    CycleCounter m_resendFlow{20};
    CycleCounter m_fecFlow{20};
    CycleCounter m_sendFrameCnt{20};
    std::atomic<uint32_t> m_encodeFlow{0};
    std::atomic<uint32_t> m_sentFlow{0};
};

// The names of the 35 audio error codes and their packing into bit masks.
class AudioErrorStatics {
public:
    static const char* parseAudioErrorName(uint32_t code);
    // Codes 0..31 set their bit of the result; 32..34 bits 0..2 of extra.
    static uint32_t FormatAudioErrors(const std::vector<uint32_t>& codes, uint32_t& extra);
};

// Everything the log SDK reads from the log service: a payload (16-bit length
// and JSON text) read as each record kind, as the channel service and the
// credential fetch read them, and the records written back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "logupload/upload/CWLogChannelData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> payload(data, data + size);
    auto object = CWLogChannelPayload::decode(payload);
    if (!object) return 0;
    auto token = CWLogChannelOssToken::dic2data(*object);
    auto notify = CWLogChannelPullNotify::dic2data(*object);
    auto ack = CWLogChannelPullNotifyResponse::dic2data(*object);
    auto result = CWLogChannelPullResult::dic2data(*object);
    auto manual = CWLogChannelManuallyUploadResult::dic2data(*object);
    auto answer = CWLogChannelPullResultResponse::dic2data(*object);
    // What is read must write back into a payload again.
    for (const auto& j : {token.data2dic(), notify.data2dic(), ack.data2dic(), result.data2dic(), manual.data2dic(),
                          answer.data2dic()}) {
        if (!CWLogChannelPayload::decode(CWLogChannelPayload::encode(j))) __builtin_trap();
    }
    return 0;
}

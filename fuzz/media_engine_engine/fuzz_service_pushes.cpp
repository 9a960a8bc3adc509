// A run of service-channel pushes as a server could broadcast them to a
// channel's group, each one a media packet (header and body) behind a u16
// length, read by the engine's handler and handed to an engine that is not
// started. Between pushes the application asks for the streams it has seen,
// so a later push works on what the earlier ones left; every input starts
// from a reset engine.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "media/engine/engine/LiveEngine.h"
#include "media/engine/records/ZQNotification.h"
#include "media/engine/service/LiveServiceMsgHandler.h"

namespace {

std::set<std::string> gSeenNames;

void onRecord(ZQNotification* record) {
    if (!record || record->type != kZQNotifyStreamsNotify) return;
    const auto* n = static_cast<const ZQNotificationStreamsNotify*>(record);
    for (const auto& [name, attrs] : n->streams) gSeenNames.insert(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LiveEngine* engine = [] {
        auto* e = new LiveEngine;
        e->setNotificationCallBack(&onRecord);
        return e;
    }();
    static LiveServiceMsgHandler* handler = [] {
        auto* h = new LiveServiceMsgHandler;
        h->setSink(engine);
        return h;
    }();
    gSeenNames.clear();
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t len = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
        at += 2;
        const size_t take = len < size - at ? len : size - at;
        handler->onResolveServiceMsg(std::string(reinterpret_cast<const char*>(data + at), take));
        at += take;
        engine->setQuerySubscribeStream(gSeenNames);
    }
    engine->resetLiveEngine();
    return 0;
}

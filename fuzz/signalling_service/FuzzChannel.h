// A service core with one channel that is never connected, shared by the fuzz
// targets: received packets are handed to the real service channel under the
// module lock, the way the task thread hands them over. The network layer is
// pointed at a refusing loopback port, so a reconnect never leaves the host.
#pragma once
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/ProtoHelper.h"
#include "signalling/service/core/ChannelImpl.h"
#include "signalling/service/core/ServiceCore.h"
#include "testing/FreePort.h"

#include <openssl/crypto.h>

namespace fuzzsvc {

inline Service::ServiceChannel* channel() {
    static Service::ServiceChannel* ch = [] {
        // The worker's threads keep using OpenSSL (key pairs for its link
        // attempts) until the process is gone, so OpenSSL must not clean
        // itself up at exit under them.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        static orvane::testing::RefusingPort refusing;
        auto& n = BaseNetMod::NetSettings::get();
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = {refusing.port()};
        Service::ServiceCore::init(1, "fuzz", "1", "1", "", std::string("/tmp/orvane-fuzz-svc-log"), false, false, 0);
        Service::ServiceCore::sInstance->StartWorker(0, 1);
        auto* impl = static_cast<Service::ChannelImpl*>(Service::ServiceCore::sInstance->NewChannel(0, 1));
        return impl->serviceChannel();
    }();
    return ch;
}

inline BaseNetMod::MutexLock* moduleLock() { return Service::gApp->getNetMod(0)->getLock(); }

inline std::string packet(uint32_t uri, const uint8_t* body, size_t n) {
    std::string p(10, '\0');
    uint32_t len = uint32_t(10 + n);
    for (int i = 0; i < 4; ++i) p[i] = char(len >> (8 * i));
    for (int i = 0; i < 4; ++i) p[4 + i] = char(uri >> (8 * i));
    p[8] = char(200);
    p.append(reinterpret_cast<const char*>(body), n);
    return p;
}

}  // namespace fuzzsvc

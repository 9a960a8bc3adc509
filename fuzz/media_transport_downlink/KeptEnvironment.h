#pragma once
// The process-wide objects a downlink reads, as the component tests install
// them, but with the test media engine made once for the whole run: the
// engine starts its callback thread when made and joins it when dropped, and
// one made and dropped with every input was most of a short input's time
// (a thread started and joined, and the waits on it). The engine takes no
// copies of what it is told here (it answers as it does when it copies
// them), so no thread of it works while an input runs and nothing of one
// input waits in it for the next. The user, the app id, the bridge and the
// link recorder are made anew for each input and dropped with it, and every
// input draws the same sampled log lines, so an input saved from a run plays
// alone as it did there.
#include <cstdlib>

#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"

namespace keptenv {

class Environment {
public:
    Environment() {
        jitterenv::setTickSource(&dltest::testClock);
        TimeUtils::setTickSourceForTesting(&dltest::testClock);
        downlink::setLogSampleSeedForTesting(1);
        std::srand(1);  // the decode discard's draws
        UserInfo::create();
        UserInfo::instance()->setUid(dltest::kOwnUid);
        AppIdInfo::create();
        AppIdInfo::instance()->setAppId(dltest::kAppId);
        BridgeModule::create(nullptr, &engine());
        LinkModule::setInstance(&links);
    }
    ~Environment() {
        LinkModule::setInstance(nullptr);
        BridgeModule::release();
        AppIdInfo::release();
        UserInfo::release();
        downlink::setLogSampleSeedForTesting(0);
        TimeUtils::setTickSourceForTesting(nullptr);
        jitterenv::setTickSource(nullptr);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    static orvane::testing::TestMediaEngine& engine() {
        static auto* kept = [] {
            auto* e = new orvane::testing::TestMediaEngine;
            e->setHandlerInstalled(false);
            return e;
        }();
        return *kept;
    }

    // What the downlink sent during this input, dropped with it.
    dltest::RecordingLinks links;
};

}  // namespace keptenv

#pragma once
// The fixture of the media engine's tests over the real transport: the
// loopback media room (access point and proxy, the transport's hosts and
// ports pointed at them with short timers), the engine singleton with the
// notification sink, and everything put back afterwards.

#include <gtest/gtest.h>

#include <chrono>

#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/tests/NotificationSink.h"
#include "testing/media_room/MediaRoom.h"

namespace enginetest {

constexpr auto kLong = std::chrono::seconds(30);

class LiveEngineTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(room.start());
        NotificationSink::take();
        engine = ILiveEngine::instance();
        engine->setNotificationCallBack(&NotificationSink::callback);
        info.osVersion = "12.6.3";
        info.deviceName = "test box";
        info.machine = "box1,1";
        info.appVersion = "Orvane-1.0.7";
    }
    void TearDown() override {
        ILiveEngine::releaseLiveEngine();
        room.stop();
    }

    orvane::testing::media::MediaRoom room;
    orvane::testing::media::MediaAccessPoint& ap = room.ap;
    orvane::testing::media::MediaProxy& proxy = room.proxy;
    ILiveEngine* engine = nullptr;
    ZQDeviceInfo info;
};

}  // namespace enginetest

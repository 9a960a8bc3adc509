#pragma once
// The fixture of the media engine's tests over the real transport: the media
// access point and proxy on loopback, the transport's hosts and ports
// pointed at them with short timers, the engine singleton with the
// notification sink, and everything put back afterwards.

#include <gtest/gtest.h>

#include <chrono>

#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/tests/NotificationSink.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"

namespace enginetest {

constexpr auto kLong = std::chrono::seconds(30);

class LiveEngineTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ap.start());
        ASSERT_TRUE(proxy.start());
        ap.setProxyList({proxy.entry()});
        DnsHostSettings hosts = DnsHostSettings::defaults();
        for (auto& h : hosts.hosts) h = "127.0.0.1";
        DnsHostSettings::set(hosts);
        ApLinkSettings s;
        s.ports = {ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTest(100);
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
        LinkBase::setPingPeriodForTest(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        DnsHostSettings::set(DnsHostSettings::defaults());
        proxy.stop();
        ap.stop();
    }

    orvane::testing::media::MediaAccessPoint ap;
    orvane::testing::media::MediaProxy proxy;
    ILiveEngine* engine = nullptr;
    ZQDeviceInfo info;
};

}  // namespace enginetest

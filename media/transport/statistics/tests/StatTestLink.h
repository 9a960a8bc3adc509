#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/transport/common/protocol/BlockBuffer.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/links/base/LinkBaseStatics.h"

// A link module that keeps what the statistics send to the proxy, marshalled
// as it would travel, and answers with a settable ping RTT.
class StatTestLink : public LinkModule {
public:
    struct Sent {
        uint32_t uri;
        bool udp;
        std::string body;
    };
    struct Statics : AvpLinkStaticsGeneral {
        uint32_t getPingRtt() const override { return pingRtt; }
        // The recent average, the last sample unless a test sets it apart.
        uint32_t getLatestPingRtt(uint32_t) override { return recentRtt != 0 ? recentRtt : lastRtt; }
        uint32_t getLastRtt() const override { return lastRtt; }
        uint32_t getLinkIp(uint32_t) override { return linkIp; }
        uint16_t getLinkPort(uint32_t channel) override { return channel == 0 ? tcpPort : udpPort; }
        uint32_t getWanIp() const override { return wanIp; }
        uint32_t getWanIsp() const override { return wanIsp; }
        uint32_t getWanArea() const override { return wanArea; }
        uint32_t getMaxRtt() const override { return maxRtt; }
        uint32_t getMpIsp() const override { return mpIsp; }
        uint32_t getMpArea() const override { return mpArea; }
        uint32_t getLocalIp() const override { return localIp; }
        bool isNoProxyAddr() const override { return noProxyAddr; }
        NetAddr* getCurAddr() override { return curAddr; }
        NetAddr* curAddr = nullptr;
        uint32_t pingRtt = 0;
        uint32_t lastRtt = 0;
        uint32_t recentRtt = 0;
        uint32_t linkIp = 0;
        uint32_t wanIp = 0;
        uint32_t maxRtt = 0;
        uint16_t tcpPort = 0, udpPort = 0;
        uint32_t wanIsp = 0, wanArea = 0, mpIsp = 0, mpArea = 0;
        uint32_t localIp = 0;
        bool noProxyAddr = true;  // as a link that was never given an address
    };

    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg, bool udp) override {
        mediaSox::Buffer buf;
        mediaSox::Pack p(buf);
        msg.marshal(p);
        std::lock_guard<std::mutex> g(m_mutex);
        m_sent.push_back({uri, udp, std::string(buf.data() == nullptr ? "" : std::string(buf.data(), buf.size()))});
        return 1;
    }
    AvpLinkStaticsGeneral* avpLinkStaticsGeneral() override { return &statics; }
    bool sendMsg2Sm(uint32_t uri, const mediaSox::Marshallable& msg, bool) override {
        mediaSox::Buffer buf;
        mediaSox::Pack p(buf);
        msg.marshal(p);
        std::lock_guard<std::mutex> g(m_mutex);
        m_routed.push_back({uri, false, std::string(buf.data() == nullptr ? "" : std::string(buf.data(), buf.size()))});
        return true;
    }
    std::vector<Sent> routed() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_routed;
    }
    void sendMsg2Statvo(const std::string& path) override {
        std::lock_guard<std::mutex> g(m_mutex);
        m_statvo.push_back(path);
    }
    std::vector<std::string> statvo() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_statvo;
    }
    LinkBaseStatics* avpLinkStaticsOf(uint32_t channel) override { return channel == 0 ? &tcp : &udp; }
    bool isAvpLinkReady(uint32_t) override { return ready; }

    std::vector<Sent> sent(uint32_t uri) const {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<Sent> out;
        for (const auto& s : m_sent)
            if (s.uri == uri) out.push_back(s);
        return out;
    }
    template <class T>
    static T decode(const Sent& s) {
        T m;
        mediaSox::Unpack up(s.body.data(), s.body.size());
        m.unmarshal(up);
        return m;
    }

    Statics statics;
    LinkBaseStatics tcp;
    LinkBaseStatics udp;
    bool ready = true;

private:
    mutable std::mutex m_mutex;
    std::vector<Sent> m_sent;
    std::vector<std::string> m_statvo;
    std::vector<Sent> m_routed;
};

#include "testing/media_peer/PaDetectService.h"

#include "testing/media_peer/MediaPeerWire.h"

namespace orvane::testing::media {

namespace {

bool readSync(const std::string& body, PaDetectService::Sync& s) {
    mediaSox::Unpack up(body.data(), body.size());
    uint32_t reserved = 0;
    uint64_t reserved2 = 0;
    up >> reserved >> s.appId >> s.uid >> s.sid >> s.proxyId >> s.role >> s.vcId >> s.lastDetectTime >> s.apWanIp >>
        s.userMedia >> s.serviceType >> reserved2 >> s.clientType >> s.voiceOnlySdk;
    return !up.hasError();
}

bool readReport(const std::string& body, PaDetectService::Report& r) {
    mediaSox::Unpack up(body.data(), body.size());
    up >> r.version >> r.appId >> r.uid >> r.sid >> r.seqNum >> r.cycleNum >> r.listRecvTime >> r.flag >> r.vcId >>
        r.hashId >> r.apWanIp >> r.userArea >> r.role;
    // The older result list: a proxy id and nine words each.
    r.oldResults = up.pop_uint32();
    for (uint32_t i = 0; i < r.oldResults && !up.hasError(); ++i) {
        up.pop_uint64();
        for (int k = 0; k < 9; ++k) up.pop_uint32();
    }
    up >> r.userMedia;
    const uint32_t n = up.pop_uint32();
    for (uint32_t i = 0; i < n && !up.hasError(); ++i) {
        PaDetectService::MachineResult m;
        up >> m.version >> m.proxyId >> m.echoValue1 >> m.echoValue2 >> m.groupId >> m.flag >> m.avgRtt >> m.upSent >>
            m.upRecv >> m.downSent >> m.downRecv >> m.minRtt >> m.maxRtt >> m.rttDeviation >> m.pkgCount;
        r.results.push_back(m);
    }
    return !up.hasError();
}

}  // namespace

PaDetectService::PaDetectService(MediaAccessPoint& ap, uint64_t paId) : m_ap(ap), m_paId(paId) {
    m_ap.setService(kServiceType, [this](const RouteRequest& r) { return onRequest(r); });
}

std::string PaDetectService::onRequest(const RouteRequest& r) {
    Frame f;
    if (!parse(r.payload, f)) {
        std::lock_guard<std::mutex> g(m_mu);
        ++m_unreadable;
        return std::string();
    }
    if (f.uri == kUserInfoSync) {
        Sync s;
        std::lock_guard<std::mutex> g(m_mu);
        if (!readSync(f.body, s)) {
            ++m_unreadable;
            return std::string();
        }
        m_syncs.push_back(s);
        Writer w;
        w << uint32_t{0} << m_paId;
        return packet(kUserInfoSyncRes, w.bytes());
    }
    if (f.uri == kReportResult) {
        Report rep;
        std::lock_guard<std::mutex> g(m_mu);
        if (readReport(f.body, rep))
            m_reports.push_back(rep);
        else
            ++m_unreadable;
    }
    return std::string();
}

std::string PaDetectService::detectListPacket(uint32_t appId, uint32_t uid, uint32_t hashId, uint32_t flag,
                                              const std::vector<Machine>& machines) {
    Writer w;
    w << uint32_t{0} << appId << uid << uint32_t{0} << hashId << flag << static_cast<uint32_t>(machines.size());
    for (const Machine& m : machines)
        w << m.proxyId() << m.groupId << m.flag << m.echoValue1 << m.echoValue2 << m.ports;
    return packet(kStartDetect, w.bytes());
}

void PaDetectService::pushDetectList(uint32_t appId, uint32_t uid, uint32_t hashId, uint32_t flag,
                                     const std::vector<Machine>& machines) {
    m_ap.pushRouteAnswer(kServiceType, appId, uid, detectListPacket(appId, uid, hashId, flag, machines));
}

void PaDetectService::pushForceConnect(uint32_t appId, uint32_t uid, const std::vector<ProxyEntry>& proxies,
                                       uint8_t reason) {
    Writer w;
    w << uint32_t{0} << uint8_t{0} << static_cast<uint32_t>(proxies.size());
    for (const auto& e : proxies) writeProxyEntry(w, e);
    w << reason << uint32_t{0};
    m_ap.pushRouteAnswer(kServiceType, appId, uid, packet(30033u << 8 | 8, w.bytes()));
}

std::vector<PaDetectService::Sync> PaDetectService::syncs() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_syncs;
}

std::vector<PaDetectService::Report> PaDetectService::reports() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_reports;
}

size_t PaDetectService::unreadable() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_unreadable;
}

}  // namespace orvane::testing::media

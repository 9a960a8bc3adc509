#include "signalling/service/core/StatisReport.h"

#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/service/core/ServiceChannel.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceLog.h"
#include "signalling/service/core/ServiceSettings.h"

namespace Service {

static const char* kCls = "StatisReport";
static constexpr uint32_t kTypeId = 50181;

StatisReport::StatisReport(BaseNetMod::ITaskThread* thread, ServiceChannel* channel)
    : m_channel(channel), m_thread(thread), m_timer(true, thread) {
    m_timer.init(this, &StatisReport::OnTimer, "StatisReport");
    if (m_thread) m_timer.post(ServiceSettings::get().statisFlushMs);
    ResetStatis();
}

StatisReport::~StatisReport() {
    if (m_thread) m_timer.remove();
}

void StatisReport::OnNotify(const std::string& name, uint32_t key, uint32_t value) { notifyCounts[name][key] += value; }

void StatisReport::OnNotify(const std::string& name, uint32_t k1, uint32_t v1, uint32_t k2, uint32_t v2, uint32_t k3,
                            uint32_t v3) {
    OnNotify(name, k1, v1);
    OnNotify(name, k2, v2);
    OnNotify(name, k3, v3);
}

uint32_t StatisReport::count(const std::string& name, uint32_t key) const {
    auto n = notifyCounts.find(name);
    if (n == notifyCounts.end()) return 0;
    auto k = n->second.find(key);
    return k == n->second.end() ? 0 : k->second;
}

bool StatisReport::IsUniDuplicate(uint64_t srvId, uint64_t seq) {
    uint64_t now = BaseNetMod::currentSystemTimeMs();
    auto it = uniWindows.find(srvId);
    if (it == uniWindows.end()) {
        uniWindows.emplace(srvId, UniWindow(seq, 32, now));
        return false;
    }
    if (seq != 0 && it->second.isDup(seq, now, ServiceSettings::get().seqWindowIdleMs)) return true;
    it->second.addSeq(seq, now);
    return false;
}

template <class G>
bool StatisReport::broadDup(std::map<uint64_t, std::map<G, BroadWindow>>& windows, uint64_t srvId, const G& g,
                            uint64_t seq) {
    uint64_t now = BaseNetMod::currentSystemTimeMs();
    auto& groups = windows[srvId];
    auto it = groups.find(g);
    if (it == groups.end()) {
        groups.emplace(g, BroadWindow(seq, 64, now));
        return false;
    }
    BroadWindow& w = it->second;
    if (seq != 0 && w.isDup(seq, now, ServiceSettings::get().seqWindowIdleMs)) return true;
    if (int(w.size()) < w.capacity) {
        w.addSeq2(seq, now);
        return false;
    }
    std::set<uint64_t> evicted;
    uint64_t disorder = 0;
    w.getHalf(seq, evicted, disorder, now);
    uint32_t gaps = 0;
    uint64_t prev = 0;
    bool first = true;
    for (uint64_t s : evicted) {
        if (!first) gaps += uint32_t(s - prev - 1);
        prev = s;
        first = false;
    }
    OnNotify("bcs", 0, uint32_t(evicted.size()), 1, gaps, 2, uint32_t(disorder));
    return false;
}

bool StatisReport::IsBroadDuplicate(uint64_t srvId, const UserGroupIdType& g, uint64_t seq) {
    return broadDup(broadWindows, srvId, g, seq);
}
bool StatisReport::IsBroadDuplicate(uint64_t srvId, const UserGroupIdTypeString& g, uint64_t seq) {
    return broadDup(broadWindowsV2, srvId, g, seq);
}

void StatisReport::ClearBroadCrcs(const UserGroupIdType& g) {
    for (auto& [srv, groups] : broadWindows) groups.erase(g);
}
void StatisReport::ClearBroadCrcs(const UserGroupIdTypeString& g) {
    for (auto& [srv, groups] : broadWindowsV2) groups.erase(g);
}
void StatisReport::ClearAllBroadCrcs() {
    broadWindows.clear();
    broadWindowsV2.clear();
}

void StatisReport::ResetStatis() {
    for (const char* n : {"bcs", "bcscrc", "ucscrc", "rcrc", "zip"})
        for (uint32_t k = 0; k < 3; ++k) notifyCounts[n][k] = 0;
}

void StatisReport::OnTimer() {
    if (m_channel->networkTypeNow() == 0) {
        SLOG(kCls, "OnTimer", "network not available!!!");
        return;
    }
    for (auto& [name, keys] : notifyCounts) {
        ReportNotifyItem item;
        item.name = name;
        item.count0 = keys[0];
        item.count1 = keys[1];
        item.count2 = keys[2];
        std::string apIp, apPort;
        BaseNetMod::IChannel* link = m_channel->link;
        item.myIp = link ? link->getIpStr(apIp, apPort) : std::string();
        item.apIp = apIp;
        item.apPort = apPort;
        BaseNetMod::ConnectedQuality* q = link ? link->getApQos() : nullptr;
        item.atrans = q ? uint32_t(q->atrans) : 0;
        item.appId = gApp ? gApp->appId() : 0;
        item.uid = m_channel->lastReqBindUid;
        SLOG(kCls, "OnTimer", "addr/uri", item.myIp + "-" + apIp + ":" + apPort, name, 0, item.count0, 1, item.count1,
             2, item.count2);
        OnReportNotify(m_channel->channelIndex, item);
    }
    ResetStatis();
}

ServiceActKeyItem StatisReport::commonLine() const {
    ServiceActKeyItem k;
    uint32_t appId = gApp ? gApp->appId() : 0;
    k.intValues["said"] = appId;
    k.intValues["pf"] = 3;
    k.intValues["sv"] = 13;
    k.strValues["sdkv"] = gApp ? gApp->sdkVer() : std::string();
    k.strValues["appv"] = gApp ? gApp->appVer() : std::string();
    return k;
}

static std::string keyOf(const std::string& uri) { return std::to_string(gApp ? gApp->appId() : 0) + "/" + uri; }

void StatisReport::OnReportNotify(int idx, const ReportNotifyItem& item) {
    ServiceActKeyItem base = commonLine();
    base.intValues["no"] = item.atrans;
    base.longValues["uid"] = item.uid;
    base.strValues["apip"] = item.apIp;
    bool bcs = item.name == "bcs";
    if (!bcs) base.strValues["uri"] = item.name;
    ReportServiceActCount rec;
    rec.serviceAct.actName = bcs ? "rvxbroadcast" : "rvxcrc";
    rec.serviceCount.typeId = kTypeId;
    rec.serviceCount.key = keyOf(item.name);
    struct Pair {
        uint32_t key, count;
    } pairs[3] = {{item.key0, item.count0}, {item.key1, item.count1}, {item.key2, item.count2}};
    int n = bcs ? 3 : 2;
    const char* suffix[3] = {"_success", "_fail", nullptr};
    for (int i = 0; i < n; ++i) {
        if (pairs[i].key == uint32_t(i)) {
            std::string cname = i == 2 ? std::string("bcs_disorder") : item.name + suffix[i];
            rec.serviceCount.countItems.emplace_back(cname, pairs[i].count);
        }
        if (pairs[i].count != 0) {
            ServiceActKeyItem line = base;
            line.intValues["code"] = pairs[i].key;
            line.intValues["num"] = pairs[i].count;
            rec.serviceAct.keyItems.push_back(line);
        }
    }
    OnReportActCount(idx, rec);
}

void StatisReport::OnRpcResponse(int reqId, ReportResponseItem& item) {
    if (item.mcode == "200") {
        SLOG(kCls, "OnRpcResponse", "success reqId/uri/mcode/rtt", reqId, item.uriText, item.mcode, item.rtt);
        OnReportResponse(m_channel->channelIndex, item, true);
        return;
    }
    std::string ip, port, my;
    if (m_channel->link) my = m_channel->link->getIpStr(ip, port);
    item.extra = ip + "|request_fail";
    SLOG(kCls, "OnRpcResponse", "addr/reqId/uri/mcode/rtt", my + "-" + ip + ":" + port, reqId, item.uriText, item.mcode,
         item.rtt);
    item.rtt = 0;
    OnReportResponse(m_channel->channelIndex, item, false);
}

void StatisReport::OnReportResponse(int idx, const ReportResponseItem& item, bool success) {
    if (m_channel->networkTypeNow() == 0) {
        SLOG(kCls, "OnReportResponse", "network not available!!!");
        return;
    }
    std::string key = keyOf(item.uriText);
    if (success) {
        Service::OnReportRtt(idx, ReportServiceRtt(kTypeId, key, item.mcode, item.rtt));
        return;
    }
    ReportServiceActRtt rec(kTypeId, key, item.mcode, item.rtt);
    ServiceActKeyItem line = commonLine();
    line.intValues["rtt"] = uint32_t(item.rtt);
    line.intValues["sc"] = uint32_t(item.sc);
    line.intValues["cc"] = uint32_t(item.cc);
    line.intValues["no"] = uint32_t(item.no);
    line.longValues["uid"] = item.uid;
    line.strValues["sn"] = item.serverName;
    line.strValues["fn"] = item.functionName;
    line.strValues["tid"] = item.traceId;
    rec.serviceAct.actName = "rvxrpc";
    rec.serviceAct.keyItems.push_back(line);
    Service::OnReportActRtt(idx, rec);
}

void StatisReport::OnAPLogin(int reqId, uint64_t uid, int tokenType, const ReportResponseItem& item) {
    if (m_channel->networkTypeNow() == 0) {
        SLOG(kCls, "OnAPLogin", "network not available!!!");
        return;
    }
    ReportServiceActRtt rec(kTypeId, keyOf(item.uriText), item.mcode, item.rtt);
    ServiceActKeyItem line = commonLine();
    line.intValues["rtt"] = uint32_t(item.rtt);
    line.intValues["sc"] = uint32_t(item.sc);
    line.intValues["cc"] = uint32_t(item.cc);
    line.intValues["no"] = uint32_t(item.no);
    line.intValues["tt"] = uint32_t(tokenType);
    line.longValues["uid"] = uid;
    std::string ip, port;
    if (m_channel->link) m_channel->link->getIpStr(ip, port);
    line.strValues["apip"] = ip;
    line.strValues["tid"] = item.traceId;
    rec.serviceAct.actName = "rvxsvclogin";
    rec.serviceAct.keyItems.push_back(line);
    Service::OnReportActRtt(m_channel->channelIndex, rec);
    SLOG(kCls, "OnAPLogin", "reqId/uid/tokenType/mcode/rtt", reqId, uid, tokenType, item.mcode, item.rtt);
}

void StatisReport::OnUnicast(const ReportUnicastItem& item) { OnReportUnicast(m_channel->channelIndex, item); }

void StatisReport::OnReportUnicast(int idx, const ReportUnicastItem& item) {
    ServiceActKeyItem line = commonLine();
    line.intValues["dl"] = item.dataLen;
    line.intValues["cc"] = uint32_t(item.result);
    line.intValues["no"] = uint32_t(item.atrans);
    line.longValues["uid"] = item.uid;
    line.strValues["sn"] = item.serverName;
    line.strValues["fn"] = item.functionName;
    line.strValues["tid"] = item.traceId;
    Service::OnReportAct(idx, ReportServiceAct("rvxunicast", {line}));
}

void StatisReport::OnAPQuality(const ReportConnectItem& item) {
    SLOG(kCls, "OnAPQuality", "ABTest:", gApp ? gApp->abTest() : 0, item.toTraceLog());
    OnReportConnectQuality(m_channel->channelIndex, item);
}

void StatisReport::OnReportConnectQuality(int idx, const ReportConnectItem& item) {
    if (item.code == -1) return;
    ServiceActKeyItem line = commonLine();
    line.intValues["dnt"] = item.dnscost;
    line.intValues["lbt"] = item.lbscost;
    line.intValues["apt"] = item.apcost;
    line.intValues["no"] = item.atrans;
    line.intValues["code"] = uint32_t(item.code);
    line.intValues["tt"] = item.totalcost;
    line.intValues["ron"] = item.retryCount;
    line.longValues["uid"] = m_channel->lastReqBindUid;
    line.strValues["lbip"] = item.lbs;
    line.strValues["apip"] = item.ap;
    line.strValues["uip"] = item.myip;
    ReportServiceActRtt rec("rvxap", {line});
    std::string key = keyOf("cap");
    if (item.code == 0)
        rec.serviceRtt = ReportServiceRtt(kTypeId, key, "0", uint64_t(uint32_t(item.lbscost + item.apcost)));
    else
        rec.serviceRtt = ReportServiceRtt(kTypeId, key, std::to_string(item.code), 0);
    Service::OnReportActRtt(idx, rec);
}

void StatisReport::OnReportDelay(int, const ReportDelayItem&) {}

}  // namespace Service

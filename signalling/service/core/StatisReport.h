#pragma once
// Per-channel statistics: notify counters flushed as reports, duplicate
// windows for pushes, and the builders that turn outcomes into report records.
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/service/core/NotifyTask.h"
#include "signalling/service/core/ProtoSeqMgr.h"
#include "signalling/service/core/ServiceTypes.h"

#include <map>
#include <string>

namespace Service {

class ServiceChannel;

class StatisReport {
public:
    using UniWindow = ProtoSeqMgr<uint64_t, 32>;
    using BroadWindow = ProtoSeqMgr<uint64_t, 64>;

    StatisReport(BaseNetMod::ITaskThread* thread, ServiceChannel* channel);
    ~StatisReport();

    void OnNotify(const std::string& name, uint32_t key, uint32_t value);
    void OnNotify(const std::string& name, uint32_t k1, uint32_t v1, uint32_t k2, uint32_t v2, uint32_t k3,
                  uint32_t v3);
    bool IsUniDuplicate(uint64_t srvId, uint64_t seq);
    bool IsBroadDuplicate(uint64_t srvId, const UserGroupIdType& g, uint64_t seq);
    bool IsBroadDuplicate(uint64_t srvId, const UserGroupIdTypeString& g, uint64_t seq);
    void ClearBroadCrcs(const UserGroupIdType& g);
    void ClearBroadCrcs(const UserGroupIdTypeString& g);
    void ClearAllBroadCrcs();
    void OnTimer();
    void ResetStatis();

    void OnReportNotify(int idx, const ReportNotifyItem& item);
    void OnRpcResponse(int reqId, ReportResponseItem& item);
    void OnReportResponse(int idx, const ReportResponseItem& item, bool success);
    void OnAPLogin(int reqId, uint64_t uid, int tokenType, const ReportResponseItem& item);
    void OnUnicast(const ReportUnicastItem& item);
    void OnReportUnicast(int idx, const ReportUnicastItem& item);
    void OnAPQuality(const ReportConnectItem& item);
    void OnReportConnectQuality(int idx, const ReportConnectItem& item);
    void OnReportDelay(int idx, const ReportDelayItem& item);

    uint32_t count(const std::string& name, uint32_t key) const;
    const std::map<std::string, std::map<uint32_t, uint32_t>>& counters() const { return notifyCounts; }

private:
    template <class G>
    bool broadDup(std::map<uint64_t, std::map<G, BroadWindow>>& windows, uint64_t srvId, const G& g, uint64_t seq);
    ServiceActKeyItem commonLine() const;

    ServiceChannel* m_channel;
    BaseNetMod::ITaskThread* m_thread;
    BaseNetMod::ProtoTimer<StatisReport> m_timer;
    std::map<std::string, std::map<uint32_t, uint32_t>> notifyCounts;
    std::map<uint64_t, UniWindow> uniWindows;
    std::map<uint64_t, std::map<UserGroupIdType, BroadWindow>> broadWindows;
    std::map<uint64_t, std::map<UserGroupIdTypeString, BroadWindow>> broadWindowsV2;
};

}  // namespace Service

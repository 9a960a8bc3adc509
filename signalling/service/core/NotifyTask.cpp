#include "signalling/service/core/NotifyTask.h"

#include "signalling/netmod/ApLinkMgr.h"

namespace Service {

std::string ReportConnectItem::joinAddresses(const std::set<std::string>& s) {
    std::string out;
    for (const auto& a : s) out += a + "]";
    return out;
}

ReportConnectItem::ReportConnectItem(const BaseNetMod::ConnectedQuality& q, uint32_t appId)
    : lbscost(uint32_t(q.lbsCost)),
      dnscost(uint32_t(q.dnsCost)),
      lbs(joinAddresses(q.lbsIps)),
      apcost(uint32_t(q.apCost)),
      ap(joinAddresses(q.apIps)),
      myip(q.myIp),
      atrans(uint32_t(q.atrans)),
      code(q.code),
      appid(appId),
      totalcost(uint32_t(q.totalCost)),
      retryCount(uint32_t(q.retryCount)) {}

std::string ReportConnectItem::toTraceLog() const {
    return "appid:" + std::to_string(appid) + ",code:" + std::to_string(code) +
           ",totalcost:" + std::to_string(totalcost) + ",retryCount:" + std::to_string(retryCount) +
           ",apcost:" + std::to_string(apcost) + ",ap:" + ap + ",myip:" + myip +
           ",atrans:" + std::to_string(int32_t(atrans)) + ",lbscost:" + std::to_string(lbscost) + ",lbs:" + lbs +
           ",dnscost:" + std::to_string(dnscost);
}

}  // namespace Service

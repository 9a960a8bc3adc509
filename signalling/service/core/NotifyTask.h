#pragma once
// Records the service channel builds from pushes and measurements: the notify
// records handed to the channel objects (codes 20-23) and the statistics
// records handed to the report watcher (codes 50-59).
#include "signalling/netmod/Marshallable.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

namespace BaseNetMod {
struct ConnectedQuality;
}

namespace Service {

using BaseNetMod::Pack;

class NotifyTask : public BaseNetMod::Marshallable {
public:
    virtual uint32_t uri() const = 0;
};

class ForceOutNotify : public NotifyTask {
public:
    uint64_t uid = 0;
    uint32_t code = 0;
    std::string desc;
    uint32_t uri() const override { return 20; }
    void marshal(Pack& p) const override { p << uid << code << desc; }
};

class BrocastNotify : public NotifyTask {
public:
    uint64_t uid = 0;
    uint32_t appId = 0;
    uint64_t groupType = 0, groupId = 0;
    std::string serverName, functionName, protoType, data;
    uint32_t crc = 0;
    uint64_t srvId = 0, seqId = 0;
    std::string traceId;
    uint32_t uri() const override { return 21; }
    void marshal(Pack& p) const override {
        p << uid << appId << groupType << groupId << serverName << functionName << protoType << data << traceId;
    }
};

class BrocastV2Notify : public NotifyTask {
public:
    uint64_t uid = 0;
    uint32_t appId = 0;
    std::string group, serverName, functionName, protoType, data;
    uint32_t crc = 0;
    uint64_t srvId = 0, seqId = 0;
    std::string traceId;
    uint32_t uri() const override { return 22; }
    void marshal(Pack& p) const override {
        p << uid << appId << group << serverName << functionName << protoType << data << traceId;
    }
};

class UnicastNotify : public NotifyTask {
public:
    uint64_t uid = 0;
    uint32_t appId = 0, instId = 0;
    std::string serverName, functionName, protoType, data;
    uint32_t crc = 0;
    uint64_t srvId = 0, seqId = 0;
    std::string traceId;
    uint32_t uri() const override { return 23; }
    void marshal(Pack& p) const override {
        p << uid << appId << serverName << functionName << protoType << data << traceId;
    }
};

class ReportConnectItem : public NotifyTask {
public:
    ReportConnectItem() = default;
    ReportConnectItem(const BaseNetMod::ConnectedQuality& q, uint32_t appId);
    uint32_t lbscost = 0, dnscost = 0;
    std::string lbs;
    uint32_t apcost = 0;
    std::string ap, myip;
    uint32_t atrans = 0;
    int32_t code = 0;
    uint32_t appid = 0, totalcost = 0, retryCount = 0;
    uint32_t uri() const override { return 54; }
    void marshal(Pack& p) const override {
        p << lbscost << dnscost << lbs << apcost << ap << myip << atrans << code << totalcost << retryCount << appid;
    }
    std::string toTraceLog() const;
    static std::string joinAddresses(const std::set<std::string>& s);
};

class ReportUnicastItem : public NotifyTask {
public:
    uint32_t appId = 0;
    uint64_t uid = 0;
    std::string serverName, functionName, traceId;
    uint32_t dataLen = 0;
    int32_t result = 0;
    int32_t atrans = 0;
    uint32_t uri() const override { return 53; }
    void marshal(Pack& p) const override {
        p << appId << uid << serverName << functionName << traceId << dataLen << result << atrans;
    }
};

class ReportDelayItem : public NotifyTask {
public:
    std::string key;
    uint64_t rtt = 0;
    std::string myip, apip;
    uint32_t uri() const override { return 52; }
    void marshal(Pack& p) const override { p << key << rtt << myip << apip; }
};

class ReportResponseItem : public NotifyTask {
public:
    std::string uriText;  // service "|" function, or "svc_login"
    uint64_t rtt = 0;
    std::string mcode;
    std::string extra;  // failure address
    uint32_t appId = 0;
    uint64_t uid = 0;
    std::string serverName, functionName, traceId;
    int32_t cc = 0, sc = 0, no = 0;
    uint32_t uri() const override { return 50; }
    void marshal(Pack& p) const override {
        p << uriText << rtt << mcode << extra << appId << uid << serverName << functionName << traceId << cc << sc
          << no;
    }
};

class ServiceActKeyItem : public BaseNetMod::Marshallable {
public:
    ServiceActKeyItem() = default;
    ServiceActKeyItem(std::map<std::string, uint32_t> i, std::map<std::string, uint64_t> l,
                      std::map<std::string, std::string> s)
        : intValues(std::move(i)), longValues(std::move(l)), strValues(std::move(s)) {}
    std::map<std::string, uint32_t> intValues;
    std::map<std::string, uint64_t> longValues;
    std::map<std::string, std::string> strValues;
    void marshal(Pack& p) const override { p << intValues << longValues << strValues; }
};

class ReportServiceAct : public NotifyTask {
public:
    ReportServiceAct() = default;
    ReportServiceAct(std::string name, std::list<ServiceActKeyItem> items)
        : actName(std::move(name)), keyItems(std::move(items)) {}
    std::string actName;
    std::list<ServiceActKeyItem> keyItems;
    uint32_t uri() const override { return 55; }
    void marshal(Pack& p) const override {
        p << actName;
        p.push_uint32(uint32_t(keyItems.size()));
        for (const auto& k : keyItems) k.marshal(p);
    }
};

class ReportServiceRtt : public NotifyTask {
public:
    ReportServiceRtt() = default;
    ReportServiceRtt(uint32_t t, std::string k, std::string c, uint64_t ms)
        : typeId(t), key(std::move(k)), code(std::move(c)), rttMs(ms) {}
    uint32_t typeId = 0;
    std::string key, code;
    uint64_t rttMs = 0;
    uint32_t uri() const override { return 56; }
    void marshal(Pack& p) const override { p << typeId << key << code << rttMs; }
};

class ServiceCountItem : public BaseNetMod::Marshallable {
public:
    ServiceCountItem() = default;
    ServiceCountItem(std::string n, uint64_t c) : name(std::move(n)), count(c) {}
    std::string name;
    uint64_t count = 0;
    void marshal(Pack& p) const override { p << name << count; }
};

class ReportServiceCount : public NotifyTask {
public:
    uint32_t typeId = 0;
    std::string key;
    std::list<ServiceCountItem> countItems;
    uint32_t uri() const override { return 57; }
    void marshal(Pack& p) const override {
        p << typeId << key;
        p.push_uint32(uint32_t(countItems.size()));
        for (const auto& c : countItems) c.marshal(p);
    }
};

class ReportServiceActRtt : public NotifyTask {
public:
    ReportServiceActRtt() = default;
    ReportServiceActRtt(uint32_t t, std::string k, std::string c, uint64_t ms) : serviceRtt(t, k, c, ms) {}
    ReportServiceActRtt(std::string name, std::list<ServiceActKeyItem> items) : serviceAct(name, items) {}
    ReportServiceAct serviceAct;
    ReportServiceRtt serviceRtt;
    uint32_t uri() const override { return 58; }
    void marshal(Pack& p) const override {
        serviceAct.marshal(p);
        serviceRtt.marshal(p);
    }
};

class ReportServiceActCount : public NotifyTask {
public:
    ReportServiceAct serviceAct;
    ReportServiceCount serviceCount;
    uint32_t uri() const override { return 59; }
    void marshal(Pack& p) const override {
        serviceAct.marshal(p);
        serviceCount.marshal(p);
    }
};

class ReportNotifyItem : public NotifyTask {
public:
    std::string name;
    uint32_t key0 = 0, count0 = 0, key1 = 1, count1 = 0, key2 = 2, count2 = 0;
    std::string myIp, apIp;
    uint32_t atrans = 0, appId = 0;
    uint64_t uid = 0;
    std::string apPort;  // not part of the wire form
    uint32_t uri() const override { return 51; }
    void marshal(Pack& p) const override {
        p << name << key0 << count0 << key1 << count1 << key2 << count2 << myIp << apIp << atrans << appId << uid;
    }
};

}  // namespace Service

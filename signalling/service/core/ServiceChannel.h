#pragma once
// The per-channel engine of the signalling service: runs the tasks of one
// channel on the task thread, drives the link, keeps status and login state,
// caches requests that cannot go out yet and routes everything that arrives.
#include "signalling/netmod/MutexLock.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/netmod/basemodmgr.h"
#include "signalling/netmod/LbsLinkMgr.h"
#include "signalling/service/core/Lz4Decoder.h"
#include "signalling/service/core/ServiceMessages.h"
#include "signalling/service/core/ServiceTasks.h"
#include "signalling/service/core/TaskManager.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Service {

class StatisReport;

class IRequestDispatcher {
public:
    virtual int DispatchRequest(AbstractTask* task) = 0;
    virtual ~IRequestDispatcher() {}
};

struct ChannelParam {
    uint16_t debugMode = 0;
    std::string debugIp;
};

class ServiceChannel : public IRequestDispatcher, public BaseNetMod::IChannelWatcher {
public:
    ServiceChannel(int channelIndex, int networkType);
    ~ServiceChannel() override;

    int DispatchRequest(AbstractTask* task) override;

    // Link events (task thread).
    void onOpenTimeout() override;
    void onConnecting() override;
    void onConnecting(BaseNetMod::ConnectedQuality& q) override;
    void onConnected(BaseNetMod::ConnectedQuality& q) override;
    void onClosed() override;
    void onData(BaseNetMod::IProtoPacket* pkt) override;
    void onWanArea(BaseNetMod::NetworkArea&) override {}

    // Any thread: post a control task.
    int Open(int debugMode, const std::string& debugIp, uint16_t debugPort);
    int Close();
    int OnNetworkChange(int networkType);
    int NotifyStatus();

    // Task thread.
    void open();
    int ReConnect();
    void connectTimer();
    void onStatusNotify(int status);
    void doReConnectTasks();
    int sendData(const std::string& bytes);

    int HandleDefaultHeaders(AbstractTask* t);
    int HandleOpen(AbstractTask* t);
    int HandleClose(AbstractTask* t);
    int HandleNetworkChange(AbstractTask* t);
    int HandleNotifyStatus(AbstractTask* t);
    int HandleRpcRequest(AbstractTask* t);
    int HandleLoginRequest(AbstractTask* t);
    int HandleLogoutRequest(AbstractTask* t);
    int HandleBroadSubUnSubRequest(AbstractTask* t);
    int HandleBroadSubUnSubRequestV2(AbstractTask* t);

    int HandleRequest(AbstractTask* t, bool cacheFirst);
    int CacheRequest(AbstractTask* t);
    int InsertRequest(AbstractTask* t);
    void DoCacheTasks();
    void CacheLogin();
    void SetLoginSuccess(uint64_t uid);
    void SetLogoutSuccess();
    void handleDelayLoginResponse(const protocol::service::PCS_ServiceLoginResponse& r);
    void handleDelayLogoutResponse(const protocol::service::PCS_ServiceLogoutResponse& r);

    void handleResponse(BaseNetMod::IProtoPacket* pkt);
    void handlePong(const protocol::service::PCS_ServicePingResponse& m);
    void handleForceout(const protocol::service::PCS_ServiceForceOut& m);
    void handleBroadCast(const protocol::service::PCS_ServiceBroadCast& m);
    void handleBroadCastV2(const protocol::service::PCS_ServiceBroadCastV2& m);
    void handleUniCast(const protocol::service::PCS_ServiceUnicast& m);
    void handleDLServiceResponse(const protocol::service::PCS_ServiceRouteResponse& m);
    void handleCompressMsg(const protocol::service::PCS_CompressMsg& m);
    void checkCompress(uint32_t mode);
    void SetBroadSubOrUnSubResult(bool subscribe, uint32_t code, const std::set<UserGroupIdType>& groups);
    void SetBroadSubOrUnSubResultV2(bool subscribe, uint32_t code, const std::set<UserGroupIdTypeString>& groups);

    uint32_t crc32(const std::string& data) const;
    int status();
    int networkTypeNow();

    // Fields (task thread unless noted; `lock` guards status, networkType and the login fields).
    BaseNetMod::IBaseMod* netMod = nullptr;
    BaseNetMod::IChannel* link = nullptr;
    BaseNetMod::ProtoPacketPool* packetPool = nullptr;
    BaseNetMod::MutexLock* lock = nullptr;
    ChannelParam param;
    uint16_t debugPort = 0;
    int networkType = 0;
    int channelIndex = 0;
    int instanceId = 0;
    std::unique_ptr<BaseNetMod::ProtoTimer<ServiceChannel>> connTimer;
    int statusValue = ST_INIT;
    BaseNetMod::NetworkArea networkArea;
    RequestDefaultArgs* defaultArgs = nullptr;
    uint64_t boundUid = 0;
    bool needBind = false;
    bool binding = false;
    uint32_t lastBindReqId = 0;
    uint64_t lastReqBindUid = 0;
    std::string lastToken;
    uint32_t tokenType = 0;
    uint32_t crcTable[256];
    Lz4CoderWrapper decoder;
    uint32_t compressMode = CM_UNAVAILABLE;
    uint16_t resetNum = 0;
    TaskManager* taskManager = nullptr;
    std::map<UserGroupIdType, uint32_t> unsubReqIds, subReqIds;
    std::map<UserGroupIdTypeString, uint32_t> unsubReqIdsV2, subReqIdsV2;
    std::set<UserGroupIdType> joinedGroups;
    std::set<UserGroupIdTypeString> joinedGroupsV2;
    std::list<RetryTask> bindCache, noBindCache;
    StatisReport* statis = nullptr;
    std::map<int, int (ServiceChannel::*)(AbstractTask*)> handlers;

private:
    void failSteps(BaseNetMod::IProtoPacket* pkt);
    bool checkCrc(uint32_t crc, const std::string& data, uint32_t& computed) const;
    void afterResponse();
};

}  // namespace Service

#pragma once
// The channel object of one channel index: takes the calls of the front ends
// (tasks with their callbacks, or the native records of the media engine),
// carries them to the service channel on the task thread, routes every
// finished task to its waiting callback and delivers pushes to the watchers
// and native listeners.
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/service/core/NotifyTask.h"
#include "signalling/service/core/ServiceChannel.h"
#include "signalling/service/core/ServiceRelays.h"
#include "signalling/service/core/ServiceTasks.h"

#include <map>
#include <set>
#include <string>

namespace Service {

class IRPCCallback {
public:
    virtual ~IRPCCallback() {}
    virtual void OnRequestSuccess(const RPCRequestParam& req, CString traceId, const RPCResponseParam& res) = 0;
    virtual void OnRequestFail(const RPCRequestParam& req, CString traceId, int code, CString desc) = 0;
};
class IScribeBroadcastCallback {
public:
    virtual ~IScribeBroadcastCallback() {}
    virtual void OnSuccess(const ScribeRequest& req, uint32_t reqId, const ScribeResponse& res) = 0;
    virtual void OnFail(const ScribeRequest& req, uint32_t reqId, int code, CString desc) = 0;
};
class IAuthCallback {
public:
    virtual ~IAuthCallback() {}
    virtual void OnSuccess(const LoginRequestParam& req, CString traceId, const LoginResponseParam& res) = 0;
    virtual void OnFail(const LoginRequestParam& req, CString traceId, int code, CString desc) = 0;
};
class IAuthOutCallback {
public:
    virtual ~IAuthOutCallback() {}
    virtual void OnSuccess(CString traceId) = 0;
    virtual void OnFail(CString traceId, int code, CString desc) = 0;
};

struct BroadcastMsg {
    BroadcastGroup group;
    CString serverName, functionName, protoType, data, traceId;
};
struct UnicastMsg {
    CString serverName, functionName, protoType, data, traceId;
};
struct ForceOutMsg {
    uint64_t uid = 0;
    uint32_t code = 0;
    CString desc;
};

class IBroadcastNotify {
public:
    virtual ~IBroadcastNotify() {}
    virtual void OnBroadcast(const BroadcastMsg& msg) = 0;
};
class IUnicastNotify {
public:
    virtual ~IUnicastNotify() {}
    virtual void OnUnicastNotify(const UnicastMsg& msg) = 0;
    virtual void OnDLServiceResponse(const RPCResponseParam&) {}
};
class IAuthForceOutNotify {
public:
    virtual ~IAuthForceOutNotify() {}
    virtual void OnForceOut(const ForceOutMsg& msg) = 0;
};

class IAuthTokenProvider {
public:
    virtual ~IAuthTokenProvider() {}
    virtual CString OnRequestToken(const uint64_t& uid) = 0;
};

class IMobDataWatcher {
public:
    virtual ~IMobDataWatcher() {}
    virtual void OnForceOut(const ForceOutNotify&) {}
    virtual void OnUnicastNotify(const UnicastNotify&) {}
    virtual void OnDLServiceResponse(const RPCTask::ResponseParam&) {}
    virtual void OnBroadcastNotify(const BrocastNotify&) {}
    virtual void OnBroadcastV2Notify(const BrocastV2Notify&) {}
};

class IReportWatcher {
public:
    virtual ~IReportWatcher() {}
    virtual void OnReportAct(const ReportServiceAct&) {}
    virtual void OnReportRtt(const ReportServiceRtt&) {}
    virtual void OnReportCount(const ReportServiceCount&) {}
    virtual void OnReportActRtt(const ReportServiceActRtt&) {}
    virtual void OnReportActCount(const ReportServiceActCount&) {}
    virtual void OnReportPktError(int, const std::string&, const std::string&) {}
};

class IMobCallback {
public:
    virtual ~IMobCallback() {}
    virtual void OnSuccess(const RPCTask::RequestParam&, uint32_t, const std::string&, const RPCTask::ResponseParam&) {}
    virtual void OnFail(const RPCTask::RequestParam&, uint32_t, const std::string&, int, int, const std::string&) {}
    virtual void OnSuccess(const LoginTask::RequestParam&, uint32_t, const std::string&,
                           const LoginTask::ResponseParam&) {}
    virtual void OnFail(const LoginTask::RequestParam&, uint32_t, const std::string&, int, int, const std::string&) {}
    virtual void OnSuccess(const LogoutTask::RequestParam&, uint32_t, const std::string&,
                           const LogoutTask::ResponseParam&) {}
    virtual void OnFail(const LogoutTask::RequestParam&, uint32_t, const std::string&, int, int, const std::string&) {}
    virtual void OnSuccess(const BroadSubOrUnSubTask::RequestParam&, uint32_t,
                           const BroadSubOrUnSubTask::ResponseParam&) {}
    virtual void OnFail(const BroadSubOrUnSubTask::RequestParam&, uint32_t, int, int, const std::string&) {}
    virtual void OnSuccess(const BroadSubOrUnSubTaskV2::RequestParam&, uint32_t,
                           const BroadSubOrUnSubTaskV2::ResponseParam&) {}
    virtual void OnFail(const BroadSubOrUnSubTaskV2::RequestParam&, uint32_t, int, int, const std::string&) {}
};

class ICoreChannel {
public:
    virtual ~ICoreChannel() {}
    virtual int Open(IServiceStatusNotify* listener, CString testAddr, int port) = 0;
    virtual int Close() = 0;
    virtual int SetGlobalHeaders(const CStringKeyValue* kv, int count) = 0;
    virtual int SetGlobalRoutes(const CStringKeyValue* kv, int count) = 0;
    virtual uint32_t RpcCall(const RPCRequestParam& req, IRPCCallback* cb) = 0;
    virtual void RegistBroadcastListener(bool add, IBroadcastNotify* l) = 0;
    virtual uint32_t ScribeBroadcast(const ScribeRequest& req, IScribeBroadcastCallback* cb) = 0;
    virtual uint32_t Bind(const LoginRequestParam& req, IAuthTokenProvider* tp, IAuthCallback* cb) = 0;
    virtual uint32_t UnBind(IAuthOutCallback* cb) = 0;
    virtual void RegistAuthForceoutListener(bool add, IAuthForceOutNotify* l) = 0;
    virtual void RegistUnicastListener(bool add, IUnicastNotify* l) = 0;
};

class IResponseDispatcher {
public:
    virtual ~IResponseDispatcher() {}
    virtual void DispatchResponse(AbstractTask* task) = 0;
};

class ChannelImpl : public ICoreChannel, public IRequestDispatcher, public IResponseDispatcher, public IMobCallback {
public:
    ChannelImpl(int idx, int networkType);
    ~ChannelImpl() override;

    // ICoreChannel
    int Open(IServiceStatusNotify* listener, CString testAddr, int port) override;
    int Close() override { return 0; }
    int SetGlobalHeaders(const CStringKeyValue* kv, int count) override;
    int SetGlobalRoutes(const CStringKeyValue* kv, int count) override;
    uint32_t RpcCall(const RPCRequestParam& req, IRPCCallback* cb) override;
    void RegistBroadcastListener(bool add, IBroadcastNotify* l) override;
    uint32_t ScribeBroadcast(const ScribeRequest& req, IScribeBroadcastCallback* cb) override;
    uint32_t Bind(const LoginRequestParam& req, IAuthTokenProvider* tp, IAuthCallback* cb) override;
    uint32_t UnBind(IAuthOutCallback* cb) override;
    void RegistAuthForceoutListener(bool add, IAuthForceOutNotify* l) override;
    void RegistUnicastListener(bool add, IUnicastNotify* l) override;

    // IMobCallback: the native results.
    void OnSuccess(const RPCTask::RequestParam&, uint32_t, const std::string&, const RPCTask::ResponseParam&) override;
    void OnFail(const RPCTask::RequestParam&, uint32_t, const std::string&, int, int, const std::string&) override;
    void OnSuccess(const LoginTask::RequestParam&, uint32_t, const std::string&,
                   const LoginTask::ResponseParam&) override;
    void OnFail(const LoginTask::RequestParam&, uint32_t, const std::string&, int, int, const std::string&) override;
    void OnSuccess(const LogoutTask::RequestParam&, uint32_t, const std::string&,
                   const LogoutTask::ResponseParam&) override;
    void OnFail(const LogoutTask::RequestParam&, uint32_t, const std::string&, int, int, const std::string&) override;
    void OnSuccess(const BroadSubOrUnSubTask::RequestParam&, uint32_t,
                   const BroadSubOrUnSubTask::ResponseParam&) override;
    void OnFail(const BroadSubOrUnSubTask::RequestParam&, uint32_t, int, int, const std::string&) override;

    int MobCall(const std::string& bytes, IMobCallback* cb);
    int MobCall(AbstractTask* task, IMobCallback* cb);
    int DispatchRequest(AbstractTask* task) override;
    void DispatchResponse(AbstractTask* task) override;
    void AddCall(AbstractTask* task, IMobCallback* cb);
    void OnMobResponse(AbstractTask* task);

    int Open(const std::string& testAddr, int port);
    int NotifyStatus();
    void OnStatusNotify(int status);
    void OnSyncServerTime(uint64_t t);
    void OnNetworkStatusChange(int type);
    void SetTokenProvider(IAuthTokenProvider* p);
    std::string OnRequestToken(uint64_t uid);
    void SetMobDataWatcher(IMobDataWatcher* w);
    void SetReporter(IReportWatcher* r);
    void OnForceOutNotify(const ForceOutNotify& n);
    void OnUnicastNotify(const UnicastNotify& n);
    void OnDLServiceResponse(const RPCTask::ResponseParam& r);
    void OnBrocastNotify(const BrocastNotify& n);
    void OnBrocastV2Notify(const BrocastV2Notify& n);
    void OnReportAct(const ReportServiceAct& r);
    void OnReportRtt(const ReportServiceRtt& r);
    void OnReportCount(const ReportServiceCount& r);
    void OnReportActRtt(const ReportServiceActRtt& r);
    void OnReportActCount(const ReportServiceActCount& r);
    void OnReportPktError(int kind, const char* bytes, int len, const char* uri, int uriLen);
    int Idx() const;
    uint32_t GetInstId() const;
    BaseNetMod::ConnectedQuality* GetApQos();
    BaseNetMod::NetworkArea GetMyNetworkArea() const;
    std::string GetIpStr(std::string& ip, std::string& port);

    // Parses a test address into an access mode and an address.
    static int parseOpenAddress(const std::string& testAddr, std::string& addr, uint32_t appId);

    ServiceChannel* serviceChannel() { return m_channel; }
    size_t pendingCallCount() const { return m_pending.size(); }

private:
    ServiceChannel* m_channel;
    IAuthTokenProvider* m_tokenProvider = nullptr;
    std::map<uint32_t, IRPCCallback*> m_rpcCalls;
    std::map<uint32_t, IAuthCallback*> m_bindCalls;
    std::map<uint32_t, IAuthOutCallback*> m_unbindCalls;
    std::map<uint32_t, IScribeBroadcastCallback*> m_subCalls;
    IAuthForceOutNotify* m_forceOut = nullptr;
    std::set<IUnicastNotify*> m_unicast;
    std::set<IBroadcastNotify*> m_broadcast;
    std::map<uint32_t, IMobCallback*> m_pending;
    IMobDataWatcher* m_dataWatcher = nullptr;
    IReportWatcher* m_reporter = nullptr;
};

}  // namespace Service

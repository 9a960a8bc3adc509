#pragma once
// The adapter between the service core and the channel object: implements the
// core's callback interfaces and forwards every call, on the calling (core
// task) thread and unchanged, to one method of its ChannelService. Texts the
// core lends for the duration of a call (trace ids, descriptions) are copied
// before the call; the credential travels back to the core in a process-wide
// buffer that stays valid until the next credential request (the core asks
// for it under Service::gLock and copies it before releasing the lock).
//
// The adapter holds its channel object strongly; the channel object owns the
// adapter until its deInit() deletes it, so the two keep each other alive.

#include <memory>
#include <string>

#include "signalling/service/core/ChannelImpl.h"
#include "signalling/service/core/ServiceRelays.h"

class ChannelService;

class ChannelProxy : public Service::IServiceStatusNotify,
                     public Service::IMobCallback,
                     public Service::IAuthTokenProvider,
                     public Service::IMobDataWatcher,
                     public Service::IReportWatcher {
public:
    explicit ChannelProxy(std::shared_ptr<ChannelService> channel);
    ~ChannelProxy() override;
    ChannelProxy(const ChannelProxy&) = delete;
    ChannelProxy& operator=(const ChannelProxy&) = delete;

    // IServiceStatusNotify
    int OnStatus(int status) override;
    void OnSyncServiceTime(uint64_t serverTime) override;

    // IMobCallback
    void OnSuccess(const Service::RPCTask::RequestParam& req, uint32_t reqId, const std::string& traceId,
                   const Service::RPCTask::ResponseParam& res) override;
    void OnFail(const Service::RPCTask::RequestParam& req, uint32_t reqId, const std::string& traceId, int sdkResCode,
                int srvResCode, const std::string& errDesc) override;
    void OnSuccess(const Service::LoginTask::RequestParam& req, uint32_t reqId, const std::string& traceId,
                   const Service::LoginTask::ResponseParam& res) override;
    void OnFail(const Service::LoginTask::RequestParam& req, uint32_t reqId, const std::string& traceId, int sdkResCode,
                int srvResCode, const std::string& errDesc) override;
    void OnSuccess(const Service::LogoutTask::RequestParam& req, uint32_t reqId, const std::string& traceId,
                   const Service::LogoutTask::ResponseParam& res) override;
    void OnFail(const Service::LogoutTask::RequestParam& req, uint32_t reqId, const std::string& traceId,
                int sdkResCode, int srvResCode, const std::string& errDesc) override;
    void OnSuccess(const Service::BroadSubOrUnSubTask::RequestParam& req, uint32_t reqId,
                   const Service::BroadSubOrUnSubTask::ResponseParam& res) override;
    void OnFail(const Service::BroadSubOrUnSubTask::RequestParam& req, uint32_t reqId, int sdkResCode, int srvResCode,
                const std::string& errDesc) override;
    void OnSuccess(const Service::BroadSubOrUnSubTaskV2::RequestParam& req, uint32_t reqId,
                   const Service::BroadSubOrUnSubTaskV2::ResponseParam& res) override;
    void OnFail(const Service::BroadSubOrUnSubTaskV2::RequestParam& req, uint32_t reqId, int sdkResCode, int srvResCode,
                const std::string& errDesc) override;

    // IAuthTokenProvider
    Service::CString OnRequestToken(const uint64_t& uid) override;

    // IMobDataWatcher
    void OnForceOut(const Service::ForceOutNotify& n) override;
    void OnUnicastNotify(const Service::UnicastNotify& n) override;
    void OnDLServiceResponse(const Service::RPCTask::ResponseParam& r) override;
    virtual void OnLocalData(const std::string& data);
    void OnBroadcastNotify(const Service::BrocastNotify& n) override;
    void OnBroadcastV2Notify(const Service::BrocastV2Notify& n) override;

    // IReportWatcher
    void OnReportAct(const Service::ReportServiceAct& r) override;
    void OnReportRtt(const Service::ReportServiceRtt& r) override;
    void OnReportCount(const Service::ReportServiceCount& r) override;
    void OnReportActRtt(const Service::ReportServiceActRtt& r) override;
    void OnReportActCount(const Service::ReportServiceActCount& r) override;
    void OnReportPktError(int kind, const std::string& packet, const std::string& uri) override;

    const std::shared_ptr<ChannelService>& channel() const { return channel_; }

private:
    std::shared_ptr<ChannelService> channel_;
};

#include "signalling/service/channel/ChannelProxy.h"

#include "signalling/service/channel/ChannelService.h"

namespace {
// Shared by every adapter of the process. The core asks for credentials only
// while it holds Service::gLock and copies the answer before it releases the
// lock, so two requests never use the buffer at once.
std::string sToken;
}  // namespace

ChannelProxy::ChannelProxy(std::shared_ptr<ChannelService> channel) : channel_(std::move(channel)) {}

ChannelProxy::~ChannelProxy() = default;

int ChannelProxy::OnStatus(int status) {
    channel_->OnStatus(status);
    return 0;
}

void ChannelProxy::OnSyncServiceTime(uint64_t serverTime) { channel_->OnSyncServiceTime(serverTime); }

void ChannelProxy::OnSuccess(const Service::RPCTask::RequestParam& req, uint32_t reqId, const std::string& traceId,
                             const Service::RPCTask::ResponseParam& res) {
    const std::string trace = traceId;
    channel_->OnRpcSuccess(req, reqId, trace, res);
}

void ChannelProxy::OnFail(const Service::RPCTask::RequestParam& req, uint32_t reqId, const std::string& traceId,
                          int sdkResCode, int srvResCode, const std::string& errDesc) {
    const std::string trace = traceId;
    const std::string desc = errDesc;
    channel_->OnRpcFail(req, reqId, trace, sdkResCode, srvResCode, desc);
}

void ChannelProxy::OnSuccess(const Service::LoginTask::RequestParam& req, uint32_t reqId, const std::string& traceId,
                             const Service::LoginTask::ResponseParam& res) {
    const std::string trace = traceId;
    channel_->OnLoginSuccess(req, reqId, trace, res);
}

void ChannelProxy::OnFail(const Service::LoginTask::RequestParam& req, uint32_t reqId, const std::string& traceId,
                          int sdkResCode, int srvResCode, const std::string& errDesc) {
    const std::string trace = traceId;
    const std::string desc = errDesc;
    channel_->OnLoginFail(req, reqId, trace, sdkResCode, srvResCode, desc);
}

void ChannelProxy::OnSuccess(const Service::LogoutTask::RequestParam& req, uint32_t reqId, const std::string& traceId,
                             const Service::LogoutTask::ResponseParam& res) {
    const std::string trace = traceId;
    channel_->OnLogoutSuccess(req, reqId, trace, res);
}

void ChannelProxy::OnFail(const Service::LogoutTask::RequestParam& req, uint32_t reqId, const std::string& traceId,
                          int sdkResCode, int srvResCode, const std::string& errDesc) {
    const std::string trace = traceId;
    const std::string desc = errDesc;
    channel_->OnLogoutFail(req, reqId, trace, sdkResCode, srvResCode, desc);
}

void ChannelProxy::OnSuccess(const Service::BroadSubOrUnSubTask::RequestParam& req, uint32_t reqId,
                             const Service::BroadSubOrUnSubTask::ResponseParam& res) {
    channel_->OnBroadSubSuccess(req, reqId, res);
}

void ChannelProxy::OnFail(const Service::BroadSubOrUnSubTask::RequestParam& req, uint32_t reqId, int sdkResCode,
                          int srvResCode, const std::string& errDesc) {
    const std::string desc = errDesc;
    channel_->OnBroadSubFail(req, reqId, sdkResCode, srvResCode, desc);
}

void ChannelProxy::OnSuccess(const Service::BroadSubOrUnSubTaskV2::RequestParam& req, uint32_t reqId,
                             const Service::BroadSubOrUnSubTaskV2::ResponseParam& res) {
    channel_->OnBroadV2SubSuccess(req, reqId, res);
}

void ChannelProxy::OnFail(const Service::BroadSubOrUnSubTaskV2::RequestParam& req, uint32_t reqId, int sdkResCode,
                          int srvResCode, const std::string& errDesc) {
    const std::string desc = errDesc;
    channel_->OnBroadV2SubFail(req, reqId, sdkResCode, srvResCode, desc);
}

Service::CString ChannelProxy::OnRequestToken(const uint64_t& uid) {
    std::optional<Bytes> token = channel_->RequestToken(uid);
    if (token)
        sToken.assign(token->begin(), token->end());
    else
        sToken.clear();
    return Service::CString(sToken.data(), int(sToken.size()));
}

void ChannelProxy::OnForceOut(const Service::ForceOutNotify& n) { channel_->OnForceOut(n); }
void ChannelProxy::OnUnicastNotify(const Service::UnicastNotify& n) { channel_->OnUnicastNotify(n); }
// A route message the server sent on its own has no waiting caller: dropped.
void ChannelProxy::OnDLServiceResponse(const Service::RPCTask::ResponseParam&) {}
void ChannelProxy::OnLocalData(const std::string&) {}
void ChannelProxy::OnBroadcastNotify(const Service::BrocastNotify& n) { channel_->OnBroadcastNotify(n); }
void ChannelProxy::OnBroadcastV2Notify(const Service::BrocastV2Notify& n) { channel_->OnBroadcastV2Notify(n); }

void ChannelProxy::OnReportAct(const Service::ReportServiceAct& r) { channel_->OnReportAct(r); }
void ChannelProxy::OnReportRtt(const Service::ReportServiceRtt& r) { channel_->OnReportRtt(r); }
void ChannelProxy::OnReportCount(const Service::ReportServiceCount& r) { channel_->OnReportCount(r); }
void ChannelProxy::OnReportActRtt(const Service::ReportServiceActRtt& r) { channel_->OnReportActRtt(r); }
void ChannelProxy::OnReportActCount(const Service::ReportServiceActCount& r) { channel_->OnReportActCount(r); }
void ChannelProxy::OnReportPktError(int kind, const std::string& packet, const std::string& uri) {
    channel_->OnReportPktErr(kind, packet, uri);
}

#pragma once
// The request middleware: turns request objects into channel RPCs and maps
// their outcome into result records with texts; binds the channel for the
// user, subscribes broadcast groups, relays channel events to its observers,
// and turns each push into an object of the receiver class registered for
// its service, function and cast type. Everything runs on the main thread
// except requestTokenBin and onServiceLog (signalling core threads).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/registry/ATHContext.h"
#include "platform/net/Reachability.h"
#include "service_middleware/middleware/CSIMidServiceProtocols.h"
#include "service_middleware/middleware/CSIServiceResult.h"
#include "signalling/service/channel/ChannelDelegates.h"

// Configuration keys (each value equals its name).
inline constexpr const char* CSIMidServiceKeyAppId = "CSIMidServiceKeyAppId";
inline constexpr const char* CSIMidServiceKeyTestIP = "CSIMidServiceKeyTestIP";
inline constexpr const char* CSIMidServiceKeyTestPort = "CSIMidServiceKeyTestPort";
inline constexpr const char* CSIMidServiceKeyCompAppId = "CSIMidServiceKeyCompAppId";
inline constexpr const char* CSIMidServiceKeyAppVersion = "CSIMidServiceKeyAppVersion";
inline constexpr const char* CSIMidServiceKeyGroupType = "CSIMidServiceKeyGroupType";
inline constexpr const char* CSIMidServiceKeyProtoType = "CSIMidServiceKeyProtoType";
inline constexpr const char* CSIMidServiceKeyCountryCode = "CSIMidServiceKeyCountryCode";
inline constexpr const char* CSIMidServiceKeyTimeoutInterval = "CSIMidServiceKeyTimeoutInterval";
inline constexpr const char* CSIMidServiceKeyNoNetworkHandleMode = "CSIMidServiceKeyNoNetworkHandleMode";
inline constexpr const char* CSIMidServiceInterruptRequest = "1";
inline constexpr const char* CSIMidServiceContinueRequest = "0";

// Process-wide network monitor: undetermined until its first report.
class CSINetworkMonitor {
public:
    static std::shared_ptr<CSINetworkMonitor> shared();
    explicit CSINetworkMonitor(platform::Reachability::Source source = platform::listNetworkInterfaces,
                               bool allowLoopback = false);
    void start();
    std::optional<bool> reachable() const;
    // Whether a loopback address counts as a network: for a process whose
    // server is on loopback, on a machine that may have nothing else. Set
    // before start; a started monitor applies it from its next reading.
    void setAllowLoopback(bool allow);

private:
    platform::Reachability reach_;
    mutable std::mutex mu_;
    std::optional<bool> state_;
    bool started_ = false;
};

// Registered with the component registry as the middleware of the
// interface "CSIMidService": the context makes the one instance with the
// configuration the service component declares, and every user reaches it
// through ATHContext::midwareForProtocol.
inline constexpr const char* kCSIMidServiceProtocol = "CSIMidService";

class CSIMidServiceImpl : public platform::Object,
                          public ATHMidware,
                          public std::enable_shared_from_this<CSIMidServiceImpl> {
public:
    // What the signalling core start-up gets from the configuration.
    struct CoreStart {
        std::uint32_t appId = 0;
        std::string testIP;  // empty: no test server
        std::int32_t testPort = 0;
    };
    // Starts the signalling core (or returns the running one) and answers its
    // channel; none leaves the middleware unbound (every call then fails -1).
    // Without a starter the process's ZQServiceCore is started, and its
    // channel object is used when it is an IServiceChannel.
    using ChannelStarter = std::function<std::shared_ptr<IServiceChannel>(const CoreStart&)>;
    static void setChannelStarter(ChannelStarter starter);

    // The instance the component context holds for "CSIMidService"
    // (ATHContext::midwareForProtocol); null until the context made it.
    static std::shared_ptr<CSIMidServiceImpl> registered();
    // Test seam: puts `m` in the context's place for "CSIMidService" (null
    // forgets the instance, so that the next start makes a fresh one).
    static void setRegistered(std::shared_ptr<CSIMidServiceImpl> m);
    // A second, unconfigured instance; nothing depends on it.
    static std::shared_ptr<CSIMidServiceImpl> sharedService();

    static std::shared_ptr<CSIMidServiceImpl> initWithConfiguration(const nlohmann::json& configuration);
    CSIMidServiceImpl();
    ~CSIMidServiceImpl() override;
    // ATHMidware: the context's creation; runs setupWithConfiguration.
    void initWithContext(ATHContext* context, const nlohmann::json& configuration) override;
    void setupWithConfiguration(const nlohmann::json& configuration);

    // ---- readers ----
    const std::optional<std::string>& compAppId() const { return compAppId_; }
    const std::optional<std::string>& appVersion() const { return appVersion_; }
    const std::optional<std::string>& countryCode() const { return countryCode_; }
    const std::string& protoType() const { return protoType_; }
    std::uint64_t timeoutInterval() const { return timeoutInterval_; }
    std::optional<std::uint64_t> groupType() const { return groupType_; }
    std::uint64_t noNetworkHandleType() const { return noNetworkHandleType_; }
    nlohmann::json& clientHeaders();
    void addClientHeaderEntries(const nlohmann::json& entries);
    bool isReachable() const;
    std::shared_ptr<CSIMidServiceResponseValidator> unifiedResponseValidator() const {
        return unifiedResponseValidator_.lock();
    }
    std::shared_ptr<CSIMidServiceSerializer> unifiedSerializer() const { return unifiedSerializer_.lock(); }
    std::shared_ptr<IServiceChannel> channel() const { return channel_; }
    void setNetworkMonitor(std::shared_ptr<CSINetworkMonitor> m) { monitor_ = std::move(m); }

    // ---- collaborators ----
    void setMidServiceUnifiedSerializer(const std::shared_ptr<CSIMidServiceSerializer>& s) { unifiedSerializer_ = s; }
    void setMidServiceUnifiedResponseValidator(const std::shared_ptr<CSIMidServiceResponseValidator>& v) {
        unifiedResponseValidator_ = v;
    }
    void setMidServiceLogDelegate(const std::shared_ptr<CSIMidServiceLogDelegate>& d);
    void addMidServiceDelegate(const std::shared_ptr<CSIMidServiceDelegate>& d) { midServiceReceivers_.add(d); }
    void removeMidServiceDelegate(const CSIMidServiceDelegate* d) { midServiceReceivers_.remove(d); }
    void addServiceCastDelegate(const std::shared_ptr<CSIServiceCastDelegate>& d) { serviceCastReceivers_.add(d); }
    void removeServiceCastDelegate(const CSIServiceCastDelegate* d) { serviceCastReceivers_.remove(d); }

    // ---- requests ----
    std::shared_ptr<CallOption> callOptionWithConfiguration(const nlohmann::json& configuration) const;
    std::shared_ptr<CallOption> finalCallOption(std::shared_ptr<CallOption> option) const;
    using RequestCallback = std::function<void(std::shared_ptr<CSIRequestResult>)>;
    // `service` must be a CSIService (a request object).
    void performService(const std::shared_ptr<CSIService>& service, std::shared_ptr<CallOption> option,
                        RequestCallback onSuccess, RequestCallback onFailure);
    // The response decoding shared by requests and pushes.
    CSIDecodeResult decode(CSIServiceProtocol& object, const CSIBytes& data);
    void tellDidSetObjcData(CSIServiceProtocol& object, const CSIMessagePtr& message);

    // ---- binding and groups ----
    using BindCallback = std::function<void(std::shared_ptr<CSIBindResult>)>;
    using SubCallback = std::function<void(std::shared_ptr<CSISubScribeResult>)>;
    // The forms without an option pass none (the configured time-out then
    // applies as to every call).
    void bindServiceWithParams(std::shared_ptr<LoginRequest> params,
                               const std::shared_ptr<CSIMidServiceTokenDelegate>& tokenDelegate, BindCallback onSuccess,
                               BindCallback onFailure) {
        bindServiceWithParams(std::move(params), tokenDelegate, nullptr, std::move(onSuccess), std::move(onFailure));
    }
    void unBindServiceWithParams(std::shared_ptr<LogoutRequest> params, BindCallback onSuccess,
                                 BindCallback onFailure) {
        unBindServiceWithParams(std::move(params), nullptr, std::move(onSuccess), std::move(onFailure));
    }
    void subScribeBroadcastWithGroupId(std::uint64_t groupId, SubCallback onSuccess, SubCallback onFailure) {
        subScribeBroadcastWithGroupId(groupId, nullptr, std::move(onSuccess), std::move(onFailure));
    }
    void unSubScribeBroadcastWithGroupId(std::uint64_t groupId, SubCallback onSuccess, SubCallback onFailure) {
        unSubScribeBroadcastWithGroupId(groupId, nullptr, std::move(onSuccess), std::move(onFailure));
    }
    void subScribeStringBroadcastWithGroup(const std::string& group, SubCallback onSuccess, SubCallback onFailure) {
        subScribeStringBroadcastWithGroup(group, nullptr, std::move(onSuccess), std::move(onFailure));
    }
    void unSubScribeStringBroadcastWithGroup(const std::string& group, SubCallback onSuccess, SubCallback onFailure) {
        unSubScribeStringBroadcastWithGroup(group, nullptr, std::move(onSuccess), std::move(onFailure));
    }
    void bindServiceWithParams(std::shared_ptr<LoginRequest> params,
                               const std::shared_ptr<CSIMidServiceTokenDelegate>& tokenDelegate,
                               std::shared_ptr<CallOption> option, BindCallback onSuccess, BindCallback onFailure);
    void unBindServiceWithParams(std::shared_ptr<LogoutRequest> params, std::shared_ptr<CallOption> option,
                                 BindCallback onSuccess, BindCallback onFailure);
    void subScribeBroadcastWithGroupId(std::uint64_t groupId, std::shared_ptr<CallOption> option, SubCallback onSuccess,
                                       SubCallback onFailure);
    void unSubScribeBroadcastWithGroupId(std::uint64_t groupId, std::shared_ptr<CallOption> option,
                                         SubCallback onSuccess, SubCallback onFailure);
    void subScribeBroadcastWithParams(std::shared_ptr<BroadScribeRequest> params, std::shared_ptr<CallOption> option,
                                      SubCallback onSuccess, SubCallback onFailure);
    void unSubScribeBroadcastWithParams(std::shared_ptr<BroadScribeRequest> params, std::shared_ptr<CallOption> option,
                                        SubCallback onSuccess, SubCallback onFailure);
    void subScribeStringBroadcastWithGroup(const std::string& group, std::shared_ptr<CallOption> option,
                                           SubCallback onSuccess, SubCallback onFailure);
    void unSubScribeStringBroadcastWithGroup(const std::string& group, std::shared_ptr<CallOption> option,
                                             SubCallback onSuccess, SubCallback onFailure);
    void subScribeStringBroadcastWithParams(std::shared_ptr<BroadStrScribeRequest> params,
                                            std::shared_ptr<CallOption> option, SubCallback onSuccess,
                                            SubCallback onFailure);
    void unSubScribeStringBroadcastWithParams(std::shared_ptr<BroadStrScribeRequest> params,
                                              std::shared_ptr<CallOption> option, SubCallback onSuccess,
                                              SubCallback onFailure);
    std::shared_ptr<CSIMidServiceTokenDelegate> tokenDelegate() const;

    // ---- pushes ----
    using CastSuccess = std::function<void(std::shared_ptr<CSIServiceCast>, const std::any&)>;
    using CastFailure = std::function<void(std::shared_ptr<CSIServiceCast>)>;
    void receiveServiceCast(const std::string& castClassName, const std::shared_ptr<platform::Object>& associatedObject,
                            CastSuccess onSuccess, CastFailure onFailure);
    void removeAllServiceCastForAssociatedObject(const std::shared_ptr<platform::Object>& associatedObject);

    // ---- channel callbacks (main queue, except the last two) ----
    void onChannelStatus(int status);
    void onKickoff(std::uint64_t uid, int code, const OptString& desc);
    void onReportPktErr(int code, const Bytes& pkt, const OptString& uri);
    void onBroadcast(std::uint64_t uid, std::uint64_t grpType, std::uint64_t grpId, const OptString& serviceName,
                     const OptString& function, const OptString& prototype, const Bytes& data);
    void onBroadcastFromStrGroup(std::uint64_t uid, const OptString& userGrp, const OptString& serviceName,
                                 const OptString& function, const OptString& prototype, const Bytes& data);
    void onUniquecast(std::uint64_t uid, const OptString& serviceName, const OptString& function,
                      const OptString& prototype, const Bytes& data);
    std::optional<Bytes> requestTokenBin(std::uint64_t uid);
    void onServiceLog(int level, const std::string& msg);

    // ---- logging ----
    bool shouldOutputLog() const;
    bool shouldOutputParamsAndResponseLog() const;
    void outputLog(const char* operation, const std::string& message) const;

    static std::string newTraceId();

private:
    class ChannelAdapter;
    bool networkRefuses(const char* operation);
    void fanOutStage(int stage, CSIServiceProtocol& service);
    void dispatch(const std::shared_ptr<class CSIServiceCastReceivedData>& received);
    void deliver(const std::shared_ptr<CSIServiceCast>& cast);
    void bindCall(bool bind, std::shared_ptr<LoginRequest> login, std::shared_ptr<LogoutRequest> logout,
                  std::shared_ptr<CallOption> option, BindCallback onSuccess, BindCallback onFailure);
    void scribe(bool subscribe, std::shared_ptr<BroadScribeRequest> params, std::shared_ptr<CallOption> option,
                SubCallback onSuccess, SubCallback onFailure);
    void strScribe(bool subscribe, std::shared_ptr<BroadStrScribeRequest> params, std::shared_ptr<CallOption> option,
                   SubCallback onSuccess, SubCallback onFailure);

    std::optional<std::string> compAppId_, appVersion_, countryCode_;
    std::string protoType_ = "protobuf";
    std::uint64_t timeoutInterval_ = 0;
    std::optional<std::uint64_t> groupType_;
    std::optional<nlohmann::json> clientHeaders_;
    std::uint64_t noNetworkHandleType_ = 0;
    CSIWeakSet<CSIMidServiceDelegate> midServiceReceivers_;
    CSIWeakSet<CSIServiceCastDelegate> serviceCastReceivers_;
    CSIWeakSet<platform::Object> serviceCastAssociatedObjects_;
    mutable std::mutex delegateMu_;  // token and log delegates are read from core threads
    std::weak_ptr<CSIMidServiceTokenDelegate> tokenDelegate_;
    std::weak_ptr<CSIMidServiceLogDelegate> logDelegate_;
    std::weak_ptr<CSIMidServiceResponseValidator> unifiedResponseValidator_;
    std::weak_ptr<CSIMidServiceSerializer> unifiedSerializer_;
    std::shared_ptr<IServiceChannel> channel_;
    std::shared_ptr<ChannelAdapter> adapter_;
    std::shared_ptr<CSINetworkMonitor> monitor_;
};

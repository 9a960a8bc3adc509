#include "testing/account_peer/DirectAccountChannel.h"

namespace orvane::testing {

DirectAccountChannel::DirectAccountChannel(std::shared_ptr<AccountPeer> peer)
    : peer_(std::move(peer)), queue_(platform::DispatchQueue::createSerial("orvane.test.account-channel")) {}

uint32_t DirectAccountChannel::rpcCall(const AccountRpcRequest& request, const AccountCallOption& option,
                                       bool withTrace, Success success, Failure failure) {
    uint32_t id;
    std::optional<Fault> fault;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextId_++;
        calls_.push_back(Call{id, request, option, withTrace});
        if (!faults_.empty()) {
            fault = faults_.front();
            faults_.pop_front();
        }
    }
    std::string traceId = withTrace ? "trace-" + std::to_string(id) : std::string();
    auto peer = peer_;
    auto completed = completed_;
    queue_->async([=] {
        std::optional<std::string> answer;
        if (!fault)
            answer = peer->handle(request.serverName, request.functionName,
                                  std::string(request.requestData.begin(), request.requestData.end()));
        platform::DispatchQueue::main()->async([=] {
            if (fault) {
                int64_t code = fault->channelCode == 1 ? fault->serverCode : fault->channelCode;
                if (failure)
                    failure(id, traceId, fault->channelCode, fault->serverCode, platform::Error(fault->message, code));
            } else if (!answer) {
                // No such server or function: the service answers with an error code.
                if (failure) failure(id, traceId, 1, 404, platform::Error("no such function", 404));
            } else {
                AccountRpcResponse response;
                response.resCode = 200;
                response.resMsg = "success";
                response.serverName = request.serverName;
                response.functionName = request.functionName;
                response.responseData.assign(answer->begin(), answer->end());
                response.traceId = traceId;
                if (success) success(id, traceId, response);
            }
            ++*completed;
        });
    });
    return id;
}

int64_t DirectAccountChannel::getServerTimeDiff() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeDiff_;
}

int32_t DirectAccountChannel::getNetOptimizeSwitch() {
    std::function<void()> run;
    int32_t value = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run = whenNetOptimizeAsked_;
        value = netOptimize_;
    }
    if (run) run();
    return value;
}

void DirectAccountChannel::setWhenNetOptimizeAsked(std::function<void()> run) {
    std::lock_guard<std::mutex> lock(mutex_);
    whenNetOptimizeAsked_ = std::move(run);
}

void DirectAccountChannel::setServerTimeDiff(int64_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    timeDiff_ = ms;
}

void DirectAccountChannel::setNetOptimizeSwitch(int32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    netOptimize_ = value;
}

void DirectAccountChannel::failNext(int32_t channelCode, int32_t serverCode, std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(Fault{channelCode, serverCode, std::move(message)});
}

std::vector<DirectAccountChannel::Call> DirectAccountChannel::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

size_t DirectAccountChannel::completed() const { return completed_->load(); }

}  // namespace orvane::testing

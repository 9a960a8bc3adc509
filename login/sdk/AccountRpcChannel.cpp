#include "login/sdk/AccountRpcChannel.h"

#include <mutex>

namespace {
std::mutex gChannelMutex;
std::shared_ptr<AccountRpcChannel> gChannel;
}  // namespace

std::shared_ptr<AccountRpcChannel> AccountRpcChannel::getInstance() {
    std::lock_guard<std::mutex> lock(gChannelMutex);
    return gChannel;
}

void AccountRpcChannel::setInstance(std::shared_ptr<AccountRpcChannel> channel) {
    std::lock_guard<std::mutex> lock(gChannelMutex);
    gChannel = std::move(channel);
}

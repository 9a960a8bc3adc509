#pragma once
// Routes every account RPC that reaches the signalling peer's service side to
// an AccountPeer.

#include <memory>

namespace orvane::testing {

class AccountPeer;
class ServicePeer;

void routeAccountRpcs(ServicePeer& service, std::shared_ptr<AccountPeer> accounts);

}  // namespace orvane::testing

#include "media/transport/extend/handle/RequestMsgs.h"

namespace protocol::media {

void PLiveUpdateToken::marshal(mediaSox::Pack& p) const { p << appid << uid << token << bizAuthExtInfo; }

void PLiveUpdateToken::unmarshal(const mediaSox::Unpack& up) { up >> appid >> uid >> token >> bizAuthExtInfo; }

void StrUidTransReq::marshal(mediaSox::Pack& p) const { p << strUid << appId; }

void StrUidTransReq::unmarshal(const mediaSox::Unpack& up) { up >> strUid >> appId; }

void PSCI_RouteRequest::marshal(mediaSox::Pack& p) const {
    p << context << uid64 << appId << reserved << serverName << funcName << extra;
    p.push_varstr32(payload);
    p << args << headers << reserved64 << tail;
}

void PSCI_RouteRequest::unmarshal(const mediaSox::Unpack& up) {
    up >> context >> uid64 >> appId >> reserved >> serverName >> funcName >> extra;
    payload = up.pop_varstr32();
    up >> args >> headers >> reserved64 >> tail;
}

}  // namespace protocol::media

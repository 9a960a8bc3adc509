#include "media/transport/links/module/ApLinkMsgs.h"

namespace protocol::media {

void PApLogin::marshal(mediaSox::Pack& p) const {
    p << version << transVersion << clientType << appId << uid << flags;
    if (flags & kCookie) p << cookie;
    if (flags & kToken) token.marshal(p);
}

void PApLogin::unmarshal(const mediaSox::Unpack& up) {
    up >> version >> transVersion >> clientType >> appId >> uid >> flags;
    if (flags & kCookie) up >> cookie;
    if (flags & kToken) token.unmarshal(up);
}

void PApRouteData::marshal(mediaSox::Pack& p) const {
    p << reserved << serviceType << appId << uid << flags << payloadUri << payload;
    if (flags & kValue64) p << value64;
    if (flags & kHashKey) p << hashKey;
    if (flags & kServiceId) p << serviceId;
    if (flags & kAllocId) p << allocId;
}

void PApRouteData::unmarshal(const mediaSox::Unpack& up) {
    up >> reserved >> serviceType >> appId >> uid >> flags >> payloadUri >> payload;
    if (flags & kValue64) up >> value64;
    if (flags & kHashKey) up >> hashKey;
    if (flags & kServiceId) up >> serviceId;
    if (flags & kAllocId) up >> allocId;
}

void PApBatchGroup::unmarshal(const mediaSox::Unpack& up) { up >> reserved >> uid >> appId >> groups; }

void PApBroadcastData::unmarshal(const mediaSox::Unpack& up) {
    up >> reserved >> appId >> uid >> payloadUri >> payload >> groups;
}

void PApServiceStatus::unmarshal(const mediaSox::Unpack& up) {
    up >> reserved >> serviceType;
    // A notice without its status byte counts as status 0.
    status = up.size() >= 1 ? up.pop_uint8() : 0;
}

}  // namespace protocol::media

namespace protocol::media {

// Older peers stop after any field; a field begun but cut short is an
// error, not a missing field.
void PLiveSmServerPing::unmarshal(const mediaSox::Unpack& up) {
    up >> timeStamp;
    if (!up.empty()) up >> pingValue;
    if (!up.empty()) pingFlag = up.pop_uint8();
}

void PLiveSmServerPingRes::unmarshal(const mediaSox::Unpack& up) {
    up >> timeStamps >> status;
    if (!up.empty()) up >> stamps;
    if (!up.empty()) up >> smId;
}

}  // namespace protocol::media

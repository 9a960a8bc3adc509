#include "media/transport/common/protocol/StreamLineMsgs.h"

#include "media/transport/common/protocol/MsgFieldHelpers.h"

using mediaSox::Pack;
using mediaSox::Unpack;
using protocol::media::detail::readMapInPlace;
using protocol::media::detail::readTail;

void PStreamInfo::marshal(Pack& p) const { p << streamName << url << spkUid << streamConfig << extendInfo; }
void PStreamInfo::unmarshal(const Unpack& up) { up >> streamName >> url >> spkUid >> streamConfig >> extendInfo; }

void StreamLineInfo::marshal(Pack& p) const { p << streamInfos << extendInfo; }
void StreamLineInfo::unmarshal(const Unpack& up) { up >> streamInfos >> extendInfo; }

void StreamLevelInfo::marshal(Pack& p) const { p << lines; }
void StreamLevelInfo::unmarshal(const Unpack& up) { up >> lines; }

void StreamLineBasicInfo::marshal(Pack& p) const {
    p << lineSeq << providerId << urlId << isCdn << cdnType << extendInfo;
}
void StreamLineBasicInfo::unmarshal(const Unpack& up) {
    up >> lineSeq >> providerId >> urlId >> isCdn >> cdnType >> extendInfo;
}

namespace protocol::media {

namespace {
void readLineInfosInPlace(const Unpack& up, std::map<std::string, StreamLineInfos>& m) {
    readMapInPlace(up, m, [](const Unpack& u, StreamLineInfos& v) { v.unmarshal(u); });
}
}  // namespace

void PLiveGetStreamLineInfoRes::marshal(Pack& p) const { p << uid << lineInfos << streamKeyValues; }
void PLiveGetStreamLineInfoRes::unmarshal(const Unpack& up) {
    up >> uid;
    readLineInfosInPlace(up, lineInfos);
    readTail(up, streamKeyValues);
}

void PLiveStreamLineInfoNotify::marshal(Pack& p) const { p << lineInfos << streamKeyValues; }
void PLiveStreamLineInfoNotify::unmarshal(const Unpack& up) {
    readLineInfosInPlace(up, lineInfos);
    readTail(up, streamKeyValues);
}

void PLiveSubscribeResBody::marshal(Pack& p) const { p << uid << subscribe << streamResInfos; }
void PLiveSubscribeResBody::unmarshal(const Unpack& up) { up >> uid >> subscribe >> streamResInfos; }

void PLiveStopStream::marshal(Pack& p) const { p << appid << uid << streamKey << streamId << config; }
void PLiveStopStream::unmarshal(const Unpack& up) { up >> appid >> uid >> streamKey >> streamId >> config; }

}  // namespace protocol::media

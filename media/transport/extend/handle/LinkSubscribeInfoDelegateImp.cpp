#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"

namespace {
PlayModule* play() {
    ITransEngineExtend* e = ITransEngineExtend::instance();
    return e != nullptr ? e->playDelegate() : nullptr;
}
PublishModule* publish() {
    ITransEngineExtend* e = ITransEngineExtend::instance();
    return e != nullptr ? e->publishDelegate() : nullptr;
}
}  // namespace

void LinkSubscribeInfoDelegateImp::assambleProxyFetchStreamsInfo(
    std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
    if (PlayModule* p = play())
        if (p->assambleProxyFetchStreamsInfo(out)) return;
    if (PublishModule* p = publish()) p->assambleProxyFetchStreamsInfo(out);
}

void LinkSubscribeInfoDelegateImp::assambleStreamInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) {
    if (PlayModule* p = play()) p->assambleStreamInfos(out);
}

void LinkSubscribeInfoDelegateImp::assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) {
    if (PlayModule* p = play()) p->assambleGroupInfos(out);
}

void LinkSubscribeInfoDelegateImp::queryChannelStreams(const std::string& channel, uint64_t appId, uint64_t uid) {
    std::string name = channel;
    if (PlayModule* p = play()) p->queryChannelStreams(name, appId, uid);
}

bool LinkSubscribeInfoDelegateImp::isPublishingVideo() {
    PublishModule* p = publish();
    return p != nullptr && p->isPublishingVideo();
}

void LinkSubscribeInfoDelegateImp::setAvpLinkConnected(bool connected) {
    if (PublishModule* p = publish()) p->setAvpLinkConnected(connected);
}

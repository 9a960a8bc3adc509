#include "media/transport/bridge/TransNotifyEvents.h"

#include <utility>

IMediaEvent* QTransCallZQSdkLogText::createDup() {
    auto* d = new QTransCallZQSdkLogText();
    d->isDup = 1;
    d->level = level;
    d->text = text != nullptr ? strdup(text) : nullptr;
    return d;
}

void QTransCallZQSdkLogText::deleteDup() {
    if (isDup == 0) return;
    free(text);
    text = nullptr;
    delete this;
}

// The duplicates below take containers over from the event they copy: the
// raiser only destroys its event afterwards.

IMediaEvent* QTransCallZQSdkUninstallSDK::createDup() {
    auto* d = new QTransCallZQSdkUninstallSDK();
    d->isDup = 1;
    d->extra = std::move(extra);
    extra.clear();
    return d;
}

IMediaEvent* QTransCallZQSdkStreamInfoStatus::createDup() {
    auto* d = new QTransCallZQSdkStreamInfoStatus();
    d->isDup = 1;
    d->value1 = value1;
    d->value2 = value2;
    d->name = name;
    d->value3 = value3;
    d->levels.swap(levels);
    d->lines.swap(lines);
    return d;
}

IMediaEvent* QTransCallZQSdkPublishChannelStreamInfo::createDup() {
    auto* d = new QTransCallZQSdkPublishChannelStreamInfo();
    d->isDup = 1;
    d->appId = appId;
    d->channel = channel;
    d->streams.swap(streams);
    return d;
}

IMediaEvent* QTransCallZQSdkServiceStreamsNotify::createDup() {
    auto* d = new QTransCallZQSdkServiceStreamsNotify();
    d->isDup = 1;
    d->appId = appId;
    d->channel = channel;
    d->streams.swap(streams);
    d->extra.swap(extra);
    return d;
}

void VideoEncodedFrame::marshal(mediaSox::Pack& p) const {
    for (uint32_t v : values) p.push_uint32(v);
    p.push_uint64(value64);
    p.push_varstr32(text1);
    p.push_varstr32(text2);
}

void VideoEncodedFrame::unmarshal(const mediaSox::Unpack& up) {
    // Once a number reads short, it and every later field are 0 / empty,
    // also in a frame that held an earlier reading.
    size_t i = 0;
    for (; i < 10 && !up.hasError(); ++i) values[i] = up.pop_uint32();
    if (up.hasError()) {
        for (; i < 10; ++i) values[i] = 0;
        value64 = 0;
        text1.clear();
        text2.clear();
        return;
    }
    value64 = up.pop_uint64();
    if (up.hasError()) {
        text1.clear();
        text2.clear();
        return;
    }
    text1 = up.pop_varstr32();
    text2 = up.pop_varstr32();
}

#pragma once

struct PS3ChannelPushMsg;
struct PRTMPStreamNotify2Service;

// Where the service channel delivers what it hears: the link status (0 not
// connected, 1 connected, 2 lost) and the two kinds of channel pushes. Called
// on the service channel's delivery thread, one call at a time.
class ILiveServiceChannelSink {
public:
    virtual ~ILiveServiceChannelSink() = default;
    virtual void onServiceLinkStatus(int status) = 0;
    virtual void onPS3ChannelPushMsg(PS3ChannelPushMsg& msg) = 0;
    virtual void onPRTMPStreamNotify2Service(PRTMPStreamNotify2Service& msg) = 0;
};

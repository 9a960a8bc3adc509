#pragma once

class ApLinkModule;
class AvpLinkModule;
class SmLinkModule;
class ILinkSubscribeInfoDelegate;
class ILinkProtocolHandler;

// What every child of the link module reaches through it.
class ILinkModuleParent {
public:
    virtual ~ILinkModuleParent() = default;
    virtual ILinkSubscribeInfoDelegate* subscribeInfoDelegate() = 0;
    virtual ILinkProtocolHandler* protocolHandler() = 0;
    virtual ApLinkModule* apLinkModule() = 0;
    virtual AvpLinkModule* avpLinkModule() = 0;
    virtual SmLinkModule* smLinkModule() = 0;
};

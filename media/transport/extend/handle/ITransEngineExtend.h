#pragma once

class PlayModule;
class PublishModule;
class StatusHandler;

// The transport engine's extension interface, through which the protocol
// handlers reach the play module, the publish module and the status
// handler at the moment of use (they exist only after the handlers).
class ITransEngineExtend {
public:
    virtual ~ITransEngineExtend() = default;
    virtual PlayModule* playDelegate() = 0;
    virtual PublishModule* publishDelegate() = 0;
    virtual StatusHandler* statusHandler() = 0;
    virtual void slowerThreadsInterval() {}
    virtual void recoverThreadsInterval() {}
    virtual void startTimer() {}
    virtual void stopTimer() {}
};

#pragma once

#include <cstdint>

#include "media/transport/bridge/MediaEvent.h"
#include "media/transport/bridge/RequestBuffer.h"

// Where routed requests are carried out (the transport engine).
class IBridgeRequestHandler {
public:
    virtual ~IBridgeRequestHandler() = default;
    // On the caller's thread, before call() returns.
    virtual void onCallSync(IMediaEvent* event) = 0;
    // On the thread that drains the queue the record was in.
    virtual void onCall(IRequest* request) = 0;
};

// Routes each request event by its code: at once on the caller's thread, to
// the transport queue, to the task queue, or at once and then queued; and
// drains the two queues in the passes of their threads.
class BizEventHandler {
public:
    enum class Route { Unknown, Trans, Task, Sync, SyncThenTrans };

    explicit BizEventHandler(IBridgeRequestHandler* handler);
    virtual ~BizEventHandler();
    BizEventHandler(const BizEventHandler&) = delete;
    BizEventHandler& operator=(const BizEventHandler&) = delete;

    static Route routeOf(uint32_t code);

    void handleCall(IMediaEvent* event);
    void onTransRun();
    void onTaskRun();
    void onTransStop();
    void onTaskStop();
    bool isRequestEmpty();

    RequestBuffer* buffer() { return m_buffer; }

private:
    IBridgeRequestHandler* m_handler;
    RequestBuffer* m_buffer;
};

#include "media/transport/bridge/BizEventHandler.h"

#include <deque>

#include "media/transport/common/log/Logger.h"

BizEventHandler::BizEventHandler(IBridgeRequestHandler* handler) : m_handler(handler), m_buffer(new RequestBuffer()) {}

BizEventHandler::~BizEventHandler() {
    delete m_buffer;
    m_buffer = nullptr;
}

BizEventHandler::Route BizEventHandler::routeOf(uint32_t code) {
    switch (code) {
        case 2:
        case 36:
        case 38:
        case 39:
        case 65:
        case 500:
        case 501:
        case 503:
        case 504:
        case 505:
        case 507:
        case 508:
        case 513:
        case 515:
        case 516:
        case 520:
        case 521:
        case 600:
        case 601:
        case 602:
        case 605:
        case 606:
        case 607:
        case 608:
        case 609:
        case 610:
        case 611:
        case 612:
        case 613:
        case 614:
            return Route::Trans;
        case 15:
        case 21:
        case 46:
            return Route::Task;
        case 9:
        case 10:
        case 12:
        case 56:
        case 63:
        case 64:
        case 102:
        case 615:
        case 4001:
            return Route::Sync;
        case 6:
        case 42:
            return Route::SyncThenTrans;
        // The RTMP notice (45), the encoder update (53) and the publish
        // configuration (506) have converters in the buffer but no route:
        // the transport drops them with the line of every unknown code.
        default:
            return Route::Unknown;
    }
}

void BizEventHandler::handleCall(IMediaEvent* event) {
    switch (routeOf(event->code)) {
        case Route::Trans:
            m_buffer->addEventForTransThread(event);
            break;
        case Route::Task:
            m_buffer->addEventForTaskThread(event);
            break;
        case Route::Sync:
            if (m_handler != nullptr) m_handler->onCallSync(event);
            break;
        case Route::SyncThenTrans:
            if (m_handler != nullptr) m_handler->onCallSync(event);
            m_buffer->addEventForTransThread(event);
            break;
        case Route::Unknown:
            Logger::m_instance.logger(4, "%s ERROR BizEventHandler::handleCall UNKNOWN request: %u", "[call]",
                                      event->code);
            break;
    }
}

void BizEventHandler::onTransRun() {
    std::deque<IRequest*> local;
    m_buffer->getRequestsForTransThread(local);
    for (IRequest* r : local) {
        if (m_handler != nullptr) m_handler->onCall(r);
        delete r;
    }
}

void BizEventHandler::onTaskRun() {
    std::deque<IRequest*> local;
    m_buffer->getRequestsForTaskThread(local);
    for (IRequest* r : local) {
        // Pooled records: the handler gives each back to its pool.
        if (m_handler != nullptr) {
            m_handler->onCall(r);
        } else {
            RequestBuffer::dropRecord(r);
        }
    }
}

void BizEventHandler::onTransStop() { m_buffer->clearRequestsForTransThread(); }

void BizEventHandler::onTaskStop() { m_buffer->clearRequestsForTaskThread(); }

bool BizEventHandler::isRequestEmpty() { return m_buffer->isRequestEmpty(); }

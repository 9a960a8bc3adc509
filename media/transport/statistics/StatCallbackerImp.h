#pragma once

#include <cstdint>
#include <map>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/extend/handle/StatModule.h"

// Collects the viewer and publisher sets of a joined period from the
// 20-second video cycles and delivers each once, as event 1028, when media
// is left. Runs on the "transport" thread only.
class StatCallbackerImp : public StatCallbacker {
public:
    using Values = std::map<uint32_t, uint32_t>;
    using Streams = std::map<uint64_t, QTransCallZQSdkStreamStat>;

    void updateViewerStat(Values& values, Streams& streams);
    void updatePublisherStat(Values& values, Streams& streams);
    void notifyViewerStat();
    void notifyPublisherStat();
    void stopStatCallbacker() override;
    void onTimeOut(uint32_t tick, uint32_t now);
    void resetViewerStat();
    void resetPulisherStat();
    void printViewerStat();
    void printPublisherStat();

    const Values& viewerValues() const { return m_viewerValues; }
    const Streams& viewerStreams() const { return m_viewerStreams; }
    const Values& publisherValues() const { return m_publisherValues; }
    const Streams& publisherStreams() const { return m_publisherStreams; }

private:
    Values m_viewerValues;
    Streams m_viewerStreams;
    Values m_publisherValues;
    Streams m_publisherStreams;
};

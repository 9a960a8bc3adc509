#pragma once
// Asks a meeting list again while its latest load failed and its tab is on
// the screen: first after 2 s, then each time twice as long, up to 30 s. The
// list comes back by itself soon after the servers do, and while they are
// away it is asked for at most twice a minute.

#include <QObject>
#include <QTimer>
#include <functional>

class OVMeetingListRetry : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstDelayMs = 2000;
    static constexpr int kLongestDelayMs = 30000;

    // `reload` loads the list on the screen again.
    OVMeetingListRetry(QObject* parent, std::function<void()> reload);

    // The list on the screen was shown after a page or after its load
    // failed: failed, it is asked for again after the next delay; loaded,
    // nothing more is asked and the delays start again from the first.
    void listShown(bool failed);
    // Whether the tab is on the screen; hidden, nothing is asked (the tab
    // loads its list again when it is shown).
    void setActive(bool active);

    bool pending() const { return timer_.isActive(); }
    // The delay before the next attempt after a failure.
    int nextDelayMs() const { return delay_; }

private:
    std::function<void()> reload_;
    QTimer timer_;
    int delay_ = kFirstDelayMs;
    bool active_ = false;
};

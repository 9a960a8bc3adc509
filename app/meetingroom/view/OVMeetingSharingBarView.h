#pragma once
// The strip a layout shows while a member shares: a dark rounded box with
// the sharer's name (cut to 8 counted characters) and what he shares. The
// text is fixed when the bar is made; another sharer or state needs a new bar.

#include <QWidget>
#include <cstdint>

class QLabel;

class OVMeetingSharingBarView : public QWidget {
    Q_OBJECT
public:
    // 1 video, 2 screen, 3 whiteboard; anything else is plain sharing.
    explicit OVMeetingSharingBarView(std::uint64_t sharingState, QWidget* parent = nullptr);
    std::uint64_t sharingState() const { return sharingState_; }
    QWidget* viewContentTips() const { return viewContentTips_; }
    QLabel* textFieldTip() const { return textFieldTip_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    std::uint64_t sharingState_;
    QWidget* viewContentTips_;
    QLabel* textFieldTip_;
};

#pragma once
// One row of the member list: round avatar, a badge for the host and for
// the user himself, the name, a speaker mark when the user has muted this
// member for himself, a camera mark when a seated member's camera is off,
// and the microphone state, which becomes a speaking animation while the
// member's volume reports are above 0 (the meeting room posts them as
// "didReceiveRemoteVolumeIndications" and "didReceiveLocalVolumeIndication").

#include <QTimer>
#include <QWidget>

#include "client/meeting/OVMemberInfo.h"
#include "platform/foundation/NotificationCenter.h"

class QLabel;

class OVMemberItemView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    explicit OVMemberItemView(QWidget* parent = nullptr);
    ~OVMemberItemView() override;

    // Shows the member; any animation stops and the row listens to the
    // volume report that fits him (the local one for the user himself).
    void updateUI(const OVMemberInfoPtr& member);
    void startMicAnim();
    void stopAnimating();
    bool isAnimating() const { return animation_.isActive(); }
    // The picture the microphone shows (a frame of the animation while it runs).
    QString micImageName() const;

    const OVMemberInfoPtr& memberInfo() const { return memberInfo_; }
    QLabel* userImageView() const { return userImageView_; }
    QWidget* hostIndicatorBox() const { return hostIndicatorBox_; }
    QLabel* hostLabel() const { return hostLabel_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* speakerImageView() const { return speakerImageView_; }
    QLabel* cameraImageView() const { return cameraImageView_; }
    QLabel* micImageView() const { return micImageView_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void didReceiveRemoteVolumeIndications(const platform::Notification& n);
    void didReceiveLocalVolumeIndication(const platform::Notification& n);
    void layoutRow();
    void stopObserving();

    QLabel* userImageView_;
    QWidget* hostIndicatorBox_;
    QLabel* hostLabel_;
    QLabel* nameLabel_;
    QLabel* speakerImageView_;
    QLabel* cameraImageView_;
    QLabel* micImageView_;
    OVMemberInfoPtr memberInfo_;
    QTimer animation_;
    int frame_ = 0;
    platform::ObserverToken observer_;
};

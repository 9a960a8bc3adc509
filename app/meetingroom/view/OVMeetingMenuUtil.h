#pragma once
// The member context menu: what the local user may do to a member (local
// mute, rights, seats, host, removal) or to himself (microphone, camera).
// Each action carries its operation's tag as data and is checkable where
// the item shows a check mark.

#include <QMenu>
#include <functional>
#include <string>

enum OVMemberMenuTag : int {
    OVMemberMenuMute = 0,
    OVMemberMenuCamera = 1,
    OVMemberMenuMic = 2,
    OVMemberMenuShare = 3,
    OVMemberMenuHost = 4,
    OVMemberMenuKick = 5,
    OVMemberMenuOwnCamera = 6,
    OVMemberMenuOwnMic = 7,
    OVMemberMenuUpToVideo = 8,
    OVMemberMenuDownToAudio = 9,
};

class OVMeetingMenuUtil {
public:
    // The menu for the member of that uid in the current meeting (empty
    // when he is not in it); `action` runs with the chosen item.
    static QMenu* getMeetingPeopleMenu(std::function<void(QAction*)> action, const std::string& uid);
};

// Builds the member menu for one uid and runs the chosen operation on the
// current meeting, looking the member up again when the item is chosen.
class OVMeetingMemberMenuViewModel : public QObject {
    Q_OBJECT
public:
    explicit OVMeetingMemberMenuViewModel(QObject* parent = nullptr) : QObject(parent) {}
    QMenu* showMenuWithTargetUid(const std::string& uid);
    void actionMenuItem(QAction* item);
    const std::string& uid() const { return uid_; }

private:
    std::string uid_;
};

#pragma once
// The gallery layout, the room's default: one large centre tile for the
// member who matters most (the screen share while one runs, else a member
// the user double-clicked in the strip, else the host, else the local user)
// and above it a strip of nine small tiles for everybody else, scrolled by
// one item at a time with two buttons. While a share runs the centre tile
// also carries the sharing bar, or for a whiteboard the placeholder that says
// the feature is coming. Members beyond the ninth strip tile are not shown.

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/meetingroom/view/OVMediaViewControllerProtocol.h"
#include "app/meetingroom/view/OVMeetingSharingBarView.h"

namespace Ui {
class OVGalleryMediaViewController;
}
class QLabel;
class QPushButton;
class QScrollArea;
class OVMeetingGalleryMediaView;

// Covers the centre tile during a whiteboard share.
class OVMeetingWhiteBoardView : public QWidget {
    Q_OBJECT
public:
    explicit OVMeetingWhiteBoardView(QWidget* parent = nullptr);
    QLabel* imageViewLogo() const { return imageViewLogo_; }
    QLabel* textFieldTitle() const { return textFieldTitle_; }
    OVMeetingSharingBarView* barView() const { return barView_; }
    static constexpr QSize kLogoSize{64, 64};

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QLabel* imageViewLogo_;
    QLabel* textFieldTitle_;
    OVMeetingSharingBarView* barView_;
};

class OVGalleryMediaViewController : public OVBaseMediaViewController, public OVMediaViewControllerProtocol {
    Q_OBJECT
public:
    static constexpr int kStripHeight = 106;
    static constexpr int kItemWidth = 168;  // a strip tile of 160 and a gap of 8
    static constexpr QSize kStripTileSize{160, 90};
    static constexpr QSize kScrollButtonSize{48, 90};
    static constexpr int kStripTiles = 9;

    explicit OVGalleryMediaViewController(QWidget* parent = nullptr);
    ~OVGalleryMediaViewController() override;

    // ---- the media-view contract ----
    QWidget* getLoaclPreView() override;
    void setLocalCavas(const OVCanvasPtr& canvas) override { localCanvas_ = canvas; }
    void updateSortedCanvasMap(const OVCanvasMap* map) override;
    void updateSortedMemberInfo(const std::vector<OVMemberInfoPtr>& members) override;
    void updateRemoteVolumeIndications(const std::map<std::string, unsigned>& volumes) override;
    void updateLocalVolumeIndication(unsigned) override {}
    void stopSharingMode() override;
    void startSharingMode(std::uint64_t sharingState) override;
    void updateBadNetwork(bool bad, const std::string& uid) override;

    // Runs once the next time the view has been shown, then is dropped.
    void setViewDidApperBlock(std::function<void()> block) { viewDidApperBlock_ = std::move(block); }
    bool hasViewDidApperBlock() const { return bool(viewDidApperBlock_); }

    // A strip tile was double-clicked (with its member, or none).
    void actionMediaViewDoubleClick(const OVMemberInfoPtr& member);
    static int getPreViewItemWidth() { return kItemWidth; }

public Q_SLOTS:
    // The scroll buttons' actions (wired by the view's interface file).
    void actionScrollLeft();
    void actionScrollRight();

public:
    // ---- state, for the room and its tests ----
    bool isSharingMode() const { return isSharingMode_; }
    bool isDoubleClickSelect() const { return isDoubleClickSelect_; }
    const std::string& centerMediaUid() const { return centerMediaUid_; }
    std::size_t meetingMemberCount() const { return meetingMemberCount_; }
    const OVMemberInfoPtr& memberInfoHost() const { return memberInfoHost_; }
    OVMeetingGalleryMediaView* viewMediaContent() const { return viewMediaContent_; }
    QWidget* viewMediaGallery() const { return viewMediaGallery_; }
    QScrollArea* scrollViewPreVideo() const { return scrollViewPreVideo_; }
    QPushButton* buttonScrollLeft() const { return buttonScrollLeft_; }
    QPushButton* buttonScrollRight() const { return buttonScrollRight_; }
    const QList<OVMeetingGalleryMediaView*>& arrayGalleryViews() const { return arrayGalleryViews_; }
    OVMeetingWhiteBoardView* whiteBoardView() const { return whiteBoardView_; }
    OVMeetingSharingBarView* barView() const { return barView_; }
    // The last member list, and the window's canvas map it was given.
    const std::vector<OVMemberInfoPtr>& arrayMembers() const { return arrayMembers_; }
    const OVCanvasMap* mapRemoteCavas() const { return mapRemoteCavas_; }
    // The left edge of the strip's visible part.
    int stripOffset() const;

protected:
    void initSelfView() override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void layoutViews();
    void pickUpHostUid();
    // The member list without the centre member, who goes to the centre tile.
    std::vector<OVMemberInfoPtr> takeOutCenterMember();
    void updateMemberInfos();
    void updateMediaViewFromCanvas();
    void updateCenterMediaView();
    void emptyStripTiles();
    void showWhiteBoardView();
    void showSharingBar(std::uint64_t state);
    void scrollTo(int x);
    OVCanvasPtr remoteCanvas(const std::string& uid) const;
    // A video view a tile gives up stays here, hidden, until placed again:
    // it belongs to the window's canvases.
    void park(QWidget* view);

    std::unique_ptr<Ui::OVGalleryMediaViewController> ui_;
    bool isSharingMode_ = false;
    bool isDoubleClickSelect_ = false;
    std::function<void()> viewDidApperBlock_;
    QScrollArea* scrollViewPreVideo_ = nullptr;
    QPushButton* buttonScrollLeft_ = nullptr;
    QPushButton* buttonScrollRight_ = nullptr;
    OVMeetingGalleryMediaView* viewMediaContent_ = nullptr;
    QWidget* viewMediaGallery_ = nullptr;
    QWidget* stripContent_ = nullptr;
    std::size_t meetingMemberCount_ = 0;
    QList<OVMeetingGalleryMediaView*> arrayGalleryViews_;
    std::string centerMediaUid_;
    std::vector<OVMemberInfoPtr> arrayMembers_;
    const OVCanvasMap* mapRemoteCavas_ = nullptr;
    std::weak_ptr<VoltaneVideoCanvas> localCanvas_;
    QPointer<OVMeetingWhiteBoardView> whiteBoardView_;
    QPointer<OVMeetingSharingBarView> barView_;
    OVMemberInfoPtr memberInfoHost_;
};

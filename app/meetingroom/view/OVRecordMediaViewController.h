#pragma once
// The compact media panel: the whole content of a narrow window, 256 wide,
// with a title bar, two pages of four stacked tiles for the remote members
// (the local user never gets one; the ninth member on is not shown) and a
// page bar. The arrow folds the window up to its title bar and unfolds it,
// keeping the window's top edge where it is. It shows no local preview, no
// volumes and no network badges, and takes no part in sharing.

#include <QList>
#include <QRectF>

#include "app/meetingroom/view/OVMediaViewControllerProtocol.h"

class QLabel;
class QPushButton;
class QScrollArea;
class OVMeetingGalleryMediaView;

class OVRecordMediaViewController : public OVBaseMediaViewController, public OVMediaViewControllerProtocol {
    Q_OBJECT
public:
    static constexpr int kWidth = 256;
    static constexpr int kUnfoldedHeight = 650;
    static constexpr int kFoldedHeight = 38;
    static constexpr int kPageHeight = 581;
    static constexpr int kBarHeight = 34;  // the title bar and the page bar
    static constexpr int kTilesPerPage = 4;
    static constexpr int kPages = 2;

    explicit OVRecordMediaViewController(QWidget* parent = nullptr);
    ~OVRecordMediaViewController() override;

    // ---- the media-view contract ----
    QWidget* getLoaclPreView() override;
    void setLocalCavas(const OVCanvasPtr&) override {}
    void updateSortedCanvasMap(const OVCanvasMap* map) override;
    void updateSortedMemberInfo(const std::vector<OVMemberInfoPtr>& members) override;
    void updateRemoteVolumeIndications(const std::map<std::string, unsigned>&) override {}
    void updateLocalVolumeIndication(unsigned) override {}
    void stopSharingMode() override {}
    void startSharingMode(std::uint64_t) override {}
    void updateBadNetwork(bool, const std::string&) override {}

    // ---- actions ----
    void actionButtonPre();
    void actionButtonNext();
    void actionShowAndHide();

    // Where tile j (0 … 3) of a page lies in that page.
    static QRectF frameForTile(int j);

    bool isFolded() const;
    QLabel* textFieldShowTItle() const { return textFieldShowTItle_; }
    QPushButton* buttonPre() const { return buttonPre_; }
    QPushButton* buttonNext() const { return buttonNext_; }
    QScrollArea* scrollViewMedia() const { return scrollViewMedia_; }
    QWidget* viewTitle() const { return viewTitle_; }
    QWidget* viewPage() const { return viewPage_; }
    QPushButton* buttonArrow() const { return buttonArrow_; }
    const QList<OVMeetingGalleryMediaView*>& arrayMediaViews() const { return arrayMediaViews_; }
    const std::vector<OVMemberInfoPtr>& arrayMember() const { return arrayMember_; }
    const OVCanvasMap* mapCanvas() const { return mapCanvas_; }
    // The left edge of the visible page.
    int pageOffset() const;

protected:
    void initSelfView() override;
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutViews();
    void updateMediaViews();
    void park(QWidget* view);

    // Children of the panel, gone with it.
    QLabel* textFieldShowTItle_ = nullptr;
    QPushButton *buttonPre_ = nullptr, *buttonNext_ = nullptr;
    QScrollArea* scrollViewMedia_ = nullptr;
    QWidget* viewTitle_ = nullptr;
    QWidget* viewPage_ = nullptr;
    QPushButton* buttonArrow_ = nullptr;
    QList<OVMeetingGalleryMediaView*> arrayMediaViews_;
    std::vector<OVMemberInfoPtr> arrayMember_;
    const OVCanvasMap* mapCanvas_ = nullptr;
    // The title bar sits at the bottom of the content while folded.
    bool titleAtBottom_ = false;
};

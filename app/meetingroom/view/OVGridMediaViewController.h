#pragma once
// The grid layout: every video member in a tile of equal standing, in the
// arrangement for the member count (rebuilt only when the count leaves the
// arrangement); remote video views and the local preview moved into the
// tiles. Two members (the local user not on an audio seat) show as picture
// in picture: the remote member large, the local preview in the small tile.

#include <QList>
#include <QSet>

#include "app/meetingroom/view/OVMediaViewControllerProtocol.h"

class OVMeetingGalleryMediaView;

class OVGridMediaViewController : public OVBaseMediaViewController, public OVMediaViewControllerProtocol {
    Q_OBJECT
public:
    explicit OVGridMediaViewController(QWidget* parent = nullptr);

    QWidget* getLoaclPreView() override { return viewLocalVideo_; }
    void setLocalCavas(const OVCanvasPtr& canvas) override { localCanvas_ = canvas; }
    void updateSortedCanvasMap(const OVCanvasMap* map) override;
    void updateSortedMemberInfo(const std::vector<OVMemberInfoPtr>& members) override;
    void updateRemoteVolumeIndications(const std::map<std::string, unsigned>& volumes) override;
    void updateLocalVolumeIndication(unsigned volume) override;
    void stopSharingMode() override {}
    void startSharingMode(std::uint64_t) override {}
    void updateBadNetwork(bool bad, const std::string& uid) override;

    const QList<OVMeetingGalleryMediaView*>& arrayViews() const { return arrayViews_; }
    std::size_t memberCount() const { return memberCount_; }
    // The window's own canvas map, as last handed over (not a copy).
    const OVCanvasMap* mapCanvas() const { return mapCanvas_; }

protected:
    void initSelfView() override;

private:
    void configGridView();
    void cleanGridViews();
    void cleanAllGridMediaView();
    void updateMediaViews();
    void handleLocalMedia();
    void parkStrayViews();
    void park(QWidget* view);
    static void updateVolumeWithMediaView(OVMeetingGalleryMediaView* view, unsigned volume);

    std::size_t memberCount_ = 0;
    QList<OVMeetingGalleryMediaView*> arrayViews_;
    QWidget* viewLocalVideo_ = nullptr;
    // Members beyond the arrangement's tiles are bound to this tile, never shown.
    OVMeetingGalleryMediaView* spareTile_ = nullptr;
    std::vector<OVMemberInfoPtr> arrayMember_;
    // The views the last pass over the members put into tiles.
    QSet<QWidget*> placed_;
    const OVCanvasMap* mapCanvas_ = nullptr;
    std::weak_ptr<VoltaneVideoCanvas> localCanvas_;
};

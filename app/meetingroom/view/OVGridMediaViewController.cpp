#include "app/meetingroom/view/OVGridMediaViewController.h"

#include <QEvent>
#include <QPointer>

#include "app/kit/OVColor.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/view/OVGridViewUtil.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "framework/logging/ATHLogger.h"
#include "service_middleware/component/OVServiceShell.h"

namespace {
constexpr const char* kTag = "MeetingGridView";

std::string localUid() { return std::to_string(OVServiceShell::uid()); }
}  // namespace

namespace {
// Keeps a filling view on its host's whole area through every resize of the
// host (a window resize, a layout rebuild, a preview host moved between
// tiles); it goes with the view, and stops once the view has another parent.
class OVFillHostFollower : public QObject {
public:
    OVFillHostFollower(QWidget* host, QWidget* view) : QObject(view), host_(host), view_(view) {
        setObjectName(kName);
        host->installEventFilter(this);
    }
    ~OVFillHostFollower() override {
        if (host_) host_->removeEventFilter(this);
    }
    QWidget* host() const { return host_; }
    static constexpr const char* kName = "ov_fillHostFollower";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == host_ && event->type() == QEvent::Resize && view_->parentWidget() == host_)
            view_->setGeometry(host_->rect());
        return false;
    }

private:
    QPointer<QWidget> host_;
    QWidget* view_;
};
}  // namespace

void ov_fillHost(QWidget* host, QWidget* view) {
    if (!host || !view) return;
    if (view->parentWidget() != host) view->setParent(host);
    auto* follower = view->findChild<OVFillHostFollower*>(OVFillHostFollower::kName, Qt::FindDirectChildrenOnly);
    if (!follower || follower->host() != host) {
        delete follower;
        new OVFillHostFollower(host, view);
    }
    view->setGeometry(host->rect());
    view->raise();
    view->show();
}

OVGridMediaViewController::OVGridMediaViewController(QWidget* parent) : OVBaseMediaViewController(parent) {
    loadView();
}

void OVGridMediaViewController::initSelfView() {
    // Until the members are known the local preview is the grid's whole
    // view; the layout moves it into a tile once they are.
    viewLocalVideo_ = new QWidget(this);
    viewLocalVideo_->setObjectName("viewLocalVideo");
    ov_fillHost(this, viewLocalVideo_);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ov_colorWithHexString("212427"));
    setPalette(pal);
    spareTile_ = new OVMeetingGalleryMediaView(this);
    spareTile_->hide();
    configGridView();
}

// Views a tile gives up stay with the layout, hidden, until placed again:
// they belong to the window's canvases.
void OVGridMediaViewController::park(QWidget* view) {
    view->hide();
    view->setParent(this);
}

void OVGridMediaViewController::updateSortedMemberInfo(const std::vector<OVMemberInfoPtr>& members) {
    cleanAllGridMediaView();
    arrayMember_ = members;
    memberCount_ = members.size();
    configGridView();
    updateMediaViews();
    handleLocalMedia();
    parkStrayViews();
}

void OVGridMediaViewController::updateSortedCanvasMap(const OVCanvasMap* map) {
    mapCanvas_ = map;
    updateMediaViews();
    handleLocalMedia();
    parkStrayViews();
}

void OVGridMediaViewController::cleanAllGridMediaView() {
    for (auto* v : arrayViews_) v->cleanMemberInfo();
}

void OVGridMediaViewController::cleanGridViews() {
    for (auto* v : arrayViews_) {
        // The preview host and video views are the window's: they leave the
        // old tile before it goes.
        for (auto* child : v->mediaView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) park(child);
        v->deleteLater();
        v->setParent(nullptr);
    }
    arrayViews_.clear();
}

void OVGridMediaViewController::configGridView() {
    const std::size_t n = memberCount_;
    const qsizetype t = arrayViews_.size();
    const char* keep = nullptr;
    if (n == 1 && t == 1)
        keep = "memberCount 1 not need to clean return";
    else if (n == 2 && t == 2)
        keep = "memberCount 2 not need to clean return";
    else if ((n == 3 || n == 4) && t == 4)
        keep = "memberCount 3/4 not need to clean return";
    else if ((n == 5 || n == 6) && t == 6)
        keep = "memberCount 5/6 not need to clean return";
    else if (n >= 7 && n <= 9 && t == 9)
        keep = "memberCount 7/8/9 not need to clean return";
    if (keep) {
        ATHLogInfo(kTag, "%s", keep);
        return;
    }
    cleanGridViews();
    if (n == 1)
        OVGridViewUtil::configGridView1(this, arrayViews_);
    else if (n == 2)
        OVGridViewUtil::configGridView2(this, arrayViews_);
    else if (n == 3 || n == 4)
        OVGridViewUtil::configGridView34(this, arrayViews_);
    else if (n == 5 || n == 6)
        OVGridViewUtil::configGridView56(this, arrayViews_);
    else if (n >= 7 && n <= 9)
        OVGridViewUtil::configGridView79(this, arrayViews_);
}

void OVGridMediaViewController::updateMediaViews() {
    auto meeting = OVMeetingRoomDataHub::sharedHub().meeting();
    auto me = meeting ? meeting->me() : nullptr;
    const bool isAuditor = me && me->isAuditor;
    const std::string local = localUid();
    const bool pictureInPicture = arrayMember_.size() == 2 && !isAuditor;
    placed_.clear();
    for (std::size_t i = 0; i < arrayMember_.size(); ++i) {
        const auto& member = arrayMember_[i];
        OVMeetingGalleryMediaView* tile = qsizetype(i) < arrayViews_.size() ? arrayViews_[qsizetype(i)] : spareTile_;
        OVCanvasPtr canvas;
        if (mapCanvas_) {
            auto it = mapCanvas_->find(member->uid);
            if (it != mapCanvas_->end()) canvas = it->second;
        }
        tile->setNotShowBorder(false);
        OVMeetingGalleryMediaView* target = tile;
        if (!pictureInPicture) {
            tile->updateMemberInfo(member);
        } else {
            auto* small = arrayViews_.last();
            auto* large = arrayViews_.first();
            small->setNotShowBorder(true);
            (member->uid == local ? small : large)->updateMemberInfo(member);
            target = large;
        }
        if (member->uid == local) {
            if (arrayMember_.size() > 1) {
                ov_fillHost(target->mediaView(), viewLocalVideo_);
                placed_.insert(viewLocalVideo_);
            }
        } else if (QWidget* video = ov_canvasWidget(canvas)) {
            if (video->parentWidget() != target->mediaView()) ov_fillHost(target->mediaView(), video);
            placed_.insert(video);
        } else {
            const auto children = target->mediaView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            if (!children.isEmpty()) park(children.first());
        }
        ATHLogVerbose(kTag, "member %zu uid %s in tile, video %d", i, member->uid.c_str(), canvas != nullptr);
    }
}

void OVGridMediaViewController::handleLocalMedia() {
    if ((arrayMember_.size() == 1 || arrayMember_.size() == 2) && !arrayViews_.isEmpty()) {
        ov_fillHost(arrayViews_.last()->mediaView(), viewLocalVideo_);
        placed_.insert(viewLocalVideo_);
    }
}

// A tile keeps only the views just put into it. Whatever else is left in it
// belongs to nobody shown there: a member who left before his video
// stopped, one moved to a voice seat with his canvas still live, the
// member who had the tile before the list moved up. Left in place it would
// show through the local preview host (which lets the tile's name show) or
// below the new member's video until that one's first picture.
void OVGridMediaViewController::parkStrayViews() {
    for (auto* tile : arrayViews_)
        for (auto* child : tile->mediaView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!placed_.contains(child)) park(child);
}

void OVGridMediaViewController::updateVolumeWithMediaView(OVMeetingGalleryMediaView* view, unsigned volume) {
    if (volume > 0)
        view->showUserInfoView();
    else
        view->hideUserInfoView();
}

void OVGridMediaViewController::updateRemoteVolumeIndications(const std::map<std::string, unsigned>& volumes) {
    for (auto* v : arrayViews_) {
        auto it = volumes.find(v->getUid());
        if (it == volumes.end()) v->hideUserInfoView();
        updateVolumeWithMediaView(v, it == volumes.end() ? 0 : it->second);
    }
}

void OVGridMediaViewController::updateLocalVolumeIndication(unsigned volume) {
    const std::string local = localUid();
    for (auto* v : arrayViews_)
        if (v->getUid() == local) return updateVolumeWithMediaView(v, volume);
}

void OVGridMediaViewController::updateBadNetwork(bool bad, const std::string& uid) {
    for (auto* v : arrayViews_)
        if (v->getUid() == uid) return v->showBadNetwork(bad);
}

#include "app/meetingroom/view/OVMemberItemView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "app/kit/OVImageLoader.h"
#include "app/kit/OVImageNamed.h"

namespace {
constexpr QSize kAvatar(28, 28);
constexpr QSize kMark(16, 16);
constexpr QSize kMic(11, 14);
constexpr int kBadgeHeight = 16;
constexpr int kAnimationStepMs = 400;  // four pictures in 1.6 s
const QString kRemoteVolumes = "didReceiveRemoteVolumeIndications";
const QString kLocalVolume = "didReceiveLocalVolumeIndication";

QPixmap round(const QImage& image, QSize size) {
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(QRectF(QPointF(0, 0), size));
    p.setClipPath(clip);
    // Aspect fill: the picture covers the circle, cut at the longer side.
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawImage(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled);
    return out;
}

QString micPicture(const OVMemberInfoPtr& m) {
    return m && m->isAudioNotificationAvailable ? "icon_mic_notbban" : "icon_mic_ban";
}
}  // namespace

OVMemberItemView::OVMemberItemView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kRowHeight);
    userImageView_ = new QLabel(this);
    userImageView_->resize(kAvatar);
    speakerImageView_ = new QLabel(this);
    speakerImageView_->resize(kMark);
    ov_setImageNamed(speakerImageView_, "icon_speaker_ban");
    hostIndicatorBox_ = new QWidget(this);
    hostIndicatorBox_->setObjectName("hostIndicatorBox");
    hostIndicatorBox_->setAttribute(Qt::WA_StyledBackground);
    hostIndicatorBox_->setStyleSheet("#hostIndicatorBox { background: #5796FF; border-radius: 3px; }");
    hostLabel_ = new QLabel(hostIndicatorBox_);
    hostLabel_->setAlignment(Qt::AlignCenter);
    hostLabel_->setStyleSheet("color: white; background: transparent; font-size: 10px;");
    nameLabel_ = new QLabel(this);
    nameLabel_->setStyleSheet("color: white; background: transparent;");
    cameraImageView_ = new QLabel(this);
    cameraImageView_->resize(kMark);
    ov_setImageNamed(cameraImageView_, "icon_camera_ban");
    micImageView_ = new QLabel(this);
    micImageView_->resize(kMic);
    ov_setImageNamed(micImageView_, "icon_mic_ban");
    animation_.setInterval(kAnimationStepMs);
    connect(&animation_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % 4;
        ov_setImageNamed(micImageView_, QStringLiteral("mic_icon%1").arg(frame_));
    });
    layoutRow();
}

OVMemberItemView::~OVMemberItemView() { stopObserving(); }

void OVMemberItemView::stopObserving() {
    platform::NotificationCenter::defaultCenter().removeObserver(std::exchange(observer_, {}));
}

void OVMemberItemView::updateUI(const OVMemberInfoPtr& member) {
    const bool host = member && member->isHost, me = member && member->isMe();
    nameLabel_->setText(member ? QString::fromStdString(member->name) : QString());
    hostIndicatorBox_->setVisible(host || me);
    hostLabel_->setText(host && me ? "主持人,我" : host ? "主持人" : me ? "我" : "");
    speakerImageView_->setVisible(member && !member->shouldAutoSubscribeAudio);
    cameraImageView_->setVisible(member && !member->isAuditor && !member->isVideoNotificationAvailable);
    ov_setImageNamed(userImageView_, "user");
    if (member && OVImageLoader::mayLoad(member->photo)) {
        QPointer<OVMemberItemView> self(this);
        const std::string uid = member->uid;
        OVImageLoader::load(member->photo, [self, uid](const QImage& image) {
            if (self && self->memberInfo_ && self->memberInfo_->uid == uid && !image.isNull())
                self->userImageView_->setPixmap(round(image, kAvatar));
        });
    }
    memberInfo_ = member;
    stopAnimating();
    ov_setImageNamed(micImageView_, micPicture(member));
    stopObserving();
    QPointer<OVMemberItemView> self(this);
    if (me)
        observer_ = platform::NotificationCenter::defaultCenter().addObserver(
            kLocalVolume.toStdString(), [self](const platform::Notification& n) {
                if (self) self->didReceiveLocalVolumeIndication(n);
            });
    else
        observer_ = platform::NotificationCenter::defaultCenter().addObserver(
            kRemoteVolumes.toStdString(), [self](const platform::Notification& n) {
                if (self) self->didReceiveRemoteVolumeIndications(n);
            });
    layoutRow();
}

void OVMemberItemView::didReceiveRemoteVolumeIndications(const platform::Notification& n) {
    const auto& info = n.userInfo;
    // A member whose microphone is off is not shown speaking: the engine
    // reports volumes only while some stream plays, so when every speaker
    // has been silenced together the last report, taken as the streams
    // drained, stays the last one, and the rows of muted members animated
    // on without end.
    const bool speaking = memberInfo_ && memberInfo_->isAudioNotificationAvailable && info.is_object() &&
                          info.contains(memberInfo_->uid) && info.at(memberInfo_->uid).is_number() &&
                          info.at(memberInfo_->uid).get<double>() != 0;
    speaking ? startMicAnim() : stopAnimating();
}

void OVMemberItemView::didReceiveLocalVolumeIndication(const platform::Notification& n) {
    const auto* volume = std::any_cast<unsigned>(&n.object);
    const bool speaking = memberInfo_ && memberInfo_->isAudioNotificationAvailable && volume && *volume != 0;
    speaking ? startMicAnim() : stopAnimating();
}

void OVMemberItemView::startMicAnim() {
    if (animation_.isActive()) return;
    frame_ = 0;
    micImageView_->resize(kMic);
    ov_setImageNamed(micImageView_, "mic_icon0");
    animation_.start();
}

void OVMemberItemView::stopAnimating() {
    if (!animation_.isActive()) return;
    animation_.stop();
    ov_setImageNamed(micImageView_, micPicture(memberInfo_));
}

QString OVMemberItemView::micImageName() const { return ov_imageNameOf(micImageView_); }

void OVMemberItemView::resizeEvent(QResizeEvent*) { layoutRow(); }

void OVMemberItemView::layoutRow() {
    const int h = height(), w = width();
    auto centreY = [h](const QWidget* v) { return (h - v->height()) / 2; };
    userImageView_->move(10, centreY(userImageView_));
    speakerImageView_->move(userImageView_->geometry().center() - QPoint(kMark.width() / 2, kMark.height() / 2));
    const int afterAvatar = userImageView_->geometry().right() + 1 + 8;
    if (!hostIndicatorBox_->isHidden()) {
        // The width its text needs, within the badge's 80 x 16.
        hostLabel_->ensurePolished();
        const int badgeWidth = std::min(80, hostLabel_->sizeHint().width());
        hostIndicatorBox_->setGeometry(afterAvatar, (h - kBadgeHeight) / 2, badgeWidth, kBadgeHeight);
        hostLabel_->setGeometry(0, 0, badgeWidth, kBadgeHeight - 1);
    }
    micImageView_->move(w - 4 - micImageView_->width(), centreY(micImageView_));
    cameraImageView_->move(micImageView_->x() - 4 - cameraImageView_->width(), centreY(cameraImageView_));
    const bool video = memberInfo_ && memberInfo_->isVideoNotificationAvailable;
    const int nameLeft = hostIndicatorBox_->isHidden() ? afterAvatar : hostIndicatorBox_->geometry().right() + 1 + 8;
    const int nameRight = w - (video ? 20 : 38);
    const int nh = nameLabel_->sizeHint().height();
    nameLabel_->setGeometry(nameLeft, (h - nh) / 2, std::max(0, nameRight - nameLeft), nh);
}

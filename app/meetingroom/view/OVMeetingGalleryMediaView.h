#pragma once
// The one video tile of the meeting room, used by every layout: the member's
// video when a layout has put a video view into the media area, otherwise
// his name centred on the tile's ground; a name bar along the bottom (shown
// while he speaks, and while his audio is off with the crossed-out
// microphone); a bad-network badge in the top-right corner; a hover border
// and a double-click callback. The tile has no media logic of its own.

#include <QWidget>
#include <functional>
#include <memory>

#include "client/meeting/OVMemberInfo.h"

class QLabel;
class QMenu;
class OVMeetingMemberMenuViewModel;

class OVMeetingGalleryMediaView : public QWidget {
    Q_OBJECT
public:
    explicit OVMeetingGalleryMediaView(QWidget* parent = nullptr);
    ~OVMeetingGalleryMediaView() override;

    // Binds the member and refreshes the name, the icon and the name bar.
    void updateMemberInfo(const OVMemberInfoPtr& member);
    // Unbinds the member: empty placeholder, name bar and badge hidden; the
    // media area is left as it is.
    void cleanMemberInfo();
    void setPlaceholderString(const QString& text);
    // The bound member's uid, empty without one.
    std::string getUid() const;
    // True when the bound member's audio is off.
    bool shouldShowUserInfoPanel() const;
    void showUserInfoView();
    void hideUserInfoView();
    void showBadNetwork(bool show);
    void cleanBorder();
    // The placeholder as the compact media panel wants it: 17 pt, opaque white.
    void transToRecordType();
    // The member menu for a right click: null for an empty tile or one
    // without border (the caller owns the menu).
    QMenu* menuForEvent();

    bool notShowBorder() const { return notShowBorder_; }
    // True turns off the hover border.
    void setNotShowBorder(bool on);
    // Rounds the corners of the tile's ground and of its hover border (0,
    // the default: square corners).
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return cornerRadius_; }
    QWidget* mediaView() const { return mediaView_; }
    const OVMemberInfoPtr& memberInfo() const { return memberInfo_; }
    std::function<void(const OVMemberInfoPtr&)> doubleClickBlock;

    QLabel* textFieldNamePlaceholder() const { return textFieldNamePlaceholder_; }
    QWidget* viewUserContent() const { return viewUserContent_; }
    QLabel* imageViewMic() const { return imageViewMic_; }
    QLabel* textFieldName() const { return textFieldName_; }
    QLabel* imageViewBadNetWork() const { return imageViewBadNetWork_; }
    // The full texts (the labels show them cut at the tail when too long).
    const QString& placeholderText() const { return placeholderText_; }
    const QString& nameText() const { return nameText_; }
    int borderWidth() const { return borderWidth_; }
    bool hasTrackingArea() const { return trackingArea_; }

    // Where the tile lies in its container for a container size; set by the
    // grid arrangements, which keep the tile there on every resize.
    std::function<QRectF(QSizeF)> frameRule;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The media area counts as opaque while a shown opaque view (the
    // member's video) covers it whole.
    void updateMediaCover();
    void updateTrackingAreas();
    void layoutSubviews();
    void setBorderWidth(int width);

    bool notShowBorder_ = false;
    QWidget* mediaView_;
    QLabel* textFieldNamePlaceholder_;
    QWidget* viewUserContent_;
    OVMemberInfoPtr memberInfo_;
    QLabel* imageViewMic_;
    QLabel* textFieldName_;
    bool trackingArea_ = false;
    std::unique_ptr<OVMeetingMemberMenuViewModel> menuViewModel_;
    QLabel* imageViewBadNetWork_;
    QWidget* borderView_;
    int borderWidth_ = 0;
    qreal cornerRadius_ = 0;
    QString placeholderText_, nameText_;
    // The second press of a double click was seen; its release calls the
    // double-click callback.
    bool secondClickDown_ = false;
};

#pragma once
// The grid family's plain tile: a centred name ("Name" until told), a media
// area filling the tile and a hidden name bar along the bottom. Binding a
// member only stores him. The grid layouts use the shared video tile
// instead; this one is kept for views that want no name bar logic.

#include <QWidget>

#include "client/meeting/OVMemberInfo.h"

class QLabel;

class OVMeetingGridMediaView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 20;
    explicit OVMeetingGridMediaView(QWidget* parent = nullptr);
    void setPlaceholderString(const QString& text);
    void updateMemberInfo(const OVMemberInfoPtr& member) { memberInfo_ = member; }

    QWidget* mediaView() const { return mediaView_; }
    QLabel* textFieldNamePlaceholder() const { return textFieldNamePlaceholder_; }
    const OVMemberInfoPtr& memberInfo() const { return memberInfo_; }
    QWidget* viewUserContent() const { return viewUserContent_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* mediaView_;
    QLabel* textFieldNamePlaceholder_;
    OVMemberInfoPtr memberInfo_;
    QWidget* viewUserContent_;
};

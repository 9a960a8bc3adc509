#pragma once
// The promotion strip above the home tab's header: the download invitation
// button and the sales contact, filled from the server's preset document,
// over a faint line along its bottom edge.

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <nlohmann/json.hpp>

// The strip's invite button: white with the accent border and title, and
// never drawn pressed.
class OVMainHeaderAdButton : public QPushButton {
    Q_OBJECT
public:
    explicit OVMainHeaderAdButton(const QString& title, QWidget* parent = nullptr);
};

class OVMainHeaderAdView : public QWidget {
    Q_OBJECT
public:
    explicit OVMainHeaderAdView(QWidget* parent = nullptr);
    // The button's title and the label from the preset document's
    // "inviteDownload" (its actionDesc and wechatDesc).
    void setPresetDoc(const nlohmann::json& presetDoc);
    OVMainHeaderAdButton* inviteButton() const { return inviteButton_; }
    QLabel* wechatLabel() const { return wechatLabel_; }
    QWidget* shadowView() const { return shadowView_; }

signals:
    // The invite button was pressed (the download invitation is open).
    void inviteButtonAction();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    OVMainHeaderAdButton* inviteButton_;
    QLabel* wechatLabel_;
    QWidget* shadowView_;
};

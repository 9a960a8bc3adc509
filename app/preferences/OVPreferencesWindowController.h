#pragma once
// The preferences window: four toolbar buttons (meeting, video, audio,
// feedback) over a page container. Each opening makes a new window with new
// pages; closing it releases them, which ends the audio tests and the camera
// preview, and saves the meeting page's template.

#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include <QImage>
#include <QStackedWidget>
#include <QString>
#include <QToolButton>
#include <QAction>
#include <QPointer>

#include "app/kit/OVBaseController.h"

namespace Ui {
class OVPreferencesWindowController;
}
class OVPreferencesMeetingViewController;
class OVPreferencesVideoViewController;
class OVPreferencesAudioViewController;
class OVPreferencesFeedbackViewController;

// The page container: the four pages in order, no tab bar of its own.
class OVPreferencesTabViewController : public QStackedWidget {
    Q_OBJECT
public:
    explicit OVPreferencesTabViewController(QWidget* parent = nullptr);
    OVPreferencesMeetingViewController* meetingViewController() const { return meeting_; }
    OVPreferencesVideoViewController* videoViewController() const { return video_; }
    OVPreferencesAudioViewController* audioViewController() const { return audio_; }
    OVPreferencesFeedbackViewController* feedbackViewController() const { return feedback_; }
    // Run once, on the container's first appearance.
    std::function<void()> viewDidApperBlock;

protected:
    void showEvent(QShowEvent* e) override;

private:
    OVPreferencesMeetingViewController* meeting_;
    OVPreferencesVideoViewController* video_;
    OVPreferencesAudioViewController* audio_;
    OVPreferencesFeedbackViewController* feedback_;
};

// One item of the window's toolbar: its identifier, its three texts and
// its content (an image, or a view that the toolbar shows). Its menu form is
// a plain entry titled with the label.
class OVToolbarItem : public QAction {
    Q_OBJECT
public:
    using Content = std::variant<QImage, QWidget*>;
    OVToolbarItem(const QString& identifier, const QString& label, const QString& paletteLabel, const QString& toolTip,
                  const Content& content, QObject* target);

    QString itemIdentifier() const { return objectName(); }
    QString label() const { return text(); }
    QString paletteLabel() const { return paletteLabel_; }
    QImage image() const { return image_; }
    QWidget* view() const { return view_; }
    QAction* menuFormRepresentation() const { return menuForm_; }

private:
    QString paletteLabel_;
    QImage image_;
    QPointer<QWidget> view_;
    QAction* menuForm_;
};

class OVPreferencesWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    static constexpr const char* kSelectedColor = "#448AFF";
    // The toolbar's items, one per page, in page order.
    static constexpr const char* kMeetingItemIdentifier = "NSToolbarItemIdentifierMeeting";
    static constexpr const char* kVideoItemIdentifier = "NSToolbarItemIdentifierVideo";
    static constexpr const char* kAudioItemIdentifier = "NSToolbarItemIdentifierAudio";
    static constexpr const char* kFeedbackItemIdentifier = "NSToolbarItemIdentifierFeedback";
    // A new window (not shown).
    static OVPreferencesWindowController* windowController();
    // A new window, centred, application-modal; it deletes itself when closed.
    static OVPreferencesWindowController* showWindow();
    explicit OVPreferencesWindowController(QWidget* parent = nullptr);
    ~OVPreferencesWindowController() override;

    void itemViewButtonAction(QToolButton* sender);
    // Closes the window.
    void cancel();

    // The toolbar's delegate: the items it shows, and each item by its
    // identifier (none for an identifier of no page).
    std::vector<QString> toolbarDefaultItemIdentifiers() const;
    std::vector<QString> toolbarAllowedItemIdentifiers() const;
    OVToolbarItem* toolbarItemForItemIdentifier(const QString& identifier, bool willBeInsertedIntoToolbar);
    OVToolbarItem* itemForItemIdentifier(const QString& identifier, const QString& label, const QString& paletteLabel,
                                         const QString& toolTip, const OVToolbarItem::Content& itemContent);
    QWidget* toolBar() const;
    OVPreferencesTabViewController* tabViewController() const { return tabViewController_; }
    const std::vector<QToolButton*>& itemsButtonArr() const { return itemsButtonArr_; }
    std::function<void()> windowWillCloseBlock;
    Ui::OVPreferencesWindowController* ui() const { return ui_.get(); }

protected:
    void windowWillCloseEvent() override;

private:
    std::unique_ptr<Ui::OVPreferencesWindowController> ui_;
    OVPreferencesTabViewController* tabViewController_;
    std::vector<QToolButton*> itemsButtonArr_;
};

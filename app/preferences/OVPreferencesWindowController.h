#pragma once
// The preferences window: four toolbar buttons (meeting, video, audio,
// feedback) over a page container. Each opening makes a new window with new
// pages; closing it releases them, which ends the audio tests and the camera
// preview, and saves the meeting page's template.

#include <functional>
#include <memory>
#include <vector>

#include <QStackedWidget>
#include <QToolButton>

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

class OVPreferencesWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    static constexpr const char* kSelectedColor = "#448AFF";
    // A new window (not shown).
    static OVPreferencesWindowController* windowController();
    // A new window, centred, application-modal; it deletes itself when closed.
    static OVPreferencesWindowController* showWindow();
    explicit OVPreferencesWindowController(QWidget* parent = nullptr);
    ~OVPreferencesWindowController() override;

    void itemViewButtonAction(QToolButton* sender);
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

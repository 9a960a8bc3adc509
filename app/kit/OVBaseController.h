#pragma once
// Base classes of the window and view controllers: each logs its lifecycle
// (tag "Base") and gives its subclasses the hooks the windows use.

#include <QCloseEvent>
#include <QWidget>
#include <string>

// Posted on the default notification center whenever a window controller's
// window closes, with the controller (a QWidget*) as the object.
inline constexpr const char* kOVWindowWillCloseNotification = "NSWindowWillCloseNotification";

class OVBaseWindowController : public QWidget {
    Q_OBJECT
public:
    explicit OVBaseWindowController(QWidget* parent = nullptr);
    ~OVBaseWindowController() override;
    // Centred on the primary screen.
    void center();
    // Brings the window front and makes it active.
    void makeKeyAndOrderFront();
    // The program closes the window (the person's close from the title bar
    // does not come through here): the window closes as QWidget::close()
    // closes it, and the controller's close is logged after its closing.
    bool close();

signals:
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    // Runs once the window closes (the event was accepted).
    virtual void windowWillCloseEvent() {}
    // A subclass that refuses to close answers false.
    virtual bool windowShouldClose() { return true; }
    // A window whose closing replaces the base behaviour (it only ends its
    // modal run) answers false: the base's closing line is not written.
    virtual bool keepsBaseWindowWillClose() const { return true; }

private:
    std::string className_;  // the controller's own class, for the last line
    bool loaded_ = false;    // its load has been logged
};

class OVBaseViewController : public QWidget {
    Q_OBJECT
public:
    explicit OVBaseViewController(QWidget* parent = nullptr);
    ~OVBaseViewController() override;

protected:
    // Showing runs viewWillAppear then viewDidAppear, hiding viewWillDisappear
    // then viewDidDisappear; each is logged with the controller's class.
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // Runs once, just before the view first appears: a page of a window
    // with several pages starts its own work when the person first opens
    // it, not when the window is made.
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

private:
    void logLifecycle(const char* method);
    std::string className_;
    bool viewLoaded_ = false;
};

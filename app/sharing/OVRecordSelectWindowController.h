#pragma once
// The modal picker of what to share: the first two displays of the media
// engine's list and a free region of the screen, one 160 x 120 option each
// in a row; the first is selected at once. Confirming hands the chosen
// option's data to the delegate.
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QDialog>

#include "app/sharing/OVVoltaneActiveWindowInfo.h"

namespace Ui {
class OVRecordSelectWindowController;
}
class OVVoltaneCaptureManager;
class QPushButton;

// A display's record, or the region option (an empty text).
using OVRecordSelectData = std::variant<OVVoltaneActiveWindowInfo, std::string>;

class OVRecordSelectWindowControllerDelegate {
public:
    virtual ~OVRecordSelectWindowControllerDelegate() = default;
    virtual void willStartCaptureWithSelectData(const OVRecordSelectData& data) = 0;
    virtual void willRecordSelectWindowClose() = 0;
};

class OVRecordSelectWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPictureTag = 233;
    explicit OVRecordSelectWindowController(std::shared_ptr<OVVoltaneCaptureManager> capture,
                                            QWidget* parent = nullptr);
    ~OVRecordSelectWindowController() override;

    std::weak_ptr<OVRecordSelectWindowControllerDelegate> delegate;

    const std::vector<OVRecordSelectData>& arraySelectInfo() const { return arraySelectInfo_; }
    const std::vector<QPushButton*>& options() const { return options_; }
    QPushButton* buttonSelect() const { return buttonSelect_; }
    QPushButton* buttonSure() const;
    QWidget* viewBottomTool() const;
    // The picture area of an option (found by its tag).
    static QWidget* pictureOf(QPushButton* option);

    void actionButton(QPushButton* option);
    void actionSure();
    void startCapture(int index);
    // Closes the window without asking windowShouldClose (Esc does the same):
    // the recording is left as it is, the delegate hears of the close.
    void cancel();

protected:
    // The close button: windowShouldClose, then the close.
    void closeEvent(QCloseEvent* e) override;
    // Every way the window closes ends here.
    void done(int result) override;

private:
    void initSelfWindow();
    void initContentView();
    QPushButton* buttonItem(const QString& title, bool isFrameCapture, const QString& subTitle);

    std::unique_ptr<Ui::OVRecordSelectWindowController> ui_;
    std::shared_ptr<OVVoltaneCaptureManager> capture_;
    std::vector<OVRecordSelectData> arraySelectInfo_;
    std::vector<QPushButton*> options_;
    QPushButton* buttonSelect_ = nullptr;
    bool closed_ = false;
    void windowShouldClose();
    void windowWillClose();
};

#pragma once
// The profile editor: nickname and avatar (cropped square, at most 500 ×
// 500, uploaded as PNG with a signed PUT), the bound mobile number and
// e-mail address shown read-only; saved through the user-group service.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QPointer>

#include "app/kit/OVBaseController.h"
#include "service_middleware/proto/orvane_common.pb.h"

namespace Ui {
class OVUserProfileEditWindowController;
}
#include <QMessageBox>

class OVUserProfileEditWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    enum UploadStatus : unsigned { None = 0, Uploading = 1, Uploaded = 2, Failed = 3 };
    // Asks the user for an image file (a sheet on the window); the answer
    // comes through `chosen` (nullopt: cancelled). Tests put their own.
    using FileChooser = std::function<void(QWidget* window, std::function<void(std::optional<QString>)> chosen)>;
    static void setFileChooser(FileChooser chooser);

    static OVUserProfileEditWindowController* showWindow();
    explicit OVUserProfileEditWindowController(QWidget* parent = nullptr);
    ~OVUserProfileEditWindowController() override;

    void changeAvatarButtonAction();
    void confirmButtonAction();
    void cancelButtonAction();
    void getUserInfoService();
    void editUserInfoService();
    void uploadImage(const QImage& image);
    void configureUserInfo(const Orvane::BaseUserInfo& user);
    // The square the avatar keeps: centred crop, shrunk to 500 when larger.
    static QImage handleImage(const QImage& image);

    Ui::OVUserProfileEditWindowController* ui() const { return ui_.get(); }
    const std::optional<Orvane::BaseUserInfo>& userInfo() const { return userInfo_; }
    const std::optional<std::string>& avatarUrl() const { return avatarUrl_; }
    unsigned uploadStatus() const { return uploadStatus_; }
    QMessageBox* uploadingSheet() const { return uploadingSheet_; }

private:
    void setup();
    void showAvatar(const QImage& image);
    void loadAvatar(const std::string& url);
    std::unique_ptr<Ui::OVUserProfileEditWindowController> ui_;
    std::optional<Orvane::BaseUserInfo> userInfo_;
    std::optional<std::string> avatarUrl_;
    unsigned uploadStatus_ = None;
    unsigned avatarGeneration_ = 0;  // bumped by every picture put in the avatar view
    QPointer<QMessageBox> uploadingSheet_;
};

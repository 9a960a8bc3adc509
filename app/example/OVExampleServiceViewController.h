#pragma once
// Developer screen: the request middleware by hand — a broadcast group
// subscription, the example receivers of meeting pushes, and a user-info
// request.

#include <memory>

#include "app/example/OVExampleConsole.h"
#include "app/kit/OVBaseController.h"
#include "platform/objc/Object.h"
#include "service_middleware/middleware/CSIMidServiceProtocols.h"

namespace Ui {
class OVExampleServiceViewController;
}

class OVExampleServiceViewController : public OVBaseViewController {
    Q_OBJECT
public:
    static constexpr std::uint64_t kBroadcastGroup = 3423434;
    static constexpr std::uint64_t kUserInfoUid = 34556;
    explicit OVExampleServiceViewController(QWidget* parent = nullptr);
    ~OVExampleServiceViewController() override;
    void subScribeBroadcast();
    void receiveServiceCastMessage();
    void getUserInfoRequest();
    OVExampleConsole& console() { return console_; }

private:
    // The receivers' associated object and delegate.
    class CastOwner : public platform::Object, public CSIServiceCastDelegate {
    public:
        explicit CastOwner(OVExampleConsole& console) : console_(console) {}
        void broadcastDidReceiveData(CSIServiceCast& cast, const std::any& data) override;
        void unicastDidReceiveData(CSIServiceCast& cast, const std::any& data) override;

    private:
        OVExampleConsole& console_;
    };
    std::unique_ptr<Ui::OVExampleServiceViewController> ui_;
    OVExampleConsole console_;
    std::shared_ptr<CastOwner> owner_;
};

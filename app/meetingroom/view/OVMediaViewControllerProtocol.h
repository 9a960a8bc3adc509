#pragma once
// What the meeting-room window hands to whichever video layout it shows:
// the local canvas and the view that hosts it, the remote canvases by uid,
// the video members in the meeting's order, volumes, sharing and network
// reports. A canvas's view is the Qt widget the engine renders that
// member's video into (the canvas view's native handle).

#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/meeting/OVMemberInfo.h"
#include "media/sdk/api/VoltaneValues.h"

using OVCanvasPtr = std::shared_ptr<VoltaneVideoCanvas>;
using OVCanvasMap = std::map<std::string, OVCanvasPtr>;

// The widget a canvas renders into; null without one.
inline QWidget* ov_canvasWidget(const OVCanvasPtr& canvas) {
    return canvas && canvas->view ? static_cast<QWidget*>(canvas->view->native()) : nullptr;
}

// Puts the view into the host, filling it (taken from wherever it was), and
// keeps it filling the host whenever the host is resized.
void ov_fillHost(QWidget* host, QWidget* view);

class OVMediaViewControllerProtocol {
public:
    virtual ~OVMediaViewControllerProtocol() = default;
    virtual QWidget* getLoaclPreView() = 0;
    virtual void setLocalCavas(const OVCanvasPtr& canvas) = 0;
    virtual void updateSortedCanvas(const std::vector<OVCanvasPtr>&) {}
    // The window's own map: a layout keeps a pointer to it, not a copy.
    virtual void updateSortedCanvasMap(const OVCanvasMap* map) = 0;
    virtual void updateSortedMemberInfo(const std::vector<OVMemberInfoPtr>& members) = 0;
    virtual void updateRemoteVolumeIndications(const std::map<std::string, unsigned>& volumes) = 0;
    virtual void updateLocalVolumeIndication(unsigned volume) = 0;
    virtual void stopSharingMode() = 0;
    virtual void startSharingMode(std::uint64_t sharingState) = 0;
    virtual void updateBadNetwork(bool bad, const std::string& uid) = 0;
};

// The base of every layout: its view-loaded step runs initSelfView once.
class OVBaseMediaViewController : public QWidget {
    Q_OBJECT
public:
    explicit OVBaseMediaViewController(QWidget* parent = nullptr) : QWidget(parent) {}
    // Builds the view the first time; later calls do nothing.
    void loadView() {
        if (loaded_) return;
        loaded_ = true;
        initSelfView();
    }

protected:
    virtual void initSelfView() {}

private:
    bool loaded_ = false;
};

#pragma once
// The small public value objects of the media SDK: views the facade places
// video into, canvases, the encoder choice, watermark images, volume
// reports and the (empty) room statistics of the leave event.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/sdk/bridge/VoltaneNotification.h"
#include "media/sdk/bridge/ZQVideoHostView.h"

// A rendering surface as the SDK sees it: a frame and the view it sits in.
// The application's toolkit view is reached through `native`; the media
// engine receives the view's video host (`hostOf`) as its opaque view
// handle, and places its rendering views there.
class VoltaneView : public std::enable_shared_from_this<VoltaneView> {
public:
    static std::shared_ptr<VoltaneView> create(VoltaneRect frame = {}, void* native = nullptr) {
        auto v = std::shared_ptr<VoltaneView>(new VoltaneView);
        v->setFrame(frame);
        v->m_native = native;
        return v;
    }
    const VoltaneRect& frame() const { return m_frame; }
    // The host gets the frame's size.
    void setFrame(VoltaneRect frame);
    ZQVideoHostView& hostView() { return m_host; }
    // The engine's view handle of a view (none for none).
    static void* hostOf(const std::shared_ptr<void>& view) { return hostOf(view.get()); }
    static void* hostOf(void* view) { return view ? &static_cast<VoltaneView*>(view)->m_host : nullptr; }
    void* native() const { return m_native; }
    std::shared_ptr<VoltaneView> superview() const { return m_superview.lock(); }
    const std::vector<std::shared_ptr<VoltaneView>>& subviews() const { return m_subviews; }
    void addSubview(const std::shared_ptr<VoltaneView>& child);
    void removeFromSuperview();
    // Layout rule of a child placed by the facade: same width, height and
    // centre as this view.
    bool fillsSuperview() const { return m_fillsSuperview; }
    void setFillsSuperview(bool on) { m_fillsSuperview = on; }

private:
    VoltaneView() = default;
    VoltaneRect m_frame;
    ZQVideoHostView m_host{CGRect{}};
    void* m_native = nullptr;
    std::weak_ptr<VoltaneView> m_superview;
    std::vector<std::shared_ptr<VoltaneView>> m_subviews;
    bool m_fillsSuperview = false;
};

struct VoltaneRtcAudioVolumeInfo {
    std::string uid;
    uint64_t volume = 0;
    uint64_t pts = 0;
};

struct VoltaneVideoCanvas {
    std::shared_ptr<VoltaneView> view;
    int64_t renderMode = 0;
    std::string uid;
};

struct VoltaneVideoEncoderConfiguration {
    int32_t playType = 0;
    int32_t publishMode = 0;
};

struct VoltaneImage {
    std::string url;
    VoltaneRect rect;
};

// Passed with the leave event; carries nothing.
struct VoltaneRtcRoomStats {};

inline bool isEqualToStream(const VoltaneStream& a, const VoltaneStream& b) {
    return a.appId == b.appId && a.streamName == b.streamName;
}

inline bool isEqualToGroup(const VoltaneGroup& a, const VoltaneGroup& b) {
    return a.appId == b.appId && a.groupName == b.groupName;
}

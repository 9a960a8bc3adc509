#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "media/video/gl/GLGeometry.h"

class ZQVideolibView;

// The application's view that remote pictures and the preview are placed
// in. A rendering view placed here takes the host's whole bounds, centred,
// and follows its size (what layout constraints do in a window system).
class ZQVideoHostView {
public:
    explicit ZQVideoHostView(CGRect bounds);
    // Its views are no longer placed anywhere; they stay with their streams.
    // It waits for a placement that is using it to end.
    ~ZQVideoHostView();
    ZQVideoHostView(const ZQVideoHostView&) = delete;
    ZQVideoHostView& operator=(const ZQVideoHostView&) = delete;
    CGRect bounds() const;
    void setBounds(CGRect bounds);
    std::vector<std::shared_ptr<ZQVideolibView>> subviews() const;
    bool contains(const std::shared_ptr<ZQVideolibView>& view) const;
    void addSubview(const std::shared_ptr<ZQVideolibView>& view);
    void removeSubview(const std::shared_ptr<ZQVideolibView>& view);

private:
    mutable std::mutex m_lock;
    CGRect m_bounds;
    std::vector<std::shared_ptr<ZQVideolibView>> m_subviews;
};

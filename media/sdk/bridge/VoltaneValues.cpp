#include "media/sdk/bridge/VoltaneValues.h"

#include <algorithm>

void VoltaneView::setFrame(VoltaneRect frame) {
    m_frame = frame;
    m_host.setBounds({{0, 0}, {frame.width, frame.height}});
}

void VoltaneView::addSubview(const std::shared_ptr<VoltaneView>& child) {
    if (!child || child.get() == this) return;
    child->removeFromSuperview();
    child->m_superview = weak_from_this();
    m_subviews.push_back(child);
}

void VoltaneView::removeFromSuperview() {
    auto parent = m_superview.lock();
    m_superview.reset();
    m_fillsSuperview = false;
    if (!parent) return;
    auto& list = parent->m_subviews;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }), list.end());
}

#pragma once
// An interactive, multi-host picture as the application describes it: one
// entry per channel shown (where, on which layer, whether this user owns
// it), the output picture's size and the uids that speak in it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/sdk/bridge/VoltaneNotification.h"

class VoltaneChannelLayout {
public:
    VoltaneChannelLayout() = default;
    VoltaneChannelLayout(std::string channelId, bool owner, uint32_t layerNo, VoltaneRect layout)
        : m_owner(owner), m_layerNo(layerNo), m_channelId(std::move(channelId)), m_layout(layout) {}
    static std::shared_ptr<VoltaneChannelLayout> initWithChannelId(const std::string& channelId, bool owner,
                                                                   uint32_t layerNo, VoltaneRect layout) {
        return std::make_shared<VoltaneChannelLayout>(channelId, owner, layerNo, layout);
    }

    bool owner() const { return m_owner; }
    void setOwner(bool v) { m_owner = v; }
    uint32_t layerNo() const { return m_layerNo; }
    void setLayerNo(uint32_t v) { m_layerNo = v; }
    const std::string& channelId() const { return m_channelId; }
    void setChannelId(const std::string& v) { m_channelId = v; }
    VoltaneRect layout() const { return m_layout; }
    void setLayout(VoltaneRect v) { m_layout = v; }

private:
    bool m_owner = false;
    uint32_t m_layerNo = 0;
    std::string m_channelId;
    VoltaneRect m_layout;
};

class VoltaneLayout {
public:
    VoltaneLayout() = default;
    VoltaneLayout(VoltaneSize outputSize, std::vector<std::shared_ptr<VoltaneChannelLayout>> layouts,
                  std::vector<uint64_t> speakers)
        : m_layouts(std::move(layouts)), m_speakers(std::move(speakers)), m_outputSize(outputSize) {}
    static std::shared_ptr<VoltaneLayout> initWithSize(VoltaneSize outputSize,
                                                       std::vector<std::shared_ptr<VoltaneChannelLayout>> layouts,
                                                       std::vector<uint64_t> speakers) {
        return std::make_shared<VoltaneLayout>(outputSize, std::move(layouts), std::move(speakers));
    }

    const std::vector<std::shared_ptr<VoltaneChannelLayout>>& layouts() const { return m_layouts; }
    void setLayouts(std::vector<std::shared_ptr<VoltaneChannelLayout>> v) { m_layouts = std::move(v); }
    const std::vector<uint64_t>& speakers() const { return m_speakers; }
    void setSpeakers(std::vector<uint64_t> v) { m_speakers = std::move(v); }
    VoltaneSize outputSize() const { return m_outputSize; }
    void setOutputSize(VoltaneSize v) { m_outputSize = v; }

private:
    std::vector<std::shared_ptr<VoltaneChannelLayout>> m_layouts;
    std::vector<uint64_t> m_speakers;
    VoltaneSize m_outputSize;
};

#include "platform/coremedia/ParameterSetInfo.h"

#include <vector>

namespace platform {
namespace {

// Reads the raw byte sequence payload with emulation prevention removed.
class RbspReader {
public:
    RbspReader(const std::uint8_t* data, std::size_t size) {
        rbsp_.reserve(size);
        int zeros = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            rbsp_.push_back(data[i]);
        }
    }
    bool overrun() const { return bit_ > rbsp_.size() * 8; }
    std::uint32_t bit() {
        std::uint32_t v = bit_ < rbsp_.size() * 8 ? (rbsp_[bit_ / 8] >> (7 - bit_ % 8)) & 1 : 0;
        ++bit_;
        return v;
    }
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        while (n-- > 0) v = (v << 1) | bit();
        return v;
    }
    void skip(std::size_t n) { bit_ += n; }
    // Exp-Golomb; a run of more than 31 zeros is a damaged set.
    std::optional<std::uint32_t> ue() {
        int zeros = 0;
        while (bit() == 0) {
            if (++zeros > 31 || overrun()) return std::nullopt;
        }
        return (zeros ? ((1u << zeros) - 1 + bits(zeros)) : 0u);
    }
    std::optional<std::int32_t> se() {
        auto k = ue();
        if (!k) return std::nullopt;
        return (*k & 1) ? std::int32_t((*k + 1) / 2) : -std::int32_t(*k / 2);
    }

private:
    std::vector<std::uint8_t> rbsp_;
    std::size_t bit_ = 0;
};

bool skipScalingList(RbspReader& r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            // A scale step is one signed byte; anything wider is a damaged set.
            auto d = r.se();
            if (!d || *d < -128 || *d > 127) return false;
            next = (last + *d + 256) % 256;
        }
        if (next != 0) last = next;
    }
    return true;
}

}  // namespace

std::optional<PictureDimensions> h264SpsDimensions(const std::uint8_t* sps, std::size_t size) {
    if (!sps || size < 4 || (sps[0] & 0x1F) != 7) return std::nullopt;
    RbspReader r(sps + 1, size - 1);
    const std::uint32_t profile = r.bits(8);
    r.skip(16);
    if (!r.ue()) return std::nullopt;
    std::uint32_t chromaFormat = 1;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
        profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134 ||
        profile == 135 || profile == 144) {
        auto cf = r.ue();
        if (!cf) return std::nullopt;
        chromaFormat = *cf;
        if (chromaFormat == 3) r.skip(1);
        if (!r.ue() || !r.ue()) return std::nullopt;
        r.skip(1);
        if (r.bit()) {
            for (int i = 0; i < (chromaFormat == 3 ? 12 : 8); ++i)
                if (r.bit() && !skipScalingList(r, i < 6 ? 16 : 64)) return std::nullopt;
        }
    }
    if (!r.ue()) return std::nullopt;
    auto pocType = r.ue();
    if (!pocType) return std::nullopt;
    if (*pocType == 0) {
        if (!r.ue()) return std::nullopt;
    } else if (*pocType == 1) {
        r.skip(1);
        if (!r.se() || !r.se()) return std::nullopt;
        auto n = r.ue();
        if (!n || *n > 255) return std::nullopt;
        for (std::uint32_t i = 0; i < *n; ++i)
            if (!r.se()) return std::nullopt;
    } else if (*pocType != 2) {
        return std::nullopt;
    }
    if (!r.ue()) return std::nullopt;
    r.skip(1);
    auto wMbs = r.ue(), hMaps = r.ue();
    if (!wMbs || !hMaps || *wMbs > 1023 || *hMaps > 1023) return std::nullopt;
    const std::uint32_t frameMbsOnly = r.bit();
    if (!frameMbsOnly) r.skip(1);
    r.skip(1);
    int width = int(*wMbs + 1) * 16;
    int height = int(*hMaps + 1) * 16 * (frameMbsOnly ? 1 : 2);
    if (r.bit()) {
        auto left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
        if (!left || !right || !top || !bottom) return std::nullopt;
        const std::int64_t cropX = chromaFormat == 0 || chromaFormat == 3 ? 1 : 2;
        const std::int64_t cropY = (chromaFormat == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
        const std::int64_t w = width - (std::int64_t(*left) + *right) * cropX;
        const std::int64_t h = height - (std::int64_t(*top) + *bottom) * cropY;
        if (w <= 0 || h <= 0) return std::nullopt;
        width = int(w);
        height = int(h);
    }
    if (r.overrun() || width <= 0 || height <= 0) return std::nullopt;
    return PictureDimensions{width, height};
}

std::optional<PictureDimensions> hevcSpsDimensions(const std::uint8_t* sps, std::size_t size) {
    if (!sps || size < 5 || ((sps[0] >> 1) & 0x3F) != 33) return std::nullopt;
    RbspReader r(sps + 2, size - 2);
    r.skip(4);
    const int maxSubLayersMinus1 = int(r.bits(3));
    r.skip(1);
    // profile_tier_level with the general profile present
    r.skip(2 + 1 + 5 + 32 + 4 + 43 + 1 + 8);
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = r.bit();
        levelPresent[i] = r.bit();
    }
    if (maxSubLayersMinus1 > 0)
        for (int i = maxSubLayersMinus1; i < 8; ++i) r.skip(2);
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) r.skip(88);
        if (levelPresent[i]) r.skip(8);
    }
    auto id = r.ue();
    auto chroma = r.ue();
    if (!id || *id > 15 || !chroma || *chroma > 3) return std::nullopt;
    if (*chroma == 3) r.skip(1);
    auto w = r.ue(), h = r.ue();
    if (!w || !h || *w == 0 || *h == 0 || *w > 16888 || *h > 16888) return std::nullopt;
    int width = int(*w), height = int(*h);
    if (r.bit()) {
        auto left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
        if (!left || !right || !top || !bottom) return std::nullopt;
        const std::int64_t subW = (*chroma == 1 || *chroma == 2) ? 2 : 1;
        const std::int64_t subH = *chroma == 1 ? 2 : 1;
        const std::int64_t cw = width - (std::int64_t(*left) + *right) * subW;
        const std::int64_t ch = height - (std::int64_t(*top) + *bottom) * subH;
        if (cw <= 0 || ch <= 0) return std::nullopt;
        width = int(cw);
        height = int(ch);
    }
    if (r.overrun() || width <= 0 || height <= 0) return std::nullopt;
    return PictureDimensions{width, height};
}

}  // namespace platform

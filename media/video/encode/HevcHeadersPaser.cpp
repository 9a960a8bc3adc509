#include "media/video/encode/HevcHeadersPaser.h"

#include <algorithm>

bool NALUnitHevc::Parse(const std::uint8_t* buffer, std::int64_t length, std::int64_t position, bool) {
    if (!buffer || length <= 0 || position < 0 || position >= length) return false;
    m_pStartCodeStart = nullptr;
    m_pData = buffer + position;
    m_cBytes = std::uint32_t(length - position);
    ResetBitstream();
    nalType = (m_pData[0] >> 1) & 0x3F;
    parsed = true;
    return true;
}

bool NALUnitHevc::ParseNaluRange(const std::uint8_t* buffer, std::uint32_t length, int lengthSize, bool end) {
    if (lengthSize > 0) return Parse(buffer, length, 0, end);
    NALUnit located;
    if (!located.Parse(buffer, length, 0, end) || located.Length() == 0) return false;
    m_pStartCodeStart = located.m_pStartCodeStart;
    m_pData = located.Start();
    m_cBytes = located.Length();
    ResetBitstream();
    nalType = (m_pData[0] >> 1) & 0x3F;
    parsed = true;
    return true;
}

bool NALUnitHevc::setStartPoint(const std::uint8_t* buffer, std::int64_t offset, std::int64_t totalSize) {
    return Parse(buffer, totalSize, offset, false);
}

int NALUnitHevc::ParseNaluType() {
    nalType = (m_pData && m_cBytes) ? (m_pData[0] >> 1) & 0x3F : 48;
    return nalType;
}

void SPSHevc::parse_profile_level(NALUnitHevc* n, bool profilePresent, int maxSubLayers) {
    if (profilePresent) {
        n->SkipBits(2 + 1);
        general_profile_idc = int(n->GetNBits(5));
        n->SkipBits(32 + 4 + 43 + 1);
    }
    general_level_idc = int(n->GetNBits(8));
    const int sub = std::min(maxSubLayers - 1, 7);
    for (int i = 0; i < sub; ++i) {
        sub_layer_profile_present_flag[std::size_t(i)] = n->GetBit() != 0;
        sub_layer_level_present_flag[std::size_t(i)] = n->GetBit() != 0;
    }
    if (sub > 0)
        for (int i = sub; i < 8; ++i) n->SkipBits(2);
    for (int i = 0; i < sub; ++i) {
        if (sub_layer_profile_present_flag[std::size_t(i)]) n->SkipBits(88);
        if (sub_layer_level_present_flag[std::size_t(i)]) n->SkipBits(8);
    }
}

bool SPSHevc::Parse(NALUnitHevc* n) {
    if (!n || !n->parsed || n->nalType != 33) return false;
    n->ResetBitstream();
    n->SkipBits(16);
    n->SkipBits(4);
    const int maxSubLayersMinus1 = int(n->GetNBits(3));
    n->SkipBits(1);
    parse_profile_level(n, true, maxSubLayersMinus1 + 1);
    const std::uint32_t id = n->GetUE();
    if (id > 31) return false;
    if (n->GetUE() == 3) n->SkipBits(1);
    pic_width_in_luma_samples = n->GetUE();
    pic_height_in_luma_samples = n->GetUE();
    conf_win = {};
    if (n->GetBit()) {
        conf_win.left = std::int64_t(n->GetUE()) * 2;
        conf_win.right = std::int64_t(n->GetUE()) * 2;
        conf_win.top = std::int64_t(n->GetUE()) * 2;
        conf_win.bottom = std::int64_t(n->GetUE()) * 2;
    }
    n->GetUE();
    n->GetUE();
    n->GetUE();
    const bool orderingAll = n->GetBit() != 0;
    for (int i = orderingAll ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        n->GetUE();
        n->GetUE();
        n->GetUE();
    }
    const std::uint32_t log2MinCbMinus3 = n->GetUE();
    const std::uint32_t log2Diff = n->GetUE();
    // A coding-tree block of 2^32 or more has no 32-bit size: such a set is
    // damaged. Every other size is kept as read (an empty picture too: the
    // decoder refuses it itself), the rounding up in wide arithmetic so that
    // a picture near 2^32 samples does not wrap to a few blocks.
    if (std::uint64_t(log2MinCbMinus3) + 3 + log2Diff > 31) return false;
    const unsigned ctbLog2 = log2MinCbMinus3 + 3 + log2Diff;
    const std::uint64_t ctb = std::uint64_t(1) << ctbLog2;
    sps_id = int(id);
    CtbSizeY = std::uint32_t(ctb);
    PicWidthInCtbsY = std::uint32_t((std::uint64_t(pic_width_in_luma_samples) + ctb - 1) >> ctbLog2);
    PicHeightInCtbsY = std::uint32_t((std::uint64_t(pic_height_in_luma_samples) + ctb - 1) >> ctbLog2);
    PicSizeInCtbsY = PicWidthInCtbsY * PicHeightInCtbsY;
    valid = true;
    return true;
}

bool SPSHevc::GetProfileLevel(eProfileHEVC* profile, int* level) const {
    if (profile) profile->general_profile_idc = general_profile_idc;
    if (level) *level = general_level_idc;
    return true;
}

bool PPSHevc::Parse(NALUnitHevc* n) {
    if (!n || !n->parsed || n->nalType != 34) return false;
    n->ResetBitstream();
    n->SkipBits(16);
    const std::uint32_t id = n->GetUE();
    if (id > 255) return false;
    const std::uint32_t spsId = n->GetUE();
    if (spsId > 31) return false;
    dependent_slice_segments_enabled_flag = n->GetBit() != 0;
    n->SkipBits(1);
    num_extra_slice_header_bits = int(n->GetNBits(3));
    pps_id = int(id);
    sps_id = int(spsId);
    valid = true;
    return true;
}

bool sliceHeaderHevc::connectSpsPps(const SpsTable* sps, const PpsTable* pps) {
    if (sps) sps_ = *sps;
    if (pps) pps_ = *pps;
    return true;
}

bool sliceHeaderHevc::Parse(NALUnitHevc* n) {
    if (!n || !n->parsed) return false;
    const int t = n->nalType;
    if (!((t >= 0 && t <= 9) || (t >= 16 && t <= 21))) return false;
    n->ResetBitstream();
    n->SkipBits(16);
    const bool first = n->GetBit() != 0;
    if (t >= 16 && t <= 23) n->SkipBits(1);
    const std::uint32_t ppsId = n->GetUE();
    if (ppsId > 255 || !pps_[ppsId]) return false;
    const PPSHevc* pps = pps_[ppsId];
    if (pps->sps_id < 0 || pps->sps_id > 31 || !sps_[std::size_t(pps->sps_id)]) return false;
    const SPSHevc* sps = sps_[std::size_t(pps->sps_id)];
    if (!first) {
        bool dependent = false;
        if (pps->dependent_slice_segments_enabled_flag) dependent = n->GetBit() != 0;
        int bits = 0;
        while ((std::uint64_t(1) << bits) < sps->PicSizeInCtbsY) ++bits;
        n->SkipBits(bits);
        if (dependent) {
            parsed = true;
            return true;
        }
    }
    n->SkipBits(pps->num_extra_slice_header_bits);
    const std::uint32_t type = n->GetUE();
    if (type > 2) return false;
    slice_type = int(type);
    parsed = true;
    return true;
}

hevcHeadersPaser::~hevcHeadersPaser() {
    for (auto* s : sps_) delete s;
    for (auto* p : pps_) delete p;
}

bool hevcHeadersPaser::parseNalu(const std::uint8_t* buffer, std::int64_t length, std::int64_t position, bool flag,
                                 NALUnitHevc* unit) {
    return unit && unit->Parse(buffer, length, position, flag);
}

bool hevcHeadersPaser::isISlice(const NALUnitHevc* unit) const {
    const int t = GetNaluType(unit);
    return t >= 16 && t <= 21;
}

bool hevcHeadersPaser::parseSps(NALUnitHevc* unit, int* id) {
    auto sps = std::make_unique<SPSHevc>();
    if (!sps->Parse(unit)) {
        if (id) *id = -1;
        return false;
    }
    const int sid = sps->sps_id;
    delete sps_[std::size_t(sid)];
    sps_[std::size_t(sid)] = sps.release();
    if (id) *id = sid;
    return true;
}

bool hevcHeadersPaser::parsePps(NALUnitHevc* unit, int* id) {
    auto pps = std::make_unique<PPSHevc>();
    if (!pps->Parse(unit)) {
        if (id) *id = -1;
        return false;
    }
    const int pid = pps->pps_id;
    delete pps_[std::size_t(pid)];
    pps_[std::size_t(pid)] = pps.release();
    if (id) *id = pid;
    return true;
}

bool hevcHeadersPaser::parseSliceHeader(NALUnitHevc* unit) {
    if (!slice_) slice_ = std::make_unique<sliceHeaderHevc>();
    slice_->connectSpsPps(&sps_, &pps_);
    return slice_->Parse(unit);
}

const SPSHevc* hevcHeadersPaser::findSps(int id) const { return id >= 0 && id < 32 ? sps_[std::size_t(id)] : nullptr; }
std::uint32_t hevcHeadersPaser::GetEncodedWidth(int id) const {
    auto* s = findSps(id);
    return s ? s->pic_width_in_luma_samples : 0;
}
std::uint32_t hevcHeadersPaser::GetEncodedHeight(int id) const {
    auto* s = findSps(id);
    return s ? s->pic_height_in_luma_samples : 0;
}
std::int64_t hevcHeadersPaser::GetCroppedWidth(int id) const {
    auto* s = findSps(id);
    return s ? s->GetCroppedWidth() : 0;
}
std::int64_t hevcHeadersPaser::GetCroppedHeight(int id) const {
    auto* s = findSps(id);
    return s ? s->GetCroppedHeight() : 0;
}
const SPSHevc::Window* hevcHeadersPaser::GetCropRect(int id) const {
    auto* s = findSps(id);
    return s ? &s->conf_win : nullptr;
}
bool hevcHeadersPaser::GetProfileLevel(int id, SPSHevc::eProfileHEVC* profile, int* level) const {
    auto* s = findSps(id);
    return s && s->GetProfileLevel(profile, level);
}

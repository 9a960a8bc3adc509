#pragma once
// HEVC header reading: a NAL unit with the same bit reader as H.264, partial
// parsers of the SPS, PPS and slice segment header, and a store that keeps
// the parsed sets by id and answers what the video filters ask (NAL type,
// IRAP or not, slice type, coded and cropped size, profile and level).

#include <array>
#include <cstdint>
#include <memory>

#include "media/video/encode/NALUnit.h"

class NALUnitHevc : public NalBitReader {
public:
    ~NALUnitHevc() override = default;
    // The NAL header must be at `position`; no start code is searched.
    bool Parse(const std::uint8_t* buffer, std::int64_t length, std::int64_t position, bool flag);
    bool ParseNaluRange(const std::uint8_t* buffer, std::uint32_t length, int lengthSize, bool end);
    bool setStartPoint(const std::uint8_t* buffer, std::int64_t offset, std::int64_t totalSize);
    int ParseNaluType();
    void SkipBits(int n) { Skip(n); }
    std::uint32_t GetNBits(int n) { return GetWord(n); }

    int nalType = 48;
    bool parsed = false;
};

class SPSHevc {
public:
    virtual ~SPSHevc() = default;
    bool Parse(NALUnitHevc* nalu);
    void parse_profile_level(NALUnitHevc* nalu, bool profilePresent, int maxSubLayers);
    std::int64_t GetCroppedWidth() const {
        return std::int64_t(pic_width_in_luma_samples) - conf_win.right - conf_win.left;
    }
    std::int64_t GetCroppedHeight() const {
        return std::int64_t(pic_height_in_luma_samples) - conf_win.bottom - conf_win.top;
    }
    struct eProfileHEVC {
        int general_profile_idc = 0;
    };
    bool GetProfileLevel(eProfileHEVC* profile, int* level) const;

    struct Window {
        std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    };
    int sps_id = -1;
    // Unsigned, as the stream codes them: any coded size is kept as read.
    std::uint32_t pic_width_in_luma_samples = 0, pic_height_in_luma_samples = 0;
    Window conf_win;
    std::uint32_t CtbSizeY = 0, PicWidthInCtbsY = 0, PicHeightInCtbsY = 0, PicSizeInCtbsY = 0;
    int general_profile_idc = 0, general_level_idc = 0;
    std::array<bool, 7> sub_layer_profile_present_flag{}, sub_layer_level_present_flag{};
    bool valid = false;
};

class PPSHevc {
public:
    virtual ~PPSHevc() = default;
    bool Parse(NALUnitHevc* nalu);
    bool dependent_slice_segments_enabled_flag = false;
    int pps_id = -1;
    int sps_id = -1;
    int num_extra_slice_header_bits = 0;
    bool valid = false;
};

using SpsTable = std::array<SPSHevc*, 32>;
using PpsTable = std::array<PPSHevc*, 256>;

class sliceHeaderHevc {
public:
    virtual ~sliceHeaderHevc() = default;
    bool connectSpsPps(const SpsTable* sps, const PpsTable* pps);
    bool Parse(NALUnitHevc* nalu);
    int slice_type = 3;  // 0 B, 1 P, 2 I, 3 none yet
    bool parsed = false;

private:
    SpsTable sps_{};
    PpsTable pps_{};
};

class hevcHeadersPaser {
public:
    hevcHeadersPaser() = default;
    ~hevcHeadersPaser();
    hevcHeadersPaser(const hevcHeadersPaser&) = delete;
    hevcHeadersPaser& operator=(const hevcHeadersPaser&) = delete;

    bool parseNalu(const std::uint8_t* buffer, std::int64_t length, std::int64_t position, bool flag,
                   NALUnitHevc* unit);
    int GetNaluType(const NALUnitHevc* unit) const { return unit ? unit->nalType : 48; }
    bool isISlice(const NALUnitHevc* unit) const;
    bool parseSps(NALUnitHevc* unit, int* id);
    bool parsePps(NALUnitHevc* unit, int* id);
    bool parseSliceHeader(NALUnitHevc* unit);
    int getCurSliceType() const { return slice_ ? slice_->slice_type : 3; }

    const SPSHevc* findSps(int id) const;
    std::uint32_t GetEncodedWidth(int id) const;
    std::uint32_t GetEncodedHeight(int id) const;
    std::int64_t GetCroppedWidth(int id) const;
    std::int64_t GetCroppedHeight(int id) const;
    const SPSHevc::Window* GetCropRect(int id) const;
    bool GetProfileLevel(int id, SPSHevc::eProfileHEVC* profile, int* level) const;

private:
    SpsTable sps_{};
    PpsTable pps_{};
    std::unique_ptr<sliceHeaderHevc> slice_;
};

#pragma once
// A text sticker on the tracked plane: the text is laid out by a text
// effect (plain, revealed row by row, or faded in row by row), placed in
// the output's pixel space by location mode, translation and turn, sized
// into a box, attached to the caller's tracked camera matrix and blended
// plainly or through a blend pass. Untracked frames pass unchanged.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

// Ext data (2372 bytes); the fields bear the names of their description keys.
struct _SF_TrackTextFilterExtData {
    uint32_t period;  // ms of one reveal cycle
    uint8_t font_idx;
    char font_name[256];
    char font_dir[1024];
    uint8_t anchor;  // alignment in the box: low nibble across, high nibble up
    uint8_t size;
    uint8_t spacing;  // spacing / 10 spaces between letters
    uint8_t color[4];
    uint8_t effect_idx;  // 0 plain, 1 sequence, 2 fade
    uint8_t direction;   // not 0: one letter a line
    uint8_t padding0[2];
    int32_t auto_scale;
    int32_t bold_enable;
    int32_t shadow_enable;
    uint16_t max_letter_count;
    uint8_t padding1[2];
    int32_t animator_play_mode;
    char text[1024];
    float sticker_width_ratio;
    float sticker_multiple;
    uint16_t sticker_width;
    uint16_t sticker_height;
    uint32_t location_mode;
    int32_t blend_mode;
    uint8_t use_alpha;
    uint8_t padding2[3];
    int32_t designWidth;
    int32_t designHeight;
};
static_assert(sizeof(_SF_TrackTextFilterExtData) == 2372, "the tracked text block is 2372 bytes");

namespace SaffraFilter {

class TextEffect;
class TrackTextFilterPrivate;

// Text transforms over Unicode code points: the first n letters; n spaces
// between letters; a line feed between letters.
std::string clipByMaxLetterCount(const std::string& utf8, uint16_t n);
std::string addSpacing(const std::string& utf8, int n);
std::string addLineFeed(const std::string& utf8);

class TrackTextFilter : public BaseFilter {
public:
    TrackTextFilter();
    ~TrackTextFilter() override;
    SF_FILTER_FACTORY(TrackTextFilter)
    unsigned requiredFrameData() const override { return 0; }
    bool isAllowSameInputOutput() const override { return true; }
    void restartAnimation() override {}
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;
    void onApplyParams() override;
    void tearDown() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    // The current text effect (null before the first frame).
    TextEffect* textEffect() const;

private:
    std::unique_ptr<TrackTextFilterPrivate> d_;
};

}  // namespace SaffraFilter

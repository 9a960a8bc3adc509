#pragma once
// Writes a text over the frame at a position, angle and scale: the glyphs
// come from a character-map image, a TrueType file or a system font, laid
// out by the engine's text node and drawn by its node engine.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

// Ext data (3096 bytes); the fields bear the names of their description keys.
struct _SF_Text2dFilterExtData {
    int32_t text_type;  // 0 character map, 1 TrueType file, 2 system font
    char font_file[1024];
    char charmap[1024];
    uint32_t char_width;
    uint32_t char_height;
    uint8_t start_char;
    uint8_t anchor;
    char text[1024];
    uint8_t padding[2];
    uint32_t design_width;
    uint32_t design_height;
};
static_assert(sizeof(_SF_Text2dFilterExtData) == 3096, "the text block is 3096 bytes");

namespace SaffraFilter {

class Text;
class Text2dFilterPrivate;

class Text2dFilter : public BaseFilter {
public:
    Text2dFilter();
    ~Text2dFilter() override;
    SF_FILTER_FACTORY(Text2dFilter)
    unsigned requiredFrameData() const override { return 0; }
    bool isAllowSameInputOutput() const override { return true; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;
    void onApplyParams() override;
    void tearDown() override {}
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    // The text node of the current type (null before the first frame).
    Text* currentText() const;

private:
    std::unique_ptr<Text2dFilterPrivate> d_;
};

}  // namespace SaffraFilter

#include "effects/render/Device.h"

namespace SaffraFilter {

uint8_t* Device::getTextureDataForText(const char*, const FontDefinition&, TextAlign, int&, int&, bool&) {
    return nullptr;
}

}  // namespace SaffraFilter

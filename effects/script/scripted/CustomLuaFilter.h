#pragma once
// The catalogue filter whose behaviour is a script ("CustomLuaFilter"): what
// it draws, its inputs, outputs and frame data, its parameters, what it saves
// and loads and how it answers messages are asked of the script, which sees
// the filter as the bound class "CustomLuaFilterPrivate".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

class CustomLuaFilterPrivate;

// The filter's extension block: script name, script folder (relative to the
// resource directory) and bytes the filter keeps but does not use.
constexpr unsigned kCustomLuaFilterExtDataSize = 1280;

class CustomLuaFilter : public BaseFilter {
public:
    CustomLuaFilter();
    ~CustomLuaFilter() override;

    static BaseFilter* createCustomLuaFilter();
    // Nothing for a null filter or one of another class; else the script's
    // renderer is torn down before the filter goes.
    static void destroyCustomLuaFilter(BaseFilter* filter);

    bool isAllowSameInputOutput() const override;
    unsigned requiredFrameData() const override;
    unsigned requiredInputCount() const override;
    unsigned requiredOutputCount() const override;
    _SF_Result applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                          _SF_FrameData* frameData) override;
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    // A frame given as texture objects (a YUV frame after its conversion):
    // the script draws it from records of those textures.
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    int onReceiveMessage(const char* message, char* reply, unsigned replySize) override;
    // The way back the interface and the effect hand every filter: the
    // script's sendMessageBack calls it.
    int setMessageCallback(unsigned handlerId, MessageCallback callback) override;
    // The script's sub-type (at most 255 characters), else the filter type.
    const char* subType() const override;

    void restartAnimation() override;
    void seekAnimation(uint64_t ms) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    void tearDown() override;
    void onApplyParams() override;

    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    std::unique_ptr<CustomLuaFilterPrivate> d;
};

// Puts "CustomLuaFilter" into the engine's filter catalogue.
void RegisterCustomLuaFilter();

}  // namespace SaffraFilter

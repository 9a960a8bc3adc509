#include "effects/filters/BlendFilter.h"

#include <cstring>

#include "effects/filters/FilterSupport.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

namespace {
const char* const kBlendPasses[kBlendModeCount] = {
    "blend_normal_pass",    "blend_substract_pass",   "blend_multiply_pass",    "blend_overlay_pass",
    "blend_softlight_pass", "blend_hardlight_pass",   "blend_linearlight_pass", "blend_screen_pass",
    "blend_colorburn_pass", "blend_difference_pass",  "blend_colordodge_pass",  "blend_lineardodge_pass",
    "blend_hslcolor_pass",  "blend_hslhue_pass",      "blend_hslsaturate_pass", "blend_hslluminosity_pass",
    "blend_darken_pass",    "blend_darkencolor_pass", "blend_lighten_pass",     "blend_lightencolor_pass",
};
}  // namespace

const char* BlendPassName(int32_t mode) { return mode >= 0 && mode < kBlendModeCount ? kBlendPasses[mode] : nullptr; }

void BlendFilterPrivate::dynamicInitRender() {
    if (const char* name = BlendPassName(record.blendMode)) program = owner->context()->shaderPass(name);
}

BlendFilter::BlendFilter() {
    d_.owner = this;
    d_.intensity = insertParamf("Intensity", 0, 1, 1, 1);
}
BlendFilter::~BlendFilter() = default;

SF_DEFINE_FILTER_FACTORY(BlendFilter)

void BlendFilter::onApplyParams() {
    if (!d_.pathChanged) return;
    if (d_.image != nullptr) context()->destroyTexture(d_.image);
    d_.image = LoadFilterImage(*this, FieldText(d_.record.blendImagePath), GL_LINEAR);
    d_.pathChanged = false;
}

void BlendFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    // Before any valid mode the normal pass stands in, so a frame is never
    // drawn without a program.
    if (d_.program == nullptr) d_.program = context()->shaderPass(kBlendPasses[0]);
    d_.dynamicInitRender();
    if (d_.image == nullptr) {
        _LogError("SaffraFilter", "BlendFilter::applyRGBA failed, the blendTexture is null!");
        return;
    }
    Program* program = d_.program;
    BeginPass(context(), program, out);
    BindTexture(program, "uTexture0", 0, in);
    BindTexture(program, "uTexture1", 1, d_.image);
    program->setUniform1f("uOpacity", paramf(d_.intensity)->val);
    const int flag = d_.record.isMirror;
    program->setUniform1i("uIsMirror", IsMirror(*this) ? flag : (flag == 0 ? 1 : 0));
    DrawQuad(context(), program);
    if (isDebug() && debug != nullptr) {
        Program* copy = context()->sharedCopyPass();
        debug->bindFBO(context()->sharedFrameBufferID());
        copy->use();
        BindTexture(copy, "uTexture0", 0, d_.image);
        DrawQuad(context(), copy);
    }
}

void BlendFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_.record, data, sizeof d_.record);
    d_.pathChanged = true;
    makeDirty();
}

// The record goes out whole: every caller hands a buffer of its size.
void BlendFilter::extData(void* buffer, unsigned) {
    if (buffer != nullptr) memcpy(buffer, &d_.record, sizeof d_.record);
}

void BlendFilter::tearDown() {
    if (d_.image != nullptr) context()->destroyTexture(d_.image);
    d_.image = nullptr;
    BaseFilter::tearDown();
}

std::string BlendFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeString("blendImagePath", FieldText(d_.record.blendImagePath));
        a.writeUInt32("blendMode", static_cast<uint32_t>(d_.record.blendMode));
        a.writeBool("isMirror", d_.record.isMirror == 1);
    });
}

// An image other than the one loaded is loaded before the next frame, so the
// image blended is the one described.
int BlendFilter::readObject(const std::string& json) {
    const std::string before = FieldText(d_.record.blendImagePath);
    const int result = ReadWithExtData(*this, json, [this](Archive& a) {
        CopyText(d_.record.blendImagePath, a.readString("blendImagePath", ""));
        d_.record.blendMode = static_cast<int32_t>(a.readUInt32("blendMode", 0));
        d_.record.isMirror = a.readBool("isMirror", false) ? 1 : 0;
    });
    if (FieldText(d_.record.blendImagePath) != before) d_.pathChanged = true, makeDirty();
    return result;
}

}  // namespace SaffraFilter

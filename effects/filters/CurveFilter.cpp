#include "effects/filters/CurveFilter.h"

#include <cstring>

#include "effects/filters/FilterSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

CurveFilter::CurveFilter() {
    for (int i = 0; i < 256; ++i)
        record_.redLUT[i] = record_.greenLUT[i] = record_.blueLUT[i] = record_.rgbLUT[i] = static_cast<uint8_t>(i);
    for (int32_t* points :
         {record_.redKeyPoints, record_.greenKeyPoints, record_.blueKeyPoints, record_.rgbKeyPoints}) {
        points[0] = 0, points[1] = 0, points[2] = 255, points[3] = 255;
    }
    record_.redKeyPointsCount = record_.greenKeyPointsCount = record_.blueKeyPointsCount = record_.rgbKeyPointsCount =
        4;
}

CurveFilter::~CurveFilter() {
    if (curve_ != nullptr) curve_->decRef();
}

SF_DEFINE_FILTER_FACTORY(CurveFilter)

void CurveFilter::build() {
    uint8_t texels[768];
    for (int i = 0; i < 256; ++i) {
        texels[i * 3 + 0] = record_.rgbLUT[record_.redLUT[i]];
        texels[i * 3 + 1] = record_.rgbLUT[record_.greenLUT[i]];
        texels[i * 3 + 2] = record_.rgbLUT[record_.blueLUT[i]];
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    curve_->update(0, 0, 256, 1, GL_RGB, texels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    rebuild_ = false;
}

void CurveFilter::initRenderer() {
    program_ = context()->shaderPass("curve_pass");
    if (curve_ == nullptr) {
        curve_ = new Texture(context(), GL_TEXTURE_2D);
        curve_->create(256, 1, GL_RGB, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    }
    if (rebuild_) build();
}

void CurveFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    if (rebuild_) build();
    if (program_ == nullptr) {
        context()->copyTexture(in, out);
        return;
    }
    BeginPass(context(), program_, out);
    BindTexture(program_, "uTexture0", 0, in);
    BindTexture(program_, "uTextureLUT", 1, curve_);
    DrawQuad(context(), program_);
}

void CurveFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&record_, data, sizeof record_);
    rebuild_ = true;
}

// The record goes out whole: every caller hands a buffer of its size.
void CurveFilter::extData(void* buffer, unsigned) {
    if (buffer != nullptr) memcpy(buffer, &record_, sizeof record_);
}

std::string CurveFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeUInt8Array("redLUT", record_.redLUT, 256);
        a.writeUInt8Array("greenLUT", record_.greenLUT, 256);
        a.writeUInt8Array("blueLUT", record_.blueLUT, 256);
        a.writeUInt8Array("rgbLUT", record_.rgbLUT, 256);
        a.writeInt32Array("redKeyPoints", record_.redKeyPoints, 512);
        a.writeInt32Array("greenKeyPoints", record_.greenKeyPoints, 512);
        a.writeInt32Array("blueKeyPoints", record_.blueKeyPoints, 512);
        a.writeInt32Array("rgbKeyPoints", record_.rgbKeyPoints, 512);
        a.writeUInt32("redKeyPointsCount", record_.redKeyPointsCount);
        a.writeUInt32("greenKeyPointsCount", record_.greenKeyPointsCount);
        a.writeUInt32("blueKeyPointsCount", record_.blueKeyPointsCount);
        a.writeUInt32("rgbKeyPointsCount", record_.rgbKeyPointsCount);
    });
}

int CurveFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        a.readUInt8Array("redLUT", record_.redLUT, 256);
        a.readUInt8Array("greenLUT", record_.greenLUT, 256);
        a.readUInt8Array("blueLUT", record_.blueLUT, 256);
        a.readUInt8Array("rgbLUT", record_.rgbLUT, 256);
        a.readInt32Array("redKeyPoints", record_.redKeyPoints, 512);
        a.readInt32Array("greenKeyPoints", record_.greenKeyPoints, 512);
        a.readInt32Array("blueKeyPoints", record_.blueKeyPoints, 512);
        a.readInt32Array("rgbKeyPoints", record_.rgbKeyPoints, 512);
        record_.redKeyPointsCount = a.readUInt32("redKeyPointsCount", 0);
        record_.greenKeyPointsCount = a.readUInt32("greenKeyPointsCount", 0);
        record_.blueKeyPointsCount = a.readUInt32("blueKeyPointsCount", 0);
        record_.rgbKeyPointsCount = a.readUInt32("rgbKeyPointsCount", 0);
        // Tables read into a filter that already drew must reach its texture.
        rebuild_ = true;
    });
}

}  // namespace SaffraFilter

#include "effects/filters/LookUpTableFilter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/filters/FilterSupport.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

namespace {
const char kTag[] = "SaffraFilter";

// The part of the path from its last dot on, dot included.
std::string extensionOf(const char* path) {
    const char* dot = strrchr(path, '.');
    return dot ? std::string(dot) : std::string();
}
}  // namespace

bool ParseCubeLut(const uint8_t* data, size_t length, int32_t* size, std::vector<float>* entries) {
    if (data == nullptr || size == nullptr || entries == nullptr) return false;
    int32_t n = *size;
    std::vector<float> values;
    char line[1024];
    size_t pos = 0;
    while (pos < length) {
        // A line ends at a line feed; a longer one continues as the next line.
        size_t len = 0;
        while (pos < length && data[pos] != '\n' && len < sizeof line - 1) line[len++] = static_cast<char>(data[pos++]);
        if (pos < length && data[pos] == '\n') ++pos;
        line[len] = '\0';
        if (len == 0) continue;
        if (len >= 11 && strncmp(line, "LUT_3D_SIZE", 11) == 0) {
            // Only the two characters after the separator carry the size.
            char digits[3] = {len > 12 ? line[12] : '\0', len > 13 ? line[13] : '\0', '\0'};
            int parsed = 0;
            if (sscanf(digits, "%d", &parsed) == 1) n = parsed;
            continue;
        }
        float r, g, b;
        if (sscanf(line, "%f %f %f", &r, &g, &b) == 3) {
            // No table needs more than the largest cube's entries.
            if (values.size() < size_t(3) * kMaxLut3DSize * kMaxLut3DSize * kMaxLut3DSize) {
                values.push_back(r);
                values.push_back(g);
                values.push_back(b);
            }
        }
    }
    if (n < 1 || n > kMaxLut3DSize) {
        _LogError(kTag, "Cube LUT size %d is not usable", n);
        return false;
    }
    const size_t needed = size_t(3) * n * n * n;
    if (values.size() < needed) {
        _LogError(kTag, "Cube LUT holds %zu entries, its size %d needs %zu", values.size() / 3, n, needed / 3);
        return false;
    }
    values.resize(needed);
    *size = n;
    entries->swap(values);
    return true;
}

bool ParseSf3dLut(const uint8_t* data, size_t length, int32_t* size, std::vector<float>* entries) {
    if (data == nullptr || size == nullptr || entries == nullptr || length < 72) return false;
    uint32_t n = 0;
    memcpy(&n, data + 68, 4);
    if (n < 1 || n > uint32_t(kMaxLut3DSize)) {
        _LogError(kTag, "LUT size %u is not usable", n);
        return false;
    }
    const size_t count = size_t(n) * n * n;
    if (length - 72 < count * 3) {
        _LogError(kTag, "Data::read failed, Premature end of array!");
        return false;
    }
    std::vector<float> values(count * 3);
    const uint8_t* p = data + 72;
    for (size_t i = 0; i < count * 3; ++i) values[i] = static_cast<float>(p[i]) / 255.0f;
    *size = static_cast<int32_t>(n);
    entries->swap(values);
    return true;
}

// ---------------------------------------------------------------- 2D tables

LookUpTableFilter::LookUpTableFilter() { intensity_ = insertParamf("Intensity", 0, 1, 1, 1); }
LookUpTableFilter::~LookUpTableFilter() = default;

SF_DEFINE_FILTER_FACTORY(LookUpTableFilter)

void LookUpTableFilter::initRenderer() {
    programs_[0] = context()->shaderPass("lookupTable512_pass");
    programs_[1] = context()->shaderPass("lookupTable64_pass");
    const char* renderer = context()->glChecker()->getRenderer();
    customFilter_ = renderer != nullptr && (strstr(renderer, "GeForce GTX 750/PCIe/SSE2") != nullptr ||
                                            strstr(renderer, "GeForce GTX 1070/PCIe/SSE2") != nullptr);
}

void LookUpTableFilter::onApplyParams() {
    if (!pathChanged_) return;
    if (table_ != nullptr) context()->destroyTexture(table_);
    table_ = LoadFilterImage(*this, FieldText(record_.path), customFilter_ ? GL_NEAREST : GL_LINEAR);
    small_ = table_ != nullptr && table_->width() == 64 && table_->height() == 64;
    pathChanged_ = false;
}

void LookUpTableFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    Program* program = programs_[small_ ? 1 : 0];
    if (table_ == nullptr || program == nullptr) {
        context()->copyTexture(in, out);
        return;
    }
    BeginPass(context(), program, out);
    BindTexture(program, "uTextureIn", 0, in);
    BindTexture(program, "uTextureLookupTable", 1, table_);
    program->setUniform1f("uIntensity", paramf(intensity_)->val);
    if (small_) program->setUniform1i("uUseCustomLinearFilter", customFilter_ ? 1 : 0);
    DrawQuad(context(), program);
}

void LookUpTableFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&record_, data, sizeof record_);
    pathChanged_ = true;
    makeDirty();
}

// The path goes out whole: every caller hands a buffer of the record's size.
void LookUpTableFilter::extData(void* buffer, unsigned) {
    if (buffer != nullptr) memcpy(buffer, &record_, sizeof record_);
}

void LookUpTableFilter::tearDown() {
    if (table_ != nullptr) context()->destroyTexture(table_);
    table_ = nullptr;
    small_ = false;
    BaseFilter::tearDown();
}

std::string LookUpTableFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) { a.writeString("LUTPath", FieldText(record_.path)); });
}

// A path other than the one loaded is loaded before the next frame, so the
// table shown is the one described.
int LookUpTableFilter::readObject(const std::string& json) {
    const std::string before = FieldText(record_.path);
    const int result =
        ReadWithExtData(*this, json, [this](Archive& a) { CopyText(record_.path, a.readString("LUTPath", "")); });
    if (FieldText(record_.path) != before) pathChanged_ = true, makeDirty();
    return result;
}

// ---------------------------------------------------------------- 3D tables

bool LookUpTable3DFilterPrivate::loadCube(const char* path) {
    const Data data = GetDataFromFile(path);
    if (data.isNull() || data.getSize() == 0) {
        _LogError(kTag, "Open Cube LUT file failed!");
        return false;
    }
    std::vector<float> entries;
    int32_t n = size;
    if (!ParseCubeLut(static_cast<const uint8_t*>(data.getBytes()), data.getSize(), &n, &entries)) return false;
    size = n;
    upload(entries);
    return true;
}

bool LookUpTable3DFilterPrivate::loadSf3DLUT(const char* path) {
    const Data data = GetDataFromFile(path);
    if (data.isNull() || data.getSize() == 0) {
        _LogError(kTag, "Open LUT file failed!");
        return false;
    }
    std::vector<float> entries;
    int32_t n = size;
    if (!ParseSf3dLut(static_cast<const uint8_t*>(data.getBytes()), data.getSize(), &n, &entries)) return false;
    size = n;
    upload(entries);
    return true;
}

void LookUpTable3DFilterPrivate::upload(const std::vector<float>& entries) {
    release();
    glGenTextures(1, &table);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &previous);
    glBindTexture(GL_TEXTURE_3D, table);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB32F, size, size, size, 0, GL_RGB, GL_FLOAT, entries.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_3D, static_cast<GLuint>(previous));
    scale = static_cast<float>(size - 1) / static_cast<float>(size);
    offset = 1.0f / static_cast<float>(size + size);
}

void LookUpTable3DFilterPrivate::release() {
    if (table != 0) glDeleteTextures(1, &table);
    table = 0;
}

LookUpTable3DFilter::LookUpTable3DFilter() { d_.intensity = insertParamf("Intensity", 0, 1, 1, 1); }
LookUpTable3DFilter::~LookUpTable3DFilter() = default;

SF_DEFINE_FILTER_FACTORY(LookUpTable3DFilter)

void LookUpTable3DFilter::initRenderer() { d_.program = context()->shaderPass("lookupTable3D_pass"); }

void LookUpTable3DFilter::onApplyParams() {
    if (!d_.pathChanged) return;
    d_.pathChanged = false;
    if (d_.record.path[0] == '\0') return;
    const std::string full = getResFullPath(FieldText(d_.record.path).c_str());
    const std::string ext = extensionOf(full.c_str());
    if (ext == ".cube" || ext == ".CUBE")
        d_.loadCube(full.c_str());
    else if (ext == ".sf3dlut" || ext == ".SF3DLUT")
        d_.loadSf3DLUT(full.c_str());
}

void LookUpTable3DFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    Program* program = d_.program;
    if (d_.table == 0 || program == nullptr) {
        context()->copyTexture(in, out);
        return;
    }
    BeginPass(context(), program, out);
    BindTexture(program, "uTextureIn", 0, in);
    program->setUniformTexture("uTextureLookupTable", 1, d_.table, GL_TEXTURE_3D);
    program->setUniform1f("uIntensity", paramf(d_.intensity)->val);
    program->setUniform1f("uScale", d_.scale);
    program->setUniform1f("uOffset", d_.offset);
    DrawQuad(context(), program);
    // The unit is left as the 2D draws of others expect it.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_3D, 0);
    glActiveTexture(GL_TEXTURE0);
}

void LookUpTable3DFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_.record, data, sizeof d_.record);
    d_.pathChanged = true;
    makeDirty();
}

void LookUpTable3DFilter::extData(void* buffer, unsigned) {
    if (buffer != nullptr) memcpy(buffer, &d_.record, sizeof d_.record);
}

void LookUpTable3DFilter::tearDown() {
    d_.release();
    BaseFilter::tearDown();
}

std::string LookUpTable3DFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) { a.writeString("LUTPath", FieldText(d_.record.path)); });
}

int LookUpTable3DFilter::readObject(const std::string& json) {
    const std::string before = FieldText(d_.record.path);
    const int result =
        ReadWithExtData(*this, json, [this](Archive& a) { CopyText(d_.record.path, a.readString("LUTPath", "")); });
    if (FieldText(d_.record.path) != before) d_.pathChanged = true, makeDirty();
    return result;
}

}  // namespace SaffraFilter

#pragma once
// Colour grading through lookup tables.
//
// LookUpTableFilter ("LookUpTableFilter") reads a 2D table image: a 64x64
// image is the 4x4-tile layout of 16 levels, every other size the 8x8-tile
// layout of 64 levels (512x512). LookUpTable3DFilter ("LookUpTable3DFilter")
// reads a 3D colour cube from a ".cube" text file or the engine's binary
// ".sf3dlut" file and samples it as a float 3D texture. Both take the table
// path from their 1024-byte ext-data record or the archive key "LUTPath" and
// load it before the next frame after the path changed; without a table the
// frame passes through.

#include <cstdint>
#include <string>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Program;
class Texture;

// Table readers; both refuse (false, nothing changed) what they cannot use
// whole. `size` is the cube edge: a ".cube" file without a size line keeps
// the value passed in. Entries are red, green, blue floats, red fastest.
constexpr int32_t kMaxLut3DSize = 256;
bool ParseCubeLut(const uint8_t* data, size_t length, int32_t* size, std::vector<float>* entries);
bool ParseSf3dLut(const uint8_t* data, size_t length, int32_t* size, std::vector<float>* entries);

struct LutPathRecord {
    char path[1024];
};
static_assert(sizeof(LutPathRecord) == 1024, "the table path record is 1024 bytes");

class LookUpTableFilter : public BaseFilter {
public:
    LookUpTableFilter();
    ~LookUpTableFilter() override;
    SF_FILTER_FACTORY(LookUpTableFilter)

    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    void tearDown() override;
    void onApplyParams() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

    bool isSmallTable() const { return small_; }
    bool usesCustomFilter() const { return customFilter_; }

private:
    Program* programs_[2] = {};
    Texture* table_ = nullptr;
    LutPathRecord record_{};
    int intensity_;
    bool pathChanged_ = true;
    bool small_ = false;
    bool customFilter_ = false;
};

struct LookUpTable3DFilterPrivate {
    // The table entry of the binary file.
    struct RGB_UInt8 {
        uint8_t r, g, b;
    };
    bool loadCube(const char* path);
    bool loadSf3DLUT(const char* path);
    void upload(const std::vector<float>& entries);
    void release();

    Program* program = nullptr;
    GLuint table = 0;
    int32_t size = 32;
    float scale = 0;
    float offset = 0;
    LutPathRecord record{};
    int intensity = 0;
    bool pathChanged = true;
};

class LookUpTable3DFilter : public BaseFilter {
public:
    LookUpTable3DFilter();
    ~LookUpTable3DFilter() override;
    SF_FILTER_FACTORY(LookUpTable3DFilter)

    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    void tearDown() override;
    void onApplyParams() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

    int32_t tableSize() const { return d_.size; }
    float tableScale() const { return d_.scale; }
    float tableOffset() const { return d_.offset; }
    bool hasTable() const { return d_.table != 0; }

private:
    LookUpTable3DFilterPrivate d_;
};

}  // namespace SaffraFilter

#include "effects/beauty/BeautyMakeupFilter.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "effects/beauty/LandmarkOverlay.h"
#include "effects/beauty/PassDraw.h"
#include "effects/engine/JsonText.h"
#include "effects/render/Context.h"
#include "effects/foundation/MathTypes.h"
#include "effects/render/Program.h"
#include "effects/render/RenderBuffer.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

const uint8_t BeautyMakeupFilter::kSelection[68] = {
    0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 33, 34,  35,  36,  37, 38,
    39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,  58,  59,  60, 61,
    62, 63, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103};

const float BeautyMakeupFilter0::kOutline[14][3] = {
    {-65.3756f, -91.9597f, 36.571f},  {-41.1832f, -126.1055f, 28.9844f}, {-0.4382f, -134.6711f, 22.465f},
    {40.3067f, -126.4131f, 27.9124f}, {64.4991f, -92.5748f, 34.4271f},   {-46.5079f, 45.253f, 48.693f},
    {-51.8056f, 74.5213f, 56.9471f},  {-48.806f, 106.1999f, 60.4879f},   {-29.7459f, 130.1192f, 65.8068f},
    {-0.6503f, 135.243f, 70.0576f},   {36.0311f, 126.956f, 65.9823f},    {47.4294f, 109.1329f, 60.574f},
    {52.5033f, 74.3265f, 56.4176f},   {46.9443f, 45.8302f, 48.118f}};

namespace {

// The default looks' meshes, in mask-image coordinates (u right, v down):
// a mean face laid over the mask image, so that a caller who only names a
// lookup table and a mask gets the makeup where a common mask paints it.
// The 68-vertex mesh follows the selection above (jaw, brows, nose, eyes,
// mouth) and covers the hull of the face, 111 triangles. The 120-vertex mesh
// is the 106 landmarks (171 triangles) plus a strip of 11 triangles from the
// forehead arc down to the outer brows and contour ends, and a strip of 16
// from the under-jaw band up to contour points 12 to 20.
const float kMakeupCoords[136] = {
    0.194043f, 0.431697f, 0.200083f, 0.532491f, 0.217969f, 0.629417f, 0.247015f, 0.718758f, 0.286105f, 0.797087f,
    0.333735f, 0.861399f, 0.388077f, 0.90923f,  0.447041f, 0.938748f, 0.499482f, 0.948802f, 0.569681f, 0.939079f,
    0.628645f, 0.909893f, 0.682987f, 0.862393f, 0.730617f, 0.798412f, 0.769707f, 0.720415f, 0.798753f, 0.631406f,
    0.816639f, 0.53481f,  0.822679f, 0.434348f, 0.22f,     0.36f,     0.27f,     0.32f,     0.33f,     0.31f,
    0.39f,     0.32f,     0.44f,     0.34f,     0.56f,     0.34f,     0.61f,     0.32f,     0.67f,     0.31f,
    0.73f,     0.32f,     0.78f,     0.36f,     0.5f,      0.43f,     0.5f,      0.48f,     0.5f,      0.53f,
    0.5f,      0.58f,     0.44f,     0.6f,      0.47f,     0.61f,     0.5f,      0.615f,    0.53f,     0.61f,
    0.56f,     0.6f,      0.27f,     0.43f,     0.31f,     0.41f,     0.36f,     0.41f,     0.4f,      0.435f,
    0.36f,     0.45f,     0.31f,     0.45f,     0.6f,      0.435f,    0.64f,     0.41f,     0.69f,     0.41f,
    0.73f,     0.43f,     0.69f,     0.45f,     0.64f,     0.45f,     0.363935f, 0.692828f, 0.4f,      0.672f,
    0.45f,     0.66f,     0.5f,      0.665f,    0.55f,     0.66f,     0.6f,      0.672f,    0.636f,    0.6928f,
    0.6f,      0.725f,    0.55f,     0.745f,    0.5f,      0.75f,     0.45f,     0.745f,    0.405f,    0.735f,
    0.38f,     0.693f,    0.44f,     0.688f,    0.5f,      0.69f,     0.56f,     0.688f,    0.62f,     0.693f,
    0.56f,     0.7156f,   0.5f,      0.72f,     0.439932f, 0.715571f};
const uint16_t kMakeupIndices[333] = {
    58, 67, 59, 60, 49, 48, 58, 59, 6,  20, 21, 22, 19, 20, 23, 20, 22, 23, 19, 23, 24, 21, 27, 22, 29, 31, 30, 30,
    31, 32, 30, 32, 33, 30, 33, 34, 29, 30, 35, 30, 34, 35, 0,  36, 17, 0,  1,  36, 17, 37, 18, 17, 36, 37, 18, 37,
    19, 19, 38, 20, 19, 37, 38, 20, 38, 21, 28, 39, 29, 29, 39, 31, 21, 39, 27, 21, 38, 39, 27, 39, 28, 31, 39, 40,
    37, 40, 38, 38, 40, 39, 1,  2,  41, 2,  31, 41, 31, 40, 41, 1,  41, 36, 36, 41, 37, 37, 41, 40, 22, 27, 42, 27,
    28, 42, 28, 29, 42, 29, 35, 42, 23, 43, 24, 22, 43, 23, 22, 42, 43, 24, 44, 25, 24, 43, 44, 25, 44, 26, 15, 16,
    45, 16, 26, 45, 26, 44, 45, 14, 15, 46, 43, 46, 44, 15, 45, 46, 44, 46, 45, 42, 47, 43, 43, 47, 46, 35, 47, 42,
    35, 46, 47, 3,  4,  48, 2,  3,  48, 2,  49, 31, 2,  48, 49, 31, 50, 32, 31, 49, 50, 33, 51, 34, 32, 51, 33, 32,
    50, 51, 34, 52, 35, 34, 51, 52, 35, 52, 53, 35, 54, 46, 14, 46, 54, 13, 14, 54, 35, 53, 54, 12, 13, 54, 11, 12,
    55, 12, 54, 55, 9,  10, 56, 10, 11, 56, 11, 55, 56, 8,  9,  57, 9,  56, 57, 7,  8,  57, 6,  7,  58, 7,  57, 58,
    4,  5,  59, 4,  59, 48, 48, 59, 60, 49, 61, 50, 51, 62, 52, 50, 62, 51, 50, 61, 62, 52, 63, 53, 53, 63, 55, 52,
    62, 63, 53, 64, 54, 54, 64, 55, 53, 55, 64, 55, 65, 56, 55, 63, 65, 62, 65, 63, 56, 66, 57, 57, 66, 58, 62, 66,
    65, 56, 65, 66, 59, 67, 60, 49, 60, 67, 49, 67, 61, 58, 66, 67, 61, 67, 62, 62, 67, 66, 59, 5,  6};
const float kMakeup0Coords[240] = {
    0.10392f,  0.277623f, 0.105785f, 0.331146f, 0.111362f, 0.384156f, 0.120597f, 0.436148f, 0.133402f, 0.486624f,
    0.149653f, 0.535101f, 0.169193f, 0.581115f, 0.191835f, 0.624228f, 0.21736f,  0.664027f, 0.245522f, 0.700133f,
    0.276051f, 0.732202f, 0.308652f, 0.759927f, 0.343012f, 0.783046f, 0.378798f, 0.80134f,  0.415668f, 0.814635f,
    0.453265f, 0.822808f, 0.480438f, 0.825751f, 0.529191f, 0.823534f, 0.566788f, 0.816087f, 0.603658f, 0.803518f,
    0.639444f, 0.785951f, 0.673804f, 0.763558f, 0.706405f, 0.736558f, 0.736934f, 0.705216f, 0.765096f, 0.669836f,
    0.790621f, 0.630763f, 0.813263f, 0.588376f, 0.832803f, 0.543087f, 0.849054f, 0.495337f, 0.861859f, 0.445587f,
    0.871094f, 0.394321f, 0.876671f, 0.342037f, 0.878536f, 0.28924f,  0.16f,     0.215f,    0.22f,     0.175f,
    0.29f,     0.165f,    0.36f,     0.175f,    0.42f,     0.19f,     0.562456f, 0.19f,     0.622456f, 0.175f,
    0.692456f, 0.165f,    0.762456f, 0.175f,    0.822456f, 0.215f,    0.491f,    0.3f,      0.491f,    0.36f,
    0.491f,    0.42f,     0.491f,    0.48f,     0.43f,     0.55f,     0.46f,     0.565f,    0.491f,    0.57f,
    0.522f,    0.565f,    0.552f,    0.55f,     0.2f,      0.31f,     0.235f,    0.292f,    0.29f,     0.285f,
    0.38f,     0.315f,    0.3f,      0.335f,    0.235f,    0.328f,    0.782456f, 0.31f,     0.747456f, 0.292f,
    0.692456f, 0.285f,    0.602456f, 0.315f,    0.682456f, 0.335f,    0.747456f, 0.328f,    0.4f,      0.215f,
    0.34f,     0.205f,    0.28f,     0.2f,      0.22f,     0.205f,    0.582456f, 0.215f,    0.642456f, 0.205f,
    0.702456f, 0.2f,      0.762456f, 0.205f,    0.265f,    0.282f,    0.27f,     0.338f,    0.4f,      0.36f,
    0.717456f, 0.282f,    0.712456f, 0.338f,    0.582456f, 0.36f,     0.44f,     0.4f,      0.542f,    0.4f,
    0.43f,     0.47f,     0.552f,    0.47f,     0.42f,     0.52f,     0.562f,    0.52f,     0.37f,     0.67f,
    0.4f,      0.655f,    0.44f,     0.645f,    0.491f,    0.65f,     0.542f,    0.645f,    0.582f,    0.655f,
    0.612f,    0.67f,     0.582f,    0.7f,      0.542f,    0.715f,    0.491f,    0.72f,     0.44f,     0.715f,
    0.4f,      0.7f,      0.39f,     0.67f,     0.44f,     0.665f,    0.491f,    0.668f,    0.542f,    0.665f,
    0.592f,    0.67f,     0.542f,    0.685f,    0.491f,    0.69f,     0.44f,     0.685f,    0.27f,     0.31f,
    0.712456f, 0.31f,     0.102486f, 0.215642f, 0.230975f, 0.096216f, 0.469298f, 0.069495f, 0.756238f, 0.100323f,
    0.887354f, 0.22285f,  0.286601f, 0.762839f, 0.301696f, 0.84814f,  0.3444f,   0.921589f, 0.408311f, 0.970666f,
    0.479054f, 0.987872f, 0.559089f, 0.970666f, 0.623f,    0.921589f, 0.665704f, 0.84814f,  0.680769f, 0.760145f};
const uint16_t kMakeup0Indices[594] = {
    57,  73,  104, 1,   2,   52,  0,   1,   52,  36,  37,  38,  35,  36,  39,  36,  38,  39,  35,  39,  40,  37,  43,
    38,  46,  48,  49,  46,  49,  50,  0,   52,  33,  33,  52,  53,  54,  56,  55,  2,   3,   57,  2,   57,  52,  52,
    57,  53,  30,  31,  58,  31,  32,  58,  32,  42,  58,  42,  59,  58,  60,  61,  62,  29,  30,  63,  30,  58,  63,
    58,  59,  63,  36,  64,  37,  37,  64,  43,  43,  64,  55,  35,  65,  36,  36,  65,  64,  54,  55,  65,  55,  64,
    65,  34,  66,  35,  54,  65,  66,  35,  66,  65,  33,  67,  34,  33,  53,  67,  34,  67,  66,  38,  68,  39,  38,
    43,  68,  43,  61,  68,  39,  69,  40,  39,  68,  69,  60,  69,  61,  61,  69,  68,  40,  70,  41,  60,  70,  69,
    40,  69,  70,  41,  71,  42,  42,  71,  59,  41,  70,  71,  54,  66,  72,  66,  67,  72,  53,  72,  67,  4,   5,
    73,  3,   4,   73,  3,   73,  57,  43,  74,  44,  43,  55,  74,  55,  56,  74,  60,  75,  70,  70,  75,  71,  59,
    71,  75,  27,  28,  76,  28,  29,  76,  29,  63,  76,  43,  44,  77,  43,  77,  61,  61,  77,  62,  44,  78,  45,
    44,  74,  78,  44,  45,  79,  44,  79,  77,  56,  73,  80,  56,  80,  74,  45,  80,  46,  45,  78,  80,  74,  80,
    78,  62,  81,  76,  62,  77,  81,  45,  46,  81,  45,  81,  79,  77,  79,  81,  6,   7,   82,  47,  48,  82,  46,
    82,  48,  5,   6,   82,  5,   82,  73,  73,  82,  80,  46,  80,  82,  46,  50,  83,  50,  51,  83,  25,  26,  83,
    26,  27,  83,  27,  76,  83,  76,  81,  83,  46,  83,  81,  10,  11,  84,  9,   10,  84,  8,   9,   84,  7,   8,
    84,  47,  82,  84,  7,   84,  82,  47,  84,  85,  47,  86,  48,  47,  85,  86,  48,  86,  49,  49,  86,  87,  50,
    88,  51,  49,  88,  50,  49,  87,  88,  51,  88,  89,  24,  25,  90,  51,  90,  83,  51,  89,  90,  25,  83,  90,
    22,  23,  90,  23,  24,  90,  21,  22,  90,  19,  20,  91,  20,  21,  91,  21,  90,  91,  17,  18,  92,  18,  19,
    92,  19,  91,  92,  16,  17,  93,  17,  92,  93,  15,  16,  93,  13,  14,  94,  14,  15,  94,  15,  93,  94,  11,
    12,  95,  11,  95,  84,  12,  13,  95,  13,  94,  95,  84,  96,  85,  84,  95,  96,  86,  97,  87,  85,  97,  86,
    87,  97,  98,  88,  99,  89,  87,  99,  88,  87,  98,  99,  89,  100, 90,  90,  100, 91,  91,  101, 92,  98,  101,
    99,  91,  100, 101, 89,  99,  101, 89,  101, 100, 93,  102, 94,  92,  102, 93,  92,  101, 102, 98,  102, 101, 94,
    103, 95,  95,  103, 96,  85,  96,  103, 85,  103, 97,  94,  102, 103, 97,  103, 98,  98,  103, 102, 53,  57,  104,
    53,  104, 72,  54,  104, 56,  56,  104, 73,  54,  72,  104, 59,  105, 63,  59,  75,  105, 60,  62,  105, 62,  76,
    105, 60,  105, 75,  63,  105, 76,  106, 0,   33,  106, 33,  34,  106, 34,  107, 107, 34,  35,  107, 35,  108, 108,
    35,  40,  108, 40,  109, 109, 40,  41,  109, 41,  42,  109, 42,  110, 110, 42,  32,  111, 112, 12,  112, 13,  12,
    112, 14,  13,  112, 113, 14,  113, 15,  14,  113, 114, 15,  114, 16,  15,  114, 115, 16,  115, 116, 16,  116, 17,
    16,  116, 117, 17,  117, 18,  17,  117, 118, 18,  118, 19,  18,  118, 20,  19,  118, 119, 20};

}  // namespace

// The face mesh: positions updated every face, mask coordinates and
// triangles from the look.
class BeautyMakeupFilter::Mesh {
public:
    Mesh() {
        glGenBuffers(1, &positions_);
        glGenBuffers(1, &coords_);
        glGenBuffers(1, &indices_);
    }
    ~Mesh() {
        glDeleteBuffers(1, &positions_);
        glDeleteBuffers(1, &coords_);
        glDeleteBuffers(1, &indices_);
    }
    void setLook(const float* coords, uint32_t vertices, const uint16_t* indices, uint32_t count) {
        vertices_ = vertices, count_ = count;
        glBindBuffer(GL_ARRAY_BUFFER, coords_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices * 2 * sizeof(float)), coords, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(count * sizeof(uint16_t)), indices, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    void setPositions(const float* positions) {
        glBindBuffer(GL_ARRAY_BUFFER, positions_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_ * 2 * sizeof(float)), positions, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    void draw(Program* program) {
        if (program == nullptr || count_ == 0) return;
        glBindBuffer(GL_ARRAY_BUFFER, positions_);
        program->setVertexAttribPointer("aPosition", 2, GL_FLOAT, false, 8, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, coords_);
        program->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 8, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
        glDrawElements(GL_TRIANGLES, GLsizei(count_), GL_UNSIGNED_SHORT, nullptr);
        program->disableVertexAttrib("aPosition");
        program->disableVertexAttrib("aTextureCoord");
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

private:
    GLuint positions_ = 0, coords_ = 0, indices_ = 0;
    uint32_t vertices_ = 0, count_ = 0;
};

BeautyMakeupFilter::BeautyMakeupFilter() : BeautyMakeupFilter(false) {}

BeautyMakeupFilter::BeautyMakeupFilter(bool outline) : outline_(outline) {
    intensity_ = insertParamf("Intensity", 0, 1, 1, 1);
    const float* coords = outline ? kMakeup0Coords : kMakeupCoords;
    const uint32_t coordCount = outline ? std::size(kMakeup0Coords) : std::size(kMakeupCoords);
    const uint16_t* indices = outline ? kMakeup0Indices : kMakeupIndices;
    const uint32_t indexCount = outline ? std::size(kMakeup0Indices) : std::size(kMakeupIndices);
    std::copy_n(coords, coordCount, look_.textureCoords);
    look_.textureCoordsCount = coordCount;
    std::copy_n(indices, indexCount, look_.indices);
    look_.indicesCount = indexCount;
}

BeautyMakeupFilter::~BeautyMakeupFilter() = default;

void BeautyMakeupFilter::sanitize() {
    look_.lutPath[sizeof look_.lutPath - 1] = '\0';
    look_.maskPath[sizeof look_.maskPath - 1] = '\0';
    look_.textureCoordsCount = std::min<uint32_t>(look_.textureCoordsCount, coordRoom()) & ~1u;
    const uint32_t vertices = look_.textureCoordsCount / 2;
    const uint32_t count = std::min<uint32_t>(look_.indicesCount, 600) / 3 * 3;
    uint32_t kept = 0;
    for (uint32_t t = 0; t < count; t += 3) {
        const uint16_t* tri = &look_.indices[t];
        if (tri[0] >= vertices || tri[1] >= vertices || tri[2] >= vertices) continue;
        std::copy_n(tri, 3, &look_.indices[kept]);
        kept += 3;
    }
    look_.indicesCount = kept;
}

namespace {
// Field by field between the two record layouts; the coordinates copied
// are as many as the smaller record holds.
template <class To, class From>
void CopyLook(To& to, const From& from) {
    memcpy(to.lutPath, from.lutPath, sizeof to.lutPath);
    memcpy(to.maskPath, from.maskPath, sizeof to.maskPath);
    memcpy(to.textureCoords, from.textureCoords, std::min(sizeof to.textureCoords, sizeof from.textureCoords));
    to.textureCoordsCount = from.textureCoordsCount;
    memcpy(to.indices, from.indices, sizeof to.indices);
    to.indicesCount = from.indicesCount;
}
}  // namespace

void BeautyMakeupFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    // The record is the caller's: read it through a copy of its own layout.
    auto in = [&](auto& r) {
        memcpy(&r, data, sizeof r);
        look_ = Look{};
        CopyLook(look_, r);
    };
    if (outline_) {
        BeautyMakeupFilter0ExtData r;
        in(r);
    } else {
        BeautyMakeupFilterExtData r;
        in(r);
    }
    sanitize();
    reload_ = true;
    makeDirty();
}

// The caller's buffer holds the whole record of the filter's kind.
void BeautyMakeupFilter::extData(void* buffer, unsigned) {
    if (buffer == nullptr) return;
    auto out = [&](auto& r) {
        CopyLook(r, look_);
        memcpy(buffer, &r, sizeof r);
    };
    if (outline_) {
        BeautyMakeupFilter0ExtData r;
        out(r);
    } else {
        BeautyMakeupFilterExtData r;
        out(r);
    }
}

std::string BeautyMakeupFilter::writeObject(bool pretty) const {
    rapidjson::Document doc;
    const std::string base = BaseFilter::writeObject(false);
    doc.Parse(base.data(), base.size());
    if (!doc.IsObject()) return base;
    auto& a = doc.GetAllocator();
    rapidjson::Value ext(rapidjson::kObjectType);
    ext.AddMember("lutPath", rapidjson::Value(look_.lutPath, a), a);
    ext.AddMember("maskPath", rapidjson::Value(look_.maskPath, a), a);
    ext.AddMember("textureCoordsCount", look_.textureCoordsCount, a);
    rapidjson::Value coords(rapidjson::kArrayType);
    for (uint32_t i = 0; i < look_.textureCoordsCount; ++i) coords.PushBack(look_.textureCoords[i], a);
    ext.AddMember("textureCoords", coords, a);
    ext.AddMember("indicesCount", look_.indicesCount, a);
    rapidjson::Value indices(rapidjson::kArrayType);
    for (uint32_t i = 0; i < look_.indicesCount; ++i) indices.PushBack(look_.indices[i], a);
    ext.AddMember("indices", indices, a);
    doc.AddMember("ext_data", ext, a);
    return JsonText(doc, pretty);
}

int BeautyMakeupFilter::readObject(const std::string& json) {
    const int r = BaseFilter::readObject(json);
    if (r != 0) return r;
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(json.data(), json.size());
    auto ext = doc.FindMember("ext_data");
    if (ext == doc.MemberEnd() || !ext->value.IsObject()) return 0;
    const rapidjson::Value& e = ext->value;
    auto text = [&](const char* key, char* out, size_t size) {
        auto it = e.FindMember(key);
        const char* s = it != e.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
        snprintf(out, size, "%s", s);
    };
    auto count = [&](const char* key) {
        auto it = e.FindMember(key);
        return it != e.MemberEnd() && it->value.IsUint() ? it->value.GetUint() : 0u;
    };
    // Arrays fill no more than the record holds, nor more than they carry.
    auto array = [&](const char* key, uint32_t wanted, uint32_t room, auto store) {
        auto it = e.FindMember(key);
        if (it == e.MemberEnd() || !it->value.IsArray()) return 0u;
        const uint32_t n = std::min({wanted, room, static_cast<uint32_t>(it->value.Size())});
        for (uint32_t i = 0; i < n; ++i) store(i, it->value[i]);
        return n;
    };
    text("lutPath", look_.lutPath, sizeof look_.lutPath);
    text("maskPath", look_.maskPath, sizeof look_.maskPath);
    look_.textureCoordsCount =
        array("textureCoords", count("textureCoordsCount"), coordRoom(),
              [&](uint32_t i, auto& v) { look_.textureCoords[i] = v.IsNumber() ? v.GetFloat() : 0.0f; });
    look_.indicesCount = array("indices", count("indicesCount"), 600, [&](uint32_t i, auto& v) {
        look_.indices[i] = v.IsUint() && v.GetUint() <= 0xFFFF ? static_cast<uint16_t>(v.GetUint()) : 0xFFFF;
    });
    sanitize();
    reload_ = true;
    makeDirty();
    return 0;
}

void BeautyMakeupFilter::initRenderer() { lut_ = context()->shaderPass("mask_lookupTable64_pass"); }

void BeautyMakeupFilter::releaseTextures() {
    if (lutTexture_) context()->destroyTexture(lutTexture_);
    if (maskTexture_) context()->destroyTexture(maskTexture_);
    lutTexture_ = maskTexture_ = nullptr;
}

void BeautyMakeupFilter::onApplyParams() {
    if (!reload_) return;
    releaseTextures();
    auto load = [&](const char* path) -> Texture* {
        if (path[0] == '\0') return nullptr;
        return context()->loadTextureFromFile(getResFullPath(path).c_str(), GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE,
                                              false, false);
    };
    lutTexture_ = load(look_.lutPath);
    maskTexture_ = load(look_.maskPath);
    if (!mesh_) mesh_ = std::make_unique<Mesh>();
    mesh_->setLook(look_.textureCoords, look_.textureCoordsCount / 2, look_.indices, look_.indicesCount);
    reload_ = false;
}

void BeautyMakeupFilter::tearDown() {
    releaseTextures();
    mesh_.reset();
    if (depth_) context()->destroyRenderBuffer(depth_);
    depth_ = nullptr;
    BaseFaceFilter::tearDown();
}

void BeautyMakeupFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                         Texture* debug) {
    Context* ctx = context();
    if (!beginFace(out)) return;
    const int w = out->width(), h = out->height();
    if (lutTexture_ == nullptr || maskTexture_ == nullptr || lut_ == nullptr || !mesh_) {
        copyThrough(in, out, debug);
        return;
    }
    const uint32_t n = std::min(face.facePointsCount, SF_MAX_FACE_POINTS);
    if (n == SF_MAX_FACE_POINTS && !outline_) {
        for (int i = 0; i < 68; ++i) {
            positions_[2 * i] = 2 * face.facePoints[2 * kSelection[i]] - 1;
            positions_[2 * i + 1] = 2 * face.facePoints[2 * kSelection[i] + 1] - 1;
        }
    } else {
        for (uint32_t i = 0; i < 2 * n; ++i) positions_[i] = 2 * face.facePoints[i] - 1;
    }
    if (outline_) projectOutline(face.headPose);
    mesh_->setPositions(positions_);

    TexturePool* pool = ctx->texturePool();
    // The lookup pass clears its target and samples the frame: a frame that
    // is its own output is read from a copy.
    Texture* copy = nullptr;
    if (in->textureID() == out->textureID()) {
        copy = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        ctx->copyTexture(in, copy);
        in = copy;
    }
    Texture* mask = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    drawMask(mask);
    DrawPass(ctx, lut_, out, [&](Program& p) {
        if (!outline_) glClear(GL_COLOR_BUFFER_BIT);
        p.setUniformTexture("uTextureIn", 0, in->textureID(), GL_TEXTURE_2D);
        p.setUniformTexture("uTextureMask", 1, mask->textureID(), GL_TEXTURE_2D);
        p.setUniformTexture("uTextureLookupTable", 2, lutTexture_->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uIntensity", paramf(intensity_)->val);
    });
    if (isDebug() && debug) {
        // The mesh's own vertices; the outline variant adds its outline to a
        // full face.
        const int shown = outline_ && n == SF_MAX_FACE_POINTS ? 120 : static_cast<int>(n);
        LandmarkOverlay(ctx, 120).drawPositions(positions_, shown, in, debug, 5.0f);
    }
    pool->releaseTextureOccupied(mask);
    if (copy) pool->releaseTextureOccupied(copy);
}

void BeautyMakeupFilter::projectOutline(const _SF_HeadPose& pose) {
    Matrix4f mv, p;
    mv.set(pose.modelViewMat);
    p.set(pose.projectionMat);
    const Matrix4f mvp = (Matrix4f::REFLECTMAT * p) * mv;
    // The band under the jaw only follows a head that faces the camera;
    // otherwise it stays where it was last placed.
    const int points = std::fabs(mv.m[3] - mv.m[2]) < 0.1f ? 14 : 5;
    for (int k = 0; k < points; ++k) {
        const Vec4f q = mvp * Vec4f(BeautyMakeupFilter0::kOutline[k][0], BeautyMakeupFilter0::kOutline[k][1],
                                    BeautyMakeupFilter0::kOutline[k][2], 1.0f);
        positions_[2 * (106 + k)] = q.x / q.w;
        positions_[2 * (106 + k) + 1] = q.y / q.w;
    }
}

void BeautyMakeupFilter::UpdateTexture(int width, int height) {
    if (depth_ == nullptr)
        depth_ = context()->createDepthRenderBuffer(uint32_t(width), uint32_t(height));
    else if (depth_->width() != width || depth_->height() != height)
        depth_->set(uint32_t(width), uint32_t(height), depth_->internalFormat());
}

void BeautyMakeupFilter::drawMask(Texture* mask) {
    Context* ctx = context();
    mask->bindFBO(ctx->sharedFrameBufferID());
    const int w = mask->width(), h = mask->height();
    if (outline_) {
        UpdateTexture(w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_->glID());
        // Every fragment of the mesh has the same depth: against the cleared
        // 1 only the first triangle over a pixel passes.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_NOTEQUAL);
        glDepthMask(GL_TRUE);
        glClearDepthf(1.0f);
        glDisable(GL_CULL_FACE);
    }
    glClearColor(0, 0, 0, 0);
    glClear(outline_ ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    Program* copy = ctx->sharedCopyPass();
    if (copy) {
        copy->use();
        copy->setUniformTexture("uTexture0", 0, maskTexture_->textureID(), GL_TEXTURE_2D);
        mesh_->draw(copy);
    }
    if (outline_) {
        glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
}

}  // namespace SaffraFilter

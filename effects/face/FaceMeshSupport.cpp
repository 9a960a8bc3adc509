#include "effects/face/FaceMeshSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/catalogue/FaceMeshTables.h"
#include "effects/catalogue/MaskMeshRecord.h"
#include "effects/filters/FilterSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

const float HeadForeheadPoints[kForeheadPoints][4] = {
    {-65.3756f, -91.9597f, 36.571f, 1},  {-41.1832f, -126.1055f, 28.9844f, 1}, {-0.4382f, -134.6711f, 22.465f, 1},
    {40.3067f, -126.4131f, 27.9124f, 1}, {64.4991f, -92.5748f, 34.4271f, 1},
};

const uint16_t MaskReduction68[68] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26,  28,  30,  32,
                                      33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,  47,  48,  49,
                                      50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,  84,  85,  86,
                                      87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103};

const uint16_t Face2dReduction68[68] = {32, 30, 28, 26, 24, 22, 20, 18, 16, 14,  12, 10, 8,  6,  4,   2,   0,
                                        42, 41, 40, 39, 38, 37, 36, 35, 34, 33,  43, 44, 45, 46, 51,  50,  49,
                                        48, 47, 61, 60, 59, 58, 63, 62, 55, 54,  53, 52, 57, 56, 90,  89,  88,
                                        87, 86, 85, 84, 95, 94, 93, 92, 91, 100, 99, 98, 97, 96, 103, 102, 101};

namespace {

using Tri = std::array<uint16_t, 3>;

// Forehead vertices 106..110 of the mask atlas.
const float kForeheadCoords[2 * kForeheadPoints] = {0.1338f, 0.1703f, 0.2569f, 0.0473f, 0.4952f,
                                                    0.0206f, 0.7822f, 0.0514f, 0.8998f, 0.1828f};
const Tri kBrowTriangles[] = {{35, 36, 40}, {36, 37, 39}, {36, 39, 40}, {37, 38, 39}};
const Tri kForeheadTriangles[] = {{0, 33, 106},   {32, 42, 110},  {33, 34, 106},  {34, 35, 106},
                                  {35, 40, 108},  {35, 106, 107}, {35, 107, 108}, {40, 41, 110},
                                  {40, 108, 109}, {40, 109, 110}, {41, 42, 110}};
const Tri kMouthTriangles[] = {{84, 96, 103}, {90, 100, 101}, {96, 97, 103},  {97, 98, 103},
                               {98, 99, 102}, {98, 102, 103}, {99, 100, 101}, {99, 101, 102}};
// The sticker's outline ring: its rim (contour and forehead) scaled about
// a point below the eyes.
constexpr float kRingScale = 1.331f;
constexpr float kRingCentre[2] = {0.51026f, 0.49138f};

// Atlas vertices whose places effect packages rely on, and where they lie.
struct AtlasRow {
    uint16_t vertex;
    float u, v;
};
const AtlasRow kMaskRows[] = {{0, 0.0829f, 0.4131f},   {2, 0.0812f, 0.4998f},   {104, 0.2755f, 0.4098f},
                              {105, 0.6733f, 0.4134f}, {106, 0.1338f, 0.1703f}, {107, 0.2569f, 0.0473f},
                              {108, 0.4952f, 0.0206f}, {109, 0.7822f, 0.0514f}, {110, 0.8998f, 0.1828f}};
const AtlasRow kStickerRows[] = {{0, 0.190675f, 0.436372f},   {16, 0.488406f, 0.877418f}, {32, 0.808905f, 0.433662f},
                                 {74, 0.342377f, 0.439669f},  {77, 0.658215f, 0.442535f}, {106, 0.236611f, 0.258907f},
                                 {108, 0.516835f, 0.130712f}, {110, 0.76172f, 0.260832f}};

// The thin-plate spline that takes the rows' vertices of `coords` to the
// rows' places and bends the others smoothly along: an atlas of the same
// face with the rows where they belong.
template <size_t N>
std::vector<float> Warped(const std::vector<float>& coords, const AtlasRow (&rows)[N]) {
    constexpr size_t n = N + 3;
    auto kernel = [](double dx, double dy) {
        const double r2 = dx * dx + dy * dy;
        return r2 > 0 ? 0.5 * r2 * std::log(r2) : 0.0;
    };
    double m[n][n + 2] = {};
    for (size_t i = 0; i < N; ++i) {
        const double xi = coords[2 * rows[i].vertex], yi = coords[2 * rows[i].vertex + 1];
        for (size_t j = 0; j < N; ++j)
            m[i][j] = kernel(xi - coords[2 * rows[j].vertex], yi - coords[2 * rows[j].vertex + 1]);
        const double affine[3] = {1, xi, yi};
        for (size_t k = 0; k < 3; ++k) m[i][N + k] = m[N + k][i] = affine[k];
        m[i][n] = rows[i].u;
        m[i][n + 1] = rows[i].v;
    }
    // Gauss-Jordan elimination with partial pivoting, both right sides at once.
    for (size_t c = 0; c < n; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        std::swap(m[c], m[pivot]);
        for (size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (size_t k = c; k < n + 2; ++k) m[r][k] -= f * m[c][k];
        }
    }
    double w[n][2];
    for (size_t i = 0; i < n; ++i) w[i][0] = m[i][n] / m[i][i], w[i][1] = m[i][n + 1] / m[i][i];
    std::vector<float> out(coords.size());
    for (size_t p = 0; p < coords.size() / 2; ++p) {
        const double x = coords[2 * p], y = coords[2 * p + 1];
        for (int axis = 0; axis < 2; ++axis) {
            double v = w[N][axis] + w[N + 1][axis] * x + w[N + 2][axis] * y;
            for (size_t i = 0; i < N; ++i)
                v += w[i][axis] * kernel(x - coords[2 * rows[i].vertex], y - coords[2 * rows[i].vertex + 1]);
            out[2 * p + axis] = static_cast<float>(v);
        }
    }
    // The rows themselves exactly as given.
    for (const AtlasRow& r : rows) out[2 * r.vertex] = r.u, out[2 * r.vertex + 1] = r.v;
    return out;
}

struct Layout {
    std::vector<float> coords;
    std::vector<uint16_t> indices;
    FaceLayout view() const {
        return {coords.data(), static_cast<int>(coords.size() / 2), indices.data(),
                static_cast<int>(indices.size() / 3)};
    }
    void add(const Tri& t) {
        // Clockwise with y up (clip space keeps the coordinates' axes).
        const float* a = &coords[2 * t[0]];
        const float* b = &coords[2 * t[1]];
        const float* c = &coords[2 * t[2]];
        const float cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        indices.insert(indices.end(), {t[0], cross > 0 ? t[2] : t[1], cross > 0 ? t[1] : t[2]});
    }
    template <size_t N>
    void add(const Tri (&list)[N]) {
        for (const Tri& t : list) add(t);
    }
    void add(const uint16_t* list, int triangles) {
        for (int i = 0; i < triangles; ++i) add(Tri{list[3 * i], list[3 * i + 1], list[3 * i + 2]});
    }
};

// The reference face with the forehead above it: the weight map's atlas.
std::vector<float> ReferenceCoords() {
    std::vector<float> c(FaceReferenceTexCoords, FaceReferenceTexCoords + 2 * kFaceLandmarks);
    c.insert(c.end(), kForeheadCoords, kForeheadCoords + 2 * kForeheadPoints);
    return c;
}

// The face mesh with its brows and forehead over 111 atlas vertices.
Layout MaskOver(std::vector<float> coords) {
    Layout l;
    l.coords = std::move(coords);
    l.add(FaceMeshTriangles, kFaceMeshTriangleCount);
    l.add(kBrowTriangles);
    l.add(kForeheadTriangles);
    return l;
}

Layout Mask() { return MaskOver(Warped(ReferenceCoords(), kMaskRows)); }

// The mask atlas's landmarks alone, without the triangles that reach the
// forehead.
Layout Landmarks() {
    const std::vector<float> mask = Warped(ReferenceCoords(), kMaskRows);
    Layout l;
    l.coords.assign(mask.begin(), mask.begin() + 2 * kFaceLandmarks);
    l.add(FaceMeshTriangles, kFaceMeshTriangleCount);
    l.add(kBrowTriangles);
    return l;
}

Layout WeightMap() {
    Layout l = MaskOver(ReferenceCoords());
    l.add(kMouthTriangles);
    return l;
}

Layout Sticker() {
    Layout l = MaskOver(Warped(ReferenceCoords(), kStickerRows));
    auto push = [&](int v) {
        for (int axis = 0; axis < 2; ++axis)
            l.coords.push_back(kRingCentre[axis] + (l.coords[2 * v + axis] - kRingCentre[axis]) * kRingScale);
    };
    for (int j = 0; j <= 32; ++j) push(j);
    for (int k = 0; k < kForeheadPoints; ++k) push(kFaceLandmarks + k);
    // The face's rim, contour then forehead back to the start, and the ring
    // vertex outside each rim vertex.
    std::vector<std::pair<uint16_t, uint16_t>> rim;
    for (uint16_t j = 0; j <= 32; ++j) rim.push_back({j, static_cast<uint16_t>(111 + j)});
    for (int k = kForeheadPoints - 1; k >= 0; --k)
        rim.push_back({static_cast<uint16_t>(kFaceLandmarks + k), static_cast<uint16_t>(144 + k)});
    for (size_t i = 0; i < rim.size(); ++i) {
        const auto [a, A] = rim[i];
        const auto [b, B] = rim[(i + 1) % rim.size()];
        l.add(Tri{A, B, a});
        l.add(Tri{B, b, a});
    }
    return l;
}

Layout SwapFace() {
    Layout l;
    l.coords.assign(FaceReferenceTexCoords, FaceReferenceTexCoords + 2 * kFaceLandmarks);
    l.add(FaceMeshTriangles, kFaceMeshTriangleCount);
    return l;
}

Layout SwapMask() {
    Layout l = SwapFace();
    l.add(kMouthTriangles);
    return l;
}

}  // namespace

FaceLayout LandmarkLayout() {
    static const Layout l = Landmarks();
    return l.view();
}
FaceLayout MaskLayout() {
    static const Layout l = Mask();
    return l.view();
}
FaceLayout WeightMapLayout() {
    static const Layout l = WeightMap();
    return l.view();
}
FaceLayout StickerLayout() {
    static const Layout l = Sticker();
    return l.view();
}
FaceLayout SwapFaceLayout() {
    static const Layout l = SwapFace();
    return l.view();
}
FaceLayout SwapMaskLayout() {
    static const Layout l = SwapMask();
    return l.view();
}

int FaceLandmarkCount(const _SF_FaceFrameData& face) {
    return static_cast<int>(std::min<uint32_t>(face.facePointsCount, kFaceLandmarks));
}

Matrix4f FaceHeadMatrix(const _SF_FaceFrameData& face) {
    Matrix4f p, mv;
    p.set(face.headPose.projectionMat);
    mv.set(face.headPose.modelViewMat);
    return (Matrix4f::REFLECTMAT * p) * mv;
}

void ProjectForehead(const _SF_FaceFrameData& face, Vec2f out[kForeheadPoints]) {
    const Matrix4f m = FaceHeadMatrix(face);
    for (int k = 0; k < kForeheadPoints; ++k) {
        const float* f = HeadForeheadPoints[k];
        const Vec4f c = m * Vec4f(f[0], f[1], f[2], f[3]);
        // A point on the camera plane has no image; it stays at the centre
        // rather than spreading the mesh to infinity.
        out[k] = c.w != 0 ? Vec2f(c.x / c.w, c.y / c.w) : Vec2f(0, 0);
    }
}

MeshShape BoundedMeshShape(uint32_t coordCount, uint32_t coordCapacity, const uint16_t* indices, uint32_t indexCount,
                           uint32_t indexCapacity, int positionCapacity) {
    MeshShape shape;
    shape.vertices = static_cast<int>(std::min<uint32_t>(std::min(coordCount, coordCapacity) / 2,
                                                         static_cast<uint32_t>(std::max(positionCapacity, 0))));
    shape.triangles = MaskTriangles(indices, std::min(indexCount, indexCapacity), shape.vertices);
    return shape;
}

void RefreshMesh(std::unique_ptr<Mesh2dRender>& mesh, const Vec2f* positions, int positionCapacity, const float* coords,
                 uint32_t coordCount, uint32_t coordCapacity, const uint16_t* indices, uint32_t indexCount,
                 uint32_t indexCapacity) {
    const MeshShape shape =
        BoundedMeshShape(coordCount, coordCapacity, indices, indexCount, indexCapacity, positionCapacity);
    const int vertices = shape.vertices;
    const std::vector<Vec3us>& tris = shape.triangles;
    if (vertices == 0 || tris.empty()) {
        mesh.reset();
        return;
    }
    const int triangles = static_cast<int>(tris.size());
    if (mesh && mesh->getVerNum() == vertices && mesh->getTriNum() == triangles) {
        mesh->updateSubTexureCoords(coords, vertices);
        mesh->updateTriIndices(tris.data(), triangles);
        return;
    }
    std::vector<Vec2f> uv(static_cast<size_t>(vertices));
    for (int i = 0; i < vertices; ++i) uv[i] = Vec2f(coords[2 * i], coords[2 * i + 1]);
    mesh = std::make_unique<Mesh2dRender>(positions, uv.data(), vertices, tris.data(), triangles);
}

Program* BlendPassOf(Context* context, int32_t mode) {
    const char* name = BlendPassName(mode);
    return name != nullptr && context != nullptr ? context->shaderPass(name) : nullptr;
}

void WarpImage(Context* context, Texture* target, Mesh2dRender* mesh, Texture* image, bool clear) {
    Program* copy = context->sharedCopyPass();
    target->bindFBO(context->sharedFrameBufferID());
    copy->use();
    BindTexture(copy, "uTexture0", 0, image);
    if (clear) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (mesh != nullptr) mesh->draw(copy, false);
}

void DrawBlendPass(Context* context, Program* blend, Texture* base, Texture* layer, Texture* out, float opacity,
                   bool mirror) {
    BeginPass(context, blend, out);
    BindTexture(blend, "uTexture0", 0, base);
    BindTexture(blend, "uTexture1", 1, layer);
    blend->setUniform1f("uOpacity", opacity);
    blend->setUniform1i("uIsMirror", mirror ? 1 : 0);
    DrawQuad(context, blend);
}

void KeepTexture(Context* context, Texture*& texture, int w, int h) {
    if (texture != nullptr && (texture->width() != w || texture->height() != h)) ReleaseTexture(texture);
    if (texture != nullptr) return;
    texture = new Texture(context, GL_TEXTURE_2D);
    texture->create(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
}

void DrawSeamlessBlend(Context* context, const SeamlessBlend& passes, Texture* layer, Texture* region, Texture* scratch,
                       Texture* blurredLayer, Texture* blurredFrame, Texture* in, Texture* out, float opacity) {
    const int W = out->width(), H = out->height();
    Program* blur = passes.blur;
    auto blurPass = [&](Texture* source, Texture* target, bool across) {
        BeginPass(context, blur, target);
        BindTexture(blur, "uTexture0", 0, source);
        BindTexture(blur, "uTexture1", 1, region);
        blur->setUniform2f("uDirection", across ? 1.0f / static_cast<float>(W) : 0,
                           across ? 0 : 1.0f / static_cast<float>(H));
        if (passes.loops) blur->setUniform1i("uStep", std::max(passes.step, 1));
        DrawQuad(context, blur);
    };
    blurPass(layer, scratch, true);
    blurPass(scratch, blurredLayer, false);
    blurPass(in, scratch, true);
    blurPass(scratch, blurredFrame, false);
    Program* blend = passes.blend;
    BeginPass(context, blend, out);
    BindTexture(blend, "uTexture0", 0, layer);
    BindTexture(blend, "uTexture1", 1, blurredLayer);
    BindTexture(blend, "uTexture2", 2, blurredFrame);
    BindTexture(blend, "uTexture3", 3, in);
    BindTexture(blend, "uTexture4", 4, region);
    blend->setUniform1f("uOpacity", opacity);
    DrawQuad(context, blend);
}

std::string WriteFaceWithExtData(const BaseFaceFilter& filter, bool pretty,
                                 const std::function<void(Archive&)>& write) {
    Archive archive;
    archive.parse(filter.BaseFaceFilter::writeObject(false));
    archive.beginWriteObject("ext_data");
    write(archive);
    archive.endWriteObject();
    return archive.toString(pretty);
}

bool ReadFaceWithExtData(BaseFaceFilter& filter, const std::string& json, const std::function<void(Archive&)>& read) {
    // A base key of the wrong type is logged by the base; the filter's own
    // keys are read all the same.
    // Parsed once for the base keys and the filter's own.
    Archive archive;
    if (archive.parse(json) != 0) {
        filter.BaseFaceFilter::readObject(json);
        return false;
    }
    filter.readFaceObject(*archive.document());
    if (!archive.beginReadObject("ext_data")) return false;
    read(archive);
    archive.endReadObject();
    return true;
}

void WriteCoords(Archive& a, const char* countKey, const char* key, const float* values, uint32_t count,
                 uint32_t capacity) {
    const uint32_t n = std::min(count, capacity);
    std::vector<float> finite(values, values + n);
    for (float& v : finite) v = Finite(v);
    a.writeUInt32(countKey, n);
    a.writeFloatArray(key, finite.data(), n);
}

void WriteIndices(Archive& a, const char* countKey, const char* key, const uint16_t* values, uint32_t count,
                  uint32_t capacity) {
    const uint32_t n = std::min(count, capacity);
    a.writeUInt32(countKey, n);
    a.writeUInt16Array(key, values, n);
}

}  // namespace SaffraFilter
